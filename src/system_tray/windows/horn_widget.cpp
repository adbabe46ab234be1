#include "horn_widget.h"

HornWidget::HornWidget(QWidget* parent)
    : QWidget(parent)
{
}

void HornWidget::setData(const QMap<QString, QString>&) {}
