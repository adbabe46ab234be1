#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

// The keyboard basics of a frameless window whose buttons are tool buttons
// (which a dialog's default-button handling does not reach): Return and Enter
// click the default button while it is visible and enabled, Esc clicks the
// cancel button. A key that a field inside the window does not take reaches
// the window, so Enter in a line edit counts too. Lives as the window's child.
class WindowKeys : public QObject
{
public:
    // Either button may be null: that key then keeps its usual handling.
    WindowKeys(QWidget* window, QAbstractButton* enterButton, QAbstractButton* escapeButton = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractButton> enterButton;
    QPointer<QAbstractButton> escapeButton;
};
