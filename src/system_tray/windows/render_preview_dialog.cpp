#include "render_preview_dialog.h"

#include "filepath.h"
#include "functions.h"
#include "image_view_widget.h"
#include "picture_decoder.h"
#include "picture_fetcher.h"
#include "preview_folder.h"
#include "preview_picture_fetch.h"
#include "platform/private_folder.h"
#include "session.h"
#include "style.h"
#include "thread_pool.h"
#include "translucent_window.h"
#include "ui_render_preview_dialog.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QPointer>
#include <QTimer>

#include <glog/logging.h>

#include <atomic>

// What the dialog shares with its refresh jobs. A job's result reaches the
// dialog only while the opening that posted it is still the current one.
struct RenderPreviewDialog::Shared
{
    std::atomic<bool> busy { false };
    std::atomic<int> opening { 0 };
    QPointer<RenderPreviewDialog> dialog; // GUI thread only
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
    , shared(std::make_shared<Shared>())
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
    shared->dialog = this;
}

RenderPreviewDialog::~RenderPreviewDialog()
{
    ++shared->opening;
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

void RenderPreviewDialog::doPreview(const QString& id)
{
    ui->labTitle->clear();
    taskId = id;
    const int opening = ++shared->opening;
    folder = PreviewFolder::make();
    // The views' pictures of an earlier opening are not asked for again.
    renderHeld = {};
    progressHeld = {};
    renderPath = folder.isEmpty() ? QString() : Filepath::join({ folder, QStringLiteral("render") });
    progressPath = folder.isEmpty() ? QString() : Filepath::join({ folder, QStringLiteral("progress") });
    ui->stackedWidget->setCurrentWidget(ui->pageWait);
    refreshTimer->setInterval(_tickInterval);
    ticks = 0;
    refreshTimer->start();
    exec();
    refreshTimer->stop();
    // Whatever a job of this opening still brings is dropped from now on.
    if (shared->opening == opening)
        ++shared->opening;
    PreviewFolder::clear(folder);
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
    if (shared->busy || renderPath.isEmpty())
        return;
    shared->busy = true;
    const std::shared_ptr<Shared> state = shared;
    const int opening = shared->opening;
    const QString id = taskId;
    const Picture render { partOf(renderPath, opening), ui->wgtRender->size(), renderHeld };
    const Picture progress { partOf(progressPath, opening), ui->wgtProgress->size(), progressHeld };
    ThreadPool::Pool* pool = _pool ? _pool : ThreadPool::instance();
    pool->post([state, opening, id, render, progress] {
        const Outcome outcome = working(id, render, progress);
        QMetaObject::invokeMethod(
            qApp,
            [state, opening, outcome] {
                if (state->dialog)
                    state->dialog->showOutcome(opening, outcome);
            },
            Qt::QueuedConnection);
        state->busy = false;
    });
}

RenderPreviewDialog::Outcome RenderPreviewDialog::working(const QString& taskId, Picture render, Picture progress)
{
    Outcome outcome;
    QString error, previewUrl, progressUrl;
    if (!Session::instance()->getTaskRenderPreviewUrls(taskId, error, previewUrl, progressUrl))
        return outcome;
    outcome.render = fetchPicture(previewUrl, render);
    outcome.progress = fetchPicture(progressUrl, progress);
    return outcome;
}

// Downloads and decodes one picture here on the pool thread; the dialog only
// takes the finished image. A picture the view holds is asked for with its
// validators, and a server that says it has not changed sends no body and
// costs no decode. A picture too large to decode counts as not fetched.
RenderPreviewDialog::Fetched RenderPreviewDialog::fetchPicture(const QString& url, const Picture& picture)
{
    Fetched fetched;
    PictureFetcher::Conditional conditional;
    if (picture.held.url == url)
        conditional.held = picture.held.validators;
    QString error;
    if (!PreviewPictureFetch::download(url, picture.path, error, &conditional)) {
        LOG(WARNING) << error.toStdString();
        return fetched;
    }
    if (conditional.unchanged) {
        LOG(INFO) << "预览图未变, 未重新下载 " << PictureFetcher::loggable(url).toStdString();
        fetched.unchanged = true;
        return fetched;
    }
    fetched.image = PictureDecoder::decode(picture.path, ImageViewWidget::decodeTarget(picture.viewSize), error);
    if (fetched.image.isNull()) {
        LOG(WARNING) << "预览图片无法显示 " << PictureFetcher::loggable(url).toStdString() << ": " << error.toStdString();
        QFile::remove(picture.path);
        return fetched;
    }
    fetched.held = { url, conditional.answered };
    return fetched;
}

// The job downloads into files of its opening; only here, on the GUI thread
// and for the current opening, do they become the pictures shown.
void RenderPreviewDialog::showOutcome(int opening, const Outcome& outcome)
{
    const bool current = opening == shared->opening && isVisible();
    for (const QString& path : { renderPath, progressPath }) {
        if (path.isEmpty())
            continue;
        if (current && QFileInfo::exists(partOf(path, opening))) {
            QFile::remove(path);
            QFile::rename(partOf(path, opening), path);
        } else {
            QFile::remove(partOf(path, opening));
        }
    }
    if (!current)
        return;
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
    emit sglSwitchStackedWidget(ui->stackedWidget->indexOf(outcome.anyLoaded() ? ui->pagePreview : ui->pageWait));
}

QString RenderPreviewDialog::partOf(const QString& path, int opening)
{
    return path.isEmpty() ? QString() : QStringLiteral("%1.part%2").arg(path).arg(opening);
}

void RenderPreviewDialog::slotSwitchStackedWidget(int idx)
{
    ui->stackedWidget->setCurrentIndex(idx);
}
