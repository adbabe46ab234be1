#include "factory_3d_widget.h"

Factory3DWidget::Factory3DWidget(QWidget* parent)
    : QWidget(parent)
{
}
