#include "lock_leftovers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Holder
{
    pid_t pid = 0;
    bool locked = false; // its descriptor carries the lock
    pid_t locker = 0; // then: who took it, as the kernel shows it (0: gone)
};

// fdinfo names a descriptor's locks: "lock:\t1: FLOCK  ADVISORY  WRITE 1234 ...".
void readLock(const QString& fdinfo, Holder& holder)
{
    QFile file(fdinfo);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.value(0) == "lock:" && words.value(2) == "FLOCK") {
            holder.locked = true;
            holder.locker = words.value(5).toInt();
        }
    }
}

// The processes of this user, this one excepted, that hold the file open.
std::vector<Holder> holders(const struct stat& file)
{
    std::vector<Holder> found;
    const pid_t self = ::getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok || pid == self)
            continue;
        const QString dir = QStringLiteral("/proc/%1/").arg(pid);
        const QDir fds(dir + QLatin1String("fd"));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat st;
            if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) != 0 || st.st_dev != file.st_dev
                || st.st_ino != file.st_ino)
                continue;
            Holder holder;
            holder.pid = pid;
            readLock(dir + QLatin1String("fdinfo/") + fd, holder);
            found.push_back(holder);
            break;
        }
    }
    return found;
}

// The program a process runs; an executable replaced on disk since it
// started still counts as the same.
QString programOf(pid_t pid)
{
    QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    return exe;
}

} // namespace

std::vector<pid_t> LockLeftovers::end(int fd)
{
    struct stat file;
    if (::fstat(fd, &file) != 0)
        return {};
    const std::vector<Holder> holding = holders(file);
    const QString self = programOf(::getpid());
    std::vector<pid_t> copies;
    for (const Holder& holder : holding) {
        if (!holder.locked)
            continue; // another start trying the lock
        // The process that took the lock still holds the file: it runs.
        for (const Holder& other : holding)
            if (holder.locker > 0 && other.pid == holder.locker)
                return {};
        if (self.isEmpty() || programOf(holder.pid) != self)
            return {};
        copies.push_back(holder.pid);
    }
    std::vector<pid_t> ended;
    for (pid_t pid : copies)
        if (::kill(pid, SIGKILL) == 0)
            ended.push_back(pid);
    return ended;
}
