#include "result_archive.h"

#include "filepath.h"
#include "platform/held_folder.h"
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

// The identity recorded for the task's archive, when the record is of path
// and holds one.
bool recordedIdentity(const std::string& taskId, const QString& path, FileIdentity& identity)
{
    QString made;
    QString text;
    return Settings::instance()->getResultArchive(QString::fromStdString(taskId), made, text) && made == path
        && FileIdentity::parse(text.toStdString(), identity);
}

void record(const std::string& taskId, const QString& path, const FileIdentity* identity)
{
    Settings::instance()->addResultArchive(
        QString::fromStdString(taskId), path, identity ? QString::fromStdString(identity->text()) : QString());
}

enum class Earlier {
    None, // nothing has the name
    Removed,
    NotMade, // something that is not the recorded archive has it, and stays
    Stuck, // the recorded archive could not be removed (errno)
};

// Removes what has the archive's name when it is the file recorded for the
// task, through the folder opened without following a link, and only while
// the entry under the name still is that file.
Earlier removeRecorded(const std::string& taskId, const QString& path)
{
    QString failure;
    const std::shared_ptr<HeldFolder> folder = HeldFolder::open(Filepath::dir(path), failure);
    if (!folder)
        return Earlier::None; // nothing can have the name: making the file tells why
    const QString name = Filepath::base(path);
    const HeldFolder::Entry there = folder->entry(name);
    if (there.kind == HeldFolder::Entry::Kind::Missing)
        return Earlier::None;
    FileIdentity made;
    FileIdentity found;
    if (!S_ISREG(there.mode) || !recordedIdentity(taskId, path, made) || !folder->entryIdentity(name, found)
        || !found.sameFile(made) || found.device != there.device || found.inode != there.inode)
        return Earlier::NotMade;
    return folder->removeEntry(name, there) ? Earlier::Removed : Earlier::Stuck;
}

} // namespace

bool ResultArchive::isPlainName(const std::string& taskId)
{
    if (taskId.empty())
        return false;
    for (const char c : taskId) {
        const bool plain
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

bool ResultArchive::create(const std::string& taskId, const QString& path, QString& error)
{
    const QByteArray file = QFile::encodeName(path);
    Filepath::createDir(Filepath::dir(path));
    switch (removeRecorded(taskId, path)) {
    case Earlier::NotMade:
        error = QStringLiteral("文件已存在: ") + path;
        return false;
    case Earlier::Stuck:
        error = QStringLiteral("无法删除上次下载的文件: ") + path + " " + errnoText();
        return false;
    case Earlier::None:
    case Earlier::Removed:
        break;
    }
    // Never through a link, never over a file that came meanwhile.
    const int fd = open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = (errno == EEXIST ? QStringLiteral("文件已存在: ") : QStringLiteral("无法创建文件: ")) + path + " "
            + errnoText();
        return false;
    }
    FileIdentity made;
    const bool known = FileIdentity::of(fd, made);
    close(fd);
    // Recorded only once it is ours: a record made before could claim a
    // file that someone else's won the race for the name.
    record(taskId, path, known ? &made : nullptr);
    return true;
}

void ResultArchive::written(const std::string& taskId, const QString& path, const FileIdentity& written)
{
    record(taskId, path, &written);
}

void ResultArchive::discard(const std::string& taskId, const QString& path)
{
    removeRecorded(taskId, path);
    forget(taskId);
}

void ResultArchive::forget(const std::string& taskId)
{
    Settings::instance()->removeResultArchive(QString::fromStdString(taskId));
}

} // namespace transmit
