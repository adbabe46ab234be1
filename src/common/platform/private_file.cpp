#include "private_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PrivateFile::ensure(const QString& path)
{
    // O_NOFOLLOW: a link in the file's place is not followed, and not ours.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool tightened = tighten(fd);
    ::close(fd);
    return tightened;
}

bool PrivateFile::tighten(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0;
}
