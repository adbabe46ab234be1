#include "small_disk.h"

#include "test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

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
    mounted = ::geteuid() == 0 && QProcess::execute("mount", { "-t", "tmpfs", "-o", options, "tmpfs", folder }) == 0;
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
        const QString options = QStringLiteral("uid=%1,gid=%2,umask=000").arg(uid).arg(gid);
        disk->mounted = QProcess::execute(mount, { "-o", options, image, disk->folder }) == 0;
        if (!disk->mounted)
            why = "ntfs-3g could not mount";
    }
    return disk;
}

SmallDisk::~SmallDisk()
{
    if (mounted)
        QProcess::execute("umount", { "-l", folder });
}

SmallDisk::Free SmallDisk::free() const
{
    Free result;
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) == 0) {
        result.bytes = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        result.inodes = qint64(disk.f_favail);
    }
    return result;
}
