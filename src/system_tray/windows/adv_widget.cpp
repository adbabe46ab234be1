/*
 * Shows a set of linked pictures one at a time and moves through them by timer, arrows or dots.
 * setAdvMsg hands the addresses to the picture batch, addPictures stores what comes back and
 * signals that there is something to show, and showWindow then starts the rotation. Timer, arrows
 * and dots all end in next(), which advances currentIndex, a position in advMap's key order. The
 * event filter on the picture area paints the current picture and uses the same position to find
 * the link for a click.
 */
#include "adv_widget.h"

#include "browser_link.h"
#include "style.h"
#include "translucent_window.h"
#include "ui_adv_widget.h"
#include "window_keys.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QTimer>

namespace {

int rotateInterval = 5000;
constexpr int kPictureRadius = 20;

} // namespace

void AdvWidget::setRotateInterval(int ms)
{
    // An existing carousel picks the new value up at its next manual step; a new one reads it in
    // its constructor.
    rotateInterval = ms;
}

AdvWidget::AdvWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::AdvWidget)
    , rotateTimer(new QTimer(this))
{
    ui->setupUi(this);
    // Needs setupUi first, because the size is read from the picture area.
    pictures = new AdvPictureBatch(ui->wgtPic->minimumSize(), this); // fixed 880 x 550
    rotateTimer->setInterval(rotateInterval);
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::veil(this, ui->wgtPic, 20);
    setWindowModality(Qt::ApplicationModal);
    Style::setSkin(this, QStringLiteral("adv_widget"));
    initButton();
    ui->wgtPic->installEventFilter(this);
    // Esc closes the carousel as its close button does.
    new WindowKeys(this, nullptr, ui->btnClose);
    connect(pictures, &AdvPictureBatch::sglDone, this, &AdvWidget::addPictures);
    connect(pictures, &AdvPictureBatch::sglRedecoded, this, &AdvWidget::replacePicture);
}

AdvWidget::~AdvWidget()
{
    // The Ui object is not a QObject, so no parent deletes it.
    delete ui;
}

void AdvWidget::initButton()
{
    connect(ui->btnClose, &QToolButton::clicked, this, [this] {
        close();
        // Deletion is left to the event loop because this handler still runs inside a signal of a
        // child button.
        deleteLater();
    });
    // next() adds one, so the offsets here are one less than the wanted move. With five pictures,
    // step(0) goes from 2 to 3 and step(-2) from 2 to 1. From 0, step(-2) gives -2, which next()
    // raises to -1 and then sets to 0.
    connect(ui->btnNext, &QToolButton::clicked, this, [this] { step(0); });
    connect(ui->btnLast, &QToolButton::clicked, this, [this] { step(-2); });
    connect(&buttonGroup, &QButtonGroup::idClicked, this, [this](int id) {
        // The clicked dot's id is the target itself: for dot 3, step(-1) gives 2 and next() lands
        // on 3.
        currentIndex = id;
        step(-1);
    });
}

// A manual change moves from currentIndex + offset and restarts the countdown.
void AdvWidget::step(int offset)
{
    currentIndex += offset;
    next();
    rotateTimer->setInterval(rotateInterval);
    if (rotateTimer->isActive())
        rotateTimer->start();
}

void AdvWidget::setAdvMsg(const QMap<QString, QString>& advMsg)
{
    if (advMsg.isEmpty())
        return;
    pictures->fetch(advMsg);
}

void AdvWidget::addPictures(const QList<AdvPictureBatch::Picture>& fetched)
{
    // Each picture arrives decoded at the area's size; a rotation only swaps them.
    // One that did not decode keeps its place and dot and shows an empty area.
    for (const AdvPictureBatch::Picture& picture : fetched) {
        advMap.insert(picture.file, picture.link);
        shownPictures.insert(picture.file, QPixmap::fromImage(picture.image));
    }
    if (!advMap.isEmpty())
        emit sglCanShow();
}

void AdvWidget::replacePicture(const AdvPictureBatch::Picture& redecoded)
{
    // A file that did not come through addPictures has no place in the order and is ignored.
    if (!advMap.contains(redecoded.file))
        return;
    const QPixmap shown = QPixmap::fromImage(redecoded.image);
    shownPictures.insert(redecoded.file, shown);
    if (currentIndex >= 0 && currentIndex < advMap.size()
        && std::next(advMap.constBegin(), currentIndex).key() == redecoded.file) {
        // picture is a separate copy of the stored entry, so the one on show has to be swapped as
        // well.
        picture = shown;
        ui->wgtPic->update();
    }
}

void AdvWidget::showWindow(int x, int y)
{
    move(x, y);
    startRotatePicture();
    show();
}

void AdvWidget::startRotatePicture()
{
    // A second pass would connect the timeout again, and one tick would then advance by two
    // pictures.
    if (hasCall)
        return;
    hasCall = true;
    for (QRadioButton* dot : ui->wgtBtnGroup->findChildren<QRadioButton*>()) {
        // The id is the last character of the dot's object name, so btn3 has id 3. With three
        // pictures, ids 0 to 2 join the group and btn3 is hidden.
        const int id = dot->objectName().right(1).toInt();
        if (id < advMap.size())
            buttonGroup.addButton(dot, id);
        else
            dot->hide();
    }
    next();
    connect(rotateTimer, &QTimer::timeout, this, &AdvWidget::next);
    rotateTimer->start();
}

void AdvWidget::next()
{
    int index = currentIndex + 1;
    // Past the last picture the order starts again: with three pictures, 2 becomes 3 and then 0.
    if (index >= advMap.size() || index < 0)
        index = 0;
    currentIndex = index;
    if (advMap.isEmpty())
        return;
    const QString file = std::next(advMap.constBegin(), index).key();
    picture = shownPictures.value(file);
    ui->wgtPic->update();
    // setChecked does not emit idClicked, so marking the dot does not lead back into step().
    if (auto* dot = ui->wgtBtnGroup->findChild<QRadioButton*>(QStringLiteral("btn%1").arg(index)))
        dot->setChecked(true);
}

bool AdvWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The picture fills the area with the sheet's rounded corners; the dots lie over it.
    if (watched == ui->wgtPic && event->type() == QEvent::Paint && !picture.isNull()) {
        // Painting from the filter is allowed because it runs while the area's own paint event is
        // being delivered.
        QPainter painter(ui->wgtPic);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(ui->wgtPic->rect(), kPictureRadius, kPictureRadius);
        painter.setClipPath(rounded);
        painter.drawPixmap(0, 0, picture);
    }
    if (watched == ui->wgtPic && event->type() == QEvent::MouseButtonRelease && currentIndex >= 0
        && currentIndex < advMap.size()) {
        const QString link = std::next(advMap.constBegin(), int(currentIndex)).value();
        if (!link.isEmpty())
            BrowserLink::open(link, this);
    }
    return QWidget::eventFilter(watched, event);
}
