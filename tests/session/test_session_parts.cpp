// The session's parts that need no server: the snapshot merge rules, the
// masking, the failure text, the form encoding, the region rule and the links.
#include "asset_merger.h"
#include "format_network_error.h"
#include "blocking_http.h"
#include "session.h"
#include "upload_config_client.h"
#include "web_links.h"

#include "protocol.pb.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

protocol::TaskAssetEntity task(const std::string& id, protocol::TaskState state)
{
    protocol::TaskAssetEntity entity;
    entity.set_taskid(id);
    entity.set_taskstate(state);
    return entity;
}

protocol::Asset snapshotWithTasks(std::initializer_list<protocol::TaskAssetEntity> tasks)
{
    protocol::Asset asset;
    asset.mutable_basicasset()->set_nickname("old");
    asset.mutable_basicasset()->set_balance(10);
    for (const auto& entity : tasks)
        (*asset.mutable_taskasset()->mutable_taskentity())[entity.taskid()] = entity;
    return asset;
}

std::vector<std::string> taskIds(const protocol::Asset& asset)
{
    std::vector<std::string> ids;
    for (const auto& entry : asset.taskasset().taskentity())
        ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

TEST(AssetMerge, CoverReplacesThePartAndMergeAddsOrUpdatesByKey)
{
    protocol::Asset cover;
    cover.set_isdirty(true);
    cover.mutable_taskasset()->set_isdirty(true);
    cover.mutable_taskasset()->set_needcover(true);
    (*cover.mutable_taskasset()->mutable_taskentity())["b"] = task("b", protocol::TaskState_Rendering);

    protocol::Asset merge = cover;
    merge.mutable_taskasset()->set_needcover(false);

    protocol::Asset covered
        = snapshotWithTasks({ task("a", protocol::TaskState_Queued), task("b", protocol::TaskState_Queued) });
    EXPECT_TRUE(AssetMerger::merge(covered, cover));
    EXPECT_EQ(taskIds(covered), (std::vector<std::string> { "b" })) << "tasks missing from a cover disappear";
    EXPECT_EQ(covered.taskasset().taskentity().at("b").taskstate(), protocol::TaskState_Rendering);

    protocol::Asset merged
        = snapshotWithTasks({ task("a", protocol::TaskState_Queued), task("b", protocol::TaskState_Queued) });
    EXPECT_TRUE(AssetMerger::merge(merged, merge));
    EXPECT_EQ(taskIds(merged), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(merged.taskasset().taskentity().at("b").taskstate(), protocol::TaskState_Rendering);
    EXPECT_EQ(merged.basicasset().nickname(), "old") << "a part absent from the answer is left alone";
}

TEST(AssetMerge, OnlyDirtyAnswersAndDirtyPartsCountAndTicketsNever)
{
    struct Case
    {
        const char* name;
        bool assetDirty;
        bool basicDirty;
        bool ticketDirty;
        bool changed;
        const char* nickName;
    };
    const Case cases[] = {
        { "answer not dirty", false, true, true, false, "old" },
        { "basic part not dirty", true, false, false, false, "old" },
        { "only the ticket part dirty", true, false, true, false, "old" },
        { "dirty basic part merged", true, true, false, true, "new" },
    };
    for (const Case& c : cases) {
        protocol::Asset answer;
        answer.set_isdirty(c.assetDirty);
        answer.mutable_basicasset()->set_isdirty(c.basicDirty);
        answer.mutable_basicasset()->set_nickname("new");
        answer.mutable_ticketasset()->set_isdirty(c.ticketDirty);
        answer.mutable_ticketasset()->add_ticketentity()->set_title("ticket");

        protocol::Asset snapshot = snapshotWithTasks({});
        EXPECT_EQ(AssetMerger::merge(snapshot, answer), c.changed) << c.name;
        EXPECT_EQ(snapshot.basicasset().nickname(), c.nickName) << c.name;
        EXPECT_FALSE(snapshot.has_ticketasset()) << c.name;
        EXPECT_EQ(snapshot.basicasset().balance(), 10) << c.name << ": a merge keeps fields the answer leaves unset";
    }
}

TEST(AssetMerge, MakesAPartOnlyWhenItIsTaken)
{
    protocol::Asset answer;
    answer.set_isdirty(true);
    answer.mutable_messageasset()->set_isdirty(true);
    protocol::Asset snapshot;
    EXPECT_TRUE(AssetMerger::merge(snapshot, answer));
    EXPECT_TRUE(snapshot.has_messageasset());
    EXPECT_FALSE(snapshot.has_basicasset());
    EXPECT_FALSE(snapshot.has_taskasset());
}

TEST(Masking, XorRepeatsTheKeyAndIsItsOwnInverse)
{
    struct Case
    {
        QByteArray data;
        QByteArray key;
        QByteArray expected;
    };
    const Case cases[] = {
        { "", "key", "" },
        { "\x01\x02\x03", "\xff", "\xfe\xfd\xfc" },
        { "abcd", "\x01\x02", "\x60\x60\x62\x66" },
        { "ab", "\x01\x02\x03\x04\x05", "\x60\x60" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Session::xorEncryption(c.data, c.key), c.expected) << c.data.toHex().toStdString();

    const QByteArray phone = QStringLiteral("电话138").toUtf8();
    const QByteArray key = "k3y!";
    const QByteArray masked = Session::xorEncryption(phone, key);
    EXPECT_EQ(masked.size(), phone.size()) << "masked byte by byte in UTF-8";
    EXPECT_NE(masked, phone);
    EXPECT_EQ(Session::xorEncryption(masked, key), phone);
}

TEST(FailureText, ActionHintsAndDetail)
{
    const QString text = FormatNetworkError("任务取消", "Connection refused");
    EXPECT_EQ(text,
        QStringLiteral("任务取消失败\n"
                       "1、请检查网络连接是否正常，可点【基本设置 - 重置网络】；\n"
                       "2、平台为加密传输，请查看电脑时间是否与北京时间一致，若不一致，请改为北京时间；\n"
                       "3、可以关闭翻墙软件后在尝试相关操作；\n"
                       "4、可直接联系客服协助处理；\n\n"
                       "错误代码:\nConnection refused"));
}

TEST(FormBody, ValuesArePercentEncodedSoTheyStayOneField)
{
    const QByteArray body = BlockingHttp::formBody({ { "userId", "7" }, { "email", "a&b=c@x.com" }, { "name", "中 文" } });
    EXPECT_EQ(body, "userId=7&email=a%26b%3Dc@x.com&name=%E4%B8%AD%20%E6%96%87");
    const QUrlQuery parsed(QString::fromLatin1(body));
    EXPECT_EQ(parsed.queryItems().size(), 3);
    EXPECT_EQ(parsed.queryItemValue("email", QUrl::FullyDecoded), "a&b=c@x.com");
}

TEST(UploadRegion, FollowsTheEndpointOnlyForTheProvidersDomain)
{
    struct Case
    {
        bool ok;
        QString endpoint;
        QString given;
        QString expected;
    };
    const QString domain = "oss.example.com";
    const Case cases[] = {
        { true, "cn-hangzhou.oss.example.com", "us-1", "cn-hangzhou" },
        { true, "https://bucket.cn-north_2.oss.example.com", "", "cn-north_2" },
        { true, "cn-hangzhou.other-storage.com", "us-1", "us-1" },
        { true, "s3.oss.example.com", "us-1", "us-1" },
        { true, "CN-east.OSS.EXAMPLE.COM", "us-1", "us-1" },
        { false, "cn-hangzhou.oss.example.com", "", "" },
    };
    for (const Case& c : cases) {
        Session::GetUploadConfigOutput output;
        output.ok = c.ok;
        output.endpoint = c.endpoint;
        output.region = c.given;
        UploadConfigClient::applyEndpointRegion(output, domain);
        EXPECT_EQ(output.region, c.expected) << c.endpoint.toStdString();
    }
}

TEST(PriceTable, FourCoreCountsWithTheirPrices)
{
    const QMap<int, float> prices = Session::getCpuCoreNumberMayCostMap();
    EXPECT_EQ(prices, (QMap<int, float> { { 48, 6 }, { 96, 9 }, { 240, 24 }, { 480, 51 } }));
    EXPECT_EQ(prices.value(64, 0), 0);
}

TEST(WebLinksTable, EveryLinkWithItsValuesInPlace)
{
    const WebLinks links(
        "http://web.test:8080", "http://walk.test", "https://chat.test/42?_type=wpa&qidian=true", 1234, "t&k=n");
    struct Case
    {
        QString link;
        QString expected;
    };
    const Case cases[] = {
        { links.sourceFileDownload("task 1"),
            "http://web.test:8080/member/task/downloadsource?token=t%26k%3Dn&uid=1234&task_id=task%201" },
        { links.passportPage("userPay"),
            "http://web.test:8080/member/passport/toPage?uid=1234&sessionToken=t%26k%3Dn&page=userPay" },
        { links.dzp(), "http://web.test:8080/member/passport/auth?redirect=/member/activity&uid=1234&token=t%26k%3Dn" },
        { links.activity(), "http://web.test:8080/index/index/activity" },
        { links.passwordForget(), "http://web.test:8080/member/passport/findpwd" },
        { links.vipLevelRule(), "http://web.test:8080/index/index/vip" },
        { links.orvisa(), "http://walk.test/orvisa.html#/login?uid=1234&session_token=t%26k%3Dn" },
        { links.customerChat(), "https://chat.test/42?_type=wpa&qidian=true" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.link, c.expected);
}

TEST(SessionLinks, BeforeLoginCarryMinusOneAndAnEmptyToken)
{
    qputenv("VTL_CFG_WEB_HOST", "web.test");
    qputenv("VTL_CFG_WEB_PORT", "80");
    qputenv("VTL_CFG_WALKTHROUGH_HOST", "walk.test:81");
    qputenv("VTL_CFG_CUSTOMER_CHAT_HOST", "chat.test");
    qputenv("VTL_CFG_CUSTOMER_CHAT_ID", "42");
    Session session;
    EXPECT_FALSE(session.alreadyLogin());
    EXPECT_EQ(session.getUserId(), -1);
    EXPECT_EQ(session.getRechargeUrl(), "http://web.test/member/passport/toPage?uid=-1&sessionToken=&page=userPay");
    EXPECT_EQ(session.getRenderTicketUrl(),
        "http://web.test/member/passport/toPage?uid=-1&sessionToken=&page=userRenderTicket");
    EXPECT_EQ(session.getRechargeTicketUrl(),
        "http://web.test/member/passport/toPage?uid=-1&sessionToken=&page=userPayTicket");
    EXPECT_EQ(
        session.getUserManualUrl(), "http://web.test/member/passport/toPage?uid=-1&sessionToken=&page=userNotice");
    EXPECT_EQ(
        session.getSourceFileDownloadUrl("t1"), "http://web.test/member/task/downloadsource?token=&uid=-1&task_id=t1");
    EXPECT_EQ(session.getDZPUrl(), "http://web.test/member/passport/auth?redirect=/member/activity&uid=-1&token=");
    EXPECT_EQ(session.getPasswordForgetUrl(), "http://web.test/member/passport/findpwd");
    EXPECT_EQ(session.getActivityUrl(), "http://web.test/index/index/activity");
    EXPECT_EQ(session.getVipLevelRuleUrl(), "http://web.test/index/index/vip");
    EXPECT_EQ(session.orvisaUrl(), "http://walk.test:81/orvisa.html#/login?uid=-1&session_token=");
    EXPECT_EQ(session.getCustomerQQUrl(), "https://chat.test/42?_type=wpa&qidian=true");
    for (const char* key : { "VTL_CFG_WEB_HOST", "VTL_CFG_WEB_PORT", "VTL_CFG_WALKTHROUGH_HOST",
             "VTL_CFG_CUSTOMER_CHAT_HOST", "VTL_CFG_CUSTOMER_CHAT_ID" })
        qunsetenv(key);
}
