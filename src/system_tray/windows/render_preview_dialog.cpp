#include "render_preview_dialog.h"

#include "functions.h"
#include "image_view_widget.h"
#include "platform/held_folder.h"
#include "preview_folder.h"
#include "session.h"
#include "style.h"
#include "thread_pool.h"
#include "translucent_window.h"
#include "ui_render_preview_dialog.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QTimer>

#include <glog/logging.h>

// Held by the dialog and by its refreshes, which reach the dialog through it
// on the GUI thread only.
struct RenderPreviewDialog::Link
{
    QPointer<RenderPreviewDialog> dialog;
};

int RenderPreviewDialog::_tickInterval = 1000;
ThreadPool::Pool* RenderPreviewDialog::_pool = nullptr;

namespace {
const int kRefreshEvery = 11;
}

void RenderPreviewDialog::preview(const QString& taskId)
{
    QWidget* owner = Functions::getCurrentMainWidget();
    static QPointer<RenderPreviewDialog> dialog;
    if (!dialog)
        dialog = new RenderPreviewDialog(owner);
    if (owner)
        dialog->setGeometry(owner->geometry());
    dialog->doPreview(taskId);
}

RenderPreviewDialog::RenderPreviewDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::RenderPreviewDialog)
    , refreshTimer(new QTimer(this))
    , link(std::make_shared<Link>())
{
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("render_preview_dialog"));
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::veil(this, ui->wgtCenter, 16);
    // It covers the main window exactly, whatever that window's size.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    connect(ui->btnClose, &QToolButton::clicked, this, &QDialog::close);
    ui->wgtAnimate->spinPicture(QPixmap(QStringLiteral(":/images/logo_tamsel.png")));
    refreshTimer->setInterval(_tickInterval);
    connect(refreshTimer, &QTimer::timeout, this, &RenderPreviewDialog::slotTimeout);
    connect(this, &RenderPreviewDialog::sglSwitchStackedWidget, this, &RenderPreviewDialog::slotSwitchStackedWidget,
        Qt::QueuedConnection);
    link->dialog = this;
}

RenderPreviewDialog::~RenderPreviewDialog()
{
    if (opening)
        *opening->stopped = true;
    delete ui;
}

void RenderPreviewDialog::setTickInterval(int ms)
{
    _tickInterval = ms;
}

void RenderPreviewDialog::setPool(ThreadPool::Pool* pool)
{
    _pool = pool;
}

QString RenderPreviewDialog::pictureFolder() const
{
    return opening && opening->folder ? opening->folder->path() : QString();
}

void RenderPreviewDialog::doPreview(const QString& id)
{
    ui->labTitle->clear();
    taskId = id;
    opening = std::make_shared<Opening>();
    opening->folder = PreviewFolder::make();
    // The views' pictures of an earlier opening are not asked for again.
    renderHeld = {};
    progressHeld = {};
    ui->stackedWidget->setCurrentWidget(ui->pageWait);
    refreshTimer->setInterval(_tickInterval);
    ticks = 0;
    refreshTimer->start();
    exec();
    refreshTimer->stop();
    // The refresh under way ends within moments, and whatever it still
    // brings is dropped; the next opening starts its own at once.
    const std::shared_ptr<Opening> ended = std::move(opening);
    opening.reset();
    *ended->stopped = true;
    if (ended->folder)
        ended->folder->removeTree();
}

void RenderPreviewDialog::slotTimeout()
{
    const int r = ticks % kRefreshEvery;
    ++ticks;
    ui->labTitle->setText(QStringLiteral("实时预览任务详情 —— %1（%2S 后自动刷新）").arg(taskId).arg(10 - r));
    if (r != 0)
        return;
    if (Session::instance()->taskIsFinished(taskId)) {
        LOG(INFO) << "任务已完成，关闭渲染窗口: " << taskId.toStdString();
        close();
        return;
    }
    if (!opening || !opening->folder || opening->busy)
        return;
    opening->busy = true;
    const std::shared_ptr<Opening> job = opening;
    const std::shared_ptr<Link> back = link;
    const QString id = taskId;
    const PreviewRefresh::Picture render { QStringLiteral("render"),
        ImageViewWidget::decodeTarget(ui->wgtRender->size()), renderHeld };
    const PreviewRefresh::Picture progress { QStringLiteral("progress"),
        ImageViewWidget::decodeTarget(ui->wgtProgress->size()), progressHeld };
    ThreadPool::Pool* pool = _pool ? _pool : ThreadPool::instance();
    pool->post([job, back, id, render, progress] {
        const PreviewRefresh::Outcome outcome = PreviewRefresh::run(*job, id, render, progress);
        QMetaObject::invokeMethod(
            qApp,
            [job, back, outcome] {
                if (back->dialog)
                    back->dialog->showOutcome(job, outcome);
                else
                    PreviewRefresh::discard(outcome);
            },
            Qt::QueuedConnection);
        job->busy = false;
    });
}

// The refresh downloads into new files of its opening's folder; only here, on
// the GUI thread and for the current opening, do they become the pictures
// shown. A view whose picture did not come keeps the one it has.
void RenderPreviewDialog::showOutcome(const std::shared_ptr<Opening>& from, const PreviewRefresh::Outcome& outcome)
{
    if (from != opening || !isVisible()) {
        PreviewRefresh::discard(outcome);
        return;
    }
    PreviewRefresh::keep(*from, outcome.render, QStringLiteral("render"));
    PreviewRefresh::keep(*from, outcome.progress, QStringLiteral("progress"));
    if (!outcome.render.image.isNull()) {
        ui->wgtRender->setImage(outcome.render.image);
        renderHeld = outcome.render.held;
        // Which picture a user sees, with the size it was decoded to.
        LOG(INFO) << "预览图已显示 " << PictureFetcher::loggable(outcome.render.held.url).toStdString() << ": "
                  << outcome.render.image.width() << "x" << outcome.render.image.height();
    }
    if (!outcome.progress.image.isNull()) {
        ui->wgtProgress->setImage(outcome.progress.image);
        progressHeld = outcome.progress.held;
    }
    emit sglSwitchStackedWidget(ui->stackedWidget->indexOf(outcome.anyArrived() ? ui->pagePreview : ui->pageWait));
}

void RenderPreviewDialog::slotSwitchStackedWidget(int idx)
{
    ui->stackedWidget->setCurrentIndex(idx);
}
