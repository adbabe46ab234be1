#include "runner_fakes.h"
#include "staged_tree.h"
#include "test_env.h"
#include "zipper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <functional>

#include <cstdio>

#include <gtest/gtest.h>

using RunnerFakes::readFile;
using RunnerFakes::writeFile;

namespace {

// A 7z archive of the files below folder, made by the real archiver.
QString packed(const QString& folder, const QString& archive)
{
    QProcess archiver;
    archiver.setWorkingDirectory(folder);
    archiver.start(TestEnv::binDir() + "/7z/vtl_7z", { "a", "-bd", archive, "." });
    EXPECT_TRUE(archiver.waitForFinished(60000) && archiver.exitCode() == 0) << archiver.readAll().constData();
    return archive;
}

} // namespace

// What the put-back tests start from: a result of sub/a.png and sub/b.png
// unpacked over a target that has sub/a.png, and a victim's folder beside it
// that holds a.png and sub/a.png.
struct PutBackWorld
{
    PutBackWorld()
    {
        TestEnv::useAppDir(TestEnv::freshDir("app"));
        writeFile(base + "/new/sub/a.png", "new a");
        writeFile(base + "/new/sub/b.png", "new b");
        archive = packed(base + "/new", base + "/result.7z");
        writeFile(target + "/sub/a.png", "old a");
        writeFile(victim + "/a.png", "victim's a");
        writeFile(victim + "/sub/a.png", "victim's sub/a");
    }

    // Unpacks with hook called once a.png is in and before b.png moves.
    StagedTree::Step unpack(const std::function<void()>& hook, QString& error)
    {
        StagedTree::setMoveHook([&hook](const QString& relative) {
            if (relative == "sub/b.png")
                hook();
        });
        const auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });
        Zipper zipper(archive, staging);
        return StagedTree::unpackInto(zipper, staging, target, error);
    }

    const QString base = QDir(TestEnv::freshDir("put_back")).canonicalPath();
    const QString target = base + "/target";
    const QString victim = base + "/victim";
    const QString staging = base + "/.staging";
    QString archive;
};

