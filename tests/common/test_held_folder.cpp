#include "platform/held_folder.h"
#include "small_disk.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <functional>
#include <list>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts a link to target at path, replacing whatever link was there in one step.
void pointLink(const QString& path, const QString& target)
{
    const QString fresh = path + ".new";
    QFile::remove(fresh);
    ASSERT_TRUE(QFile::link(target, fresh));
    ASSERT_TRUE(QFile::rename(fresh, path) || (QFile::remove(path) && QFile::rename(fresh, path)));
}

} // namespace

// Whatever happens to the paths after the folder was opened, reading,
// writing and removing through it reach the folder that was opened, and
// never the decoy that took its name.
TEST(HeldFolder, ActsOnTheFolderItOpenedWhateverItsPathLeadsToLater)
{
    struct World
    {
        QString base, real, decoy, link;
    };
    const struct
    {
        const char* name;
        std::function<void(const World&)> swap;
        bool folderGone; // its name in its parent still led to it
    } cases[] = {
        { "the named link re-pointed", [](const World& w) { pointLink(w.link, w.decoy); }, true },
        { "its parent moved away and a link put there",
            [](const World& w) {
                ASSERT_TRUE(QDir().rename(w.base + "/parent", w.base + "/moved"));
                pointLink(w.base + "/parent", QFileInfo(w.decoy).absolutePath());
            },
            true },
        { "the folder moved away and the decoy put in its place",
            [](const World& w) {
                ASSERT_TRUE(QDir().rename(w.real, w.base + "/parent/moved"));
                ASSERT_TRUE(QDir().rename(w.decoy, w.real));
            },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.base = QDir(TestEnv::freshDir("held")).canonicalPath();
        w.real = w.base + "/parent/vantrel_1";
        w.decoy = w.base + "/decoys/vantrel_1";
        w.link = w.base + "/link";
        writeFile(w.real + "/scene.max", "scene");
        writeFile(w.real + "/maps/wood.jpg", "wood");
        writeFile(w.decoy + "/scene.max", "decoy");
        writeFile(w.decoy + "/maps/keep.txt", "keep");
        ASSERT_TRUE(QFile::link(w.real, w.link));

        QString error;
        const std::shared_ptr<HeldFolder> folder = HeldFolder::open(w.link, error);
        ASSERT_TRUE(folder) << error.toStdString();
        EXPECT_EQ(folder->path(), w.real) << "the link is resolved once";
        c.swap(w);

        const QString decoyNow = QFileInfo(w.link).canonicalFilePath();
        EXPECT_EQ(readFile(folder->reach(w.real + "/scene.max")), "scene");
        writeFile(folder->reach(w.real + "/archive.zip"), "archive");
        EXPECT_TRUE(folder->holdsRegularFile("archive.zip"));
        EXPECT_FALSE(HeldFolder::isHeld(decoyNow));
        EXPECT_EQ(folder->removeTree(), c.folderGone);
        EXPECT_EQ(readFile(decoyNow + "/scene.max"), "decoy");
        EXPECT_EQ(readFile(decoyNow + "/maps/keep.txt"), "keep");
        EXPECT_FALSE(QFileInfo::exists(decoyNow + "/archive.zip"));
    }
}

TEST(HeldFolder, RemovesLinksInsideButNeverWhatTheyLeadTo)
{
    const QString base = QDir(TestEnv::freshDir("held_links")).canonicalPath();
    writeFile(base + "/outside/keep.txt", "keep");
    writeFile(base + "/vantrel_1/scene.max", "scene");
    ASSERT_TRUE(QFile::link(base + "/outside", base + "/vantrel_1/folder_link"));
    QDir().mkpath(base + "/vantrel_1/maps");
    ASSERT_TRUE(QFile::link(base + "/outside/keep.txt", base + "/vantrel_1/maps/file_link"));

    QString error;
    const std::shared_ptr<HeldFolder> folder = HeldFolder::open(base + "/vantrel_1", error);
    ASSERT_TRUE(folder) << error.toStdString();
    EXPECT_FALSE(folder->holdsRegularFile("folder_link"));
    for (const QString& outsideIt : { base + "/vantrel_1/../outside", base + "/vantrel_1/folder_link/../keep.txt",
             base + "/other", base + "/vantrel_10" })
        EXPECT_TRUE(folder->reach(outsideIt).isEmpty()) << outsideIt.toStdString();
    EXPECT_TRUE(folder->removeTree());
    EXPECT_FALSE(QFileInfo::exists(base + "/vantrel_1"));
    EXPECT_EQ(readFile(base + "/outside/keep.txt"), "keep");
    EXPECT_FALSE(HeldFolder::isHeld(base + "/outside"));

    for (const QString& refused : { base + "/missing", base + "/outside/keep.txt", QString("/") }) {
        EXPECT_FALSE(HeldFolder::open(refused, error)) << refused.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// A part of the path swapped for a link between resolving and walking, a
// sub-folder swapped for a link just before the removal enters it, or the
// folder's name given to an empty folder before the folder is removed: each
// is refused, and nothing but the opened folder is touched.
TEST(HeldFolder, ALinkOrFolderSwappedInWhileItIsWalkedIsNeverTaken)
{
    struct World
    {
        QString base, real, decoy, outside;
    };
    const struct
    {
        const char* name;
        const char* swapAt; // the walk's path (relative to base) at which to swap; null: after opening
        std::function<void(const World&)> swap;
        bool opens;
        QString standsAfter; // relative to base: what took the name and must stay
    } cases[] = {
        { "a parent swapped for a link before the walk", "parent/vantrel_1",
            [](const World& w) {
                ASSERT_TRUE(QDir().rename(w.base + "/parent", w.base + "/moved"));
                ASSERT_TRUE(QFile::link(w.base + "/decoys", w.base + "/parent"));
            },
            false, "decoys/vantrel_1/scene.max" },
        { "the folder swapped for a link before the walk", "parent/vantrel_1",
            [](const World& w) {
                ASSERT_TRUE(QDir().rename(w.real, w.base + "/parent/moved"));
                ASSERT_TRUE(QFile::link(w.decoy, w.real));
            },
            false, "decoys/vantrel_1/scene.max" },
        { "a sub-folder swapped for a link before the removal enters it", "parent/vantrel_1/maps",
            [](const World& w) {
                ASSERT_TRUE(QDir().rename(w.real + "/maps", w.base + "/parent/moved_maps"));
                ASSERT_TRUE(QFile::link(w.outside, w.real + "/maps"));
            },
            true, "outside/keep.txt" },
        { "the folder moved away and an empty folder put in its place", nullptr,
            [](const World& w) {
                ASSERT_TRUE(QDir().rename(w.real, w.base + "/parent/moved"));
                ASSERT_TRUE(QDir().mkdir(w.real));
            },
            true, "parent/vantrel_1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.base = QDir(TestEnv::freshDir("held_swaps")).canonicalPath();
        w.real = w.base + "/parent/vantrel_1";
        w.decoy = w.base + "/decoys/vantrel_1";
        w.outside = w.base + "/outside";
        writeFile(w.real + "/scene.max", "scene");
        writeFile(w.real + "/maps/wood.jpg", "wood");
        writeFile(w.decoy + "/scene.max", "decoy");
        writeFile(w.outside + "/keep.txt", "keep");

        bool swapped = false;
        const QString at = c.swapAt ? w.base + "/" + c.swapAt : QString();
        if (c.swapAt) {
            HeldFolder::setWalkHook([&](const QString& path) {
                if (path == at && !swapped) {
                    swapped = true;
                    c.swap(w);
                }
            });
        }
        QString error;
        const std::shared_ptr<HeldFolder> folder = HeldFolder::open(w.real, error);
        if (!c.swapAt) {
            c.swap(w);
            swapped = true;
        }
        EXPECT_EQ(bool(folder), c.opens) << error.toStdString();
        // Removal through a folder opened by mistake shows what it would reach.
        if (folder) {
            EXPECT_FALSE(folder->removeTree());
        }
        HeldFolder::setWalkHook({});
        EXPECT_TRUE(swapped);
        EXPECT_EQ(readFile(w.decoy + "/scene.max"), "decoy");
        EXPECT_EQ(readFile(w.outside + "/keep.txt"), "keep");
        EXPECT_TRUE(QFileInfo::exists(w.base + "/" + c.standsAfter));
    }
}

// Some file systems show one fixed owner for every folder (a network share
// mounted without uid=, NFS with squashed owners, a USB disk mounted for
// another user): there a folder the client has just made itself shows that
// owner too. A child is taken when it shows the user's uid or the owner that
// the client's own folder shows; on a file system that keeps owners, a
// folder of another user is refused also where he owns the parent (a team
// folder of his), and also when it took the place of one made just now.
// Without the client's own folder any folder is taken.
TEST(HeldFolder, AChildIsTakenOnlyWhenItShowsTheOwnerOfTheUsersOwnFolders)
{
    constexpr uid_t kShown = 4242;
    constexpr uid_t kThird = 4343;
    const uid_t me = geteuid();
    const struct
    {
        const char* what;
        uid_t ownOwner; // shown for a folder the client made itself
        uid_t parentOwner;
        uid_t childOwner; // as shown, whether the client made the child or found it
        bool foundThere;
        bool withOwn;
        bool taken;
    } cases[] = {
        { "one owner for everything, child made here", kShown, kShown, kShown, false, true, true },
        { "one owner for everything, child found there", kShown, kShown, kShown, true, true, true },
        { "found there, the user's, in another user's folder", me, kShown, me, true, true, true },
        { "found there, the parent owner's, where owners are kept", me, kShown, kShown, true, true, false },
        { "found there, another user's in the user's folder", me, me, kShown, true, true, false },
        { "another user's in place of the one made here", me, me, kShown, false, true, false },
        { "found there, a third user's where one owner shows", kShown, kShown, kThird, true, true, false },
        { "found there, another user's, no owner rule asked for", me, me, kShown, true, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = QDir(TestEnv::freshDir("owners")).canonicalPath();
        if (c.foundThere) {
            ASSERT_TRUE(QDir().mkdir(base + "/[Room-Cam01-000001]"));
        }
        ASSERT_TRUE(QDir().mkdir(base + "/.own"));
        struct stat parent {};
        struct stat own {};
        ASSERT_EQ(stat(QFile::encodeName(base).constData(), &parent), 0);
        ASSERT_EQ(stat(QFile::encodeName(base + "/.own").constData(), &own), 0);
        HeldFolder::setOwnerLookup([&](const struct stat& status) {
            if (status.st_ino == parent.st_ino && status.st_dev == parent.st_dev)
                return c.parentOwner;
            return status.st_ino == own.st_ino && status.st_dev == own.st_dev ? c.ownOwner : c.childOwner;
        });
        const auto lookupGone = qScopeGuard([] { HeldFolder::setOwnerLookup({}); });
        QString error;
        const std::shared_ptr<HeldFolder> folder = HeldFolder::open(base, error);
        ASSERT_TRUE(folder) << error.toStdString();
        const std::shared_ptr<HeldFolder> ownFolder = HeldFolder::open(base + "/.own", error);
        ASSERT_TRUE(ownFolder) << error.toStdString();
        bool made = false;
        const std::shared_ptr<HeldFolder> child
            = folder->makeChild("[Room-Cam01-000001]", c.withOwn ? ownFolder.get() : nullptr, made, error);
        EXPECT_EQ(made, !c.foundThere);
        EXPECT_EQ(bool(child), c.taken) << error.toStdString();
        if (!c.taken) {
            EXPECT_EQ(error, "属于其他用户");
        }
        EXPECT_TRUE(QFileInfo(base + "/[Room-Cam01-000001]").isDir()) << "what was there stays";
    }
}

// Each private folder is new, open to the user alone, and under a name
// drawn afresh; whatever already has a name with that beginning is left
// as it was.
TEST(HeldFolder, APrivateChildIsNewAndNamedSoThatNobodyCouldPutAnythingThereBeforehand)
{
    const QString base = QDir(TestEnv::freshDir("private_children")).canonicalPath();
    writeFile(base + "/.task.unpacking-/keep.txt", "keep");
    ASSERT_TRUE(QFile::link(base + "/elsewhere", base + "/.task.unpacking"));
    QString error;
    const std::shared_ptr<HeldFolder> folder = HeldFolder::open(base, error);
    ASSERT_TRUE(folder) << error.toStdString();
    const mode_t umaskBefore = umask(0);
    const std::shared_ptr<HeldFolder> first = folder->makePrivateChild(".task.unpacking-", error);
    const std::shared_ptr<HeldFolder> second = folder->makePrivateChild(".task.unpacking-", error);
    umask(umaskBefore);
    ASSERT_TRUE(first && second) << error.toStdString();
    EXPECT_NE(first->path(), second->path());
    for (const std::shared_ptr<HeldFolder>& child : { first, second }) {
        const QString name = QFileInfo(child->path()).fileName();
        EXPECT_TRUE(name.startsWith(".task.unpacking-")) << name.toStdString();
        EXPECT_GE(name.size(), QString(".task.unpacking-").size() + 12) << name.toStdString();
        struct stat info {};
        ASSERT_EQ(lstat(QFile::encodeName(child->path()).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(QDir(child->path()).isEmpty());
        EXPECT_TRUE(child->removeTree());
    }
    EXPECT_EQ(readFile(base + "/.task.unpacking-/keep.txt"), "keep");
    EXPECT_TRUE(QFileInfo(base + "/.task.unpacking").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(base + "/elsewhere"));
}

// A rename refused because something has the name (EEXIST) is
// RENAME_NOREPLACE at work, not a disk without it: that disk is not marked,
// and its later moves still replace nothing without a look first. A disk
// that refuses the flag itself (ntfs-3g) is marked once, and a taken name
// is refused there too, by the look. Nor is a disk marked, for either flag,
// by a folder refused a move into itself.
TEST(HeldFolder, OnlyADiskThatRefusesAFlagIsMarkedAsWithoutIt)
{
    QString why;
    const SmallDisk tmpfs(16 << 20);
    const std::unique_ptr<SmallDisk> ntfs = SmallDisk::ntfs(64 << 20, 65534, 65534, why);
    const struct
    {
        const char* disk;
        const SmallDisk& mount;
        int marks;
    } disks[] = {
        { "tmpfs", tmpfs, 0 },
        { "ntfs-3g", *ntfs, 1 },
    };
    QList<dev_t> marked;
    HeldFolder::setNoReplaceMissingHook([&marked](dev_t device) { marked << device; });
    const auto hookGone = qScopeGuard([] { HeldFolder::setNoReplaceMissingHook({}); });
    for (const auto& d : disks) {
        SCOPED_TRACE(d.disk);
        if (!d.mount.mounted)
            GTEST_SKIP() << "needs root to mount its disks";
        const QString base = d.mount.folder;
        for (const char* name : { "a.png", "b.png", "c.png" })
            writeFile(base + "/from/" + name, QByteArray("new ") + name);
        for (const char* name : { "a.png", "c.png" })
            writeFile(base + "/to/" + name, QByteArray("old ") + name);
        QString error;
        const std::shared_ptr<HeldFolder> from = HeldFolder::open(base + "/from", error);
        const std::shared_ptr<HeldFolder> to = HeldFolder::open(base + "/to", error);
        ASSERT_TRUE(from && to) << error.toStdString();

        EXPECT_FALSE(from->moveEntry("a.png", *to));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_TRUE(from->moveEntry("b.png", *to)) << std::strerror(errno);
        EXPECT_FALSE(from->moveEntry("c.png", *to));
        EXPECT_EQ(errno, EEXIST);

        for (const char* name : { "a.png", "c.png" })
            EXPECT_EQ(readFile(base + "/to/" + name), QByteArray("old ") + name);
        EXPECT_EQ(readFile(base + "/to/b.png"), "new b.png");

        // A folder moved or exchanged into a folder inside itself is refused
        // with EINVAL too, on any disk: the flags are not to blame.
        writeFile(base + "/from/outer/inner/kept.png", "kept");
        const std::shared_ptr<HeldFolder> inner = HeldFolder::open(base + "/from/outer/inner", error);
        ASSERT_TRUE(inner) << error.toStdString();
        EXPECT_FALSE(from->moveEntry("outer", *inner));
        EXPECT_EQ(errno, EINVAL);
        ASSERT_TRUE(QDir().mkpath(base + "/from/outer/inner/outer"));
        EXPECT_FALSE(from->exchangeEntry("outer", *inner));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(inner->exchangeEntry("outer", *from));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(readFile(base + "/from/outer/inner/kept.png"), "kept");
        writeFile(base + "/from/d.png", "new d.png");
        writeFile(base + "/from/e.png", "new e.png");
        writeFile(base + "/to/e.png", "old e.png");
        EXPECT_TRUE(from->moveEntry("d.png", *to)) << std::strerror(errno);
        EXPECT_EQ(from->exchangeEntry("e.png", *to), d.marks == 0) << std::strerror(errno);
        EXPECT_EQ(readFile(base + "/to/e.png"), d.marks == 0 ? "new e.png" : "old e.png");
        EXPECT_EQ(marked.count(to->status().device), d.marks);
    }
}

// A disk mounted under the device number an unmounted ntfs-3g disk had (the
// kernel gives the lowest free one again) is not taken for that disk: a
// tmpfs there still exchanges, though ntfs-3g refused the exchange.
TEST(HeldFolder, ADiskMountedUnderTheNumberOfOneWithoutTheExchangeStillExchanges)
{
    QString why;
    dev_t ntfsDevice = 0;
    {
        const std::unique_ptr<SmallDisk> ntfs = SmallDisk::ntfs(64 << 20, 65534, 65534, why, 65536);
        if (!ntfs->mounted)
            GTEST_SKIP() << why.toStdString();
        writeFile(ntfs->folder + "/from/a.png", "new");
        writeFile(ntfs->folder + "/to/a.png", "old");
        QString error;
        const std::shared_ptr<HeldFolder> from = HeldFolder::open(ntfs->folder + "/from", error);
        const std::shared_ptr<HeldFolder> to = HeldFolder::open(ntfs->folder + "/to", error);
        ASSERT_TRUE(from && to) << error.toStdString();
        EXPECT_FALSE(from->exchangeEntry("a.png", *to));
        EXPECT_EQ(errno, EINVAL);
        ntfsDevice = to->status().device;
    }
    // A test beside this one may mount in between and take the number.
    const auto deviceOf = [](const SmallDisk& disk) {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(disk.folder).constData(), &info) == 0 ? info.st_dev : dev_t(0);
    };
    std::list<SmallDisk> tried;
    do
        tried.emplace_back(16 << 20);
    while (deviceOf(tried.back()) != ntfsDevice && tried.size() < 8);
    const SmallDisk& tmpfs = tried.back();
    if (deviceOf(tmpfs) != ntfsDevice)
        GTEST_SKIP() << "the ntfs-3g disk's number was not given to a disk mounted after it";
    writeFile(tmpfs.folder + "/from/a.png", "new");
    writeFile(tmpfs.folder + "/to/a.png", "old");
    QString error;
    const std::shared_ptr<HeldFolder> from = HeldFolder::open(tmpfs.folder + "/from", error);
    const std::shared_ptr<HeldFolder> to = HeldFolder::open(tmpfs.folder + "/to", error);
    ASSERT_TRUE(from && to) << error.toStdString();
    EXPECT_TRUE(from->exchangeEntry("a.png", *to)) << std::strerror(errno);
    EXPECT_EQ(readFile(tmpfs.folder + "/to/a.png"), "new");
    EXPECT_EQ(readFile(tmpfs.folder + "/from/a.png"), "old");
}
