#pragma once

#include "tool_widget.h"

namespace Ui {
class SkinChangeWidget;
}

// The skin picker: the pop-up under the main page's skin button, one radio
// button per skin. A click switches the skin at once; the pop-up stays open.
class SkinChangeWidget : public ToolWidget
{
    Q_OBJECT

public:
    explicit SkinChangeWidget(QWidget* parent);
    ~SkinChangeWidget() override;

    // Checks the stored skin's button, puts the top-left corner at the screen
    // point (x, y) and shows the pop-up.
    void showWindow(int x, int y) override;

private slots:
    void slotSkinChange();

private:
    Ui::SkinChangeWidget* ui;
};
