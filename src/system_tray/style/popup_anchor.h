#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

// The button a pop-up opens under looks normal again once the pop-up
// closes. While the pop-up is open it takes the pointer, so the button hears
// no Leave when the pointer goes: without this, it would keep its hover (and
// a press the pop-up cut short) after the pointer has long left it.
class PopupAnchor : public QObject
{
public:
    // Watches popup for as long as button lives.
    static void bind(QAbstractButton* button, QWidget* popup);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PopupAnchor(QAbstractButton* button);
    void release();

    QPointer<QAbstractButton> button;
};
