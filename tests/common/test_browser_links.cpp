// Web links that carry the account token reach the browser through a page
// only the user can read, so that no program's command line holds the token.
#include "forwarding_page.h"
#include "opened_links.h"
#include "platform/private_folder.h"
#include "test_env.h"
#include "utils.h"
#include "web_links.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kToken = "s3cr3t-5f3a9c";

WebLinks links(const QString& token = kToken)
{
    return WebLinks("http://web.test:8080", "http://walk.test", "https://chat.test/42?_type=wpa&qidian=true", 1234, token);
}

QUrl openedFor(const QString& link)
{
    OpenedLinks opened;
    EXPECT_TRUE(Utils::openUrlInBrowser(link)) << link.toStdString();
    return opened.links().value(0);
}

mode_t modeOf(const QString& path, uid_t& owner)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    owner = info.st_uid;
    return info.st_mode;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An X display of the test's own, so that the toolkit starts the desktop's
// opener as it does for the client on a desktop.
class XDisplay
{
public:
    XDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            return;
        // The server names its display on standard output once it is ready.
        server.start(xvfb, { "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24" });
        if (!server.waitForStarted())
            return;
        TestEnv::waitUntil([this] { return server.canReadLine() || server.state() == QProcess::NotRunning; },
            std::chrono::seconds(30));
        const QByteArray number = server.readLine().trimmed();
        if (!number.isEmpty())
            name = ":" + QString::fromLatin1(number);
    }
    ~XDisplay()
    {
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
        server.waitForFinished();
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    QString name;

private:
    QProcess server;
};

} // namespace

TEST(BrowserLinks, LinksWithTheTokenGoThroughAPagePrivateToTheUser)
{
    const QString root = PrivateFolder::tempRoot();
    ASSERT_FALSE(root.isEmpty());
    const struct
    {
        const char* name;
        QString link;
    } cases[] = {
        { "recharge", links().passportPage("userPay") },
        { "orders", links().passportPage("userNotice") },
        { "source files", links().sourceFileDownload("task 1") },
        { "activity sign-in", links().dzp() },
        { "walk-through, token in the fragment", links().orvisa() },
        // A link that would end the page's attribute if it were not escaped.
        { "markup in the link", "http://web.test/x?token=" + kToken + "&q=\"><script>alert(1)</script>&r='" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl opened = openedFor(c.link);
        ASSERT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
        EXPECT_FALSE(opened.toString().contains(kToken));
        EXPECT_FALSE(QString::fromLatin1(opened.toEncoded()).contains(kToken));
        const QString page = opened.toLocalFile();
        EXPECT_EQ(QFileInfo(page).absolutePath(), root + "/vantrel_links");
        uid_t owner = 0;
        EXPECT_EQ(modeOf(page, owner) & (S_IFMT | 07777), mode_t(S_IFREG | 0600));
        EXPECT_EQ(owner, geteuid());
        EXPECT_EQ(modeOf(QFileInfo(page).absolutePath(), owner) & (S_IFMT | 07777), mode_t(S_IFDIR | 0700));
        EXPECT_EQ(forwardedLink(opened).toEncoded(), QUrl(c.link, QUrl::TolerantMode).toEncoded());
        EXPECT_FALSE(readAll(page).contains("<script>"));
    }
}

TEST(BrowserLinks, LinksWithoutTheTokenOpenAsTheyAre)
{
    for (const QString& link : { links().activity(), links().passwordForget(), links().vipLevelRule(),
             links().customerChat(), links(QString()).passportPage("userPay"), QString("http://web.test/token/x") })
        EXPECT_EQ(openedFor(link), QUrl(link, QUrl::TolerantMode)) << link.toStdString();
}

// A browser reads its page at once; pages old enough that any browser has
// read them go when the next one is made.
TEST(BrowserLinks, OldPagesGoWhenTheNextIsMade)
{
    const QString first = openedFor(links().passportPage("userPay")).toLocalFile();
    const QString second = openedFor(links().passportPage("userPayTicket")).toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(first));
    {
        QFile old(first);
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(
            QDateTime::currentDateTime().addSecs(-std::chrono::seconds(ForwardingPage::keptFor).count() - 60),
            QFileDevice::FileModificationTime));
    }
    const QString third = openedFor(links().passportPage("userRenderTicket")).toLocalFile();
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second)) << "a page younger than that stays";
    EXPECT_TRUE(QFileInfo::exists(third));
}

// What the toolkit really starts on a desktop: the opener program with the
// address as its argument, visible to every local user. A stand-in opener
// first on the path keeps its arguments and the page it was given.
TEST(BrowserLinks, NoStartedProgramHoldsTheToken)
{
    const XDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb";
    const QString bin = TestEnv::freshDir("opener_bin");
    const QString seen = TestEnv::freshDir("opener_seen");
    {
        QFile opener(bin + "/xdg-open");
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QString("#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" > '%1/args.tmp.'$$\n"
                             "case \"$1\" in file://*) cat \"${1#file://}\" > '%1/page.'$$ ;; esac\n"
                             "mv '%1/args.tmp.'$$ '%1/args.'$$\n")
                         .arg(seen)
                         .toUtf8());
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString withToken = links().passportPage("userPay");
    const QString without = links().activity();
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PATH", bin + ":" + env.value("PATH"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(VTL_TEST_BIN_DIR "/link_probe"), { withToken, without });
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.readAllStandardOutput(), "1\n1\n") << probe.readAllStandardError().toStdString();

    const auto launches = [&] { return QDir(seen).entryList({ "args.*" }, QDir::Files); };
    ASSERT_TRUE(TestEnv::waitUntil([&] { return launches().size() >= 2; }, std::chrono::seconds(30)))
        << launches().join(" ").toStdString();
    QStringList arguments;
    QString pageSeen;
    for (const QString& launch : launches()) {
        EXPECT_FALSE(launch.startsWith("args.tmp"));
        const QString args = QString::fromUtf8(readAll(seen + "/" + launch)).trimmed();
        EXPECT_FALSE(args.contains(kToken)) << args.toStdString();
        arguments << args;
        const QString page = seen + "/page." + launch.mid(int(strlen("args.")));
        if (QFileInfo::exists(page))
            pageSeen = QString::fromUtf8(readAll(page));
    }
    arguments.sort();
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_TRUE(arguments.contains(QUrl(without).toString())) << arguments.join(" | ").toStdString();
    const QString pageArgument = arguments.filter("file://").value(0);
    ASSERT_FALSE(pageArgument.isEmpty()) << arguments.join(" | ").toStdString();
    EXPECT_FALSE(pageArgument.contains('\n')) << "one argument";
    // The opener could read the page when it ran, after the client had gone.
    EXPECT_TRUE(pageSeen.contains(QUrl(withToken).toString().toHtmlEscaped())) << pageSeen.toStdString();
    EXPECT_EQ(forwardedLink(QUrl(pageArgument)), QUrl(withToken));
}
