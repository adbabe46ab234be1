#include "underway_widget.h"

UnderwayWidget::UnderwayWidget(QWidget* parent)
    : QWidget(parent)
{
}

void UnderwayWidget::submitModelConvertTask(const QStringList&, const QString&) {}

void UnderwayWidget::taskUploadProgress(const transmit::UploadEntry&) {}

void UnderwayWidget::setTask(const std::vector<UnderwayTaskEntry>&) {}

bool UnderwayWidget::containsUploadTask()
{
    return false;
}

void UnderwayWidget::slotSubmitNewRenderTask(QString, QString, QString) {}
