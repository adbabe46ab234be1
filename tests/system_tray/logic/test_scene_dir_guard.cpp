#include "scene_dir_guard.h"

#include "platform/app_paths.h"
#include "settings.h"
#include "test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(SceneDirGuard, RefusesFoldersWhoseDeletionWouldTakeTheSystemOrTheClientWithIt)
{
    const QString saveFolder = TestEnv::freshDir("results");
    Settings::instance()->setDefaultSavePath(saveFolder);
    const QString linkToHome = TestEnv::freshDir("links") + "/home_link";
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

TEST(SceneDirGuard, AcceptsAScenesOwnFolder)
{
    const QString scene = AppPaths::tempDir() + "/vantrel_20240601_scene";
    QDir().mkpath(scene);
    const QString insideSaveFolder = Settings::instance()->getDefaultSavePath() + "/old_scene";
    QDir().mkpath(insideSaveFolder);
    for (const QString& dir : { scene, insideSaveFolder, TestEnv::freshDir("场景 副本") })
        EXPECT_TRUE(SceneDirGuard::isDeletable(dir)) << dir.toStdString();
}
