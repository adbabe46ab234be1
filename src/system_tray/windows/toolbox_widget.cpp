#include "toolbox_widget.h"

ToolboxWidget::ToolboxWidget(QWidget* parent)
    : QWidget(parent)
{
}
