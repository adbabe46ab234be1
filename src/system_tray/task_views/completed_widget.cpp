#include "completed_widget.h"

CompletedWidget::CompletedWidget(QWidget* parent)
    : QWidget(parent)
{
}

void CompletedWidget::setTask(const std::map<std::string, TaskEntry>&) {}
