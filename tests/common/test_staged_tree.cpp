#include "runner_fakes.h"
#include "staged_tree.h"
#include "test_env.h"
#include "zipper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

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

// A move that fails half-way takes out what it moved in and puts back what
// it replaced, each through the folder it moved through: when that folder
// has meanwhile been renamed and a link to another folder put in its place,
// nothing in the linked folder is removed or replaced, and the set-aside
// file waits where the error says.
TEST(StagedTree, PuttingBackNeverFollowsALinkPutInPlaceOfAFolder)
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    const QString base = QDir(TestEnv::freshDir("put_back")).canonicalPath();
    writeFile(base + "/new/sub/a.png", "new a");
    writeFile(base + "/new/sub/b.png", "new b");
    const QString archive = packed(base + "/new", base + "/result.7z");
    const QString target = base + "/target";
    const QString victim = base + "/victim";
    writeFile(target + "/sub/a.png", "old a");
    writeFile(victim + "/a.png", "victim's a");
    const QString staging = base + "/.staging";

    // Once a.png is in, sub is renamed and a link to the victim's folder
    // takes its name; b.png then cannot move in.
    StagedTree::setMoveHook([&](const QString& relative) {
        if (relative != "sub/b.png")
            return;
        ASSERT_TRUE(QDir().rename(target + "/sub", target + "/sub.moved"));
        ASSERT_TRUE(QFile::link(victim, target + "/sub"));
        ASSERT_TRUE(QFile::remove(staging + "/sub/b.png"));
    });
    const auto hookGone = qScopeGuard([] { StagedTree::setMoveHook({}); });
    Zipper zipper(archive, staging);
    QString error;
    const StagedTree::Step step = StagedTree::unpackInto(zipper, staging, target, error);

    EXPECT_EQ(step, StagedTree::Step::Stranded) << error.toStdString();
    EXPECT_EQ(readFile(victim + "/a.png").toStdString(), "victim's a");
    EXPECT_EQ(QDir(victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString(),
        "a.png");
    EXPECT_EQ(readFile(staging + ".replaced/sub/a.png").toStdString(), "old a")
        << "the replaced file waits beside the staging folder";
    EXPECT_TRUE(error.contains(staging + ".replaced")) << error.toStdString();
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
