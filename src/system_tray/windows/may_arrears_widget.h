#pragma once

#include "tool_widget.h"

// Placeholder of the arrears warning pop-up.
class MayArrearsWidget : public ToolWidget
{
    Q_OBJECT

public:
    explicit MayArrearsWidget(QWidget* parent);

    void showWindow(int x, int y);
};
