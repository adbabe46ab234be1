#include "customer_widget.h"
#include "link_handover.h"
#include "local_http_server.h"
#include "log_capture.h"
#include "may_arrears_widget.h"
#include "opened_links.h"
#include "picture_fetcher.h"
#include "pool_drain.h"
#include "session_world.h"
#include "thread_pool.h"
#include "user_detail_widget.h"
#include "utils.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Fills the record by position, so the order must match UserDetail's fields. The two ticket counts
// sit side by side, and swapping them would still compile. A balance of 12.5 becomes the text
// "12.50".
UserDetailWidget::UserDetail detailOf(const protocol::BasicAsset& basic)
{
    return { basic.nickname(), Utils::floatToStr(basic.balance(), 2).toStdString(), int(basic.viplevel()),
        basic.payticketcnt(), basic.renderticketcnt(), basic.avatar() };
}

class AccountPopupTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(world.loginDefault()); }

    // Returns after the sync has finished, but the widgets may take the change later, so callers
    // wait for what they expect to see. A failed ASSERT leaves just this helper; the calling test
    // goes on.
    void changeAccount(const QJsonObject& change)
    {
        QJsonObject body = change;
        body["userId"] = world.account().userId;
        ASSERT_EQ(standinRequest(web(), "POST", "/__account", QJsonDocument(body).toJson()), 200);
        // The snapshot arrives on a thread of its own, as the polling job's does.
        std::thread([this] {
            int interval = 0;
            world.session().syncAssetOnce(interval);
        }).join();
    }
    QString web() { return world.service().addresses().webBase(); }
    // The process-wide session, logged in to the stand-in: the links use it.
    Session* loggedInInstance()
    {
        // Logs in anew on each call, which the token test uses to get a second token. The check is
        // an EXPECT because ASSERT cannot be used in a function that returns a value.
        QString error;
        EXPECT_TRUE(Session::instance()->login(world.account().phone, world.account().password, error))
            << error.toStdString();
        return Session::instance();
    }

    SessionWorld world;
    OpenedLinks links;
};

TEST_F(AccountPopupTest, TextsCountsAndLevel)
{
    UserDetailWidget popup(nullptr);
    // Level 0 and level 6 show neither name nor logo, level 2 shows both. The first two rows have
    // different ticket counts (0 and 7, 3 and 0), so labels that were swapped would be noticed.
    const struct
    {
        UserDetailWidget::UserDetail detail;
        const char* level;
        bool logo;
    } cases[] = {
        { { "设计师", "-3.00", 0, 0, 7, "" }, "", false },
        { { "名字", "12.50", 2, 3, 0, "" }, "黄金会员", true },
        { { "x", "0.00", 6, 1, 1, "" }, "", false },
    };
    // The same popup takes the rows in turn, so the last one also proves that the name and logo of
    // level 2 are cleared again.
    for (const auto& c : cases) {
        popup.setUserDetail(c.detail);
        EXPECT_EQ(child<QLabel>(&popup, "labNickname")->text(), QString::fromStdString(c.detail.nickName));
        EXPECT_EQ(child<QLabel>(&popup, "labBalance")->text(), QString::fromStdString(c.detail.balanceText));
        EXPECT_EQ(child<QLabel>(&popup, "labTicketRecharge")->text(), QString("%1张").arg(c.detail.payTicketCount));
        EXPECT_EQ(child<QLabel>(&popup, "labTicketRender")->text(), QString("%1张").arg(c.detail.renderTicketCount));
        EXPECT_EQ(child<QLabel>(&popup, "labVipLevelDesc")->text(), c.level);
        EXPECT_EQ(!child<QLabel>(&popup, "labVipLevelIcon")->pixmap(Qt::ReturnByValue).isNull(), c.logo);
    }
}

