#pragma once

#include <QString>

#include <initializer_list>

// Path and file helpers. Paths are joined with forward slashes; failures are
// reported through the boolean result only.
class Filepath
{
public:
    Filepath() = delete;

    static QString join(std::initializer_list<QString> parts);
    static QString dir(const QString& path);
    static QString base(const QString& path);
    static QString baseWithoutSuffix(const QString& path);
    static bool createDir(const QString& path);
    static bool exists(const QString& path);
    static bool remove(const QString& path);
    static bool fileSize(qint64& size, const QString& path);
    static bool rename(const QString& from, const QString& to);
    static bool copyFile(const QString& source, const QString& target, QString& error);
    static bool fileMd5(QString& digest, const QString& path);
    static bool fileBeingUsed(const QString& path);

    // Paths that must never be deleted as a whole: drive roots and short
    // names, the file system root, the home folder and top-level folders.
    static bool isProtectedPath(const QString& path);
};
