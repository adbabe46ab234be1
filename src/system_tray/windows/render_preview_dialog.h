#pragma once

#include "preview_refresh.h"

#include <QDialog>
#include <QString>

#include <memory>

class QTimer;

namespace ThreadPool {
class Pool;
}

namespace Ui {
class RenderPreviewDialog;
}

// The live preview of a task under way: the service's render picture and
// progress picture, fetched again every 11 s while the dialog is open; the
// title counts down to the next fetch. The dialog closes itself once the task
// has ended. One dialog per process, over the current main window. GUI thread.
// Each opening has its own folder and refreshes, which end with it: closing
// stops the download under way, and the next opening never waits for it.
class RenderPreviewDialog : public QDialog
{
    Q_OBJECT

public:
    // Opens the preview of the task and returns when it has been closed.
    static void preview(const QString& taskId);

    explicit RenderPreviewDialog(QWidget* parent);
    ~RenderPreviewDialog() override;

    void doPreview(const QString& taskId);

    // Tests shorten the one-second tick and give the fetch jobs a pool of their own.
    static void setTickInterval(int ms);
    static void setPool(ThreadPool::Pool* pool);
    // The folder of the current opening's pictures (removed on close).
    QString pictureFolder() const;

signals:
    void sglSwitchStackedWidget(int idx);

private slots:
    void slotTimeout();
    void slotSwitchStackedWidget(int idx);

private:
    using Opening = PreviewRefresh::Opening;
    struct Link;
    void showOutcome(const std::shared_ptr<Opening>& from, const PreviewRefresh::Outcome& outcome);

    Ui::RenderPreviewDialog* ui;
    QTimer* refreshTimer;
    int ticks = 0;
    QString taskId;
    std::shared_ptr<Link> link; // how a refresh finds the dialog, if it is still there
    std::shared_ptr<Opening> opening; // null while closed
    PreviewRefresh::Held renderHeld;
    PreviewRefresh::Held progressHeld;

    static int _tickInterval;
    static ThreadPool::Pool* _pool;
};
