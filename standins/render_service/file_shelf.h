#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace render_standin {

// The files the web host serves under /update/ and /files/ (update packages,
// their MD5 texts, plug-in script packages), kept in one folder, and the
// plug-in script release that the script update query offers.
class FileShelf
{
public:
    explicit FileShelf(const QString& folder);

    bool enabled() const { return !_folder.isEmpty(); }
    // A path relative to the folder, without "." or ".." parts; empty if unsafe.
    QString resolve(const QString& relativePath) const;
    bool read(const QString& relativePath, QByteArray& data) const;
    // The validators a static server gives a file: an entity tag made from
    // its time and size, and its time as an HTTP date. Empty when it is not
    // there.
    struct Validators
    {
        QByteArray etag;
        QByteArray lastModified;
        qint64 modifiedSecs = 0; // since the epoch
    };
    Validators validators(const QString& relativePath) const;
    bool store(const QString& relativePath, const QByteArray& data, QString& error);

    struct ScriptRelease
    {
        qint64 version = 0; // seconds since the epoch, as the client counts its script version
        QString file; // relative path
    };
    void setScript(const ScriptRelease& release);
    ScriptRelease script() const;

    static QString md5Hex(const QByteArray& data);

private:
    QString _folder;
    mutable std::mutex _mutex;
    ScriptRelease _script;
};

} // namespace render_standin
