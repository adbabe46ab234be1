// Web links that carry the account token reach the browser through a
// one-shot address on the loopback interface, so that no program's command
// line holds the token and every browser, whatever /tmp it sees, can open it.
#include "desktop_opener.h"
#include "fake_opener.h"
#include "link_handover.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "opened_links.h"
#include "test_env.h"
#include "utils.h"
#include "web_links.h"
#include "x_display.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/resource.h>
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

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files may not be opened beyond the lowest free descriptor while it lives,
// so that no socket can be made; the old limit comes back at its end.
class NoFreeDescriptors
{
public:
    NoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &before);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit lowered = before;
        lowered.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &before); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit before {};
};

} // namespace

TEST(BrowserLinks, LinksWithTheTokenGoThroughAOneShotLoopbackAddress)
{
    const struct
    {
        const char* name;
        QString link;
    } cases[] = {
        { "recharge", links().passportPage("userPay") },
        { "vouchers", links().passportPage("userRenderTicket") },
        { "voucher recharge", links().passportPage("userPayTicket") },
        { "须知", links().passportPage("userNotice") },
        { "source files", links().sourceFileDownload("task 1") },
        { "activity sign-in", links().dzp() },
        { "walk-through, token in the fragment", links().orvisa() },
        // A link that would end the redirect's header line if it were not encoded.
        { "line breaks and markup in the link",
            "http://web.test/x?token=" + kToken + "&q=%0D%0ASet-Cookie:%20a=b&r=\"><script>alert(1)</script>" },
    };
    QStringList paths;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl opened = openedFor(c.link);
        EXPECT_EQ(opened.scheme(), "http");
        EXPECT_EQ(opened.host(), "127.0.0.1");
        EXPECT_TRUE(isHandedOver(opened)) << opened.toString().toStdString();
        EXPECT_FALSE(QString::fromLatin1(opened.toEncoded()).contains(kToken));
        // 128 random bits at the least, as hexadecimal digits.
        EXPECT_TRUE(QRegularExpression("^/[0-9a-f]{32,}$").match(opened.path()).hasMatch())
            << opened.path().toStdString();
        paths << opened.path();
        EXPECT_EQ(forwardedLink(opened).toEncoded(), QUrl(c.link, QUrl::TolerantMode).toEncoded());
    }
    paths.removeDuplicates();
    EXPECT_EQ(paths.size(), int(std::size(cases))) << "a new address for every link";
    EXPECT_EQ(LinkHandover::instance()->pendingCount(), 0);
    EXPECT_FALSE(LinkHandover::instance()->isListening()) << "no listener once every address is taken";
}

TEST(BrowserLinks, LinksWithoutTheTokenOpenAsTheyAre)
{
    for (const QString& link : { links().activity(), links().passwordForget(), links().vipLevelRule(),
             links().customerChat(), links(QString()).passportPage("userPay"), QString("http://web.test/token/x") })
        EXPECT_EQ(openedFor(link), QUrl(link, QUrl::TolerantMode)) << link.toStdString();
}

// The address answers once, at its own path only; whatever else is asked
// gets no link, and takes nothing away.
TEST(BrowserLinks, AnAddressAnswersOnceAndOnlyAtItsOwnPath)
{
    LinkHandover handover;
    const QUrl link(links().passportPage("userPay"));
    QString error;
    const QUrl address = handover.offer(link, error);
    const QUrl other = handover.offer(QUrl(links().passportPage("userNotice")), error);
    ASSERT_FALSE(address.isEmpty()) << error.toStdString();
    ASSERT_FALSE(other.isEmpty());
    QUrl wrong = address;
    wrong.setPath("/" + QString(address.path().size() - 1, 'a'));
    QUrl withQuery = address;
    withQuery.setQuery("x=1");
    QUrl longer = address;
    longer.setPath(address.path() + "0");
    const struct
    {
        const char* name;
        QUrl fetched;
        int status;
    } steps[] = {
        { "a wrong path", wrong, 404 },
        { "the path with a query", withQuery, 404 },
        { "the path with more after it", longer, 404 },
        { "the address itself", address, 303 },
        { "the address a second time", address, 404 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const FetchedAnswer answer = fetchOnce(step.fetched);
        EXPECT_EQ(answer.status, step.status);
        EXPECT_EQ(answer.location, step.status == 303 ? link.toEncoded() : QByteArray());
    }
    EXPECT_EQ(handover.pendingCount(), 1);
    EXPECT_EQ(fetchOnce(other).status, 303) << "the other address still answers";
    EXPECT_EQ(handover.pendingCount(), 0);
    EXPECT_FALSE(handover.isListening());
    EXPECT_EQ(fetchOnce(other).status, 0) << "nothing listens any more";
}

// The browser fetches its address at once; one minute is what an address
// may wait, and no longer. A longer default fails here.
TEST(BrowserLinks, AnAddressExpiresWithinAMinute)
{
    EXPECT_EQ(LinkHandover().expiry(), std::chrono::milliseconds(60 * 1000));
    EXPECT_EQ(LinkHandover::instance()->expiry(), std::chrono::milliseconds(60 * 1000));

    LinkHandover handover;
    QString error;
    const QUrl waiting = handover.offer(QUrl(links().passportPage("userNotice")), error);
    handover.setExpiry(std::chrono::milliseconds(200));
    const QUrl late = handover.offer(QUrl(links().passportPage("userPay")), error);
    ASSERT_FALSE(late.isEmpty()) << error.toStdString();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return handover.pendingCount() == 1; }));
    const FetchedAnswer answer = fetchOnce(late);
    EXPECT_EQ(answer.status, 404);
    EXPECT_TRUE(answer.location.isEmpty());
    EXPECT_EQ(fetchOnce(waiting).status, 303) << "an address within its time still answers";
}

