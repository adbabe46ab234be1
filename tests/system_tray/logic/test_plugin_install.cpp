#include "plugin_manager.h"

#include "platform/app_paths.h"
#include "platform/registry.h"
#include "plugin_installer.h"
#include "plugin_publisher.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

const QString kMaxKey = "HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax";
const QString kUninstallKey
    = "HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Microsoft/Windows/CurrentVersion/Uninstall/Vantrel";
const QString kCopyFailure = "插件文件拷贝失败: %1 -> %2，请尝试以管理员身份重新运行Vantrel。";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
}

// A fake 3ds Max: a folder, with an empty 3dsmax.exe unless told otherwise,
// registered under key with its product name.
QString addInstallation(const QString& key, const QString& productName, bool withExe = true)
{
    const QString dir = TestEnv::freshDir("max");
    if (withExe)
        writeFile(dir + "/3dsmax.exe", QByteArray());
    Registry::setValue(key, "Installdir", dir);
    Registry::setValue(key, "ProductName", productName);
    return dir;
}

QString scriptIn(const QString& maxDir)
{
    return maxDir + "/stdplugs/vtl/vantrel_startup.mse";
}

QString maxscriptDir()
{
    return AppPaths::appDir() + "/maxscript";
}

struct World
{
    QString max2024;
    QString max2012;
    QString maxWithoutExe;
    int unpackerCalls = 0;
};
World world;

class PluginInstallTest : public ::testing::Test
{
protected:
    // The client's folder with the shipped scripts, three registered
    // installations, then the one start of the listener.
    static void SetUpTestSuite()
    {
        TestEnv::useAppDir(TestEnv::freshDir("app"));
        QDir().mkpath(maxscriptDir());
        for (const char* name : { "vantrel_startup.mse", "version.ini" })
            QFile::copy(TestEnv::binDir() + "/maxscript/" + name, maxscriptDir() + "/" + name);

        world.max2024 = addInstallation(kMaxKey + "/26.0", "3ds Max 2024");
        world.maxWithoutExe = addInstallation(kMaxKey + "/25.0", "3ds Max 2023", false);
        world.max2012 = addInstallation(kMaxKey + "/14.0/MAX-1033:409", "Autodesk 3ds Max 2012 64-bit");

        PluginManager* manager = PluginManager::instance();
        // The pending script update is unpacked before the installation.
        manager->setScriptUpdateUnpacker([] {
            ++world.unpackerCalls;
            writeFile(maxscriptDir() + "/vantrel_startup.mse", "-- updated script\n");
        });
        manager->startPluginListener();
    }
};

} // namespace

TEST_F(PluginInstallTest, PortTokens)
{
    EXPECT_EQ(PluginPublisher::portToken(50123), "UlBDWzUwMTIzXVJQQw==");
    EXPECT_EQ(PluginPublisher::portToken(8080).size(), 16);
    EXPECT_FALSE(PluginPublisher::portToken(8080).contains('='));
    for (int port : { 1, 8080, 50123, 65535 })
        EXPECT_EQ(PluginPublisher::portFromToken(PluginPublisher::portToken(port)), port);
    EXPECT_EQ(PluginPublisher::portFromToken(""), -1);
    EXPECT_EQ(PluginPublisher::portFromToken(QString::fromLatin1(QByteArray("RPC[]RPC").toBase64())), -1);
}

TEST_F(PluginInstallTest, TheStartPublishesThePortTheUninstallEntryAndTheInstallFolder)
{
    const int port = PluginManager::instance()->serverPort();
    ASSERT_GT(port, 0);
    const QString token = PluginPublisher::portToken(port);

    QSettings ini(AppPaths::dataRoot() + "/plugin", QSettings::IniFormat);
    EXPECT_EQ(ini.value("settings/server_port").toString(), token);
    EXPECT_EQ(ini.value("settings/install_dir").toString(), AppPaths::appDir());
    EXPECT_EQ(PluginPublisher::publishedPort(), port);

    EXPECT_EQ(Registry::value("HKEY_CURRENT_USER/SOFTWARE/MRVN/Vantrel", "RPC_PARAM").toString(), token);
    EXPECT_EQ(Registry::value(kUninstallKey, "DisplayIcon").toString(), AppPaths::appDir() + "/VantrelSystemTrayIcon");
    EXPECT_EQ(Registry::value(kUninstallKey, "DisplayName").toString(), "Vantrel");
    EXPECT_EQ(Registry::value(kUninstallKey, "DisplayVersion").toString(), "5.0.0.1");
    EXPECT_FALSE(Registry::value(kUninstallKey, "Publisher").toString().isEmpty());
    EXPECT_EQ(Registry::value(kUninstallKey, "UninstallString").toString(), AppPaths::appDir() + "/uninstall");
    EXPECT_EQ(Registry::value("HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Vantrel", "Install_Dir").toString(),
        AppPaths::appDir());
}

