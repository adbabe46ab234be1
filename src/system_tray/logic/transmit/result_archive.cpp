#include "result_archive.h"

#include "filepath.h"
#include "settings.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace transmit {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isRegularFile(const QByteArray& path)
{
    struct stat info {};
    return lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool madeForTask(const std::string& taskId, const QString& path)
{
    QString made;
    return Settings::instance()->getResultArchive(QString::fromStdString(taskId), made) && made == path;
}

} // namespace

bool ResultArchive::isPlainName(const std::string& taskId)
{
    if (taskId.empty())
        return false;
    for (const char c : taskId) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

bool ResultArchive::create(const std::string& taskId, const QString& path, QString& error)
{
    const QByteArray file = QFile::encodeName(path);
    Filepath::createDir(Filepath::dir(path));
    struct stat info {};
    if (lstat(file.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || !madeForTask(taskId, path)) {
            error = QStringLiteral("文件已存在: ") + path;
            return false;
        }
        if (unlink(file.constData()) != 0 && errno != ENOENT) {
            error = QStringLiteral("无法删除上次下载的文件: ") + path + " " + errnoText();
            return false;
        }
    }
    // Never through a link, never over a file that came meanwhile.
    const int fd = open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = (errno == EEXIST ? QStringLiteral("文件已存在: ") : QStringLiteral("无法创建文件: ")) + path + " "
            + errnoText();
        return false;
    }
    close(fd);
    // Recorded only once it is ours: a record made before could claim a
    // file that someone else's won the race for the name.
    Settings::instance()->addResultArchive(QString::fromStdString(taskId), path);
    return true;
}

void ResultArchive::discard(const std::string& taskId, const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    if (madeForTask(taskId, path) && isRegularFile(file))
        unlink(file.constData());
    forget(taskId);
}

void ResultArchive::forget(const std::string& taskId)
{
    Settings::instance()->removeResultArchive(QString::fromStdString(taskId));
}

} // namespace transmit
