#pragma once

#include "tool_widget.h"

namespace Ui {
class CustomerWidget;
}

// The customer-service card under the main page's customer button: the chat
// link, the support account number with a copy button and the working hours.
class CustomerWidget : public ToolWidget
{
    Q_OBJECT

public:
    explicit CustomerWidget(QWidget* parent);
    ~CustomerWidget() override;

private:
    void initButton();

    Ui::CustomerWidget* ui;
};