TEST_F(PluginInstallTest, TheStartInstallsTheUnpackedScriptIntoEveryMaxFound)
{
    EXPECT_EQ(world.unpackerCalls, 1);
    EXPECT_EQ(readAll(scriptIn(world.max2024)), "-- updated script\n");
    EXPECT_EQ(readAll(scriptIn(world.max2012)), "-- updated script\n");
    EXPECT_FALSE(QFile::exists(scriptIn(world.maxWithoutExe)));
}

TEST_F(PluginInstallTest, ASecondStartDoesNothing)
{
    const quint16 port = PluginManager::instance()->serverPort();
    QSettings(PluginPublisher::iniFilePath(), QSettings::IniFormat).setValue("settings/server_port", "moved");
    PluginManager::instance()->startPluginListener();
    EXPECT_EQ(PluginManager::instance()->serverPort(), port);
    EXPECT_EQ(QSettings(PluginPublisher::iniFilePath(), QSettings::IniFormat).value("settings/server_port"), "moved");
    EXPECT_EQ(world.unpackerCalls, 1);
    PluginPublisher::publish(port);
}

TEST_F(PluginInstallTest, AutoInstallReportsEveryInstallationWithAnExecutable)
{
    writeFile(scriptIn(world.max2024), "-- an older script\n");
    const QList<PluginManager::InstallResult> results = PluginManager::instance()->autoInstallPlugin();
    ASSERT_EQ(results.size(), 2);
    const struct
    {
        QString dir;
        const char* productName;
        const char* version;
    } expected[]
        = { { world.max2024, "3ds Max 2024", "2024" }, { world.max2012, "Autodesk 3ds Max 2012 64-bit", "64-bit" } };
    // The version keys first, then those under "14.0".
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(results[i].success);
        EXPECT_EQ(results[i].message, QString());
        EXPECT_EQ(results[i].productName, expected[i].productName);
        EXPECT_EQ(results[i].version, expected[i].version);
        EXPECT_EQ(results[i].installDir, expected[i].dir);
        EXPECT_EQ(readAll(scriptIn(expected[i].dir)), readAll(maxscriptDir() + "/vantrel_startup.mse"));
    }
}

TEST_F(PluginInstallTest, VersionIsTheLastBlankSeparatedWordOfTheProductName)
{
    const struct
    {
        const char* productName;
        const char* version;
    } cases[] = { { "3ds Max 2025", "2025" }, { "", "" }, { "3ds Max 2025 ", "" }, { "Max", "Max" } };
    for (const auto& c : cases) {
        const QString key = kMaxKey + "/99.0";
        const QString dir = addInstallation(key, c.productName);
        bool found = false;
        for (const auto& result : PluginManager::instance()->autoInstallPlugin()) {
            if (result.installDir == dir) {
                found = true;
                EXPECT_EQ(result.version, c.version) << c.productName;
            }
        }
        EXPECT_TRUE(found) << c.productName;
        Registry::removeKey(key);
    }
}

TEST_F(PluginInstallTest, InstallFailuresCarryTheUserFacingText)
{
    QString message = "kept";
    EXPECT_FALSE(PluginManager::instance()->installPlugin(TestEnv::sandbox() + "/nowhere/3dsmax.exe", message));
    EXPECT_EQ(message, "路径不正确，没有在路径下找到3dsMax.exe");

    // Without the shipped scripts every installation fails with the copy text.
    const QString aside = AppPaths::appDir() + "/maxscript_aside";
    ASSERT_TRUE(QDir().rename(maxscriptDir(), aside));
    const auto results = PluginManager::instance()->autoInstallPlugin();
    ASSERT_TRUE(QDir().rename(aside, maxscriptDir()));
    ASSERT_EQ(results.size(), 2);
    for (const auto& result : results) {
        const QString exe = result.installDir + "/3dsmax.exe";
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message,
            kCopyFailure.arg(PluginInstaller::sourceScriptPath(), PluginInstaller::targetScriptPath(exe)));
    }
}

TEST_F(PluginInstallTest, TheShippedScriptsAreRealFiles)
{
    const QByteArray script = readAll(TestEnv::binDir() + "/maxscript/vantrel_startup.mse");
    EXPECT_TRUE(script.contains("RPC_PARAM"));
    EXPECT_TRUE(script.contains("\"cmd\\\": 2"));
    QSettings version(TestEnv::binDir() + "/maxscript/version.ini", QSettings::IniFormat);
    EXPECT_TRUE(QDateTime::fromString(version.value("vantrel/version").toString(), "yyyy/MM/dd hh:mm:ss").isValid());
}
