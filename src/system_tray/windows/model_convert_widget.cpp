#include "model_convert_widget.h"

ModelConvertWidget::ModelConvertWidget(QWidget* parent)
    : QWidget(parent)
{
}
