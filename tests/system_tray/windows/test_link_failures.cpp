// The links of the advert carousel, the customer-service card, the settings
// page, the task detail and the notice line tell the user when no browser
// could be given the page, as every other link does; an address that is no
// readable web address never reaches the desktop's opener.
#include "promo_fixture.h"

#include "adv_widget.h"
#include "basic_settings_widget.h"
#include "customer_widget.h"
#include "horn_widget.h"
#include "platform/service_config.h"
#include "session.h"
#include "task_detail_widget.h"
#include "web_links.h"

#include <QJsonArray>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

const QString kNoticeLink = "https://notice.vtl.test/n?id=7";

class LinkFailureTest : public PromoTest
{
protected:
    void SetUp() override
    {
        PromoTest::SetUp();
        HornWidget::setPace(0, 60000);
        AdvWidget::setRotateInterval(60000);
    }

    // A carousel showing one advert whose link is the stand-in's activity page.
    std::unique_ptr<AdvWidget> carousel()
    {
        world = std::make_unique<LoggedInWorld>([](render_standin::StandinConfig& config) {
            config.adverts = QJsonArray { QJsonObject {
                { "imgUrl", "/images/adverts/a.png" }, { "goUrl", "/index/index/activity" } } };
        });
        QMap<QString, QString> horn;
        QMap<QString, QString> adverts;
        EXPECT_TRUE(Session::instance()->getNewsMessage(horn, adverts));
        auto widget = std::make_unique<AdvWidget>();
        QSignalSpy canShow(widget.get(), &AdvWidget::sglCanShow);
        widget->setAdvMsg(adverts);
        EXPECT_TRUE(TestEnv::waitUntil([&] { return !canShow.isEmpty(); }));
        widget->showWindow(0, 0);
        return widget;
    }

    // A notice line whose one notice, on show, links to link.
    static std::unique_ptr<HornWidget> noticeLine(const QString& link)
    {
        auto widget = std::make_unique<HornWidget>();
        widget->setData({ { "维护通知", link } });
        auto* button = child<QPushButton>(widget.get(), "btnHornMsg");
        EXPECT_TRUE(TestEnv::waitUntil([button] { return button->text() == "维护通知"; }));
        return widget;
    }

    std::unique_ptr<LoggedInWorld> world;
    OpenedLinks opened;
};

template <typename T> void press(QWidget* window, const char* name)
{
    child<T>(window, name)->click();
}

// Each link on its real window, with every kind of desktop opener: the user
// is told when it fails or crashes, and not when it opens or stays.
TEST_F(LinkFailureTest, EachLinkSaysSoWhenItsOpenerFails)
{
    std::unique_ptr<AdvWidget> adverts = carousel();
    const QString activity = world->world().service().addresses().webBase() + "/index/index/activity";
    CustomerWidget card(nullptr);
    card.showWindow(0, 0);
    BasicSettingsWidget settings(nullptr);
    TaskDetailWidget detail(nullptr);
    std::unique_ptr<HornWidget> notices = noticeLine(kNoticeLink);

    const struct
    {
        const char* name;
        std::function<void()> click;
        QString address;
    } cases[] = {
        { "the advert's picture",
            [&] { QTest::mouseClick(adverts->findChild<QWidget*>("wgtPic"), Qt::LeftButton, {}, QPoint(400, 200)); },
            activity },
        { "客服's QQ交谈", [&] { press<QToolButton>(&card, "btnCustomerQQ"); },
            QUrl(Session::instance()->getCustomerQQUrl()).toString() },
        { "网络诊断", [&] { press<QToolButton>(&settings, "btnNetCheck"); },
            ServiceConfig::value(ServiceConfig::SpeedTestUrl) },
        { "计费规则", [&] { press<QToolButton>(&detail, "btnShowCostRule"); },
            WebLinks::fromConfig(-1, QString()).pricePage() },
        { "the notice line", [&] { press<QPushButton>(notices.get(), "btnHornMsg"); }, kNoticeLink },
    };
    for (const auto& c : cases) {
        for (const OpenerKind& kind : kOpenerKinds) {
            SCOPED_TRACE(std::string(c.name) + ", opener kind " + std::to_string(int(kind.kind)));
            const OpenerOutcome outcome = withOpener(kind.kind, c.click);
            ASSERT_EQ(outcome.addresses.size(), 1);
            EXPECT_EQ(QUrl(outcome.addresses[0]), QUrl(c.address));
            ASSERT_EQ(outcome.boxes.size(), kind.told ? 1 : 0);
            if (kind.told) {
                EXPECT_EQ(outcome.boxes[0].title, "跳转失败");
                EXPECT_EQ(outcome.boxes[0].content, "请检查是否设置了默认浏览器，如需帮助请联系客服。");
            }
        }
    }
    EXPECT_TRUE(opened.links().isEmpty());
}

// A link from the service that the tolerant reading lets through but that
// names no web page a browser can be handed: the opener is never started
// (here one that would succeed), and the user is told the link failed.
TEST_F(LinkFailureTest, AnAddressThatIsNoWebAddressNeverReachesTheOpener)
{
    const char* const addresses[] = {
        "http://-a/", // a host the reading cannot take: invalid, yet still "http"
        "HTTPS://-a/",
        "http://a..b/",
        "http://xn--/",
        "http://exa%20mple/",
        "http://a%2fb/",
        "http://[::1/",
        "http:/x", // no authority at all
        "http:///x", // an empty one
        "http://:80/",
        "http://user@:80/",
        "https://a:99999/",
        "http://a:-1/",
        "",
        "ftp://a/",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        const std::unique_ptr<HornWidget> notices = noticeLine(address);
        const OpenerOutcome outcome
            = withOpener(FakeOpener::Kind::Succeeds, [&] { press<QPushButton>(notices.get(), "btnHornMsg"); });
        EXPECT_TRUE(outcome.addresses.isEmpty()) << outcome.addresses.join(" | ").toStdString();
        // An empty link is no link: nothing to tell.
        ASSERT_EQ(outcome.boxes.size(), *address ? 1 : 0);
        if (*address) {
            EXPECT_EQ(outcome.boxes[0].title, "跳转失败");
        }
    }
    EXPECT_TRUE(opened.links().isEmpty());
}

} // namespace
