#pragma once

#include <QWidget>

// Base of the small pop-ups that open under a title-bar button or a control
// (skin picker, tool tip, account, customer-service and arrears pop-ups): a
// frameless, translucent pop-up that closes on a click elsewhere and paints a
// bubble with its arrow at the top centre. The content goes inside margins of
// 6 (left, right, bottom) and 16 (top). A pop-up that closes drops the hover
// of its controls, so that none shows it, stale, at the next opening.
class ToolWidget : public QWidget
{
public:
    ToolWidget(QWidget* parent, int radius);
    ~ToolWidget() override;

    int cornerRadius() const { return radius; }
    // Opens the pop-up with its top-left corner at the global point (x, y).
    virtual void showWindow(int x, int y);
    // Takes its hover from a widget that hears no more of the pointer, as if
    // the pointer had left it.
    static void dropHover(QWidget* widget);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void dropHoverWithin();

    const int radius;
};
