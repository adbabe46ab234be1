#include "platform/app_paths.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kProbe = QStringLiteral(VTL_TEST_BIN_DIR "/common_probe");

QString runProbe(const QStringList& args, QString* standardError = nullptr)
{
    QProcess probe;
    probe.start(kProbe, args);
    probe.waitForFinished(20000);
    if (standardError)
        *standardError = QString::fromUtf8(probe.readAllStandardError());
    return QString::fromUtf8(probe.readAllStandardOutput());
}

QString logFile(const QString& dir, const QString& prefix)
{
    const QStringList files = QDir(dir + "/log").entryList({prefix + "*.LOG"}, QDir::Files);
    return files.size() == 1 ? dir + "/log/" + files.first() : QString();
}

QString content(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Gone, or a zombie that whoever took over the orphan has not reaped yet.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

TEST(Logger, WritesPerSeverityFilesBesideTheProgramUnderTheFirstName)
{
    const QString app = TestEnv::freshDir("logapp");
    TestEnv::setEnv("VTL_APP_DIR", app);
    QString standardError;
    runProbe({"log", "system_tray", "0"}, &standardError);

    const QString info = logFile(app, "SYSTEM_TRAY_I_");
    const QString warning = logFile(app, "SYSTEM_TRAY_W_");
    const QString error = logFile(app, "SYSTEM_TRAY_E_");
    ASSERT_FALSE(info.isEmpty());
    ASSERT_FALSE(warning.isEmpty());
    ASSERT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(app + "/log").entryList({"OTHER*"}).isEmpty()) << "a second init changes nothing";

    // The first message after glog's header lines is the version line.
    const QStringList infoLines = content(info).split('\n', Qt::SkipEmptyParts);
    const int firstMessage = infoLines.indexOf(QRegularExpression("^I\\d{4}.*"));
    ASSERT_GE(firstMessage, 0);
    EXPECT_TRUE(infoLines.at(firstMessage).endsWith("版本: 5.0.0.1"));
    EXPECT_TRUE(infoLines.at(firstMessage).contains("logger.cpp:")) << "source file and line";

    EXPECT_TRUE(content(info).contains("信息 line"));
    EXPECT_TRUE(content(info).contains("警告 line"));
    EXPECT_TRUE(content(warning).contains("警告 line"));
    EXPECT_FALSE(content(warning).contains("信息 line"));
    EXPECT_FALSE(content(error).contains("警告 line"));
    EXPECT_TRUE(content(error).contains("错误 line"));
    EXPECT_TRUE(standardError.contains("信息 line")) << "level 0 copies everything to stderr";
}

TEST(Logger, StandardErrorLevelFiltersTheCopy)
{
    const QString app = TestEnv::freshDir("logapp2");
    TestEnv::setEnv("VTL_APP_DIR", app);
    QString standardError;
    runProbe({"log", "updater", "2"}, &standardError);
    EXPECT_FALSE(logFile(app, "UPDATER_I_").isEmpty());
    EXPECT_FALSE(standardError.contains("警告 line"));
    EXPECT_TRUE(standardError.contains("错误 line"));
}

TEST(SingletonProgram, OneHolderPerKeyReleasedEvenByACrash)
{
    QProcess holder;
    holder.start(kProbe, {"guard", "VantrelSystemTrayIcon.exe", "hold"});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    EXPECT_EQ(holder.readAllStandardOutput(), "free\n");

    EXPECT_EQ(runProbe({"guard", "VantrelSystemTrayIcon.exe"}), "running\n");
    EXPECT_EQ(runProbe({"guard", "Vantrel.exe"}), "free\n") << "other keys are independent";

    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished();
    EXPECT_EQ(runProbe({"guard", "VantrelSystemTrayIcon.exe"}), "free\n");
}

// A copy that a fork made of the holder and that never reached its exec keeps
// the holder's lock; it keeps nobody out while the holder runs, and is
// ended by the next start once the holder is gone.
TEST(SingletonProgram, ACopyLeftByAForkOfAnEndedHolderGivesWay)
{
    QProcess holder;
    holder.start(kProbe, {"guard", "stray-key", "stray"});
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        holder.waitForReadyRead(10);
        return holder.peek(64).count('\n') >= 2;
    }));
    const QList<QByteArray> lines = holder.readAllStandardOutput().split('\n');
    ASSERT_EQ(lines.value(0), "free");
    const pid_t copy = lines.value(1).toInt();
    ASSERT_GT(copy, 0);

    EXPECT_EQ(runProbe({"guard", "stray-key"}), "running\n");
    EXPECT_FALSE(ended(copy)) << "the copy of a running holder is left alone";

    ::kill(pid_t(holder.processId()), SIGKILL);
    holder.waitForFinished();
    QString standardError;
    EXPECT_EQ(runProbe({"guard", "stray-key"}, &standardError), "free\n");
    EXPECT_TRUE(standardError.contains(QString::number(copy))) << standardError.toStdString();
    EXPECT_TRUE(TestEnv::waitUntil([&] { return ended(copy); }));
    ::kill(copy, SIGKILL);
}

// Another program of the user's that kept the lock after the one that took
// it ended (a job that a script run under flock left running) is no copy of
// this program: it is left alone, and the start finds the program running.
TEST(SingletonProgram, AnotherProgramKeepingTheLockOfAnEndedTakerIsLeftAlone)
{
    const QString locks = AppPaths::dataRoot() + "/locks";
    ASSERT_TRUE(QDir().mkpath(locks));
    const QByteArray marker = "VTL_TEST_MARKER=" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QProcess taker;
    taker.start("flock", { locks + "/other-key.lock", "sh", "-c", marker + " sleep 60 >/dev/null 2>&1 &" });
    ASSERT_TRUE(taker.waitForFinished(20000));
    ASSERT_EQ(taker.exitCode(), 0) << taker.readAllStandardError().constData();
    // Unseen for a moment while it starts.
    QList<int> kept;
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !(kept = TestEnv::processesWith(marker)).isEmpty(); }));

    QString standardError;
    EXPECT_EQ(runProbe({ "guard", "other-key" }, &standardError), "running\n") << standardError.toStdString();
    EXPECT_FALSE(ended(kept.first())) << "the other program is left alone";
    for (int pid : TestEnv::processesWith(marker))
        ::kill(pid, SIGKILL);
}

TEST(SingletonProgram, ASecondGuardInTheHoldingProcessReportsRunning)
{
    EXPECT_EQ(runProbe({"guard", "twice-key", "twice"}), "free\nrunning\n");
}
