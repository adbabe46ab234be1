/*
 * Checks protobuf messages against hand-written wire bytes in both directions. One parameterized
 * suite builds a message, encodes it, decodes the bytes and compares the results; the other feeds
 * raw bytes to the parser and checks whether they are accepted and, where given, which field the
 * log names. The tests after them cover presence, repeated keys, unknown fields, special float
 * values and the cached size. Cases store factories that hide the concrete type behind Message, so
 * one test body serves many types. The log capture replaces a process-wide handler and must exist
 * before the call it observes.
 */
#include "wire_bytes.h"

#include "protocol.pb.h"
#include "vantrelRPC.pb.h"

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using google::protobuf::Message;
using WireBytes::deterministic;
using WireBytes::fromHex;
using WireBytes::toHex;

namespace {

// An int32 or enum value of -1 is sign-extended to 64 bits before it is written as a varint. At 7
// bits a byte that takes ten bytes: nine times FF for 63 bits, then 01 for the last one.
const std::string kMinusOne = "FF FF FF FF FF FF FF FF FF 01";

struct WireCase
{
    std::string name;
    // A factory instead of a finished message, because the parameter generator copies its values
    // and a unique_ptr cannot be copied. Each call gives the test a fresh message that it owns.
    std::function<std::unique_ptr<Message>()> make;
    std::string bytes;
};

// The caller has to name M, since it cannot be deduced from a lambda passed as std::function. The
// factory copies fill, because it runs after this function has returned.
template <typename M> WireCase wire(std::string name, std::function<void(M&)> fill, const std::string& hex)
{
    return { std::move(name),
        [fill] {
            auto message = std::make_unique<M>();
            fill(*message);
            return std::unique_ptr<Message>(std::move(message));
        },
        fromHex(hex) };
}

// The expected bytes are tag, then value, where the tag is the field number times 8 plus the wire
// type. 28 01 is 40 = 5 * 8 + 0, field 5 as a varint with value 1. From field 16 on the tag takes
// two bytes: 16 * 8 = 128 is written 80 01. Singular scalars at their default leave no bytes,
// while a submessage touched through its mutable accessor is written even when empty, as in 0A 00.
std::vector<WireCase> wireCases()
{
    using namespace protocol;
    const std::string clientKey = "0123456789abcdef0123456789abcdef";
    return {
        // Account snapshot and its parts.
        wire<Asset>(
            "AssetOnlyDirty", [](auto& m) { m.set_isdirty(true); }, "28 01"),
        wire<Asset>(
            "AssetEmptyBasicAssetIsWritten", [](auto& m) { m.mutable_basicasset(); }, "0A 00"),
        wire<BasicAsset>(
            "BasicAssetNeedReloadTwoByteTag", [](auto& m) { m.set_needreload(true); }, "80 01 01"),
        wire<BasicAsset>(
            "BasicAssetEmptyCompany", [](auto& m) { m.mutable_company(); }, "B2 01 00"),
        wire<BasicAsset>(
            "BasicAssetMemberRole", [](auto& m) { m.set_memberrole(CompanyPay); }, "E0 01 02"),
        wire<PushMessage>(
            "PushMessageUnlistedType", [](auto& m) { m.set_type(static_cast<PushMessageType>(7)); }, "10 07"),
        wire<TicketEntity>(
            "TicketEntityIsUsedIsANumber", [](auto& m) { m.set_isused(2); }, "50 02"),
        // Task assets.
        wire<TaskAsset>(
            "TaskAssetEntryWithEmptyValue", [](auto& m) { (*m.mutable_taskentity())["t1"]; },
            "22 06 0A 02 74 31 12 00"),
        wire<TaskAssetEntity>(
            "TaskStateMinusOne", [](auto& m) { m.set_taskstate(static_cast<TaskState>(-1)); }, "10 " + kMinusOne),
        wire<TaskAssetEntity>(
            "TaskStateUnlisted", [](auto& m) { m.set_taskstate(static_cast<TaskState>(99)); }, "10 63"),
        wire<TaskAssetEntity>(
            "ChargerAmountTwoByteTag", [](auto& m) { m.set_chargeramount(1.5f); }, "BD 01 00 00 C0 3F"),
        wire<SubTaskEntity>(
            "SubTaskQorv", [](auto& m) { m.set_qorv(true); }, "F8 02 01"),
        wire<SubTaskEntity>(
            "SubTaskCurrentChargeDouble", [](auto& m) { m.set_currentcharge(2.0); }, "C1 02 00 00 00 00 00 00 00 40"),
        wire<SubTaskEntity>(
            "SubTaskLastField", [](auto& m) { m.set_activity2021618firstfree(true); }, "88 03 01"),
        wire<SubTaskEntity>(
            "SubTaskNegativeWidth", [](auto& m) { m.set_resolutionwidth(-1); }, "30 " + kMinusOne),
        // Session messages.
        wire<BasicResponse>(
            "BasicResponseAllDefault", [](auto&) {}, ""),
        wire<BasicResponse>(
            "BasicResponseCodeTag", [](auto& m) { m.set_code(ErrorCode_Ok); }, "10 01"),
        wire<AssetSyncResponse>(
            "AssetSyncZeroLoadingSecondsNotWritten", [](auto& m) { m.mutable_basic()->set_code(ErrorCode_Ok); },
            "0A 02 10 01"),
        wire<LoginOrRegisterResponse>(
            "ConfigEntriesInKeyOrder",
            [](auto& m) {
                (*m.mutable_config())["b"] = "2";
                (*m.mutable_config())["a"] = "1";
            },
            "2A 06 0A 01 61 12 01 31 2A 06 0A 01 62 12 01 32"),
        wire<ChunkData>(
            "ChunkDataAnyBytes", [](auto& m) { m.set_data(std::string("\0\xFF", 2)); }, "1A 02 00 FF"),
        // Older task, upload and preview messages.
        wire<RenderTaskInitializeRequest>(
            "NegativeInt32IsTenBytes", [](auto& m) { m.set_userid(-1); }, "10 " + kMinusOne),
        wire<UploadTaskAsset>(
            "NegativeInt64IsTenBytes", [](auto& m) { m.set_userid(-1); }, "08 " + kMinusOne),
        wire<RenderTaskInitializeRequest>(
            "SubTaskMapBetweenFields7And9",
            [](auto& m) {
                // These three fields have the numbers 7, 8 and 9, and the bytes follow that order.
                // The map entry is a message of 8 bytes: the key 0A 01 63 takes three, the value
                // 12 03 0A 01 78 five.
                m.set_ticketcode(1);
                (*m.mutable_subtask())["c"].set_camera("x");
                m.set_version(1);
            },
            "38 01 42 08 0A 01 63 12 03 0A 01 78 48 01"),
        wire<ConfigUploadResponse>(
            "ResponseWithoutHead", [](auto& m) { m.set_needupload(true); }, "18 01"),
        wire<PreviewDeltaData>(
            "RepeatedElementsInOrderDefaultIncluded",
            [](auto& m) {
                m.set_taskid("t");
                m.add_data()->set_x(1);
                // The untouched element still counts. It is written as 12 00, so the one after it
                // keeps its position when decoded.
                m.add_data();
                m.add_data()->set_y(2);
            },
            "0A 01 74 12 02 08 01 12 00 12 02 10 02"),
        wire<PreviewServiceNodeHeartbeat>(
            "HeartbeatHasNoFields", [](auto&) {}, ""),
        wire<ClientPreviewRequest>(
            "FalseBoolNotWritten", [](auto& m) { m.set_taskid("t"); }, "12 01 74"),
        // Behaviour reports.
        wire<BehaviorAppStartup>(
            "EmptyRepeatedStringsWritten",
            [](auto& m) {
                // A singular empty string would be left out, but in a repeated field an empty
                // element is written, here as tag 3A with length 0, so the number of elements
                // survives.
                m.add_maxversions();
                m.add_maxversions();
            },
            "3A 00 3A 00"),
        wire<BehaviorAppExit>(
            "BodyWithoutCommon", [](auto&) {}, ""),
        wire<BehaviorUserOperate>(
            "UnlistedOperateType", [](auto& m) { m.set_type(static_cast<BehaviorUserOperate_OperateType>(1043)); },
            "10 93 08"),
        // RPC business messages as the client builds them.
        wire<vantrelRPC::ExchangePublicKeyRequest>(
            "ExchangePublicKeyRequest",
            [clientKey](auto& m) {
                m.set_version(1);
                m.set_key(clientKey);
            },
            "08 01 1A 20" + toHex(clientKey)),
        wire<vantrelRPC::LoginOrRegisterRequest>(
            "LoginRequestTagsAndScrambledBytes",
            [](auto& m) {
                m.set_version(1);
                m.set_sessionkey("k");
                m.set_logintype(LoginType_MRVN);
                m.set_loginmethod(LoginMethod_NamePwd);
                m.set_telephonenumber("p");
                // The explicit length keeps the leading NUL; a plain literal would be cut off
                // there and give an empty string. FF is not valid UTF-8, which is accepted here
                // because the field holds bytes and not text.
                m.set_password(std::string("\0\xFF", 2));
                m.set_clientversion("5.0.0.1");
                m.set_mac("m");
            },
            "08 01 12 01 6B 18 01 20 01 2A 01 70 32 02 00 FF"
            " 42 07 35 2E 30 2E 30 2E 31 4A 01 6D"),
        wire<vantrelRPC::UserCleanFinishedTaskRequest>(
            "CleanRequestWithoutIds",
            [](auto& m) {
                // No id is added, and an empty repeated field leaves not even a tag, so the
                // receiver cannot tell it from a field that was not sent.
                m.set_version(1);
                m.set_sessionkey("k");
            },
            "08 01 12 01 6B"),
        wire<vantrelRPC::UserCancelTaskRequest>(
            "RepeatedIdSentTwice",
            [](auto& m) {
                m.set_version(1);
                m.set_sessionkey("k");
                m.add_taskid("x");
                m.add_taskid("x");
            },
            "08 01 12 01 6B 1A 01 78 1A 01 78"),
        wire<vantrelRPC::ClientRenderTaskRequest>(
            "RenderingHeartbeat",
            [](auto& m) {
                // Both entries are 5 bytes long: 0A 01 61 for the first id, then 10 11 for the
                // state, where hex 11 is 17, the number of TaskState_Rendering.
                for (const char* id : { "a", "b" }) {
                    auto* task = m.add_mapping();
                    task->set_taskid(id);
                    task->set_taskstate(TaskState_Rendering);
                }
                m.set_sessionkey("k");
            },
            "0A 05 0A 01 61 10 11 0A 05 0A 01 62 10 11 12 01 6B"),
        wire<vantrelRPC::ClientRenderTaskResponse>(
            "HeartbeatAnswerHasNoFields", [](auto&) {}, ""),
        wire<vantrelRPC::LogoutResponse>(
            "PresentEmptyHead", [](auto& m) { m.mutable_basic(); }, "0A 00"),
        // RPC file messages.
        wire<vantrelRPC::QNUploadConfigRequest>(
            "UploadConfigRequestAllTwelveFields",
            [](auto& m) {
                // Fields 1 to 12 are set in turn. The highest tag, 12 * 8 + 2 = 98, fits in seven
                // bits, so the tags stay one byte long, from 08 to 62.
                m.set_version(1);
                m.set_userid(7);
                m.set_token("t");
                m.set_maxname("m");
                m.set_zipmd5("5");
                m.set_zipsize(9);
                m.set_resourcekey("r");
                m.set_renderconfig("c");
                m.set_targetmaxversion("v");
                m.set_maxfilesize(3);
                m.set_taskstoragetype(Storage_OSS);
                m.set_clientversion("V");
            },
            "08 01 10 07 1A 01 74 22 01 6D 2A 01 35 30 09 3A 01 72 42 01 63"
            " 4A 01 76 50 03 58 01 62 01 56"),
        wire<vantrelRPC::QNUploadSucceedNotify>(
            "UploadNoticeNegativeUserNoTaskId",
            [](auto& m) {
                m.set_version(1);
                m.set_userid(-1);
                m.set_token("t");
            },
            "08 01 10 " + kMinusOne + " 1A 01 74"),
        wire<vantrelRPC::QNUploadConfigResponse>(
            "UnlistedStorageType", [](auto& m) { m.set_taskstoragetype(static_cast<TaskStorageType>(99)); }, "28 63"),
        wire<vantrelRPC::TaskPullResponse>(
            "TaskPullTwoByteTags",
            [](auto& m) {
                m.set_downloadsourceregion(1);
                m.set_uploadresultregion(1);
                m.set_neednodetype("g");
            },
            "80 01 01 88 01 01 92 01 01 67"),
    };
}

class WireEncoding : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(WireEncoding, EncodesToTheGivenBytesAndDecodesBackToAnEqualMessage)
{
    const WireCase& c = GetParam();
    const std::unique_ptr<Message> message = c.make();

