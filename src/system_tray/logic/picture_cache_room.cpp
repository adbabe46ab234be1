#include "picture_cache_room.h"

#include <glog/logging.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <mutex>

namespace {

// Held across a rename and across an eviction's look and removal, so that a
// picture written in between is never taken for a stale one.
std::mutex mutex;
QSet<QString> written; // "<dir>/<name>"

} // namespace

bool PictureCacheRoom::replace(const QString& dir, const QString& name, const QString& fetched)
{
    const QString path = dir + "/" + name;
    const std::lock_guard<std::mutex> lock(mutex);
    // rename() replaces the old picture in one step; QFile::rename would refuse.
    if (std::rename(QFile::encodeName(fetched).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    written.insert(path);
    return true;
}

qint64 PictureCacheRoom::evictStale(const QString& dir, const QString& keep)
{
    const std::lock_guard<std::mutex> lock(mutex);
    qint64 freed = 0;
    // Hidden names are fetches' files on their way, or their leftovers.
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QString path = dir + "/" + entry.fileName();
        if (entry.fileName() == keep || written.contains(path))
            continue;
        const qint64 size = entry.size();
        if (QFile::remove(path)) {
            freed += size;
            LOG(INFO) << "picture " << entry.fileName().toStdString()
                      << " of an earlier run removed from the cache for room (" << size << " bytes)";
        }
    }
    return freed;
}
