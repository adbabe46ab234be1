#pragma once

#include "underway_task_entry.h"

#include <QString>
#include <QWidget>

class Ui_UnderwayTaskWidget;

// One row of the under-way list: a local submission (kind 0) or one camera
// of a service task (kind 1). It only shows; each button becomes a signal
// with the id of the task the row shows when it is clicked.
class UnderwayTaskWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UnderwayTaskWidget(QWidget* parent);
    ~UnderwayTaskWidget() override;

    void setData(const UnderwayTaskEntry& entry);
    bool isChecked() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    QString taskId;

signals:
    void sglCheckedTask(const QString& taskId, bool checked);
    void sglOperatorMore(const QString& taskId);
    void sglOperatorDetail(const QString& taskId);
    void sglRenderPreview(const QString& taskId);
    void sglShowErrorMessage(const QString& taskId);

private:
    void showServiceWidgets(bool shown);
    void setServiceAction(const UnderwayTaskEntry& entry);
    void setLocalAction(const UnderwayTaskEntry& entry, const StatusDisplayEntry& status);

    Ui_UnderwayTaskWidget* ui;
    QString statusColour;
};
