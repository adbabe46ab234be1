#include "customer_widget.h"

CustomerWidget::CustomerWidget(QWidget* parent)
    : ToolWidget(parent, 16)
{
}

void CustomerWidget::showWindow(int x, int y)
{
    move(x, y);
    show();
}
