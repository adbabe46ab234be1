#include "adv_widget.h"

AdvWidget::AdvWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::ApplicationModal);
}

void AdvWidget::setAdvMsg(const QMap<QString, QString>&) {}

void AdvWidget::showWindow(int x, int y)
{
    move(x, y);
    show();
}
