#pragma once

#include "completed_task_store.h"
#include "completed_task_widget.h"
#include "list_widget.h"
#include "task_page.h"

#include <QStringList>

#include <map>
#include <string>
#include <vector>

class ResultDownloads;
class Ui_CompletedWidget;

// The page of the finished tasks, newest completion first, as a paged list
// or table, with search, details, a menu per task, check marks and batch
// download, e-mail and delete. Data may change on any thread; every change
// posts a complete rebuild that runs on the GUI thread, only while shown.
class CompletedWidget : public TaskPage
{
    Q_OBJECT

public:
    explicit CompletedWidget(QWidget* parent);
    ~CompletedWidget() override;

    // The service's finished tasks of a new snapshot. Any thread.
    void setTask(const std::map<std::string, TaskEntry>& tasks);

private slots:
    void slotBatchDownload();
    void slotCheckedTask(QString taskId, bool checked);
    void slotDownloadTask(QString taskId, bool isFailure = false);
    void slotBatchDelete();

private:
    using TaskList = ListWidget<CompletedTaskWidget, CompletedTaskEntry>;

    void rebuild() override;
    void showMenu(const QString& taskId) override;
    void showDetail(const QString& taskId);
    static void deleteTask(const QStringList& taskIds);
    void tableClicked(int row, int col) override;

    // The result download: queues a task's download and follows it.
    bool downloadTask(const TaskEntry& task, bool isFailure);
    void openResultDir(const QString& taskId);
    void downloadResultWithBrowser(const QString& taskId);
    static void downloadSourceFile(const QString& taskId);

    Ui_CompletedWidget* ui;
    TaskList* taskList = nullptr;
    CompletedTaskStore store;
    ResultDownloads* downloads; // the result download, kept apart from the page
};
