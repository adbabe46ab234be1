// The desktop's opener is run and watched by the client: one that fails
// while watched is told of, however long it walked first; one that succeeds
// or is still running when the watch is over is not, and its later end is
// only logged; nothing waits for it; a handler set over the client's still
// gets the address.
#include "desktop_opener.h"
#include "fake_opener.h"
#include "log_capture.h"
#include "opened_links.h"
#include "test_env.h"
#include "utils.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

using Kind = FakeOpener::Kind;

struct Outcome
{
    int calls = 0;
    QString reason;
    int lateCalls = 0;
    QString how; // of the late end
    bool lateFailed = false;

    DesktopOpener::Failed failed()
    {
        return [this](const QString& why) {
            ++calls;
            reason = why;
        };
    }
    DesktopOpener::EndedLate endedLate()
    {
        return [this](const QString& end, bool failure) {
            ++lateCalls;
            how = end;
            lateFailed = failure;
        };
    }
};

} // namespace

TEST(DesktopOpener, AnOpenerIsToldOfWhenItFailsWithinTheWatchAndOnlyLoggedWhenItEndsAfter)
{
    const struct
    {
        Kind kind;
        const char* reason; // empty: no failure
        const char* late; // empty: no end after the watch
    } cases[] = {
        { Kind::Fails, "xdg-open 退出码 4", "" },
        { Kind::FailsLater, "xdg-open 退出码 3", "" },
        { Kind::Crashes, "xdg-open 被信号 9 结束", "" },
        { Kind::Succeeds, "", "" },
        { Kind::Stays, "", "xdg-open 退出码 4" },
    };
    const QString folder = TestEnv::freshDir("folder with space");
    const QUrl url = QUrl::fromLocalFile(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        FakeOpener opener(c.kind);
        DesktopOpener* desktop = DesktopOpener::instance();
        Outcome outcome;
        ASSERT_TRUE(desktop->open(url, outcome.failed(), outcome.endedLate()));
        EXPECT_EQ(outcome.calls, 0) << "an opener's end is never waited for";
        if (c.kind == Kind::FailsLater || c.kind == Kind::Stays) {
            EXPECT_EQ(desktop->runningCount(), 1) << "open() came back while the opener runs";
            ASSERT_TRUE(opener.waitForStart());
            EXPECT_EQ(outcome.calls, 0) << "an opener still running has not failed";
        }
        if (c.kind == Kind::FailsLater)
            opener.release();
        ASSERT_TRUE(opener.waitForWatch());
        EXPECT_EQ(opener.addresses(), QStringList { QString::fromLatin1(url.toEncoded()) });
        EXPECT_EQ(outcome.calls, *c.reason ? 1 : 0);
        EXPECT_EQ(outcome.reason, QString::fromUtf8(c.reason));

        // A staying opener that fails after the watch still counts as
        // handed over: its end is reported for the log only, and it is
        // reaped.
        opener.release();
        ASSERT_TRUE(TestEnv::waitUntil([desktop] { return desktop->runningCount() == 0; }));
        EXPECT_EQ(outcome.calls, *c.reason ? 1 : 0);
        EXPECT_EQ(outcome.lateCalls, *c.late ? 1 : 0);
        EXPECT_EQ(outcome.how, QString::fromUtf8(c.late));
        EXPECT_EQ(outcome.lateFailed, *c.late != 0);
    }
}

// xdg-open walks its whole list of browsers before it gives up: 2 s on a
// quiet machine, 15 s at a load of 30. The client's own watch outlasts such a
// walk, and ends, so that a browser held in the foreground counts as opened.
TEST(DesktopOpener, TheWatchOutlastsASlowWalkAndEnds)
{
    constexpr auto slowestWalk = 15s;
    EXPECT_GE(DesktopOpener::defaultWatch, 3 * slowestWalk);
    EXPECT_LE(DesktopOpener::defaultWatch, 2min) << "a box that comes minutes after the click, or never ends the watch";

    // The watch that was too short: the failure comes after it, and is told.
    constexpr auto oldWatch = 5s;
    FakeOpener opener(Kind::FailsLater);
    Outcome outcome;
    ASSERT_TRUE(DesktopOpener::instance()->open(QUrl("https://web.test/page"), outcome.failed(), outcome.endedLate()));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(opener.waitForStart());
    ASSERT_TRUE(
        TestEnv::waitUntil([started, oldWatch] { return std::chrono::steady_clock::now() - started > oldWatch; }));
    EXPECT_EQ(DesktopOpener::instance()->watchedCount(), 1);
    EXPECT_EQ(outcome.calls, 0);
    opener.release();
    ASSERT_TRUE(opener.waitForWatch());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.reason, "xdg-open 退出码 3");
    EXPECT_EQ(outcome.lateCalls, 0);
}

