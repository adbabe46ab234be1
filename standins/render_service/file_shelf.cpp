/*
 * Maps relative paths to files below one folder and reads, describes or replaces them, and holds
 * the current script release. File access goes through resolve(), whose empty result means
 * "refused", so callers test for it before touching the disk. The mutex guards the script release
 * alone; file operations take no lock.
 */
#include "file_shelf.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace render_standin {

// An empty folder stays empty: QDir would turn it into the working directory, and enabled() would
// become true.
FileShelf::FileShelf(const QString& folder)
    : _folder(folder.isEmpty() ? QString() : QDir(folder).absolutePath())
{
}

QString FileShelf::resolve(const QString& relativePath) const
{
    if (!enabled())
        return QString();
    // Empty parts are dropped, so with the folder /srv both "a/b.zip" and "/a//b.zip" give
    // /srv/a/b.zip, while "a/../b.zip" gives an empty string.
    const QStringList parts = relativePath.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(".") || parts.contains("..") || relativePath.contains('\\'))
        return QString();
    return _folder + '/' + parts.join('/');
}

bool FileShelf::read(const QString& relativePath, QByteArray& data) const
{
    const QString path = resolve(relativePath);
    QFile file(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return true;
}

FileShelf::Validators FileShelf::validators(const QString& relativePath) const
{
    const QString path = resolve(relativePath);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return {};
    const QDateTime modified = info.lastModified().toUTC();
    Validators validators;
    validators.modifiedSecs = modified.toSecsSinceEpoch();
    // The quotes are part of the tag. A file of 16 bytes modified 255 ms after the epoch gets
    // "ff-10".
    validators.etag = "\"" + QByteArray::number(modified.toMSecsSinceEpoch(), 16) + "-"
        + QByteArray::number(info.size(), 16) + "\"";
    // HTTP dates need English day and month names, hence the C locale and not the user's.
    validators.lastModified
        = QLocale::c().toString(modified, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " GMT";
    return validators;
}

bool FileShelf::store(const QString& relativePath, const QByteArray& data, QString& error)
{
    const QString path = resolve(relativePath);
    if (path.isEmpty()) {
        error = "not a path under the files folder: " + relativePath;
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and renames it on commit, so a reader sees the old
    // content or the new, not a half-written file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = path + ": " + file.errorString();
        return false;
    }
    return true;
}

void FileShelf::setScript(const ScriptRelease& release)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _script = release;
}

FileShelf::ScriptRelease FileShelf::script() const
{
    // The copy is made under the lock, so version and file come from the same setScript() call.
    std::lock_guard<std::mutex> lock(_mutex);
    return _script;
}

QString FileShelf::md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

} // namespace render_standin