// Everyone can read the address on the browser's command line; another
// user's connection is cut off unanswered and takes nothing away.
TEST(BrowserLinks, AnotherUsersConnectionGetsNothing)
{
    const QStringList nobody = TestEnv::asUser();
    if (nobody.isEmpty())
        GTEST_SKIP() << "starting a program under another user id needs root and setpriv";
    LinkHandover handover;
    const QUrl link(links().passportPage("userPay"));
    QString error;
    const QUrl address = handover.offer(link, error);
    ASSERT_FALSE(address.isEmpty()) << error.toStdString();

    QProcess foreign;
    foreign.start(nobody.first(),
        nobody.mid(1) + QStringList { "curl", "-sS", "-i", "--max-time", "20", address.toString() });
    // The address is served on this thread while the other user asks.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return foreign.state() == QProcess::NotRunning; }));
    const QByteArray seen = foreign.readAllStandardOutput();
    EXPECT_NE(foreign.exitCode(), 0) << seen.toStdString();
    EXPECT_FALSE(seen.contains("Location")) << seen.toStdString();
    EXPECT_FALSE(seen.contains(kToken.toLatin1())) << seen.toStdString();
    EXPECT_FALSE(foreign.readAllStandardError().contains(kToken.toLatin1()));

    const FetchedAnswer own = fetchOnce(address);
    EXPECT_EQ(own.status, 303);
    EXPECT_EQ(own.location, link.toEncoded());
}

// With no address to give, or none the desktop takes, the link is not
// opened and the caller says so; no address is left waiting, and the log
// does not hold the link.
TEST(BrowserLinks, WhenNothingCanBeHandedOverTheLinkIsNotOpened)
{
    LinkHandover* handover = LinkHandover::instance();
    ASSERT_EQ(handover->pendingCount(), 0);
    const QString link = links().passportPage("userPay");
    LogCapture log;
    {
        OpenedLinks opened;
        {
            const NoFreeDescriptors full;
            EXPECT_FALSE(Utils::openUrlInBrowser(link)) << "no listener can be opened";
        }
        EXPECT_TRUE(opened.links().isEmpty());
    }
    EXPECT_EQ(handover->pendingCount(), 0);
    // Without a handler, the offscreen desktop opens nothing.
    EXPECT_FALSE(QDesktopServices::openUrl(QUrl("http://web.test/")));
    EXPECT_FALSE(Utils::openUrlInBrowser(link)) << "the desktop does not take the address";
    EXPECT_EQ(handover->pendingCount(), 0) << "the address is withdrawn";
    EXPECT_FALSE(handover->isListening());
    EXPECT_TRUE(log.mentions("链接未打开")) << log.lines().join(" | ").toStdString();
    EXPECT_FALSE(log.mentions(kToken));
}

// Qt hands its handler even an address it could not read ("http://-a/" keeps
// its scheme); the desktop's opener is never started with it, whether the
// client asks (and hears of the failure) or anything else asks through Qt.
// The opener here would succeed: a run would show as no failure.
TEST(BrowserLinks, AnAddressQtCannotReadNeverStartsTheOpener)
{
    const FakeOpener opener(FakeOpener::Kind::Succeeds);
    const QUrl unreadable("http://-a/");
    ASSERT_FALSE(unreadable.isValid());
    ASSERT_EQ(unreadable.scheme(), "http");
    QStringList reasons;
    EXPECT_FALSE(DesktopOpener::instance()->open(unreadable, [&](const QString& reason) { reasons << reason; }));
    EXPECT_EQ(reasons.size(), 1);
    EXPECT_TRUE(QDesktopServices::openUrl(unreadable)) << "the handler takes it";
    EXPECT_TRUE(FakeOpener::waitForWatch());
    EXPECT_EQ(opener.addresses(), QStringList());
}

