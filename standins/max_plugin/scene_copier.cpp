#include "scene_copier.h"

#include "filepath.h"
#include "platform/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QUuid>

QString SceneCopier::copyToOwnFolder(const QString& sceneDir)
{
    const QDir source(sceneDir);
    if (!source.exists())
        return QString();
    const QString target = Filepath::join({ AppPaths::tempDir(),
        QStringLiteral("vantrel_%1_%2")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")),
                QUuid::createUuid().toString(QUuid::Id128).left(8)) });
    if (!Filepath::createDir(target))
        return QString();
    QDirIterator files(sceneDir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QString error;
        if (!Filepath::copyFile(file, Filepath::join({ target, source.relativeFilePath(file) }), error))
            return QString();
    }
    return target;
}
