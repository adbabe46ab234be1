/*
 * Runs a prize draw in one reused dialog. An opening asks for the remaining count, which decides
 * whether the draw button is enabled. slotDo then requests a draw, slotDrawn turns the wheel to
 * the returned code, and slotSpinStopped shows the prize and asks for the count again. A draw in
 * progress is either waiting for its answer (drawing) or turning (isSpinning), and both are
 * checked together before the state is reset.
 */
#include "luck_draw_dialog.h"

#include "functions.h"
#include "luck_draw_requests.h"
#include "luck_draw_result_dialog.h"
#include "luck_draw_wheel.h"
#include "message_dialog.h"
#include "translucent_window.h"
#include "ui_luck_draw_dialog.h"

#include <QPaintEvent>
#include <QPainter>

#include <glog/logging.h>

namespace {

constexpr int kWheelSize = 350;
// The count line while the service is asked: no number rather than a stale one.
const char* const kCountAsked = "（…）";

} // namespace

void LuckDrawDialog::luckDraw()
{
    QWidget* main = Functions::getCurrentMainWidget();
    // Created at the first call and kept, so a draw can go on after the dialog is closed.
    static LuckDrawDialog* ins = new LuckDrawDialog(main);
    // The veil covers the main window wherever it is now.
    if (main)
        ins->setGeometry(main->geometry());
    ins->run();
}

LuckDrawDialog::LuckDrawDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::LuckDrawDialog)
    , wheel(new LuckDrawWheel(this))
    , requests(new LuckDrawRequests(this))
    , turntable(QStringLiteral(":/images/turntable.png"))
{
    // Scaled once; every frame draws the same picture turned.
    turntable = turntable.scaled(kWheelSize, kWheelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::veil(this, ui->wgtCenter, 16);

    connect(ui->btnCloseWindow, &QToolButton::clicked, this, &QDialog::close);
    connect(ui->btnDo, &QToolButton::clicked, this, &LuckDrawDialog::slotDo);
    // QWidget::update has several overloads; qOverload<> picks the one without arguments.
    connect(wheel, &LuckDrawWheel::sglTurned, ui->wgtTurntable, qOverload<>(&QWidget::update));
    connect(wheel, &LuckDrawWheel::sglStopped, this, &LuckDrawDialog::slotSpinStopped);
    connect(requests, &LuckDrawRequests::sglDrawn, this, &LuckDrawDialog::slotDrawn);
    connect(requests, &LuckDrawRequests::sglRemainingCount, this, &LuckDrawDialog::slotRemainingCount);
    ui->wgtTurntable->installEventFilter(this);
    ui->labRemainingCount->setText(QString::fromUtf8(kCountAsked));
}

LuckDrawDialog::~LuckDrawDialog()
{
    delete ui;
}

void LuckDrawDialog::run()
{
    // exec() below keeps its own event loop, so a call can arrive while the dialog is open; it
    // only brings the window forward.
    if (isVisible()) {
        activateWindow();
        return;
    }
    // A draw from an earlier opening that is still on its way keeps its wheel.
    if (!drawing && !wheel->isSpinning()) {
        wheel->reset();
        setRemainingCount();
    }
    exec();
}

void LuckDrawDialog::done(int result)
{
    // A draw under way has spent its chance: its prize is still shown when it
    // comes. Only a count asked for goes unanswered; the next opening asks again.
    if (!drawing && !wheel->isSpinning())
        requests->forget();
    QDialog::done(result);
}

void LuckDrawDialog::setRemainingCount()
{
    // Stays disabled until slotRemainingCount has a successful answer above zero.
    ui->btnDo->setEnabled(false);
    ui->labRemainingCount->setText(QString::fromUtf8(kCountAsked));
    requests->fetchRemainingCount();
}

void LuckDrawDialog::slotRemainingCount(bool ok, int count, const QString& errorMsg)
{
    ui->labRemainingCount->setText(QStringLiteral("（%1）").arg(ok ? count : 0));
    ui->btnDo->setEnabled(ok && count > 0);
    if (!ok)
        MessageDialog::warning(QStringLiteral("抽奖"), errorMsg, this);
}

void LuckDrawDialog::slotDo()
{
    if (wheel->isSpinning() || !ui->btnDo->isEnabled())
        return;
    ui->btnDo->setEnabled(false);
    wheel->reset();
    // Set before the request goes out, so that closing the dialog from now on does not make done()
    // forget it.
    drawing = true;
    requests->drawOnce();
}

void LuckDrawDialog::slotDrawn(bool ok, int code, const QString& errorMsg)
{
    // The answer ends the waiting phase, whether it succeeded or not. On success spinTo follows in
    // the same call, with no event loop in between.
    drawing = false;
    if (!ok) {
        MessageDialog::warning(QStringLiteral("抽奖"), errorMsg, this);
        // A closed dialog asks for nothing here; run() fetches the count at the next opening.
        if (isVisible())
            setRemainingCount();
        return;
    }
    // Kept for slotSpinStopped, which runs only after the wheel has come to rest.
    prizeCode = code;
    LOG(WARNING) << "大转盘 " << code;
    wheel->spinTo(code);
}

void LuckDrawDialog::slotSpinStopped()
{
    LuckDrawResultDialog result(this);
    result.setCode(prizeCode);
    result.setGeometry(geometry());
    result.exec();
    // Checked after exec() returns, because the dialog may have been closed before or during the
    // result.
    if (isVisible())
        setRemainingCount();
}

bool LuckDrawDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->wgtTurntable && event->type() == QEvent::Paint) {
        QPainter painter(ui->wgtTurntable);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // The origin moves to the centre before the rotation, so the wheel turns about its middle.
        // The picture is then drawn from -175 to 175 on both axes.
        painter.translate(ui->wgtTurntable->width() / 2, ui->wgtTurntable->height() / 2);
        painter.rotate(wheel->angle());
        painter.drawImage(QRect(-kWheelSize / 2, -kWheelSize / 2, kWheelSize, kWheelSize), turntable);
    }
    return QDialog::eventFilter(watched, event);
}
