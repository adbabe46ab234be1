/*
 * Checks which folders the scene guard hands out for packing and which it lets be deleted. The
 * cases are real folders, links and files on disk, because the answer depends on where a path
 * leads, who owns the folder and what lies in it. isDeletable judges a folder alone, while open
 * also judges the scene file name and fills in a reason when it refuses. The save path and
 * VTL_APP_DIR are shared by the whole process, so they are set before the guard is asked.
 */
#include "scene_dir_guard.h"

#include "platform/app_paths.h"
#include "platform/held_folder.h"
#include "settings.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The parent comes from freshDir, so two scene folders can exist side by side even under the same
// name.
QString sceneFolder(const QString& name = "vantrel_20240601120000")
{
    const QString dir = TestEnv::freshDir("scenes") + "/" + name;
    QDir().mkpath(dir);
    QFile scene(dir + "/scene.max");
    // EXPECT, because a fatal assertion returns without a value and this function must return a
    // string. The QFile closes on return, so callers can copy the file at once.
    EXPECT_TRUE(scene.open(QIODevice::WriteOnly));
    scene.write("scene");
    return dir;
}

} // namespace

TEST(SceneDirGuard, RefusesFoldersWhoseDeletionWouldTakeTheSystemOrTheClientWithIt)
{
    const QString saveFolder = TestEnv::freshDir("results");
    // The "save folder" row means something only once the settings name this folder.
    Settings::instance()->setDefaultSavePath(saveFolder);
    const QString linkToHome = TestEnv::freshDir("links") + "/home_link";
    // Without the link, its row could be refused merely because nothing is there.
    ASSERT_TRUE(QFile::link(QDir::homePath(), linkToHome));

    const struct
    {
        const char* name;
        QString dir;
    } refused[] = {
        { "empty", "" },
        { "root", "/" },
        { "top-level folder", "/usr" },
        { "home", QDir::homePath() },
        { "home with a trailing slash", QDir::homePath() + "/" },
        { "a link to home", linkToHome },
        { "parent of home", QDir::homePath() + "/.." },
        { "client folder", AppPaths::appDir() },
        { "data root", AppPaths::dataRoot() },
        { "temporary folder", AppPaths::tempDir() },
        { "save folder", saveFolder },
        { "holds everything", TestEnv::sandbox() },
    };
    for (const auto& c : refused)
        EXPECT_FALSE(SceneDirGuard::isDeletable(c.dir)) << c.name;
}

// Every request the plug-in could not have sent is refused before packing,
// and the deletion guard refuses the same folders.
TEST(SceneDirGuard, TakesOnlyAVantrelFolderOfTheUserWithTheSceneFileInIt)
{
    // This folder passes the folder checks, so the rows that use it below can fail by their
    // maxName alone.
    const QString scene = sceneFolder();
    QDir().mkpath(scene + "/sub");
    // The sub-folder gets a scene file too, so a missing file cannot be what refuses it.
    QFile::copy(scene + "/scene.max", scene + "/sub/scene.max");
    QDir().mkpath(scene + "/folder.max");
    QFile::link(scene + "/scene.max", scene + "/linked.max");
    const QString other = sceneFolder("documents");
    // The link has the right prefix and its target has not: the name that counts is that of the
    // real folder.
    const QString linkToOther = TestEnv::freshDir("links") + "/vantrel_x";
    ASSERT_TRUE(QFile::link(other, linkToOther));
    // A folder of the right name that holds a folder the client keeps.
    const QString holdsApp = TestEnv::freshDir("vantrel_holder");
    const QString savedApp = AppPaths::appDir();
    // The current folder has to be read before this line, or the restore at the end would put back
    // the wrong one.
    TestEnv::setEnv("VTL_APP_DIR", holdsApp + "/app");
    QDir().mkpath(holdsApp + "/app");
    QFile::copy(scene + "/scene.max", holdsApp + "/scene.max");

    const struct
    {
        const char* name;
        QString dir;
        QString maxName;
        // True when the folder itself is at fault. The max_name rows have false: open refuses
        // them, yet isDeletable, which sees no file name, accepts their folder.
        bool folderRefused;
    } cases[] = {
        { "no temp_dir", "", "scene.max", true },
        { "root", "/", "scene.max", true },
        { "current folder", ".", "scene.max", true },
        { "relative name", "vantrel_x", "scene.max", true },
        { "home", QDir::homePath(), "scene.max", true },
        { "another name", other, "scene.max", true },
        { "link named vantrel_ to another folder", linkToOther, "scene.max", true },
        { "sub-folder of a scene folder", scene + "/sub", "scene.max", true },
        { "holds the client folder", holdsApp, "scene.max", true },
        { "max_name with a slash", scene, "sub/scene.max", false },
        { "max_name with a backslash", scene, "sub\\scene.max", false },
        { "max_name climbing out", scene, "../documents_1/scene.max", false },
        { "max_name ..", scene, "..", false },
        { "max_name empty", scene, "", false },
        { "max_name missing", scene, "missing.max", false },
        { "max_name a folder", scene, "folder.max", false },
        { "max_name a link", scene, "linked.max", false },
    };
    for (const auto& c : cases) {
        // Declared anew for each row, so a reason left by an earlier refusal cannot satisfy the
        // check.
        QString reason;
        EXPECT_FALSE(SceneDirGuard::open(c.dir, c.maxName, reason)) << c.name;
        EXPECT_FALSE(reason.isEmpty()) << c.name;
        EXPECT_EQ(SceneDirGuard::isDeletable(c.dir), !c.folderRefused) << c.name;
    }
    // The variable outlives this test, and later ones ask for the client folder again.
    TestEnv::setEnv("VTL_APP_DIR", savedApp);
    // Asking must change nothing: the scene files are still there after all the refusals.
    for (const QString& kept : { other + "/scene.max", scene + "/scene.max", holdsApp + "/scene.max" })
        EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
}

