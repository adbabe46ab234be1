#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

// The button a pop-up opens under looks normal again once the pop-up
// closes. While the pop-up is open it takes the pointer, so the button hears
// no Leave: without this, it would keep its hover (and a press the pop-up
// cut short) until the pointer passed over it again, or a new style sheet
// painted it afresh.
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
