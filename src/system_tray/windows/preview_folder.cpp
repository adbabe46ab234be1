#include "preview_folder.h"

#include "filepath.h"
#include "platform/private_folder.h"

#include <glog/logging.h>

#include <QDir>

QString PreviewFolder::path()
{
    const QString root = PrivateFolder::tempRoot();
    return root.isEmpty() ? QString() : Filepath::join({ root, QStringLiteral("vantrel_preview") });
}

QString PreviewFolder::make()
{
    const QString folder = path();
    if (folder.isEmpty())
        return QString();
    QString error;
    if (!PrivateFolder::ensure(folder, error)) {
        LOG(WARNING) << "预览图目录不可用: " << error.toStdString();
        return QString();
    }
    return folder;
}

void PreviewFolder::clear(const QString& folder)
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}
