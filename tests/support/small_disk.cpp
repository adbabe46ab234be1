#include "small_disk.h"

#include "test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether this process's mounts are its own; nothing is mounted otherwise,
// lest a killed test leave a disk mounted for everyone.
bool& mountsArePrivate()
{
    static bool value = false;
    return value;
}

// As root every disk must mount: a test that skipped instead would pass
// without having tested anything.
void mustHaveMounted(bool mounted, const QString& why)
{
    if (!mounted && ::geteuid() == 0)
        ADD_FAILURE() << "a test disk could not be mounted as root: " << why.toStdString();
}

// Whether something other than the folder's parent's file system is mounted
// on the folder.
bool mountedOn(const QString& folder)
{
    struct stat self
    {
    };
    struct stat parent
    {
    };
    return ::stat(QFile::encodeName(folder).constData(), &self) == 0
        && ::stat(QFile::encodeName(folder + "/..").constData(), &parent) == 0 && self.st_dev != parent.st_dev;
}

// Starts ntfs-3g in the foreground as a child that the kernel ends with this
// thread, and waits until its disk is mounted; its pid, or 0 when it ended
// without mounting.
pid_t serveNtfs(const QString& program, const QStringList& arguments, const QString& folder)
{
    // Everything the child needs is made before the fork: a threaded
    // process's child may not allocate.
    std::vector<QByteArray> words { QFile::encodeName(program) };
    for (const QString& argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return 0;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    while (!mountedOn(folder)) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return 0;
        QThread::msleep(10);
    }
    return child;
}

// Runs a program to its end, its words discarded; whether it succeeded.
bool quietly(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

SmallDisk::SmallDisk()
    : folder(TestEnv::freshDir("disk"))
{
}

SmallDisk::SmallDisk(qint64 bytes, qint64 inodes)
    : SmallDisk()
{
    QString options = QStringLiteral("size=%1").arg(bytes);
    if (inodes > 0)
        options += QStringLiteral(",nr_inodes=%1").arg(inodes);
    mounted = mayMount() && QProcess::execute("mount", { "-t", "tmpfs", "-o", options, "tmpfs", folder }) == 0;
    mustHaveMounted(mounted, mountsArePrivate() ? "mount -t tmpfs failed" : "no mount table of the tests' own");
}

bool SmallDisk::mayMount()
{
    return ::geteuid() == 0 && mountsArePrivate();
}

void SmallDisk::keepMountsPrivate()
{
    if (::geteuid() != 0)
        return;
    // Private all the way down: nothing mounted here propagates back out.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "No mount table of the tests' own (%s): nothing will be mounted.\n", std::strerror(errno));
        return;
    }
    mountsArePrivate() = true;
}

std::unique_ptr<SmallDisk> SmallDisk::ntfs(qint64 bytes, uid_t uid, gid_t gid, QString& why, qint64 clusterBytes)
{
    std::unique_ptr<SmallDisk> disk(new SmallDisk);
    const QString image = TestEnv::freshDir("ntfs-image") + "/disk.img";
    const QStringList system { "/usr/bin", "/usr/sbin", "/bin", "/sbin" };
    const QString mount = QStandardPaths::findExecutable("ntfs-3g", system);
    const QString make = QStandardPaths::findExecutable("mkntfs", system);
    QFile loop(image);
    if (::geteuid() != 0)
        why = "not root";
    else if (!mountsArePrivate())
        why = "no mount table of the tests' own";
    else if (!QFileInfo(QStringLiteral("/dev/fuse")).exists())
        why = "no /dev/fuse";
    else if (mount.isEmpty() || make.isEmpty())
        why = "ntfs-3g is not installed";
    else if (!loop.open(QIODevice::WriteOnly) || !loop.resize(bytes))
        why = "no loop file";
    else if (loop.close(),
        !quietly(make,
            QStringList { "-F", "-f", "-q", image }
                + (clusterBytes > 0 ? QStringList { "-c", QString::number(clusterBytes) } : QStringList())))
        why = "mkntfs failed";
    else {
        // In the foreground, as a child of this test: a daemon of its own
        // would outlive a killed test and keep its disk.
        const QString options = QStringLiteral("uid=%1,gid=%2,umask=000,no_detach").arg(uid).arg(gid);
        disk->ntfsServer = serveNtfs(mount, { "-o", options, image, disk->folder }, disk->folder);
        disk->mounted = disk->ntfsServer != 0;
        if (!disk->mounted)
            why = "ntfs-3g could not mount";
    }
    mustHaveMounted(disk->mounted, why);
    return disk;
}

