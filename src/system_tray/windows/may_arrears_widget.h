#pragma once

#include "tool_widget.h"

namespace Ui {
class MayArrearsWidget;
}

// The arrears-risk notice under the main page's arrears button: ignore the
// risk (close) or open the recharge page.
class MayArrearsWidget : public ToolWidget
{
    Q_OBJECT

public:
    explicit MayArrearsWidget(QWidget* parent);
    ~MayArrearsWidget() override;

private:
    Ui::MayArrearsWidget* ui;
};