TEST_F(AccountPopupTest, AvatarIsFetchedOncePerAddressAndFollowsAChangeMidRun)
{
    // Never deleted, so the pool outlives the popup and a job that is still running when the test
    // ends.
    static auto* pool = new ThreadPool::Pool(2, 1ms);
    UserDetailWidget popup(nullptr);
    popup.avatarPicture()->setPool(pool);
    // Runs on the thread that syncs and holds the popup by reference.
    world.session().setSyncAssetCallback(
        [&popup](const protocol::Asset& asset) { popup.setUserDetail(detailOf(asset.basicasset())); });
    const QString first = web() + "/images/avatar.png";
    const QString second = web() + "/images/customer.png";

    changeAccount({ { "avatar", first } });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return popup.avatarPicture()->loaded(); }));
    EXPECT_EQ(popup.avatarPicture()->url(), first);
    // The label's pixmap holds the default picture and nothing else: null means the avatar has
    // taken over, not null means the default is back. The waits further down use the same sign.
    EXPECT_TRUE(child<QLabel>(&popup, "labUserIcon")->pixmap(Qt::ReturnByValue).isNull())
        << "the avatar is painted, the default picture gone";

    // This snapshot repeats the avatar address. Once the balance label reads "12.50" the popup has
    // handled it, so a request count still at 1 shows that the repeat caused no fetch.
    changeAccount({ { "balance", 12.5 } });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return child<QLabel>(&popup, "labBalance")->text() == "12.50"; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(world.recorded("/images/avatar.png").size(), 1);

    changeAccount({ { "avatar", second } });
    // The address is awaited first because loaded() may still be true for the previous picture.
    ASSERT_TRUE(TestEnv::waitUntil([&] { return popup.avatarPicture()->url() == second; }));
    ASSERT_TRUE(TestEnv::waitUntil([&] { return popup.avatarPicture()->loaded(); }));
    EXPECT_EQ(world.recorded("/images/customer.png").size(), 1);

    // No avatar shows the default picture; the same address again shows its picture without a fetch.
    changeAccount({ { "avatar", "" } });
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return !child<QLabel>(&popup, "labUserIcon")->pixmap(Qt::ReturnByValue).isNull();
    }));
    changeAccount({ { "avatar", second } });
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        return child<QLabel>(&popup, "labUserIcon")->pixmap(Qt::ReturnByValue).isNull();
    }));
    // Still one request, although the address was set, dropped and set again.
    EXPECT_EQ(world.recorded("/images/customer.png").size(), 1);
    // The world belongs to the fixture and outlives the popup, so the callback must go before the
    // popup does.
    world.session().setSyncAssetCallback({});
}

TEST_F(AccountPopupTest, AnAvatarServerThatStallsOrFloodsLeavesTheDefaultPicture)
{
    static auto* pool = new ThreadPool::Pool(1, 1ms);
    QTcpServer stalling; // accepts and never answers
    ASSERT_TRUE(stalling.listen(QHostAddress::LocalHost));
    LocalHttpServer flooding;
    // The body is 50 << 20 = 52,428,800 bytes against a cap of 8 << 20 = 8,388,608. No
    // Content-Length is sent, so the size shows only as the bytes arrive.
    flooding.setRawResponse("/big.png", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(50 << 20, 'x'));

    UserDetailWidget popup(nullptr);
    popup.avatarPicture()->setPool(pool);
    PictureFetcher::Limits limits;
    // Ends the wait for the stalling server, which would otherwise hold the pool's single thread.
    limits.timeout = 500ms;
    // The flood passes the cap; the cap itself is the fetcher's tests' own.
    limits.maxBytes = 8 << 20;
    popup.avatarPicture()->setLimits(limits);
    QSignalSpy failed(popup.avatarPicture(), &PictureFetcher::sglFailed);
    const QStringList addresses = { QString("http://127.0.0.1:%1/stall.png").arg(stalling.serverPort()),
        flooding.url("/big.png") };
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        // Emptied for each address, so that a count of 1 below means this address has failed.
        failed.clear();
        popup.setUserDetail({ "n", "1.00", 1, 0, 0, address.toStdString() });
        ASSERT_TRUE(TestEnv::waitUntil([&] { return failed.size() == 1; }, 30s));
        EXPECT_FALSE(child<QLabel>(&popup, "labUserIcon")->pixmap(Qt::ReturnByValue).isNull()) << "the default picture";
    }
    // The one pool thread is free again: a job posted now runs.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // The job shares ownership of the flag, since it may run after the wait has given up and the
    // test has returned.
    pool->post([ran] { *ran = true; });
    EXPECT_TRUE(TestEnv::waitUntil([ran] { return ran->load(); }));
}

