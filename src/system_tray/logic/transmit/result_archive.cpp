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

// Between the identities of one record: the file made first, then the side
// file a running download writes.
const QChar kBetween = QLatin1Char(';');

// The identities recorded for the task's archive, when the record is of
// path; the first is the file made for it.
QStringList recordedTexts(const std::string& taskId, const QString& path)
{
    QString made;
    QString text;
    if (!Settings::instance()->getResultArchive(QString::fromStdString(taskId), made, text) || made != path)
        return {};
    return text.split(kBetween, Qt::SkipEmptyParts);
}

bool isRecorded(const std::string& taskId, const QString& path, const FileIdentity& found)
{
    for (const QString& text : recordedTexts(taskId, path)) {
        FileIdentity identity;
        if (FileIdentity::parse(text.toStdString(), identity) && found.sameFile(identity))
            return true;
    }
    return false;
}

void record(const std::string& taskId, const QString& path, const QString& text)
{
    Settings::instance()->addResultArchive(QString::fromStdString(taskId), path, text);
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
    FileIdentity found;
    if (!S_ISREG(there.mode) || !folder->entryIdentity(name, found) || !isRecorded(taskId, path, found)
        || found.device != there.device || found.inode != there.inode)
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
    record(taskId, path, known ? QString::fromStdString(made.text()) : QString());
    return true;
}

void ResultArchive::writing(const std::string& taskId, const QString& path, const FileIdentity& side)
{
    const QStringList recorded = recordedTexts(taskId, path);
    if (recorded.isEmpty())
        return; // nothing made is known: the side file proves nothing either
    record(taskId, path, recorded.front() + kBetween + QString::fromStdString(side.text()));
}

void ResultArchive::written(const std::string& taskId, const QString& path, const FileIdentity& written)
{
    record(taskId, path, QString::fromStdString(written.text()));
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