TEST(SceneDirGuard, AcceptsTheFoldersThePluginAndItsStandinMake)
{
    // The start-up script and its stand-in: "vantrel_" and a time stamp in
    // the temporary folder.
    const QString inTemp = AppPaths::tempDir() + "/vantrel_20240601120000";
    QDir().mkpath(inTemp);
    // Here sceneFolder only supplies a file to copy.
    QFile::copy(sceneFolder() + "/scene.max", inTemp + "/scene.max");
    // The reverse of linkToOther above: the link lacks the prefix, its target has it, and the
    // folder is accepted.
    const QString linkToScene = TestEnv::freshDir("links") + "/temp_link";
    const QString scene = sceneFolder("vantrel_20240601120000");
    ASSERT_TRUE(QFile::link(scene, linkToScene));
    for (const QString& dir : { inTemp, scene, scene + "/", linkToScene }) {
        QString reason;
        const std::shared_ptr<HeldFolder> held = SceneDirGuard::open(dir, "scene.max", reason);
        // Fatal, because held is dereferenced on the next line.
        ASSERT_TRUE(held) << dir.toStdString() << " " << reason.toStdString();
        EXPECT_EQ(held->path(), QFileInfo(dir).canonicalFilePath()) << "the real folder goes on";
        EXPECT_TRUE(SceneDirGuard::isDeletable(dir)) << dir.toStdString();
    }
}

// A folder of another user may have the right name and hold the scene file:
// it is neither packed nor deleted. Only root can hand a folder to another user.
TEST(SceneDirGuard, RefusesAFolderOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    const QString scene = sceneFolder();
    constexpr uid_t kNobody = 65534;
    // Only the folder changes hands. The scene file in it still belongs to root, so the refusal
    // rests on the folder's owner.
    ASSERT_EQ(::chown(QFile::encodeName(scene).constData(), kNobody, kNobody), 0);
    const QString linkToScene = TestEnv::freshDir("links") + "/vantrel_link";
    ASSERT_TRUE(QFile::link(scene, linkToScene));

    for (const QString& dir : { scene, linkToScene }) {
        SCOPED_TRACE(dir.toStdString());
        QString reason;
        EXPECT_FALSE(SceneDirGuard::open(dir, "scene.max", reason));
        // The exact text is compared because a refusal for another cause would also return
        // nothing.
        EXPECT_EQ(reason, "文件夹不属于当前用户");
        EXPECT_FALSE(SceneDirGuard::claim(dir, "scene.max", reason));
        EXPECT_FALSE(SceneDirGuard::isDeletable(dir));
    }
    // Root could have deleted this file whoever owns the folder, so its survival is owed to the
    // guard and not to permissions.
    EXPECT_TRUE(QFile::exists(scene + "/scene.max"));
}
