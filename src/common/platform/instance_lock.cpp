#include "instance_lock.h"

#include "../filepath.h"
#include "app_paths.h"
#include "lock_leftovers.h"
#include "private_file.h"
#include "private_folder.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <glog/logging.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How long copies ended by SIGKILL may take to let go of the lock.
constexpr std::chrono::seconds kLeftoverEnd { 5 };

// A lock that only copies of an ended holder keep (see LockLeftovers) is no
// running program: they are ended and the lock taken once they are gone.
bool takeFromLeftovers(int fd)
{
    const std::vector<pid_t> ended = LockLeftovers::end(fd);
    if (ended.empty())
        return false;
    std::string pids;
    for (pid_t pid : ended)
        pids += ' ' + std::to_string(pid);
    LOG(WARNING) << "单实例锁只被已退出程序的残留副本占用, 已结束:" << pids;
    const auto deadline = std::chrono::steady_clock::now() + kLeftoverEnd;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

bool InstanceLock::tryAcquire(const QString& key)
{
    static QMutex mutex;
    static QSet<QString> held;
    QMutexLocker lock(&mutex);
    if (held.contains(key))
        return false;

    const QString dir = Filepath::join({PrivateFolder::dataRoot(), "locks"});
    QString error;
    if (!PrivateFolder::ensure(dir, error))
        Filepath::createDir(dir);
    QString name = key;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QByteArray path = Filepath::join({dir, name + ".lock"}).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !takeFromLeftovers(fd)) {
        ::close(fd);
        return false;
    }
    // A lock file left by an earlier client may be open to others.
    PrivateFile::tighten(fd);
    // The descriptor stays open, and the lock held, until the process ends.
    held.insert(key);
    return true;
}
