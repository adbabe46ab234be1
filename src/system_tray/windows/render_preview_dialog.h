#pragma once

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
    // One picture of a refresh: its file and where it is drawn.
    struct Picture
    {
        QString path;
        QSize viewSize;
        QImage image; // decoded at the view's largest drawn size; null when not fetched
    };
    struct Outcome
    {
        QImage render;
        QImage progress;
        QString renderUrl;
        bool anyLoaded() const { return !render.isNull() || !progress.isNull(); }
    };
    // The refresh job, on a pool thread: fetches and decodes both pictures.
    static Outcome working(const QString& taskId, Picture render, Picture progress);
    static QImage fetchPicture(const QString& url, const Picture& picture);
    void showOutcome(int opening, const Outcome& outcome);
    static QString privatePictureFolder();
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

    static int _tickInterval;
    static ThreadPool::Pool* _pool;
};
