/*
 * Runs the settings_probe program as a separate process and judges the settings store by its exit
 * code and output. Each call of probe starts a new process, so a value that a later call reads
 * back can't have come from memory: it must have been kept under the data folder that both calls
 * were given.
 */
#include "test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct ProbeRun
{
    int exitCode = 0;
    QString out;
    QString err;
};

// The variable goes into a copy of the environment, so the test process keeps its own. Standard
// output is trimmed so that callers can compare it without the closing line break; the error text
// stays as printed.
ProbeRun probe(const QString& dataDir, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VTL_DATA_DIR", dataDir);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VTL_TEST_BIN_DIR) + "/settings_probe", args);
    process.waitForFinished(30000);
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
        QString::fromUtf8(process.readAllStandardError()) };
}

} // namespace

TEST(SettingsProcess, AStoreThatCannotOpenEndsTheProcessWithMinusOne)
{
    // A data root below a plain file can be neither created nor opened.
    const QString blocker = TestEnv::freshDir("blocked") + "/file";
    // The temporary file object closes at the end of the statement and leaves an empty plain file
    // behind.
    QFile(blocker).open(QIODevice::WriteOnly);
    const QString unopenable = blocker + "/data";
    const QString usable = TestEnv::freshDir("data");

    const struct
    {
        const char* name;
        QString dataDir;
        QStringList args;
        const char* logged;
    } cases[] = {
        { "first use cannot open", unopenable, { "get", "skin" }, "配置文件打开失败 " },
        { "init cannot open", unopenable, { "init" }, "配置文件打开失败 " },
        { "driver missing", usable, { "no-driver" }, "SQLITE驱动不存在" },
    };
    for (const auto& c : cases) {
        const ProbeRun run = probe(c.dataDir, c.args);
        // Only the low eight bits of an exit status reach the parent, so -1 arrives as 255.
        EXPECT_EQ(run.exitCode, 255) << c.name;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.logged))) << c.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
    }
    // The folder of the missing-driver case does open, so that case failed for the driver and not
    // for its folder.
    EXPECT_EQ(probe(usable, { "init" }).out, "opened");
}

TEST(SettingsProcess, SettingsPasswordAndRecordsSurviveARestart)
{
    const QString dataDir = TestEnv::freshDir("data");
    EXPECT_EQ(probe(dataDir, { "set", "skin", "2" }).out, "ok");
    // The quote, the percent sign and the Chinese characters would expose a value pasted into an
    // SQL or format string, or a lost encoding.
    EXPECT_EQ(probe(dataDir, { "set", "last_use_path", "/场景/it's 100%" }).out, "ok");
    probe(dataDir, { "password-set", "再见 pass" });
    EXPECT_EQ(probe(dataDir, { "record-add", "task-9", "/results/九" }).out, "ok");

    EXPECT_TRUE(QFileInfo(dataDir + "/settings").isFile());
    EXPECT_EQ(probe(dataDir, { "get", "skin" }).out, "2");
    EXPECT_EQ(probe(dataDir, { "get", "last_use_path" }).out, "/场景/it's 100%");
    EXPECT_EQ(probe(dataDir, { "password-get" }).out, "再见 pass");
    // The plain read must not show the password, while password-get above returns it unchanged.
    EXPECT_NE(probe(dataDir, { "get", "password" }).out, "再见 pass");
    EXPECT_EQ(probe(dataDir, { "record-get", "task-9" }).out, "/results/九");
    EXPECT_EQ(probe(dataDir, { "record-get", "task-10" }).out, "<none>");
}