std::unique_ptr<SmallDisk> SmallDisk::ext4(qint64 bytes, QString& why, const QStringList& makeOptions)
{
    std::unique_ptr<SmallDisk> disk(new SmallDisk);
    const QString image = TestEnv::freshDir("ext4-image") + "/disk.img";
    const QString make = QStandardPaths::findExecutable("mkfs.ext4", { "/usr/sbin", "/sbin" });
    QFile loop(image);
    if (!mayMount())
        why = ::geteuid() != 0 ? "not root" : "no mount table of the tests' own";
    else if (make.isEmpty())
        why = "mkfs.ext4 is not installed";
    else if (!loop.open(QIODevice::WriteOnly) || !loop.resize(bytes))
        why = "no loop file";
    else if (loop.close(),
        !quietly(make, QStringList { "-q", "-F", "-b", "4096" } + makeOptions + QStringList { image }))
        why = "mkfs.ext4 failed";
    else {
        // The loop device is given back when the disk is unmounted, also by
        // the end of the test's mount table.
        disk->mounted = QProcess::execute("mount", { "-o", "loop", image, disk->folder }) == 0;
        if (!disk->mounted)
            why = "could not mount";
    }
    mustHaveMounted(disk->mounted, why);
    return disk;
}

SmallDisk::~SmallDisk()
{
    if (mounted)
        QProcess::execute("umount", { "-l", folder });
    if (ntfsServer != 0) {
        ::kill(ntfsServer, SIGTERM);
        ::waitpid(ntfsServer, nullptr, 0);
    }
}

SmallDisk::Free SmallDisk::free() const
{
    Free result;
    struct statvfs disk
    {
    };
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) == 0) {
        result.bytes = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        result.inodes = qint64(disk.f_favail);
    }
    return result;
}

void SmallDisk::settle() const
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

bool SmallDisk::leaveFree(qint64 bytes) const
{
    settle();
    const qint64 now = free().bytes;
    if (now <= bytes)
        return false;
    QFile filler(folder + "/filler");
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Its blocks are taken, not promised: a sparse file would leave them
    // free. Where the disk allocates none in advance (ntfs-3g), zeros are
    // written.
    if (::posix_fallocate(filler.handle(), filler.size(), now - bytes) == 0) {
        // The filler's own map of blocks may take a few more: given back
        // from its end.
        for (int tries = 0; tries < 4 && free().bytes < bytes; ++tries) {
            if (::ftruncate(filler.handle(), std::max<qint64>(0, filler.size() - (bytes - free().bytes))) != 0)
                return false;
        }
        return true;
    }
    const QByteArray zeros(1 << 20, '\0');
    for (qint64 left = now - bytes; left > 0; left -= zeros.size()) {
        if (filler.write(zeros.constData(), qMin<qint64>(left, zeros.size())) <= 0)
            return false;
    }
    return filler.flush() && ::fsync(filler.handle()) == 0;
}

bool SmallDisk::freeUp(qint64 bytes) const
{
    constexpr qint64 kBlock = 4096;
    QFile filler(folder + "/filler");
    // Counted as the user who frees it reads the disk, on a disk that has
    // placed what was written before: the filler's end goes until at least
    // bytes more are free, whatever its own map of blocks gives back.
    settle();
    const qint64 before = free().bytes;
    for (int tries = 0; tries < 4; ++tries) {
        const qint64 lacking = before + bytes - free().bytes;
        if (lacking <= 0)
            return true;
        const qint64 kept = filler.size() / kBlock * kBlock - (lacking + kBlock - 1) / kBlock * kBlock;
        if (kept < 0 || !filler.resize(kept))
            return false;
        settle();
    }
    return free().bytes - before >= bytes;
}
