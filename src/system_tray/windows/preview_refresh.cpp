#include "preview_refresh.h"

#include "blocking_http.h"
#include "filepath.h"
#include "platform/held_folder.h"
#include "preview_picture_fetch.h"
#include "session.h"

#include <QFile>

#include <glog/logging.h>

#include <cstdio>

QString PreviewRefresh::Opening::file(const QString& name) const
{
    if (!folder)
        return QString();
    return folder->reach(name.isEmpty() ? folder->path() : Filepath::join({ folder->path(), name }));
}

PreviewRefresh::Outcome PreviewRefresh::run(
    const Opening& opening, const QString& taskId, const Picture& render, const Picture& progress)
{
    // Every request of the refresh, the service's included, ends with the
    // opening.
    const BlockingHttp::StopScope scope(opening.stopped);
    Outcome outcome;
    QString error, previewUrl, progressUrl;
    if (!Session::instance()->getTaskRenderPreviewUrls(taskId, error, previewUrl, progressUrl))
        return outcome;
    outcome.render = fetch(opening, previewUrl, render);
    outcome.progress = fetch(opening, progressUrl, progress);
    return outcome;
}

// A picture the view holds is asked for with its validators, and a server
// that says it has not changed sends no body and costs no decode. A picture
// too large to decode counts as not fetched.
PreviewRefresh::Fetched PreviewRefresh::fetch(const Opening& opening, const QString& url, const Picture& picture)
{
    Fetched fetched;
    if (*opening.stopped)
        return fetched;
    PictureFetcher::Conditional conditional;
    if (picture.held.url == url)
        conditional.held = picture.held.validators;
    QString error;
    const QString folder = opening.file(QString());
    if (!PreviewPictureFetch::download(url, folder, picture.name, fetched.file, error, &conditional)) {
        if (*opening.stopped)
            LOG(INFO) << "预览已关闭, 已停止下载 " << PictureFetcher::loggable(url).toStdString();
        else
            LOG(WARNING) << error.toStdString();
        return fetched;
    }
    if (conditional.unchanged) {
        LOG(INFO) << "预览图未变, 未重新下载 " << PictureFetcher::loggable(url).toStdString();
        fetched.unchanged = true;
        return fetched;
    }
    fetched.image = PictureDecoder::decode(fetched.file, picture.target, error);
    if (fetched.image.isNull()) {
        LOG(WARNING) << "预览图片无法显示 " << PictureFetcher::loggable(url).toStdString() << ": " << error.toStdString();
        QFile::remove(fetched.file);
        fetched.file.clear();
        return fetched;
    }
    fetched.held = { url, conditional.answered };
    return fetched;
}

void PreviewRefresh::keep(const Opening& opening, const Fetched& fetched, const QString& name)
{
    // rename() replaces whatever has the name, a link included, never what
    // a link leads to.
    if (!fetched.file.isEmpty())
        std::rename(QFile::encodeName(fetched.file).constData(), QFile::encodeName(opening.file(name)).constData());
}

void PreviewRefresh::discard(const Outcome& outcome)
{
    for (const Fetched* fetched : { &outcome.render, &outcome.progress })
        if (!fetched->file.isEmpty())
            QFile::remove(fetched->file);
}
