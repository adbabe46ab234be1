/*
 * Shows notices in turn on one button and opens the link of the current one on a click. setData
 * stores the map and starts a single timer, whose ticks run rotateStep to set the text and
 * currentLink together.
 */
#include "horn_widget.h"

#include "browser_link.h"
#include "style.h"
#include "ui_horn_widget.h"

#include <QTimer>

namespace {

int firstInterval = 1000;
int rotateInterval = 5000;

} // namespace

void HornWidget::setPace(int firstMs, int everyMs)
{
    firstInterval = firstMs;
    rotateInterval = everyMs;
}

HornWidget::HornWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::HornWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("horn_widget"));
    connect(ui->btnHornMsg, &QPushButton::clicked, this, [this] {
        if (!currentLink.isEmpty())
            BrowserLink::open(currentLink, this);
    });
}

HornWidget::~HornWidget()
{
    delete ui;
}

QSize HornWidget::sizeHint() const
{
    return QSize(300, QWidget::sizeHint().height());
}

QSize HornWidget::minimumSizeHint() const
{
    return QSize(0, QWidget::minimumSizeHint().height());
}

void HornWidget::setData(const QMap<QString, QString>& notices)
{
    if (notices.isEmpty()) {
        // The stored notices and a running rotation stay.
        ui->btnHornMsg->setText(QStringLiteral("请保证余额充足，欠费将停止渲染"));
        return;
    }
    // A running rotation goes on with the new map: idx is kept, and the modulo in rotateStep
    // brings it into range.
    this->notices = notices;
    startRotate();
}

void HornWidget::startRotate()
{
    if (rotateStarted)
        return;
    rotateStarted = true;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, timer, [this, timer] { rotateStep(timer); });
    timer->start(firstInterval);
}

void HornWidget::rotateStep(QTimer* timer)
{
    // The map must not be empty here, as its size is the divisor. With three notices, idx 4 gives
    // position 1.
    const int position = idx % notices.size();
    const auto entry = std::next(notices.constBegin(), position);
    // A button reads "&" as the mark of a shortcut key: the notice is shown as written.
    ui->btnHornMsg->setText(QString(entry.key()).replace(QLatin1Char('&'), QLatin1String("&&")));
    currentLink = entry.value();
    ++idx;
    // The timer starts with the first wait; from the first tick on it uses the regular one.
    timer->setInterval(rotateInterval);
}