    // Both sides go through toHex, so a mismatch prints readable bytes. The config case relies on
    // a fixed entry order: b is inserted before a, yet a must come first.
    EXPECT_EQ(toHex(deterministic(*message)), toHex(c.bytes));
    EXPECT_EQ(message->ByteSizeLong(), c.bytes.size());

    std::unique_ptr<Message> decoded(message->New());
    ASSERT_TRUE(decoded->ParseFromString(c.bytes));
    // Compares field by field, which catches a value that lands in the wrong field. A NaN would
    // not equal itself here; it is checked in a separate test below.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*message, *decoded)) << decoded->DebugString();
    // Encoding the decoded message again shows that unlisted enum numbers such as 99 survive the
    // parse, since proto3 keeps them in the field.
    EXPECT_EQ(toHex(deterministic(*decoded)), toHex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, WireEncoding, ::testing::ValuesIn(wireCases()), [](const auto& info) { return info.param.name; });

// Collects what the protobuf run time logs while it is alive.
class ProtobufLogCapture
{
public:
    ProtobufLogCapture() { previous_ = google::protobuf::SetLogHandler(&ProtobufLogCapture::handle); }
    ~ProtobufLogCapture()
    {
        // The text outlives the object, so it is cleared for the next capture to start empty. For
        // the same reason two captures must not overlap: the inner one would wipe what the outer
        // one had collected.
        google::protobuf::SetLogHandler(previous_);
        captured().clear();
    }
    // The handler is a plain function pointer that knows no object, so the text it appends to has
    // to be static.
    static std::string& captured()
    {
        static std::string text;
        return text;
    }

private:
    static void handle(google::protobuf::LogLevel, const char*, int, const std::string& message)
    {
        captured() += message + "\n";
    }
    google::protobuf::LogHandler* previous_ = nullptr;
};

struct DecodeCase
{
    std::string name;
    std::function<std::unique_ptr<Message>()> make;
    std::string bytes;
    bool accepted;
    std::string loggedField; // the field a rejected string is reported under
};

// The factory needs no fill step, as the parse starts from an empty message. Leaving loggedField
// out turns the log check off for that case.
template <typename M>
DecodeCase decode(std::string name, const std::string& hex, bool accepted, std::string loggedField = {})
{
    return { std::move(name), [] { return std::unique_ptr<Message>(new M); }, fromHex(hex), accepted,
        std::move(loggedField) };
}

class WireDecoding : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(WireDecoding, AcceptsBytesFieldsAndRejectsBadTextOrMalformedInput)
{
    const DecodeCase& c = GetParam();
    const std::unique_ptr<Message> message = c.make();
    ProtobufLogCapture log;