// An answer that is no picture replaces the avatar with nothing (neither the
// default picture nor the avatar before it) and is not fetched again however
// long snapshots repeat its address; a changed address is fetched.
TEST_F(AccountPopupTest, AnAvatarThatDoesNotDecodeShowsNothingAndIsFetchedAgainOnlyWhenItsAddressChanges)
{
    static auto* pool = new ThreadPool::Pool(2, 1ms);
    LocalHttpServer server;
    server.setBody("/face.png", onePng(Qt::red, 8), "image/png");
    // Named like a picture but holds HTML, so decoding fails although the request itself succeeds.
    server.setBody("/page.png", "<html><body>moved</body></html>", "text/html");
    server.setBody("/other.png", "GIF89a and then nothing", "image/gif");

    UserDetailWidget popup(nullptr);
    popup.avatarPicture()->setPool(pool);
    // The fetcher reads its time from this variable, so the test can let time pass without
    // waiting. It must stay alive as long as the popup.
    std::int64_t now = 0;
    popup.avatarPicture()->setClock([&now] { return now; });
    QLabel* label = child<QLabel>(&popup, "labUserIcon");
    // Looks at the drawn label, because its pixmap is null both when an avatar is painted and when
    // nothing is.
    const auto showsNothing = [label] { return uniform(label->grab().toImage()); };
    const auto setAvatar = [&popup, &server](const QByteArray& path) {
        popup.setUserDetail({ "n", "1.00", 1, 0, 0, server.url(path).toStdString() });
    };
    // With an unchanged count the first wait can succeed at once; draining both pool threads then
    // gives a needless fetch time to finish, so that the list of paths checked afterwards would
    // show it.
    const auto requestsSettled = [&server](int count) {
        return TestEnv::waitUntil([&server, count] { return server.requestedPaths().size() == count; })
            && TestEnv::poolDrained(pool, 2);
    };

    // A real avatar comes first, so that the empty label later proves it was removed.
    setAvatar("/face.png");
    ASSERT_TRUE(TestEnv::waitUntil([&] { return popup.avatarPicture()->loaded(); }));
    ASSERT_FALSE(showsNothing()) << "the avatar is painted";

    setAvatar("/page.png");
    ASSERT_TRUE(requestsSettled(2));
    EXPECT_TRUE(TestEnv::waitUntil(showsNothing)) << "neither the default picture nor the old avatar";

    for (int snapshot = 0; snapshot < 3; ++snapshot) {
        // Each round adds 600,000 to the clock, 1,800,000 after three, so a retry that depended on
        // elapsed time would have its chance to show up as a third request.
        now += 10 * 60 * 1000;
        setAvatar("/page.png");
    }
    ASSERT_TRUE(requestsSettled(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestedPaths(), (QList<QByteArray>{ "/face.png", "/page.png" }));
    EXPECT_TRUE(showsNothing());

    // A new address is fetched even after the failure, making three requests; this body does not
    // decode either, so the label stays empty.
    setAvatar("/other.png");
    ASSERT_TRUE(requestsSettled(3));
    EXPECT_EQ(server.requestedPaths().last(), "/other.png");
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsNothing());
}

TEST_F(AccountPopupTest, LogOutHidesThePopupFirst)
{
    UserDetailWidget popup(nullptr);
    popup.showWindow(10, 10);
    bool hiddenAtSignal = false;
    // Visibility is read inside the signal, as a look after click() could not tell whether hiding
    // came before or after it.
    QObject::connect(&popup, &UserDetailWidget::sglLogOut, [&] { hiddenAtSignal = !popup.isVisible(); });
    QSignalSpy logOut(&popup, &UserDetailWidget::sglLogOut);
    child<QPushButton>(&popup, "btnLogOut")->click();
    EXPECT_EQ(logOut.size(), 1);
    EXPECT_TRUE(hiddenAtSignal);
}

