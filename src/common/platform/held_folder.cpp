/*
 * Keeps a folder open by descriptor and does its work relative to that descriptor, so renaming the
 * folder or putting a link in its place does not lead the work elsewhere. open walks to the folder
 * step by step; makeChild and makePrivateChild create subfolders and hand them out as further held
 * folders through openChild. Each object owns two descriptors, the folder's and its parent's, and
 * is entered in a process-wide table from construction to destruction. Entry snapshots taken
 * earlier can be passed back to removeEntry and moveOverEmptyFolder, which act only if the entry
 * still matches.
 */
#include "held_folder.h"

#include "folder_owner.h"
#include "folder_renames.h"

#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// The device and inode of every folder held now, for isHeld.
struct Identity
{
    // An inode number is unique only within its device, so both are needed to tell folders apart.
    dev_t device;
    ino_t inode;
    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

uint qHash(const Identity& identity)
{
    return ::qHash(quint64(identity.inode)) ^ ::qHash(quint64(identity.device));
}

QMutex heldMutex;
// A multi-hash, because several objects may hold the same folder at once. The value is the
// object's address, so destroying one object removes only its own entry; heldMutex guards every
// access.
QMultiHash<Identity, const void*> held;

bool identityOf(int fd, Identity& identity)
{
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    identity = { info.st_dev, info.st_ino };
    return true;
}

std::function<uid_t(const struct stat&)>& ownerLookup()
{
    static std::function<uid_t(const struct stat&)> lookup;
    return lookup;
}

// Owner decisions here go through this function, so a lookup that is set changes both entryOf and
// ownedByUser; without one the owner is st_uid.
uid_t ownerOf(const struct stat& status)
{
    return ownerLookup() ? ownerLookup()(status) : status.st_uid;
}

HeldFolder::Entry entryOf(const struct stat& info)
{
    HeldFolder::Entry entry;
    entry.kind = S_ISDIR(info.st_mode) ? HeldFolder::Entry::Kind::Folder : HeldFolder::Entry::Kind::Other;
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
    entry.owner = ownerOf(info);
    entry.mode = info.st_mode;
    entry.link = S_ISLNK(info.st_mode);
    entry.regular = S_ISREG(info.st_mode);
    entry.size = info.st_size;
    // st_blocks counts units of 512 bytes whatever the block size of the disk: 8 blocks are 4096
    // bytes. A sparse file can have less allocated than its size says.
    entry.allocated = qint64(info.st_blocks) * 512;
    return entry;
}


// Letters and digits drawn from the system's random source.
QString randomName(int length)
{
    // There are 62 characters; sizeof also counts the closing zero, hence the minus one below.
    // bounded excludes its upper limit, so the index runs from 0 to 61.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name;
    for (int i = 0; i < length; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    return name;
}

std::function<void(const QString&)>& walkHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// Called just before a folder is opened, so a hook can change the tree between the look at a name
// and its opening.
void beforeWalking(const QString& path)
{
    if (walkHook())
        walkHook()(path);
}

void closeIfOpen(int fd)
{
    if (fd >= 0)
        close(fd);
}

// Removes what dirFd holds, depth first; a link or a file is unlinked, a
// folder is entered only through openat with O_NOFOLLOW, so a folder swapped
// for a link meanwhile is never entered.
bool removeContents(int dirFd, const QString& path)
{
    // Opening "." anew gives the listing its own read position and leaves dirFd usable for the
    // calls below. After fdopendir succeeds the descriptor belongs to the listing and closedir
    // closes it; only on failure is it closed by hand.
    const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    DIR* listing = fdopendir(listFd);
    if (!listing) {
        close(listFd);
        return false;
    }
    // One failure does not stop the loop: the rest is still removed, and the result tells that
    // something went wrong.
    bool ok = true;
    while (const dirent* item = readdir(listing)) {
        const char* name = item->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
            continue;
        // What the listing says is no folder is unlinked at once: unlink
        // refuses a folder whatever the listing said.
        if (item->d_type != DT_UNKNOWN && item->d_type != DT_DIR && unlinkat(dirFd, name, 0) == 0)
            continue;
        // Reached for folders, for types the disk does not report, and when the quick unlink
        // failed. The status is asked anew because the entry may have changed since it was listed.
        struct stat info {};
        if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            // The call stands before "&& ok" so that it still runs after an earlier failure; the
            // other way round, short-circuiting would skip the removal.
            ok = unlinkat(dirFd, name, 0) == 0 && ok;
            continue;
        }
        const QString childPath = path + '/' + QFile::decodeName(name);
        beforeWalking(childPath);
        const int childFd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0) {
            ok = false;
            continue;
        }
        ok = removeContents(childFd, childPath) && ok;
        close(childFd);
        // Removing the folder fails while anything is left in it, so an entry that could not be
        // removed keeps the folders above it as well.
        ok = unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
    }
    closedir(listing);
    return ok;
}

} // namespace