    EXPECT_EQ(message->ParseFromString(c.bytes), c.accepted);
    if (c.accepted) {
        // Accepted input must come back unchanged. After a rejected parse the message may be
        // partly filled, so its content is not looked at.
        EXPECT_EQ(toHex(deterministic(*message)), toHex(c.bytes));
    }
    if (!c.loggedField.empty()) {
        EXPECT_NE(ProtobufLogCapture::captured().find(c.loggedField), std::string::npos)
            << ProtobufLogCapture::captured();
    }
}

// Bad UTF-8 in a string field makes the parse fail, and the log names the message that declares
// the field, not the outer one being parsed: LoginOrRegisterResponse reports
// protocol.BasicResponse.msg. The same byte FF passes in bytes fields. The last three rows break
// the wire format itself: 08 FF ends inside a varint, 0A 05 00 promises five bytes and holds one,
// and 0C is field 1 with wire type 4, a group end.
INSTANTIATE_TEST_SUITE_P(Examples, WireDecoding,
    ::testing::Values(
        decode<protocol::BasicResponse>("InvalidUtf8InMsg", "1A 01 FF", false, "protocol.BasicResponse.msg"),
        decode<protocol::TaskAsset>(
            "InvalidUtf8InMapKey", "22 03 0A 01 FF", false, "protocol.TaskAsset.TaskEntityEntry.key"),
        decode<protocol::LoginOrRegisterResponse>(
            "InvalidUtf8InNestedHead", "0A 03 1A 01 FF", false, "protocol.BasicResponse.msg"),
        decode<vantrelRPC::QNUploadConfigResponse>(
            "InvalidUtf8InErrReason", "5A 01 FF", false, "vantrelRPC.QNUploadConfigResponse.errReason"),
        decode<vantrelRPC::LoginSynResponse>(
            "InvalidUtf8InListElement", "12 03 0A 01 FF", false, "vantrelRPC.LoginSynSet.goUrl"),
        decode<protocol::ChunkData>("AnyBytesInData", "1A 02 00 FF", true),
        decode<vantrelRPC::ExchangePublicKeyResponse>("AnyBytesInKey", "1A 01 FF", true),
        decode<vantrelRPC::LoginOrRegisterRequest>("AnyBytesInPassword", "32 01 FF", true),
        decode<vantrelRPC::DownloadPreviewResponse>("AnyBytesInImageData", "1A 01 FF", true),
        decode<vantrelRPC::DownloadRenderResultResponse>("AnyBytesInResultData", "12 01 FF", true),
        decode<protocol::Behavior>("EnvelopeDoesNotLookIntoContent", "12 02 FF FF", true),
        decode<protocol::BasicResponse>("TruncatedVarint", "08 FF", false),
        decode<protocol::Asset>("LengthBeyondInput", "0A 05 00", false),
        decode<protocol::Asset>("GroupEndWithoutStart", "0C", false)),
    [](const auto& info) { return info.param.name; });

TEST(WireDecodingDetails, PresenceOfHeadsAndParts)
{
    protocol::Asset asset;
    ASSERT_TRUE(asset.ParseFromString(fromHex("0A 00")));
    EXPECT_TRUE(asset.has_basicasset());
    EXPECT_FALSE(asset.has_taskasset());

    vantrelRPC::GetTaskPreviewInfoResponse preview;
    ASSERT_TRUE(preview.ParseFromString(""));
    EXPECT_FALSE(preview.has_basic());
    // The getter of an absent submessage leads to a default instance, so reading needs no presence
    // check. has_basic is what tells an absent head from an empty one.
    EXPECT_EQ(preview.basic().version(), 0);
    EXPECT_EQ(preview.basic().code(), protocol::ErrorCode_Unknown);
    EXPECT_TRUE(preview.basic().msg().empty());

    // Reading an absent part neither creates it nor changes the encoding.
    protocol::Asset empty;
    EXPECT_EQ(empty.basicasset().balance(), 0.0f);
    EXPECT_EQ(empty.basicasset().memberrole(), protocol::Personal);
    EXPECT_FALSE(empty.has_basicasset());
    EXPECT_EQ(empty.SerializeAsString(), "");
}

TEST(WireDecodingDetails, RepeatedKeysAndScalarsTakeTheLastOccurrence)
{
    protocol::TaskAsset tasks;
    // Two entries of 8 bytes share the key 41, the letter A, and their values set taskname to x
    // and then y. A repeated key is no error: the later entry replaces the earlier one.
    ASSERT_TRUE(tasks.ParseFromString(fromHex("22 08 0A 01 41 12 03 1A 01 78 22 08 0A 01 41 12 03 1A 01 79")));
    ASSERT_EQ(tasks.taskentity_size(), 1);
    EXPECT_EQ(tasks.taskentity().at("A").taskname(), "y");

    protocol::LoginOrRegisterResponse login;
    ASSERT_TRUE(login.ParseFromString(fromHex("2A 06 0A 01 6B 12 01 31 2A 06 0A 01 6B 12 01 32")));
    ASSERT_EQ(login.config_size(), 1);
    EXPECT_EQ(login.config().at("k"), "2");

    protocol::RenderTaskInitializeRequest init;
    ASSERT_TRUE(init.ParseFromString(fromHex("42 08 0A 01 63 12 03 0A 01 61 42 08 0A 01 63 12 03 0A 01 62")));
    ASSERT_EQ(init.subtask_size(), 1);
    EXPECT_EQ(init.subtask().at("c").camera(), "b");

    // An entry without key and value files an empty value under the empty key.
    ASSERT_TRUE(tasks.ParseFromString(fromHex("22 00")));
    // The parse has cleared the entry under A. The count is asserted first, because at() requires
    // a key that exists.
    ASSERT_EQ(tasks.taskentity().count(""), 1u);
    EXPECT_EQ(tasks.taskentity().at("").ByteSizeLong(), 0u);

    protocol::BasicResponse head;
    ASSERT_TRUE(head.ParseFromString(fromHex("08 01 08 02")));
    EXPECT_EQ(head.version(), 2);
}

TEST(WireDecodingDetails, UnknownFieldsSurviveAndAreWrittenAfterDeclaredOnes)
{
    struct Case
    {
        std::unique_ptr<Message> message;
        std::string in;
        std::string out;
    };
    // In the third row 38 is field 7, unknown, and 32 is field 6, declared: the unknown one comes
    // first in the input and last in the output. In the last row F8 0F is 120 + 15 * 128 = 2040,
    // which is field 255 as a varint.
    Case cases[] = {
        { std::make_unique<protocol::PreviewServiceNodeHeartbeat>(), "08 05 12 01 61", "08 05 12 01 61" },
        { std::make_unique<vantrelRPC::ClientRenderTaskResponse>(), "0A 01 61", "0A 01 61" },
        { std::make_unique<vantrelRPC::LoginSynResponse>(), "38 05 32 01 6D", "32 01 6D 38 05" },
        // A declared number with an unexpected wire type is kept as unknown too.
        { std::make_unique<vantrelRPC::LoginSynResponse>(), "22 01 78", "22 01 78" },
        { std::make_unique<protocol::BasicAsset>(), "F8 0F 01 80 01 01", "80 01 01 F8 0F 01" },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.message->GetTypeName() + " " + c.in);
        ASSERT_TRUE(c.message->ParseFromString(fromHex(c.in)));
        EXPECT_EQ(toHex(c.message->SerializeAsString()), c.out);
        std::unique_ptr<Message> copy(c.message->New());
        copy->CopyFrom(*c.message);
        EXPECT_EQ(toHex(copy->SerializeAsString()), c.out);
    }
}

TEST(WireDecodingDetails, ParsingReplacesWhatTheTargetHeld)
{
    vantrelRPC::LoginSynResponse news;
    news.add_pmd()->set_content("old");
    news.mutable_basic()->set_code(protocol::ErrorCode_Ok);
    // The input holds one ad element, field 3, with an empty field 2 inside. ParseFromString
    // clears the target first, so the pmd entry and the head set above are gone; a merging parse
    // would have kept them.
    ASSERT_TRUE(news.ParseFromString(fromHex("1A 02 12 00")));
    EXPECT_EQ(news.pmd_size(), 0);
    EXPECT_EQ(news.ad_size(), 1);
    EXPECT_FALSE(news.has_basic());
}

TEST(WireEncodingDetails, InvalidUtf8IsLoggedByFieldNameAndWrittenAllTheSame)
{
    ProtobufLogCapture log;
    protocol::BasicAsset basic;
    // The parser refuses such text, but the encoder logs it and still writes 4A 01 FF, field 9
    // with one byte. Parsing these bytes as the same message would fail.
    basic.set_nickname("\xFF");
    EXPECT_EQ(toHex(basic.SerializeAsString()), "4A 01 FF");
    EXPECT_NE(ProtobufLogCapture::captured().find("protocol.BasicAsset.nickName"), std::string::npos)
        << ProtobufLogCapture::captured();
}

// Floats are written unless their bit pattern is all zero: +0.0 is left out,
// a NaN is written, and -0.0 is written with its sign (this run time keeps the
// sign; the 3.16 generator compared with == 0 and dropped it).
TEST(WireEncodingDetails, FloatZeroNanAndNegativeZero)
{
    protocol::BasicAsset basic;
    basic.set_balance(0.0f);
    EXPECT_EQ(basic.SerializeAsString(), "");

    basic.set_balance(-0.0f);
    // 5D is 11 * 8 + 5, field 11 with four fixed bytes. The value is little-endian, so the sign
    // bit ends up in the last byte as 80.
    EXPECT_EQ(toHex(basic.SerializeAsString()), "5D 00 00 00 80");
    protocol::BasicAsset decoded;
    ASSERT_TRUE(decoded.ParseFromString(basic.SerializeAsString()));
    // -0.0 equals 0.0 in this comparison, so the sign needs the separate signbit check.
    EXPECT_EQ(decoded.balance(), 0.0f);
    EXPECT_TRUE(std::signbit(decoded.balance()));

    protocol::BehaviorAppStartup startup;
    startup.set_cpumhz(-0.0f);
    EXPECT_EQ(toHex(startup.SerializeAsString()), "2D 00 00 00 80");
    startup.set_cpumhz(std::numeric_limits<float>::quiet_NaN());
    const std::string nan = startup.SerializeAsString();
    // One tag byte plus four for the float. The payload is not compared, since NaN has many bit
    // patterns, and the size is asserted first so that nan[0] can be read.
    ASSERT_EQ(nan.size(), 5u);
    EXPECT_EQ(nan[0], '\x2D');
    ASSERT_TRUE(startup.ParseFromString(nan));
    EXPECT_TRUE(std::isnan(startup.cpumhz()));

    protocol::SubTaskEntity sub;
    // Doubles follow the same rule with eight bytes. C1 02 is 65 + 2 * 128 = 321 = 40 * 8 + 1,
    // field 40 as a 64-bit value.
    sub.set_currentcharge(-0.0);
    EXPECT_EQ(toHex(sub.SerializeAsString()), "C1 02 00 00 00 00 00 00 00 80");
}

TEST(WireEncodingDetails, CachedSizeFollowsTheLastSizeComputation)
{
    vantrelRPC::QNUploadConfigResponse answer;
    answer.set_taskid("task-1");
    // Setting a field does not update the cached size, which stays at its initial 0 until
    // ByteSizeLong runs. After a later change it would be stale until computed again.
    EXPECT_EQ(answer.GetCachedSize(), 0);
    const size_t size = answer.ByteSizeLong();
    // One tag byte, one length byte and the six characters of task-1.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(answer.GetCachedSize(), static_cast<int>(size));
}

} // namespace
