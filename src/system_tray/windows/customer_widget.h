#pragma once

#include "tool_widget.h"

// Placeholder of the customer-service pop-up.
class CustomerWidget : public ToolWidget
{
    Q_OBJECT

public:
    explicit CustomerWidget(QWidget* parent);

    void showWindow(int x, int y);
};