// A move that fails half-way takes out what it moved in and puts back what
// it replaced, each through the folder it moved through: when that folder,
// or the target itself, has meanwhile been renamed and a link to another
// folder put in its place, nothing in the linked folder is removed or
// replaced, and the replaced file is back in the folder it came from or
// waits where the error says.
TEST(StagedTree, PuttingBackNeverFollowsALinkPutInPlaceOfAFolder)
{
    const struct
    {
        const char* swapped; // below the put-back folder; a link to the victim's folder takes its name
        StagedTree::Step step;
        const char* oldA; // where the replaced a.png is afterwards, below the put-back folder
    } cases[] = {
        // The target's sub cannot be reached again: the file waits aside.
        { "target/sub", StagedTree::Step::Stranded, ".staging.replaced/sub/a.png" },
        // The target is held open: the file goes back into it, wherever it is now.
        { "target", StagedTree::Step::Move, "target.moved/sub/a.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.swapped);
        PutBackWorld world;
        const QString swapped = world.base + "/" + c.swapped;
        QString error;
        const StagedTree::Step step = world.unpack(
            [&] {
                ASSERT_TRUE(QDir().rename(swapped, swapped + ".moved"));
                ASSERT_TRUE(QFile::link(world.victim, swapped));
                // b.png then cannot move in.
                ASSERT_TRUE(QFile::remove(world.staging + "/sub/b.png"));
            },
            error);

        EXPECT_EQ(step, c.step) << error.toStdString();
        EXPECT_EQ(readFile(world.victim + "/a.png").toStdString(), "victim's a");
        EXPECT_EQ(readFile(world.victim + "/sub/a.png").toStdString(), "victim's sub/a");
        EXPECT_EQ(QDir(world.victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' '),
            "a.png sub");
        EXPECT_EQ(readFile(world.base + "/" + c.oldA).toStdString(), "old a");
        if (c.step == StagedTree::Step::Stranded) {
            EXPECT_TRUE(error.contains(world.staging + ".replaced")) << error.toStdString();
        }
    }
}

// A file that someone writes under a result file's name while the result
// moves in is never replaced: the move fails, and what moved in before it
// is taken out again.
TEST(StagedTree, AFileWrittenUnderAResultsNameMeanwhileIsNeverReplaced)
{
    PutBackWorld world;
    QString error;
    const StagedTree::Step step
        = world.unpack([&] { writeFile(world.target + "/sub/b.png", "written meanwhile"); }, error);

    EXPECT_EQ(step, StagedTree::Step::Move) << error.toStdString();
    EXPECT_TRUE(error.contains("文件移动失败")) << error.toStdString();
    EXPECT_EQ(readFile(world.target + "/sub/b.png").toStdString(), "written meanwhile");
    EXPECT_EQ(readFile(world.target + "/sub/a.png").toStdString(), "old a");
}

// A move that fails half-way takes out only the very files it moved in: a
// file that the user wrote meanwhile under the name of one of them stays,
// and the file it replaced waits aside, where the error says.
TEST(StagedTree, PuttingBackTakesOutOnlyTheVeryFileThatMovedIn)
{
    PutBackWorld world;
    QString error;
    const StagedTree::Step step = world.unpack(
        [&] {
            // Saved as editors save: written beside, renamed over.
            writeFile(world.base + "/a.png.new", "the user's newer a");
            ASSERT_EQ(::rename(QFile::encodeName(world.base + "/a.png.new").constData(),
                          QFile::encodeName(world.target + "/sub/a.png").constData()),
                0);
            ASSERT_TRUE(QFile::remove(world.staging + "/sub/b.png"));
        },
        error);

    EXPECT_EQ(step, StagedTree::Step::Stranded) << error.toStdString();
    EXPECT_EQ(readFile(world.target + "/sub/a.png").toStdString(), "the user's newer a");
    EXPECT_EQ(readFile(world.staging + ".replaced/sub/a.png").toStdString(), "old a");
    EXPECT_TRUE(error.contains(world.target + "/sub/a.png")) << error.toStdString();
}

// A move that fails half-way takes a folder that it moved in whole back out
// only while that very folder has the name: a folder of the user's put at
// the name meanwhile (the one that moved in renamed away) stays, with what
// it holds.
TEST(StagedTree, PuttingBackLeavesAFolderPutInPlaceOfOneThatMovedInWhole)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString base = QDir(TestEnv::freshDir("undone_folder")).canonicalPath();
    writeFile(base + "/new/fresh/c.png", "new c");
    writeFile(base + "/new/sub/b.png", "new b");
    const QString archive = packed(base + "/new", base + "/result.7z");
    const QString target = base + "/target";
    const QString staging = base + "/.staging";
    writeFile(target + "/sub/a.png", "old a");
    // "fresh" has moved in whole when sub/b.png is to follow.
    StagedTree::setMoveHook([&](const QString& relative) {
        if (relative != "sub/b.png")
            return;
        ASSERT_TRUE(QDir().rename(target + "/fresh", target + "/fresh.moved"));
        writeFile(target + "/fresh/keep.txt", "the user's");
        ASSERT_TRUE(QFile::remove(staging + "/sub/b.png"));
    });
    const auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });
    Zipper zipper(archive, staging);
    QString error;

    EXPECT_NE(StagedTree::unpackInto(zipper, staging, target, error), StagedTree::Step::Done);
    EXPECT_EQ(readFile(target + "/fresh/keep.txt").toStdString(), "the user's") << error.toStdString();
    EXPECT_EQ(QDir(target + "/fresh").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "keep.txt" });
    EXPECT_EQ(readFile(target + "/sub/a.png").toStdString(), "old a");
}

// The program's own folders may be links that the installation put there
// (a versioned install folder, a shared "maxscript"): a target reached
// through one is resolved once and the files move into it.
TEST(StagedTree, ATargetThatIsALinkOfTheInstallationIsResolvedOnce)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString base = QDir(TestEnv::freshDir("linked_target")).canonicalPath();
    writeFile(base + "/new/maxscript/startup.ms", "new");
    const QString archive = packed(base + "/new/maxscript", base + "/scripts.7z");
    writeFile(base + "/real/startup.ms", "old");
    ASSERT_TRUE(QFile::link(base + "/real", base + "/maxscript"));
    Zipper zipper(archive, base + "/maxscript.staging");
    QString error;

    EXPECT_EQ(StagedTree::unpackInto(zipper, base + "/maxscript.staging", base + "/maxscript", error),
        StagedTree::Step::Done)
        << error.toStdString();
    EXPECT_EQ(readFile(base + "/real/startup.ms").toStdString(), "new");
    EXPECT_TRUE(QFileInfo(base + "/maxscript").isSymLink());
}
