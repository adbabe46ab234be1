#include "may_arrears_widget.h"

MayArrearsWidget::MayArrearsWidget(QWidget* parent)
    : ToolWidget(parent, 16)
{
}

void MayArrearsWidget::showWindow(int x, int y)
{
    move(x, y);
    show();
}
