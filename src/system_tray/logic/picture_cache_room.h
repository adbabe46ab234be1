#pragma once

#include <QString>

// Which pictures of the cache this run has written. The cache's pictures of
// an earlier run are never shown before they are fetched again, so when a
// fetch finds no room those of other names go first: they are stale, and
// would otherwise starve the new run's avatar. A picture of this run, and
// the one the fetch will replace, stay. Any thread.
class PictureCacheRoom
{
public:
    PictureCacheRoom() = delete;

    // Renames the fetch's whole file over the picture of the name, and
    // counts that picture as this run's. False when the rename fails.
    static bool replace(const QString& dir, const QString& name, const QString& fetched);
    // Removes the pictures in dir that this run has not written, but for
    // keep's; the bytes they held.
    static qint64 evictStale(const QString& dir, const QString& keep);
};