// No opener on PATH, or one that cannot be run, fails at once.
TEST(DesktopOpener, AnOpenerThatCannotBeStartedFailsAtOnce)
{
    const struct
    {
        const char* script; // null: none on PATH
        const char* reason;
    } cases[] = {
        { nullptr, "找不到 xdg-open" },
        { "#!/nonexistent/interpreter\n", "execve: No such file or directory" },
    };
    DesktopOpener* desktop = DesktopOpener::instance();
    desktop->install();
    for (const auto& c : cases) {
        const QString dir = TestEnv::freshDir("path");
        if (c.script) {
            QFile file(dir + "/xdg-open");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.script);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        const TestEnv::ScopedEnv path("PATH", dir);
        Outcome outcome;
        EXPECT_FALSE(desktop->open(QUrl("https://web.test/"), outcome.failed())) << c.reason;
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.reason, QString::fromUtf8(c.reason));
        EXPECT_EQ(desktop->runningCount(), 0);
    }
    desktop->uninstall();
}

// A handler set after the client's (a test's capture) gets the address and
// its answer stands; the opener is not run.
TEST(DesktopOpener, AHandlerSetOverTheClientsTakesTheAddress)
{
    FakeOpener opener(Kind::Fails);
    Outcome outcome;
    {
        OpenedLinks links;
        EXPECT_TRUE(DesktopOpener::instance()->open(QUrl("https://web.test/page"), outcome.failed()));
        ASSERT_EQ(links.links().size(), 1);
        EXPECT_EQ(links.links()[0], QUrl("https://web.test/page"));
    }
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(DesktopOpener::instance()->runningCount(), 0);
    EXPECT_TRUE(opener.addresses().isEmpty());
}

// A failure within the watch reaches the caller only while its receiver
// lives (a closed window gets no late call); it is logged either way, with
// the folder or the link (without what may hold a token). The end of an
// opener that had handed over reaches nobody, and is logged too.
TEST(DesktopOpener, AFailureReachesOnlyAReceiverThatStillLivesAndIsLoggedEitherWay)
{
    const QString folder = TestEnv::freshDir("results");
    using Open = std::function<bool(QObject * receiver, const std::function<void()>& onFailed)>;
    const struct
    {
        const char* what;
        Open open;
        QString failedLine; // the log's line of a failure within the watch
        QString logged; // what the log names
    } targets[] = {
        { "folder",
            [&folder](QObject* receiver, const std::function<void()>& onFailed) {
                return Utils::openDir(folder, receiver, onFailed);
            },
            "打开目录失败: ", folder },
        { "plain link",
            [](QObject* receiver, const std::function<void()>& onFailed) {
                return Utils::openUrlInBrowser(
                    "https://opener-user:pass-5f3a@web.test/page?q=secret-42#frag-77", receiver, onFailed);
            },
            "打开链接失败: ", "https://web.test/page" },
    };
    const struct
    {
        Kind kind;
        bool handedOver; // still running when the watch was over
        const char* how;
    } kinds[] = {
        { Kind::FailsLater, false, "xdg-open 退出码 3" },
        { Kind::Stays, true, "xdg-open 退出码 4" },
    };
    for (const auto& target : targets) {
        for (const auto& kind : kinds) {
            for (const bool closed : { false, true }) {
                SCOPED_TRACE(
                    QString("%1, kind %2, closed %3").arg(target.what).arg(int(kind.kind)).arg(closed).toStdString());
                FakeOpener opener(kind.kind);
                LogCapture log;
                int calls = 0;
                auto receiver = std::make_unique<QObject>();
                ASSERT_TRUE(target.open(receiver.get(), [&calls] { ++calls; }));
                ASSERT_TRUE(opener.waitForStart());
                if (closed)
                    receiver.reset();
                if (kind.handedOver) {
                    ASSERT_TRUE(FakeOpener::waitForWatch());
                }
                opener.release();
                ASSERT_TRUE(TestEnv::waitUntil([] { return DesktopOpener::instance()->runningCount() == 0; }));
                EXPECT_EQ(calls, kind.handedOver || closed ? 0 : 1);
                const QString line = kind.handedOver ? QString("打开程序在交出后失败: ") : target.failedLine;
                EXPECT_TRUE(log.contains("W " + line + target.logged + " (" + kind.how + ")"))
                    << log.lines().join(" | ").toStdString();
                for (const char* secret : { "pass-5f3a", "secret-42", "frag-77" })
                    EXPECT_FALSE(log.mentions(secret)) << secret;
            }
        }
    }
}
