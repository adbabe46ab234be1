#include "instance_lock.h"

#include "../filepath.h"
#include "app_paths.h"
#include "private_file.h"
#include "private_folder.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // A lock file left by an earlier client may be open to others.
    PrivateFile::tighten(fd);
    // The descriptor stays open, and the lock held, until the process ends.
    held.insert(key);
    return true;
}
