/*
 * Claims a new time-named folder under the temporary folder, then copies the scene's files into it
 * one by one. An empty result stands for a missing source, no free name or a file that could not
 * be copied.
 */
#include "scene_copier.h"

#include "filepath.h"
#include "platform/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>

namespace {

// Names are tried one second apart, so the last one lies 599 seconds ahead of now.
constexpr int kNameTries = 600;

} // namespace

QString SceneCopier::copyToOwnFolder(const QString& sceneDir)
{
    const QDir source(sceneDir);
    if (!source.exists())
        return QString();
    // The plug-in's name, "vantrel_" and the time; a copy made within the same
    // second as another takes the next free second.
    const QDir temp(AppPaths::tempDir());
    const QDateTime now = QDateTime::currentDateTime();
    QString target;
    for (int later = 0; target.isEmpty() && later < kNameTries; ++later) {
        const QString name = "vantrel_" + now.addSecs(later).toString(QStringLiteral("yyyyMMddHHmmss"));
        // mkdir() fails on an existing folder, so creating the folder is also the test that its
        // name is free.
        if (temp.mkdir(name))
            target = temp.filePath(name);
    }
    if (target.isEmpty())
        return QString();
    QDirIterator files(sceneDir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QString error;
        // The relative path keeps the subfolders: "maps/wood.png" in the scene becomes
        // "maps/wood.png" under target.
        if (!Filepath::copyFile(file, Filepath::join({ target, source.relativeFilePath(file) }), error))
            return QString();
    }
    return target;
}
