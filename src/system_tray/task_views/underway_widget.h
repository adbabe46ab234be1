#pragma once

#include "list_widget.h"
#include "task_page.h"
#include "task_zip.h"
#include "underway_task_store.h"
#include "underway_task_widget.h"

#include <QStringList>

#include <vector>

class TaskQueue;
class Ui_UnderwayWidget;

// The page of the tasks that are not finished: local submissions that are
// being packed and uploaded, then the service's tasks, as a paged list or
// table, with search, details, check marks for a batch e-mail and cancel.
// Data may change on any thread; every change posts a complete rebuild that
// runs on the GUI thread, and only while the page is shown.
class UnderwayWidget : public TaskPage
{
    Q_OBJECT

public:
    explicit UnderwayWidget(QWidget* parent);
    ~UnderwayWidget() override;

    // The service rows of a new snapshot (kind 1). Any thread.
    void setTask(const std::vector<UnderwayTaskEntry>& tasks);
    // Whether a local job is waiting, packing or uploading. Any thread.
    bool containsUploadTask();
    // One submission per file, each packed alone. GUI thread.
    void submitModelConvertTask(const QStringList& modelFiles, const QString& targetVer);
    // A job's report, on the pack or upload queue's worker.
    void taskUploadProgress(const transmit::UploadEntry& entry);

    // Where submissions are queued; tests give queues of their own.
    TaskQueue* zipQueue = TaskZip::ZipQueue;
    TaskQueue* uploadQueue = TaskZip::UploadQueue;

public slots:
    void slotSubmitNewRenderTask(QString cgFileName, QString tmpDir, QString renderConfig);

private slots:
    void showDetail(QString taskId);
    void slotCancelTask(QString taskId);
    void slotShowTaskErrorMessage(QString taskId);
    void shotRenderPreview(QString taskId);
    void slotCheckedTask(QString taskId, bool checked);

private:
    using TaskList = ListWidget<UnderwayTaskWidget, UnderwayTaskEntry>;

    void rebuild() override;
    void showMenu(const QString& taskId) override;
    void queueJob(const transmit::UploadEntry& job);
    void cancelServiceTask(const UnderwayTaskEntry& row);
    void cancelLocalTask(const std::string& taskId, int kind);
    UnderwayTaskEntry taskEntry(const std::string& taskId);
    void tableClicked(int row, int col) override;

    Ui_UnderwayWidget* ui;
    TaskList* taskList = nullptr;
    UnderwayTaskStore store;
};