TEST_F(AccountPopupTest, LinksCarryTheTokenCurrentAtTheClickAndOnlyWebPagesOpen)
{
    Session* session = loggedInInstance();
    UserDetailWidget popup(nullptr);
    MayArrearsWidget arrears(nullptr);

    child<QToolButton>(&popup, "btnRecharge")->click();
    // Read before the second log-in, while the link still carries the token that the first click
    // used.
    const QString before = session->getRechargeUrl();
    loggedInInstance(); // a new log-in: a new token
    // Without a new token the comparisons below could not tell a link built at the click from one
    // built earlier.
    ASSERT_NE(session->getRechargeUrl(), before);
    child<QToolButton>(&arrears, "btnRecharge")->click();
    child<QToolButton>(&popup, "btnWeb")->click();
    child<QPushButton>(&popup, "btnModifyPasswd")->click();
    // The links are listed in click order: popup recharge, arrears recharge, web site, password
    // page.
    ASSERT_EQ(links.links().size(), 4);
    // The links with the token go through one-shot addresses.
    EXPECT_TRUE(isHandedOver(links.links()[0]));
    EXPECT_TRUE(isHandedOver(links.links()[1]));
    // The first address still leads to the link as it was when clicked, and the new log-in does
    // not alter it. The second leads to the link with the new token, although its window was built
    // before that log-in.
    EXPECT_EQ(forwardedLink(links.links()[0]).toString(), before);
    const QUrl recharge = forwardedLink(links.links()[1]);
    EXPECT_EQ(recharge.toString(), session->getRechargeUrl());
    EXPECT_EQ(links.links()[2].toString(), web() + "/");
    EXPECT_EQ(standinRequest(web(), "GET", "/"), 200) << "the web site's root page";
    EXPECT_EQ(links.links()[3].toString(), session->getPasswordForgetUrl());
    EXPECT_TRUE(QUrlQuery(recharge).queryItemValue("sessionToken").size() > 0);

    // Both calls must return false and hand nothing on, so the count stays at the four links from
    // the clicks.
    EXPECT_FALSE(Utils::openUrlInBrowser("file:///etc/passwd"));
    EXPECT_FALSE(Utils::openUrlInBrowser("javascript:alert(1)"));
    EXPECT_EQ(links.links().size(), 4);
}

// A link with the token that no browser could be given (here the desktop
// takes no web page) tells the user so, and leaves no address waiting.
TEST_F(AccountPopupTest, ALinkThatCannotBeOpenedSaysSo)
{
    loggedInInstance();
    UserDetailWidget popup(nullptr);
    MayArrearsWidget arrears(nullptr);
    // With no handler for http, QDesktopServices passes such links to the desktop itself instead
    // of a handler in the test.
    QDesktopServices::unsetUrlHandler("http");
    const struct
    {
        QWidget* window;
        const char* button;
    } cases[] = {
        { &popup, "btnRecharge" },
        { &popup, "btnTicketRender" },
        { &popup, "btnTicketRecharge" },
        { &arrears, "btnRecharge" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Must exist before the click, which does not return until the modal dialog is answered. A
        // new one for each button keeps the count of dialogs to this click.
        ModalAnswerer answerer;
        child<QToolButton>(c.window, c.button)->click();
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "跳转失败");
        EXPECT_EQ(answerer.seen[0].content, "请检查是否设置了默认浏览器，如需帮助请联系客服。");
    }
    EXPECT_EQ(LinkHandover::instance()->pendingCount(), 0);
    EXPECT_TRUE(links.links().isEmpty());
}

