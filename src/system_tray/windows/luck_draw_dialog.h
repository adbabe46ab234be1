#pragma once

#include <QDialog>
#include <QImage>

class LuckDrawRequests;
class LuckDrawWheel;

namespace Ui {
class LuckDrawDialog;
}

// The lucky draw: the prize wheel, the chances left and the campaign's rules,
// over a veil that covers the main window. A click on the centre button asks
// the service for one draw, turns the wheel to the prize's sector and shows
// the prize. The service's requests run off the GUI thread. Closing the
// dialog during a draw does not lose the prize: the wheel turns on unseen and
// the result still opens; only a count still on its way is dropped. Its look
// is fixed by the form's own sheet, the same in every skin.
class LuckDrawDialog : public QDialog
{
    Q_OBJECT

public:
    // Shows the one lucky draw of the process over the current main window
    // and returns when the user closes it. GUI thread.
    static void luckDraw();

    explicit LuckDrawDialog(QWidget* parent = nullptr);
    ~LuckDrawDialog() override;

    // Resets the wheel, asks for the chances left and runs the dialog modally.
    void run();

    const LuckDrawWheel& turningWheel() const { return *wheel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void slotDo();
    void slotDrawn(bool ok, int code, const QString& errorMsg);
    void slotSpinStopped();
    void setRemainingCount();
    void slotRemainingCount(bool ok, int count, const QString& errorMsg);

    Ui::LuckDrawDialog* ui;
    LuckDrawWheel* wheel;
    LuckDrawRequests* requests;
    QImage turntable;
    int prizeCode = 0;
    bool drawing = false; // a draw asked for, its answer not yet in
};
