/*
 * Lays a logo, a shaded band, a tab strip and a button over a looping animation. The constructor
 * creates the pieces without placing them; the event filter positions them whenever the
 * animation's label is resized, so the label's geometry is the single source for the layout. A
 * click on the button opens the product address, taken from the session.
 */
#include "factory_3d_widget.h"

#include "animation_gate.h"
#include "session.h"
#include "ui_factory_3d_widget.h"
#include "browser_link.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Read with fromLatin1, so the text has to stay within that character set.
const char* const kSheet = R"(
QToolButton {
    border-radius: 6px;
    background-color: rgba(62, 142, 247, 0.8);
    color: #FFFFFF;
    font-family: "Alibaba PuHuiTi 2.0 55 Regular";
    font-size: 14px;
}
QToolButton:hover {
    background-color: rgba(62, 142, 247, 1.0);
}
QTabWidget::tab-bar {
    alignment: center;
}
QTabWidget::pane {
    border: none;
    background: transparent;
}
QTabBar::tab {
    min-width: 80px;
    max-width: 80px;
    height: 34px;
    margin-bottom: 10px;
    background: transparent;
    border: none;
    color: #D0D4DC;
    font-family: "Alibaba PuHuiTi 2.0 55 Regular";
    font-size: 16px;
}
QTabBar::tab:selected, QTabBar::tab:hover {
    color: #FFFFFF;
    border-bottom: 4px solid #FFFFFF;
}
)";

} // namespace

Factory3DWidget::Factory3DWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Factory3DWidget)
{
    ui->setupUi(this);
    setStyleSheet(QString::fromLatin1(kSheet));

    // Siblings created later are stacked higher, so the band, logo, button and tab strip lie over
    // the animation that setupUi made. The order of creation here is therefore the order of
    // layers.
    maskLabel = new QLabel(this);
    maskLabel->setFixedHeight(118);
    maskLabel->setScaledContents(true);
    maskLabel->setPixmap(QPixmap(QStringLiteral(":/images/factory_movie_mask.png")));

    logoLabel = new QLabel(this);
    logoLabel->setFixedSize(120, 36);
    logoLabel->setScaledContents(true);
    logoLabel->setPixmap(QPixmap(QStringLiteral(":/images/app_logo_with_text.png")));

    // The animation follows the page's size, never the other way round.
    ui->labMv->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The animation lives as long as the process but runs only while the page is seen.
    movie = new QMovie(QStringLiteral(":/gif/orvisa.gif"));
    movie->setScaledSize(ui->labMv->size());
    ui->labMv->setMovie(movie);
    AnimationGate::gateMovie(ui->labMv, movie);
    // From here on a resize of the label uses all the overlaid pieces, including the button and
    // tab strip made below. Nothing before the end of the constructor may resize it.
    ui->labMv->installEventFilter(this);

    goButton = new QToolButton(this);
    goButton->setCursor(Qt::PointingHandCursor);
    goButton->setObjectName(QStringLiteral("btnGo"));
    goButton->setFixedSize(138, 36);
    goButton->setText(QStringLiteral("立即制作"));
    // The link carries the account's token of the moment of the click.
    connect(
        goButton, &QToolButton::clicked, this, [this] { BrowserLink::open(Session::instance()->orvisaUrl(), this); });

    tabWidget = new QTabWidget(this);
    // The page is empty: only the tab bar is wanted, and the filter limits the widget to a strip
    // 38 high.
    tabWidget->addTab(new QWidget(tabWidget), QStringLiteral("Orvisa"));
}

Factory3DWidget::~Factory3DWidget()
{
    delete ui;
}

bool Factory3DWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->labMv && event->type() == QEvent::Resize) {
        // The geometry is in the coordinates of the label's parent, and the overlaid pieces are
        // moved by the same numbers.
        const QRect area = ui->labMv->geometry();
        movie->setScaledSize(area.size());
        // The next frame comes at the new size; the one on show is redrawn at it now.
        movie->jumpToNextFrame();
        maskLabel->move(area.topLeft());
        maskLabel->setFixedWidth(area.width());
        // Centred, 20 above the lower edge. For an area of 800 by 600 at 0, 0, the 138 by 36
        // button goes to x = 400 - 69 = 331 and y = 600 - 36 - 20 = 544.
        goButton->move(
            area.x() + area.width() / 2 - goButton->width() / 2, area.y() + area.height() - goButton->height() - 20);
        tabWidget->setFixedSize(area.width(), 38);
        logoLabel->move(area.x() + 30, area.y() + 30);
    }
    return QWidget::eventFilter(watched, event);
}
