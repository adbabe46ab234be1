#include "private_folder.h"

#include "app_paths.h"
#include "held_folder.h"

#include <glog/logging.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString entryProblem(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("无法读取: ") + path;
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("是链接: ") + path;
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("不是文件夹: ") + path;
    if (info.st_uid != geteuid())
        return QStringLiteral("不属于当前用户: ") + path;
    return QString();
}

QString madeOrEmpty(const QString& path)
{
    QString error;
    if (PrivateFolder::ensure(path, error))
        return path;
    LOG(ERROR) << "private folder refused: " << error.toStdString();
    return QString();
}

QString namedTempRoot()
{
    return AppPaths::tempDir() + QStringLiteral("/vantrel-%1").arg(geteuid());
}

// The folder made in place of a named one that could not be had (another
// user made it first, or put a link there), kept for the whole process so
// that every part of the client finds its files in the same place. It stays
// open and locked while the process runs, so that a later start tells it
// from one that an ended process left.
QString standIn(const QString& named, const QString& refusal)
{
    static QMutex mutex;
    static QHash<QString, QString> made;
    static QList<std::shared_ptr<HeldFolder>> held;
    QMutexLocker lock(&mutex);
    const QString known = made.value(named);
    // On a disk that shows one owner for everything the folder made is not
    // the user's by its owner; it is still the one this process holds.
    if (!known.isEmpty() && (HeldFolder::isHeld(known) || entryProblem(known).isEmpty()))
        return known;
    // mkdtemp picks a name nobody can foresee and makes it with mode 0700.
    QByteArray pattern = QFile::encodeName(named + QStringLiteral("-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        LOG(ERROR) << "私有临时文件夹不可用: " << refusal.toStdString() << "; 也无法另建: " << pattern.constData();
        return QString();
    }
    const QString fresh = QFile::decodeName(pattern);
    LOG(WARNING) << "私有临时文件夹不可用: " << refusal.toStdString() << "; 改用 " << fresh.toStdString();
    made.insert(named, fresh);
    QString error;
    if (const std::shared_ptr<HeldFolder> folder = HeldFolder::open(fresh, error)) {
        folder->lock();
        held.append(folder);
    }
    return fresh;
}

} // namespace

bool PrivateFolder::ensure(const QString& path, QString& error)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    // Only the last step is made here with 0700; mkdir fails on anything
    // already there, link included, and the checks below then judge it.
    QDir().mkpath(QFileInfo(clean).absolutePath());
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("无法创建: ") + clean;
        return false;
    }
    error = entryProblem(clean);
    if (!error.isEmpty())
        return false;
    if (chmod(native.constData(), 0700) != 0) {
        error = QStringLiteral("无法设置权限: ") + clean;
        return false;
    }
    return true;
}

bool PrivateFolder::ensureModeHolds(const QString& path, QString& error)
{
    if (!ensure(path, error))
        return false;
    // A disk that keeps no modes (NTFS through ntfs-3g without
    // "permissions") answers chmod with success and still shows 0777: only
    // what stat shows afterwards tells whether the folder is private.
    const QString clean = QDir::cleanPath(path);
    struct stat after {};
    if (lstat(QFile::encodeName(clean).constData(), &after) != 0 || (after.st_mode & 077) != 0) {
        error = QStringLiteral("文件系统不保留权限, 无法设为私有: ") + clean;
        return false;
    }
    return true;
}

QString PrivateFolder::dataRoot()
{
    static std::atomic<bool> warned { false };
    const QString root = AppPaths::dataRoot();
    QString error;
    if (!ensure(root, error)) {
        QDir().mkpath(root);
        if (!warned.exchange(true))
            LOG(WARNING) << "数据目录无法设为私有: " << error.toStdString();
    }
    return root;
}

QString PrivateFolder::tempRoot()
{
    const QString named = namedTempRoot();
    QString error;
    if (ensure(named, error))
        return named;
    return standIn(named, error);
}

int PrivateFolder::removeLeftoverTempRoots()
{
    const QString own = tempRoot();
    const QString ownName = QFileInfo(own).fileName();
    QString error;
    const std::shared_ptr<HeldFolder> temp = HeldFolder::open(AppPaths::tempDir(), error);
    const std::shared_ptr<HeldFolder> mine = temp && !own.isEmpty() ? temp->openChild(ownName, error) : nullptr;
    if (!mine)
        return 0;
    // The names mkdtemp gives.
    const QRegularExpression leftover(
        QStringLiteral("^%1-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(QFileInfo(namedTempRoot()).fileName())));
    int removed = 0;
    for (const HeldFolder::Listed& item : temp->listing()) {
        if (item.entry.kind != HeldFolder::Entry::Kind::Folder || !leftover.match(item.name).hasMatch()
            || item.name == ownName)
            continue;
        // Another user's folder of the name, and one that a running process
        // holds, stay.
        const std::shared_ptr<HeldFolder> folder = temp->openChild(item.name, error);
        if (!folder || !folder->ownedLike(*mine) || !folder->lock())
            continue;
        const bool gone = folder->removeTree();
        LOG(INFO) << "删除已结束的程序留下的临时文件夹: " << folder->path().toStdString() << " " << (gone ? 1 : 0);
        removed += gone ? 1 : 0;
    }
    return removed;
}

QString PrivateFolder::cacheDir(const QString& name)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty() || madeOrEmpty(base + "/VTL").isEmpty())
        return QString();
    return madeOrEmpty(base + "/VTL/" + name);
}

bool PrivateFolder::ownedNotLink(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return !S_ISLNK(info.st_mode) && info.st_uid == geteuid();
}
