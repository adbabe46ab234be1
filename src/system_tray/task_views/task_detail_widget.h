#pragma once

#include "completed_task_entry.h"
#include "list_widget.h"
#include "task_detail_task_widget.h"
#include "underway_task_entry.h"

#include <QWidget>

#include <vector>

namespace Ui {
class TaskDetailWidget;
}

// The detail page of both task views: the view's tasks as a paged list of
// small rows at the left, everything known about the selected task at the
// right. The view owns the selection: a pressed row is reported and the view
// calls setTask again. GUI thread.
class TaskDetailWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TaskDetailWidget(QWidget* parent);
    ~TaskDetailWidget() override;

    void setTask(const std::vector<UnderwayTaskEntry>& entries, const QString& taskId);
    void setTask(const std::vector<CompletedTaskEntry>& entries, const QString& taskId);
    void setTaskDetail(const TaskEntry& task, bool submitting);

    // The megabyte (or gigabyte) text of a file size in bytes.
    static QString fileSizeText(int64_t bytes);

signals:
    void sglMoreOperator(QString taskId);
    void sglChangeCheckedTask(QString taskId);

private:
    using TaskList = ListWidget<TaskDetailTaskWidget, TaskDetailTaskWidget::Data>;

    void showRows(std::vector<TaskDetailTaskWidget::Data> rows);
    void copyOrder();
    void showSavePath(const QString& path);
    void openSavePath();

    Ui::TaskDetailWidget* ui;
    TaskList* taskList;
    QString savePath; // the label shows it with line breaks
};