// A link whose desktop opener fails while watched says so too, also after a
// walk that takes its time, and a one-shot address is withdrawn; one whose
// opener succeeds or stays says nothing, and its address waits for the
// browser. The log names the page, not the token. A link without the token
// goes to the opener as it is, and is told of alike.
TEST_F(AccountPopupTest, ALinkWhoseOpenerFailsSaysSoAndOneThatOpensDoesNot)
{
    Session* session = loggedInInstance();
    MayArrearsWidget arrears(nullptr);
    UserDetailWidget popup(nullptr);
    LinkHandover* handover = LinkHandover::instance();
    const QString token = QUrlQuery(QUrl(session->getRechargeUrl())).queryItemValue("sessionToken");
    // An empty token would make the searches for it below meaningless.
    ASSERT_FALSE(token.isEmpty());
    // One link of each sort: the recharge page carries the token and goes through a one-shot
    // address, the password page goes to the opener unchanged. The session is not logged in again
    // here, so the stored links stay current.
    const struct
    {
        QWidget* window;
        const char* button;
        QString link;
        bool handedOver; // through a one-shot address
    } buttons[] = {
        { &arrears, "btnRecharge", session->getRechargeUrl(), true },
        { &popup, "btnModifyPasswd", session->getPasswordForgetUrl(), false },
    };
    for (const auto& b : buttons) {
        for (const OpenerKind& c : kOpenerKinds) {
            SCOPED_TRACE(QString("%1, kind %2").arg(b.button).arg(int(c.kind)).toStdString());
            // A new capture for each click, so that a message from an earlier opener cannot
            // satisfy the check.
            LogCapture log;
            // The click happens while the substitute opener is in place; the outcome holds the
            // addresses it was given and the message boxes that appeared.
            const OpenerOutcome outcome = withOpener(c.kind, [&] { child<QAbstractButton>(b.window, b.button)->click(); });
            ASSERT_EQ(outcome.addresses.size(), 1);
            const QUrl address(outcome.addresses[0]);
            EXPECT_FALSE(outcome.addresses[0].contains(token)) << "the opener's command line holds no token";
            if (b.handedOver) {
                EXPECT_EQ(address.host(), "127.0.0.1");
            } else {
                EXPECT_EQ(address, QUrl(b.link));
            }
            // Each kind states in told whether the user must hear of it: exactly one box then,
            // otherwise none.
            ASSERT_EQ(outcome.boxes.size(), c.told ? 1 : 0);
            if (c.told) {
                EXPECT_EQ(outcome.boxes[0].title, "跳转失败");
                EXPECT_EQ(outcome.boxes[0].content, "请检查是否设置了默认浏览器，如需帮助请联系客服。");
                EXPECT_EQ(handover->pendingCount(), 0) << "the address is withdrawn";
                // Dropping the query removes the token, so the expected message names just the
                // page.
                EXPECT_TRUE(log.mentions("打开链接失败: "
                    + QUrl(b.link).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)));
            } else if (b.handedOver) {
                // Fetching the address as a browser would uses it up. That is why nothing is
                // pending at the end of the round, whether the opener failed or succeeded.
                EXPECT_EQ(forwardedLink(address).toString(), b.link);
            }
            EXPECT_FALSE(log.mentions(token));
            EXPECT_EQ(handover->pendingCount(), 0);
        }
    }
    EXPECT_TRUE(links.links().isEmpty());
}

TEST_F(AccountPopupTest, CustomerCardCopiesTheBareNumberAndArrearsNoticeCanBeIgnoredAndReopened)
{
    CustomerWidget card(nullptr);
    card.showWindow(0, 0);
    child<QToolButton>(&card, "btnCustomerQQ")->click();
    EXPECT_TRUE(card.isVisible());
    ASSERT_EQ(links.links().size(), 1);
    EXPECT_EQ(links.links()[0].scheme(), "https");
    EXPECT_EQ(QUrlQuery(links.links()[0]).queryItemValue("_type"), "wpa");
    // The label puts two spaces before the number, while the clipboard must get the number alone.
    EXPECT_TRUE(child<QLabel>(&card, "labCopyQQ")->text().endsWith("  2885010001"));
    child<QToolButton>(&card, "btnCopyQQ")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "2885010001");
    // Copying closes the card, whereas opening the chat link above left it visible.
    EXPECT_FALSE(card.isVisible());

    MayArrearsWidget notice(nullptr);
    notice.showWindow(0, 0);
    // Ignoring hides the notice for now and does not stop a later showWindow from bringing it
    // back.
    child<QToolButton>(&notice, "btnIgnore")->click();
    EXPECT_FALSE(notice.isVisible());
    notice.showWindow(0, 0);
    EXPECT_TRUE(notice.isVisible());
}

} // namespace
