#include "filepath.h"

#include "platform/process_control.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kMd5BlockSize = 20480;

QString trimmedPart(QString part, bool trimFront)
{
    part.replace('\\', '/');
    if (trimFront && part.startsWith('/'))
        part.remove(0, 1);
    if (part.endsWith('/'))
        part.chop(1);
    return part;
}

bool removeExisting(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() || info.isSymLink())
        return QFile::remove(path);
    if (info.isDir())
        return QDir(path).removeRecursively();
    return false;
}

} // namespace

QString Filepath::join(std::initializer_list<QString> parts)
{
    if (parts.size() == 0)
        return QString();
    auto it = parts.begin();
    QString result = trimmedPart(*it, false) + '/';
    for (++it; it != parts.end(); ++it) {
        if (it->isEmpty())
            continue;
        result += trimmedPart(*it, true);
        if (it + 1 != parts.end())
            result += '/';
    }
    return result;
}

QString Filepath::dir(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString Filepath::base(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString Filepath::baseWithoutSuffix(const QString& path)
{
    const QString name = base(path);
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? name : name.left(dot);
}

bool Filepath::createDir(const QString& path)
{
    return QDir().mkpath(path);
}

bool Filepath::exists(const QString& path)
{
    return QFileInfo::exists(path);
}

bool Filepath::isProtectedPath(const QString& path)
{
    if (path.size() <= 3)
        return true;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (clean == QDir::rootPath() || clean == QDir::cleanPath(QDir::homePath()))
        return true;
    return clean.split('/', Qt::SkipEmptyParts).size() < 2;
}

bool Filepath::remove(const QString& path)
{
    if (isProtectedPath(path))
        return false;
    return removeExisting(path);
}

bool Filepath::fileSize(qint64& size, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    size = info.size();
    return true;
}

bool Filepath::rename(const QString& from, const QString& to)
{
    return QDir().rename(from, to);
}

// The target is replaced only once the source has been copied in full next to
// it, so a failed copy leaves whatever was at the target untouched.
bool Filepath::copyFile(const QString& source, const QString& target, QString& error)
{
    if (target.size() <= 3)
        return false;
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && !targetInfo.isFile() && !targetInfo.isDir())
        return false;
    if (targetInfo.exists() && isProtectedPath(target))
        return false;
    createDir(dir(target));

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    // The copy is written next to the target; whatever is at the target is
    // moved out of the way only after the copy is complete.
    const QString staged = target + QStringLiteral(".vtlcopy");
    QFile::remove(staged);
    QFile stagedFile(staged);
    if (!stagedFile.open(QIODevice::WriteOnly)) {
        error = stagedFile.errorString();
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            error = in.errorString();
            stagedFile.remove();
            return false;
        }
        if (n == 0)
            break;
        if (stagedFile.write(buffer, n) != n) {
            error = stagedFile.errorString();
            stagedFile.remove();
            return false;
        }
    }
    stagedFile.setPermissions(in.permissions());
    stagedFile.close();
    if (targetInfo.exists() && !removeExisting(target)) {
        QFile::remove(staged);
        return false;
    }
    if (!QFile::rename(staged, target)) {
        error = QStringLiteral("无法替换目标文件");
        QFile::remove(staged);
        return false;
    }
    return true;
}

bool Filepath::fileMd5(QString& digest, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(kMd5BlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), kMd5BlockSize);
        if (n <= 0)
            break;
        hash.addData(buffer.constData(), int(n));
    }
    file.close();
    digest = QString::fromLatin1(hash.result().toHex());
    return true;
}

// On Windows a running program keeps its executable locked. On Linux a
// running binary answers a read-write open with "text file busy", but a
// running script does not, so the processes are asked too. A missing file is
// simply not in use.
bool Filepath::fileBeingUsed(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return true;
    file.close();
    return ProcessControl::isExecutableRunning(QFileInfo(path).absoluteFilePath());
}