std::shared_ptr<HeldFolder> HeldFolder::open(const QString& path, QString& error)
{
    // Links in the given path are resolved once, here; the result is empty when the path does not
    // exist. The walk below then accepts no link at all.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty() || !real.startsWith('/')) {
        error = QStringLiteral("不是已有的文件夹");
        return nullptr;
    }
    const QStringList parts = real.split('/', Qt::SkipEmptyParts);
    // The root has no parent and no name in one, and stillInParent and the removals need both.
    if (parts.isEmpty()) {
        error = QStringLiteral("根目录");
        return nullptr;
    }
    beforeWalking(real);
    // Each step is looked up in the folder the previous one opened; a step
    // that is (now) a link fails instead of leading elsewhere.
    int parentFd = -1;
    // For "/srv/data/x" the loop opens srv, data and x in turn and ends with parentFd on data and
    // fd on x. The descriptor from two steps back is closed each time, so just these two stay
    // open.
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < parts.size(); ++i) {
        closeIfOpen(parentFd);
        parentFd = fd;
        // The folders on the way are only passed through, for which O_PATH needs no read
        // permission. The last one is opened for reading because flock refuses an O_PATH
        // descriptor.
        const int flags = i + 1 == parts.size() ? O_RDONLY : O_PATH;
        fd = openat(parentFd, QFile::encodeName(parts.at(i)).constData(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        closeIfOpen(parentFd);
        error = QStringLiteral("路径中有链接或不是文件夹");
        return nullptr;
    }
    return std::shared_ptr<HeldFolder>(new HeldFolder(fd, parentFd, real, parts.last()));
}

// An empty function brings back the owner the file system reports.
void HeldFolder::setOwnerLookup(std::function<uid_t(const struct stat& status)> lookup)
{
    ownerLookup() = std::move(lookup);
}

void HeldFolder::setWalkHook(std::function<void(const QString& path)> hook)
{
    walkHook() = std::move(hook);
}

// Guards the calls relative to fd: an absolute name would make them ignore the descriptor, ".."
// would leave the folder, and in "a/b" a link at "a" would be followed, since the no-follow flags
// cover only the last part.
bool HeldFolder::isEntryName(const QString& name)
{
    return !name.isEmpty() && !name.contains('/') && name != QLatin1String(".") && name != QLatin1String("..");
}

// Takes over both descriptors; the destructor closes them, so a caller must not close them or give
// them to a second object.
HeldFolder::HeldFolder(int fd, int parentFd, QString realPath, QString name)
    : fd(fd)
    , parentFd(parentFd)
    , realPath(std::move(realPath))
    , name(std::move(name))
{
    Identity identity {};
    if (identityOf(fd, identity)) {
        QMutexLocker lock(&heldMutex);
        held.insert(identity, this);
    }
}

HeldFolder::~HeldFolder()
{
    // The identity is read from fd, so the entry has to leave the table before fd is closed.
    Identity identity {};
    if (identityOf(fd, identity)) {
        QMutexLocker lock(&heldMutex);
        held.remove(identity, this);
    }
    close(fd);
    close(parentFd);
}

// Compares device and inode rather than paths, so a held folder is also found under a new name. A
// link to a held folder does not count, since lstat looks at the link itself.
bool HeldFolder::isHeld(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    QMutexLocker lock(&heldMutex);
    return held.contains(Identity { info.st_dev, info.st_ino });
}

// Stricter than ownedLike: only the effective user counts, not the fixed owner that some file
// systems show for everything.
bool HeldFolder::ownedByUser() const
{
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && ownerOf(info) == geteuid();
}

HeldFolder::Entry HeldFolder::status() const
{
    struct stat info {};
    return fstat(fd, &info) == 0 ? entryOf(info) : Entry {};
}

bool HeldFolder::identity(FileIdentity& identity) const
{
    return FileIdentity::of(fd, identity);
}

// For user 1000, a share showing owner 0 for everything gives 0 on both sides and passes. Where
// owners are kept, own shows 1000 and a folder of user 1001 is refused. If either status cannot be
// read, the answer is no.
bool HeldFolder::ownedLike(const HeldFolder& own) const
{
    const Entry mine = status();
    const Entry reference = own.status();
    return mine.kind == Entry::Kind::Folder && reference.kind == Entry::Kind::Folder
        && FolderOwner::isUsers(mine.owner, reference.owner);
}

// A bad name, a missing entry and a failed lookup all give the same default Entry. A link is
// described itself, not its target.
HeldFolder::Entry HeldFolder::entry(const QString& child) const
{
    struct stat info {};
    if (!isEntryName(child) || fstatat(fd, QFile::encodeName(child).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Entry {};
    return entryOf(info);
}

bool HeldFolder::entryIdentity(const QString& child, FileIdentity& identity) const
{
    return isEntryName(child) && FileIdentity::at(fd, QFile::encodeName(child).constData(), 0, identity);
}

// An empty list can also mean that the folder could not be read. The names are sorted because
// readdir promises no order.
QStringList HeldFolder::entries() const
{
    QStringList names;
    const int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listFd < 0 ? nullptr : fdopendir(listFd);
    if (!listing) {
        closeIfOpen(listFd);
        return names;
    }
    while (const dirent* item = readdir(listing)) {
        if (qstrcmp(item->d_name, ".") != 0 && qstrcmp(item->d_name, "..") != 0)
            names << QFile::decodeName(item->d_name);
    }
    closedir(listing);
    names.sort();
    return names;
}

// Avoids one status call per entry where the listing itself tells enough. As in entries, an empty
// result may also mean a failure.
QList<HeldFolder::Listed> HeldFolder::listing(bool status) const
{
    QList<Listed> found;
    const int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = listFd < 0 ? nullptr : fdopendir(listFd);
    if (!list) {
        closeIfOpen(listFd);
        return found;
    }
    struct stat self {};
    fstat(fd, &self);
    // Whether the listing's inodes are those the status gives (a FUSE disk
    // mounted without its own inode numbers lists others): asked once.
    int inodesHold = -1;
    while (const dirent* item = readdir(list)) {
        if (qstrcmp(item->d_name, ".") == 0 || qstrcmp(item->d_name, "..") == 0)
            continue;
        Listed listed { QFile::decodeName(item->d_name), {} };
        struct stat info {};
        // With status false, the first entry of known type is still looked up to compare inode
        // numbers. If they agree, later entries of known type need no lookup; if they differ, each
        // entry gets one.
        if (status || item->d_type == DT_UNKNOWN || inodesHold != 1) {
            // An entry that vanished since it was listed is left out.
            if (fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (item->d_type != DT_UNKNOWN && inodesHold < 0)
                inodesHold = info.st_ino == item->d_ino ? 1 : 0;
            listed.entry = entryOf(info);
        } else {
            // Only kind, link, device and inode are filled in here. Owner, mode, sizes and the
            // regular flag keep their defaults, so a caller needing them must pass status as true.
            listed.entry.kind = item->d_type == DT_DIR ? Entry::Kind::Folder : Entry::Kind::Other;
            listed.entry.link = item->d_type == DT_LNK;
            listed.entry.device = self.st_dev;
            listed.entry.inode = item->d_ino;
        }
        found << listed;
    }
    closedir(list);
    std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return found;
}

QString HeldFolder::linkTarget(const QString& child) const
{
    char buffer[4096];
    if (!isEntryName(child))
        return QString();
    // readlinkat adds no closing zero, so the length comes from n. It fails for anything that is
    // not a link, which gives a null string.
    const ssize_t n = readlinkat(fd, QFile::encodeName(child).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
}

// Does not wait: false comes at once when the lock is taken. The lock belongs to the open
// descriptor, so a second object holding the same folder is refused too, even in this process.
bool HeldFolder::lock() const
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool HeldFolder::holdsRegularFile(const QString& file) const
{
    struct stat info {};
    return !file.isEmpty() && !file.contains('/')
        && fstatat(fd, QFile::encodeName(file).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

bool HeldFolder::writeNewFile(const QString& file, const QByteArray& content) const
{
    if (!isEntryName(file)) {
        errno = EINVAL;
        return false;
    }
    const QByteArray entryName = QFile::encodeName(file);
    // O_EXCL refuses any existing name, a dangling link included, so nothing is overwritten and
    // the cleanup below removes only a file begun here.
    const int out = openat(fd, entryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    qint64 written = 0;
    while (written < content.size()) {
        // A write may take only part: if 4096 of 10000 bytes went out, the next turn starts at
        // offset 4096 with 5904 left. An interrupted call is simply repeated.
        const ssize_t n = ::write(out, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool whole = written == content.size() && fsync(out) == 0;
    // close and unlinkat may change errno, so the cause of the failure is kept and put back for
    // the caller.
    const int saved = errno;
    close(out);
    if (!whole) {
        unlinkat(fd, entryName.constData(), 0);
        errno = saved;
    }
    return whole;
}

// Reads at most maxBytes; a longer file is cut there and still gives true. When opening fails
// content is left as it was, and for anything but a regular file it becomes empty.
bool HeldFolder::readFile(const QString& file, int maxBytes, QByteArray& content) const
{
    if (!isEntryName(file))
        return false;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe; the type check
    // on the open descriptor then refuses it.
    const int in = openat(fd, QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info {};
    bool ok = fstat(in, &info) == 0 && S_ISREG(info.st_mode);
    content = QByteArray(ok ? maxBytes : 0, Qt::Uninitialized);
    qint64 read = 0;
    while (ok && read < maxBytes) {
        const ssize_t n = ::read(in, content.data() + read, size_t(maxBytes - read));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n >= 0;
        if (n <= 0)
            break;
        read += n;
    }
    close(in);
    content.truncate(int(read));
    return ok;
}

// Gives a path through this process's descriptor, which leads to the held folder even after a
// rename. With realPath "/srv/out", process 1234 and fd 7, "/srv/out/a" becomes
// "/proc/1234/fd/7/a". It works only as long as this object lives.
QString HeldFolder::reach(const QString& inside) const
{
    const QString access = QStringLiteral("/proc/%1/fd/%2").arg(getpid()).arg(fd);
    if (inside == realPath)
        return access;
    // The slash keeps "/srv/output" from passing as something inside "/srv/out".
    if (!inside.startsWith(realPath + '/'))
        return QString();
    // ".." after a link inside would climb from wherever that link leads.
    const QString rest = inside.mid(realPath.size() + 1);
    if (rest.split('/').contains(QStringLiteral("..")))
        return QString();
    return access + '/' + rest;
}

// The way back from reach: replaces each such path in a text by the real one, so "/proc/1/fd/4/a"
// reads "/srv/out/a" again.
void HeldFolder::showRealPath(QString& text, const QString& reached, const QString& real)
{
    // "/proc/1/fd/4" must not match the start of "/proc/1/fd/45".
    text.replace(QRegularExpression(QRegularExpression::escape(reached) + "(?!\\d)"), real);
}

std::shared_ptr<HeldFolder> HeldFolder::makeChild(
    const QString& child, const HeldFolder* own, bool& made, QString& error) const
{
    // made tells only whether mkdirat created the folder. It can be true with a null result, when
    // the opening or the owner check fails afterwards, and the folder then stays on disk.
    made = false;
    if (!isEntryName(child)) {
        error = QStringLiteral("不是文件夹名");
        return nullptr;
    }
    if (mkdirat(fd, QFile::encodeName(child).constData(), 0777) == 0)
        made = true;
    else if (errno != EEXIST) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    // Also a folder made just now: in a folder that others may write to
    // without the sticky bit, someone may have put his own in its place.
    std::shared_ptr<HeldFolder> folder = openChild(child, error);
    // Without own, the owner is not checked. A refusal only closes the descriptors again.
    if (folder && own && !folder->ownedLike(*own)) {
        error = QStringLiteral("属于其他用户");
        return nullptr;
    }
    return folder;
}

std::shared_ptr<HeldFolder> HeldFolder::makePrivateChild(const QString& prefix, QString& error) const
{
    // A name someone else took first is theirs: another is drawn.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Only a taken name leads to another draw; any other error ends the search at once, since
        // a new name would not help. The mode 0700 below shuts out other users from the start.
        const QString child = prefix + randomName(12);
        if (!isEntryName(child)) {
            error = QStringLiteral("不是文件夹名");
            return nullptr;
        }
        if (mkdirat(fd, QFile::encodeName(child).constData(), 0700) == 0)
            return openChild(child, error);
        if (errno != EEXIST) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return nullptr;
        }
    }
    error = QStringLiteral("找不到未被占用的文件夹名");
    return nullptr;
}

std::shared_ptr<HeldFolder> HeldFolder::openChild(const QString& child, QString& error) const
{
    // The name is used as given; makeChild and makePrivateChild have already checked it with
    // isEntryName.
    const QByteArray entry = QFile::encodeName(child);
    const int childFd = openat(fd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (childFd < 0) {
        struct stat info {};
        const bool link = fstatat(fd, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        error = link ? QStringLiteral("是一个链接") : QStringLiteral("已有同名的文件");
        return nullptr;
    }
    // The child gets its own copy of this descriptor because its destructor closes both, and it
    // may outlive this object.
    const int parentCopy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (parentCopy < 0) {
        close(childFd);
        error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    return std::shared_ptr<HeldFolder>(new HeldFolder(childFd, parentCopy, realPath + '/' + child, child));
}

// False once the folder was renamed, moved away or replaced by another of the same name. The
// parent is reached by its descriptor, so a rename further up does no harm.
bool HeldFolder::stillInParent() const
{
    Identity mine {};
    struct stat there {};
    return identityOf(fd, mine)
        && fstatat(parentFd, QFile::encodeName(name).constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
        && Identity { there.st_dev, there.st_ino } == mine;
}

bool HeldFolder::removeIfEmpty() const
{
    // AT_REMOVEDIR makes the kernel refuse a folder that still holds something, so no listing is
    // needed first.
    return stillInParent() && unlinkat(parentFd, QFile::encodeName(name).constData(), AT_REMOVEDIR) == 0;
}

bool HeldFolder::removeTree() const
{
    // The folder's own removal is tried even after a failure inside. The result can therefore be
    // false although the folder is gone, for example when someone else removed an entry during the
    // walk.
    const bool emptied = removeContents(fd, realPath);
    // Only the entry that still is this folder goes.
    return removeIfEmpty() && emptied;
}

// ---- Moves: those that ask the disk for a flag go through FolderRenames.

void HeldFolder::setNoReplaceMissingHook(std::function<void(dev_t device)> hook)
{
    FolderRenames::setNoReplaceMissingHook(std::move(hook));
}

QPair<dev_t, long> HeldFolder::disk() const
{
    // Asked once and kept, since an open descriptor stays on its disk. The type is 0 when the file
    // system cannot be asked.
    if (!diskKey) {
        struct statfs info
        {
        };
        diskKey = QPair<dev_t, long>(status().device, ::fstatfs(fd, &info) == 0 ? long(info.f_type) : 0);
    }
    return *diskKey;
}

bool HeldFolder::moveEntry(const QString& child, const HeldFolder& to, bool replace) const
{
    return moveEntryTo(child, to, child, replace);
}

bool HeldFolder::moveEntryTo(const QString& child, const HeldFolder& to, const QString& toName, bool replace) const
{
    if (!isEntryName(child) || !isEntryName(toName)) {
        errno = EINVAL;
        return false;
    }
    const QByteArray entryName = QFile::encodeName(child);
    const QByteArray newName = QFile::encodeName(toName);
    // The target's disk is passed, as the target is where the name must be free. With replace, a
    // plain rename takes the place of an existing file in one step.
    if (!replace)
        return FolderRenames::moveNoReplace(fd, entryName, to.fd, newName, to.disk());
    return renameat(fd, entryName.constData(), to.fd, newName.constData()) == 0;
}

bool HeldFolder::exchangeEntry(const QString& child, const HeldFolder& to) const
{
    const FolderRenames::Disk device = disk();
    if (!isEntryName(child)) {
        errno = EINVAL;
        return false;
    }
    // Both folders must have an entry of this name. This folder's disk stands for both, since a
    // swap works only within one file system.
    return FolderRenames::exchange(fd, QFile::encodeName(child), to.fd, device);
}

bool HeldFolder::moveOverEmptyFolder(
    const QString& child, const HeldFolder& to, const QString& toName, const Entry& expected) const
{
    // expected is what the caller saw there earlier; ESTALE tells that the target is no longer
    // that folder. The child must be a folder too, as rename puts nothing else over one.
    const Entry there = to.entry(toName);
    if (!isEntryName(child) || there.kind != Entry::Kind::Folder || !there.sameAs(expected)) {
        errno = ESTALE;
        return false;
    }
    // rename() replaces an empty folder, and only an empty one.
    return renameat(fd, QFile::encodeName(child).constData(), to.fd, QFile::encodeName(toName).constData()) == 0;
}

bool HeldFolder::removeEntry(const QString& child, const Entry& was) const
{
    // The entry is looked up again and compared with the earlier snapshot, so a file that has
    // since taken the name stays. Folders are refused; for a link only the link itself goes.
    const Entry now = entry(child);
    return now.kind == Entry::Kind::Other && now.sameAs(was)
        && unlinkat(fd, QFile::encodeName(child).constData(), 0) == 0;
}

// Unlike removeEntry, this compares with no earlier snapshot: whatever file or link has the name
// now is removed.
bool HeldFolder::removeFile(const QString& child) const
{
    // unlink refuses a folder, whatever else has the name.
    return isEntryName(child) && unlinkat(fd, QFile::encodeName(child).constData(), 0) == 0;
}
