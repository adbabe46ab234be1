#include "preview_picture_fetch.h"

#include "picture_decoder.h"
#include "picture_fetcher.h"

#include <QFileInfo>
#include <QSaveFile>

namespace PreviewPictureFetch {

bool download(const QString& url, const QString& path, QString& error, PictureFetcher::Conditional* conditional)
{
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        error = QStringLiteral("图片目录不存在: ") + QFileInfo(path).absolutePath();
        return false;
    }
    PictureFetcher::Limits limits;
    limits.maxBytes = PictureDecoder::kMaxPreviewFileBytes;
    // The task's picture is the user's alone, whatever folder it lands in.
    // Written as it arrives; a failed one is removed with the file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = file.errorString();
        return false;
    }
    if (!PictureFetcher::download(url, limits, file, error, conditional)) {
        error = QStringLiteral("预览图片下载失败 %1: %2").arg(PictureFetcher::loggable(url), error);
        return false;
    }
    if (conditional && conditional->unchanged) {
        file.cancelWriting();
        return true;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace PreviewPictureFetch
