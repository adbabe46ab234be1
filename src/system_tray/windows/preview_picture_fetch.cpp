#include "preview_picture_fetch.h"

#include "picture_decoder.h"
#include "picture_fetcher.h"

#include <QFileInfo>
#include <QTemporaryFile>

namespace PreviewPictureFetch {

bool download(const QString& url, const QString& folder, const QString& prefix, QString& path, QString& error,
    PictureFetcher::Conditional* conditional)
{
    path.clear();
    if (!QFileInfo(folder).isDir()) {
        error = QStringLiteral("图片目录不存在: ") + folder;
        return false;
    }
    PictureFetcher::Limits limits;
    limits.maxBytes = PictureDecoder::kMaxPreviewFileBytes;
    // The task's picture is the user's alone (mode 0600), whatever folder it
    // lands in. Written as it arrives; removed unless it is kept below.
    QTemporaryFile file(folder + "/" + prefix + ".XXXXXX");
    if (!file.open()) {
        error = file.errorString();
        return false;
    }
    if (!PictureFetcher::download(url, limits, file, error, conditional)) {
        error = QStringLiteral("预览图片下载失败 %1: %2").arg(PictureFetcher::loggable(url), error);
        return false;
    }
    if (conditional && conditional->unchanged)
        return true;
    file.setAutoRemove(false);
    path = file.fileName();
    return true;
}

} // namespace PreviewPictureFetch
