// The desktop's opener is run and watched by the client: one that fails
// soon is told of, one that succeeds or stays is not, and nothing waits for
// it; a handler set over the client's still gets the address.
#include "desktop_opener.h"
#include "fake_opener.h"
#include "log_capture.h"
#include "opened_links.h"
#include "test_env.h"
#include "utils.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = FakeOpener::Kind;

struct Outcome
{
    int calls = 0;
    QString reason;
};

DesktopOpener::Failed recording(Outcome& outcome)
{
    return [&outcome](const QString& reason) {
        ++outcome.calls;
        outcome.reason = reason;
    };
}

} // namespace

TEST(DesktopOpener, AnOpenerThatFailsSoonIsToldOfOnceAndOneThatSucceedsOrStaysIsNot)
{
    const struct
    {
        Kind kind;
        const char* reason; // empty: no failure
    } cases[] = {
        { Kind::Fails, "xdg-open 退出码 4" },
        { Kind::Crashes, "xdg-open 被信号 9 结束" },
        { Kind::Succeeds, "" },
        { Kind::Stays, "" },
    };
    const QString folder = TestEnv::freshDir("folder with space");
    const QUrl url = QUrl::fromLocalFile(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        FakeOpener opener(c.kind);
        DesktopOpener* desktop = DesktopOpener::instance();
        Outcome outcome;
        ASSERT_TRUE(desktop->open(url, recording(outcome)));
        EXPECT_EQ(outcome.calls, 0) << "an opener's end is never waited for";
        if (c.kind == Kind::Stays) {
            EXPECT_EQ(desktop->runningCount(), 1) << "open() came back while the opener runs";
        }
        ASSERT_TRUE(opener.waitForWatch());
        EXPECT_EQ(opener.addresses(), QStringList { QString::fromLatin1(url.toEncoded()) });
        EXPECT_EQ(outcome.calls, *c.reason ? 1 : 0);
        EXPECT_EQ(outcome.reason, QString::fromUtf8(c.reason));

        // A staying opener that fails after the watch still counts as a
        // success, and is reaped.
        opener.release();
        ASSERT_TRUE(TestEnv::waitUntil([desktop] { return desktop->runningCount() == 0; }));
        EXPECT_EQ(outcome.calls, *c.reason ? 1 : 0);
    }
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
        EXPECT_FALSE(desktop->open(QUrl("https://web.test/"), recording(outcome))) << c.reason;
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
        EXPECT_TRUE(DesktopOpener::instance()->open(QUrl("https://web.test/page"), recording(outcome)));
        ASSERT_EQ(links.links().size(), 1);
        EXPECT_EQ(links.links()[0], QUrl("https://web.test/page"));
    }
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(DesktopOpener::instance()->runningCount(), 0);
    EXPECT_TRUE(opener.addresses().isEmpty());
}

// A failure reaches the caller only while its receiver lives (a closed
// window gets no late call); it is logged either way, with the folder.
TEST(DesktopOpener, ALateFailureReachesOnlyAReceiverThatStillLives)
{
    const QString folder = TestEnv::freshDir("results");
    for (const bool closed : { false, true }) {
        SCOPED_TRACE(closed);
        FakeOpener opener(Kind::Fails);
        LogCapture log;
        int calls = 0;
        auto receiver = std::make_unique<QObject>();
        ASSERT_TRUE(Utils::openDir(folder, receiver.get(), [&calls] { ++calls; }));
        if (closed)
            receiver.reset();
        ASSERT_TRUE(FakeOpener::waitForWatch());
        EXPECT_EQ(calls, closed ? 0 : 1);
        EXPECT_TRUE(log.contains("W 打开目录失败: " + folder + " (xdg-open 退出码 4)"))
            << log.lines().join(" | ").toStdString();
    }
}
