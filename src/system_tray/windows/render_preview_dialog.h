#pragma once

#include "picture_fetcher.h"

#include <QDialog>
#include <QImage>
#include <QSize>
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
    // The folder of the last opening's pictures (removed on close).
    QString pictureFolder() const { return folder; }

signals:
    void sglSwitchStackedWidget(int idx);

private slots:
    void slotTimeout();
    void slotSwitchStackedWidget(int idx);

private:
    struct Shared;
    // The address of a view's picture and the validators its answer gave,
    // so that a refresh of an unchanged picture transfers no body.
    struct Held
    {
        QString url;
        PictureFetcher::Validators validators;
    };
    // One picture of a refresh: its file, where it is drawn, and what the
    // view holds.
    struct Picture
    {
        QString path;
        QSize viewSize;
        Held held;
    };
    struct Fetched
    {
        QImage image; // decoded at the view's largest drawn size; null when not fetched
        bool unchanged = false; // the server said the view's picture is current
        Held held; // of the image
        bool arrived() const { return unchanged || !image.isNull(); }
    };
    struct Outcome
    {
        Fetched render;
        Fetched progress;
        bool anyLoaded() const { return render.arrived() || progress.arrived(); }
    };
    // The refresh job, on a pool thread: fetches and decodes both pictures.
    static Outcome working(const QString& taskId, Picture render, Picture progress);
    static Fetched fetchPicture(const QString& url, const Picture& picture);
    void showOutcome(int opening, const Outcome& outcome);
    // Where the job of an opening puts a picture before it is shown.
    static QString partOf(const QString& path, int opening);

    Ui::RenderPreviewDialog* ui;
    QTimer* refreshTimer;
    int ticks = 0;
    QString taskId;
    std::shared_ptr<Shared> shared; // busy flag and opening count, shared with running jobs
    QString folder;
    QString renderPath;
    QString progressPath;
    Held renderHeld;
    Held progressHeld;

    static int _tickInterval;
    static ThreadPool::Pool* _pool;
};