namespace {

// Whether this process may give a program a mount namespace of its own with
// an empty /tmp, as the browser stand-in below needs.
bool canHideTmp()
{
    QProcess probe;
    probe.start("unshare", { "--mount", "sh", "-c", "mount -t tmpfs tmpfs /tmp" });
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

} // namespace

// What the toolkit really starts on a desktop: the opener program with the
// address as its argument, visible to every local user. The stand-in opener
// first on the path keeps its arguments and hands the address to a browser
// that, like one installed as a snap or Flatpak, has a /tmp of its own (a
// mount namespace with an empty /tmp, and the client's temporary folder
// hidden too): it reads a file address from there, or fetches a web address
// and follows its redirects. The web site, a server of the test, records
// what the browser reached.
TEST(BrowserLinks, ABrowserWithATmpOfItsOwnReachesTheLinkAndNoCommandLineHoldsTheToken)
{
    if (!canHideTmp())
        GTEST_SKIP() << "needs a mount namespace of its own (unshare --mount, as root)";
    // A display of its own, so that the toolkit starts the desktop's opener
    // as it does for the client on a desktop.
    const XDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb";
    const QString bin = TestEnv::freshDir("opener_bin");
    const QString seen = TestEnv::freshDir("opener_seen");
    const auto writeScript = [&](const QString& name, const QString& text) {
        QFile script(bin + "/" + name);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(text.toUtf8());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    writeScript("browser.sh",
        "case \"$1\" in\n"
        "file://*) url=$(sed -n 's/.*http-equiv=\"refresh\" content=\"0;url=\\([^\"]*\\)\".*/\\1/p' "
        "\"${1#file://}\" | sed 's/&amp;/\\&/g') ;;\n"
        "*) url=$1 ;;\n"
        "esac\n"
        "exec curl -sS -L --max-redirs 3 --max-time 30 -o /dev/null \"$url\"\n");
    // The browser script reaches the new namespace as an open file.
    writeScript("xdg-open",
        QString("#!/bin/sh\n"
                "printf '%s\\n' \"$@\" > '%1/args.tmp.'$$\n"
                "mv '%1/args.tmp.'$$ '%1/args.'$$\n"
                "exec 3<'%2/browser.sh' 2>'%1/browser.'$$\n"
                "exec unshare --mount sh -c 'mount -t tmpfs tmpfs /tmp && "
                "{ [ ! -d \"$TMPDIR\" ] || mount -t tmpfs tmpfs \"$TMPDIR\"; } && exec sh /dev/fd/3 \"$1\"' sh \"$1\"\n")
            .arg(seen, bin));

    LocalHttpServer site;
    ASSERT_TRUE(site.isListening());
    const WebLinks onSite(site.url(""), site.url(""), "https://chat.test/42", 1234, kToken);
    const QString withToken = onSite.passportPage("userPay");
    const QString without = onSite.activity();
    site.setBody(QUrl(withToken).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), "recharge");
    site.setBody(QUrl(without).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), "activity");

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PATH", bin + ":" + env.value("PATH"));
    env.insert("VTL_PROBE_EXPIRY_MS", "30000");
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(VTL_TEST_BIN_DIR "/link_probe"), { withToken, without });
    const auto browserErrors = [&] {
        QStringList errors;
        for (const QString& name : QDir(seen).entryList({ "browser.*" }, QDir::Files))
            errors << QString::fromUtf8(readAll(seen + "/" + name)).trimmed();
        return errors.join(" | ").toStdString();
    };
    // The site is served on this thread while the browser comes.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return site.requestedPaths().size() >= 2; }, std::chrono::seconds(60)))
        << "browser: " << browserErrors();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return probe.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    EXPECT_EQ(probe.readAllStandardOutput(), "1\n1\n") << probe.readAllStandardError().toStdString();

    QStringList reached;
    for (const QByteArray& path : site.requestedPaths())
        reached << QString::fromLatin1(path);
    reached.sort();
    QStringList expected { QString::fromLatin1(QUrl(withToken).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)),
        QString::fromLatin1(QUrl(without).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)) };
    expected.sort();
    EXPECT_EQ(reached.join("\n").toStdString(), expected.join("\n").toStdString()) << "browser: " << browserErrors();

    QStringList arguments;
    for (const QString& launch : QDir(seen).entryList({ "args.*" }, QDir::Files)) {
        EXPECT_FALSE(launch.startsWith("args.tmp"));
        const QString args = QString::fromUtf8(readAll(seen + "/" + launch)).trimmed();
        EXPECT_FALSE(args.contains(kToken)) << args.toStdString();
        EXPECT_FALSE(args.contains('\n')) << "one argument: " << args.toStdString();
        arguments << args;
    }
    EXPECT_EQ(arguments.size(), 2) << arguments.join(" | ").toStdString();
    EXPECT_TRUE(arguments.contains(QUrl(without).toString())) << arguments.join(" | ").toStdString();
}
