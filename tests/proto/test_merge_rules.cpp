/*
 * Pins down how the protobuf runtime merges, copies and clears the messages of these schemas. Most
 * tests build a stored message and a source, apply MergeFrom or CopyFrom, and check which stored
 * values survive. Together they show that plain fields are overwritten only by non-default values,
 * sub-messages merge recursively, repeated fields grow, and map entries are replaced by key. Code
 * that merges partial updates into stored state depends on these rules, so a failure after a
 * library change means its behaviour has shifted.
 */
#include "wire_bytes.h"

#include "protocol.pb.h"
#include "vantrelRPC.pb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using WireBytes::fromHex;
using WireBytes::toHex;

namespace {

// Balance, token, VIP level, dirty flag and company name all differ from their defaults, so a
// field that a merge wrongly resets shows up.
protocol::BasicAsset storedBasic()
{
    protocol::BasicAsset basic;
    basic.set_balance(12.5f);
    basic.set_token("tok");
    basic.set_viplevel(3);
    basic.set_memberrole(protocol::CompanyPay);
    basic.set_isdirty(true);
    basic.mutable_company()->set_companyname("acme");
    return basic;
}

// These fields have no presence: an explicit 0.0f or false looks the same as unset, so a merge
// cannot carry a reset.
TEST(MergeRules, DefaultValuesInTheSourceChangeNothing)
{
    protocol::BasicAsset stored = storedBasic();
    protocol::BasicAsset source;
    source.set_isdirty(false);
    source.set_balance(0.0f);
    // The empty company makes the merge descend into the sub-message without finding anything to
    // copy, so "acme" stays. After CopyFrom the same empty company does count as present.
    source.mutable_company(); // present but empty

    stored.MergeFrom(source);
    EXPECT_EQ(stored.balance(), 12.5f);
    EXPECT_EQ(stored.token(), "tok");
    EXPECT_EQ(stored.viplevel(), 3);
    EXPECT_EQ(stored.memberrole(), protocol::CompanyPay);
    EXPECT_TRUE(stored.isdirty());
    EXPECT_EQ(stored.company().companyname(), "acme");

    // Only a replacement returns fields to their defaults.
    stored.CopyFrom(source);
    EXPECT_EQ(stored.balance(), 0.0f);
    EXPECT_TRUE(stored.token().empty());
    EXPECT_FALSE(stored.isdirty());
    EXPECT_TRUE(stored.has_company());
}

// The merge tests the bit pattern, not the numeric value. -0.0f equals 0.0f in a comparison but
// has its sign bit set, so it overwrites 12.5, whereas 0.0f does not.
TEST(MergeRules, FloatsMergeUnlessTheirBitsAreZero)
{
    struct Case
    {
        float source;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // -0.0 replaces the stored value with this run time (3.16 left it alone).
    const Case cases[] = { { 0.0f, 12.5f }, { -3.2f, -3.2f }, { -0.0f, -0.0f }, { nan, nan } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case starts from a new stored message, so an earlier result cannot hide a value
        // that failed to merge.
        protocol::BasicAsset stored = storedBasic();
        protocol::BasicAsset source;
        source.set_balance(c.source);
        stored.MergeFrom(source);
        // NaN is unequal to itself, so EXPECT_EQ could never pass for it.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(stored.balance()));
        } else {
            EXPECT_EQ(stored.balance(), c.expected);
            // EXPECT_EQ treats 0.0 and -0.0 as equal; only the sign bit shows that the negative
            // zero really arrived.
            EXPECT_EQ(std::signbit(stored.balance()), std::signbit(c.expected));
        }
    }
}

// Covers both sides of sub-message merging: an absent part is created from the source, and a
// present one keeps whatever the source leaves unset. The untouched task part must not come into
// being as a side effect.
TEST(MergeRules, AbsentPartsAreCreatedAndPresentOnesMergedFieldByField)
{
    protocol::Asset stored;
    protocol::Asset poll;
    poll.mutable_basicasset()->set_token("t1");
    stored.MergeFrom(poll);
    ASSERT_TRUE(stored.has_basicasset());
    EXPECT_EQ(stored.basicasset().token(), "t1");
    EXPECT_FALSE(stored.has_taskasset());

    vantrelRPC::LoginSynResponse target;
    target.mutable_basic()->set_version(3);
    target.mutable_basic()->set_code(protocol::ErrorCode_Ok);
    target.mutable_basic()->set_msg("a");
    vantrelRPC::LoginSynResponse source;
    source.mutable_basic()->set_msg("b");
    target.MergeFrom(source);
    EXPECT_EQ(target.basic().version(), 3);
    EXPECT_EQ(target.basic().code(), protocol::ErrorCode_Ok);
    EXPECT_EQ(target.basic().msg(), "b");

    // A source without a head leaves the stored head alone, unlike CopyFrom, which would remove
    // it.
    target.MergeFrom(vantrelRPC::LoginSynResponse());
    EXPECT_EQ(target.basic().msg(), "b");
}

// Merging does not look for duplicates, even by id. Merging ids 1, 2 twice gives 1, 2, 1, 2, so
// index 2 holds id 1 again; repeated polls would keep growing the list unless it is replaced with
// CopyFrom.
TEST(MergeRules, RepeatedFieldsAreAppended)
{
    protocol::PushMessageAsset part;
    part.add_pushmessage()->set_id(1);
    part.add_pushmessage()->set_id(2);

    protocol::PushMessageAsset stored;
    stored.MergeFrom(part);
    stored.MergeFrom(part);
    ASSERT_EQ(stored.pushmessage_size(), 4);
    EXPECT_EQ(stored.pushmessage(2).id(), 1);
    stored.CopyFrom(part);
    EXPECT_EQ(stored.pushmessage_size(), 2);

    vantrelRPC::LoginSynResponse news;
    news.add_pmd()->set_content("first");
    vantrelRPC::LoginSynResponse more;
    more.add_pmd()->set_content("second");
    more.add_ad()->set_imgurl("img");
    news.MergeFrom(more);
    ASSERT_EQ(news.pmd_size(), 2);
    EXPECT_EQ(news.pmd(0).content(), "first");
    EXPECT_EQ(news.pmd(1).content(), "second");
    EXPECT_EQ(news.ad_size(), 1);
}

// The snapshot's task map: a merged task replaces the stored one whole,
// sub-tasks included; tasks the source does not name stay.
class TaskMapMerge : public ::testing::Test
{
protected:
    // Task A has a name, a state and three sub-tasks, so a partial update has plenty to lose; B is
    // there to show that other keys are untouched.
    void SetUp() override
    {
        protocol::TaskAssetEntity& a = (*stored.mutable_taskentity())["A"];
        a.set_taskid("A");
        a.set_taskname("scene");
        a.set_taskstate(protocol::TaskState_Rendering);
        for (const char* camera : { "c1", "c2", "c3" })
            (*a.mutable_subtask())[camera].set_camera(camera);
        (*stored.mutable_taskentity())["B"].set_taskname("other");
    }
    protocol::TaskAsset stored;
};

// The update carries only a state for A, yet name, id and all three sub-tasks disappear, because
// map values are assigned and not merged. A sender must therefore supply the complete task each
// time.
TEST_F(TaskMapMerge, AMergedTaskReplacesTheStoredOneWhole)
{
    protocol::TaskAsset poll;
    (*poll.mutable_taskentity())["A"].set_taskstate(protocol::TaskState_RenderSucceed);
    stored.MergeFrom(poll);

    ASSERT_EQ(stored.taskentity_size(), 2);
    const protocol::TaskAssetEntity& a = stored.taskentity().at("A");
    EXPECT_EQ(a.taskstate(), protocol::TaskState_RenderSucceed);
    EXPECT_TRUE(a.taskname().empty());
    EXPECT_TRUE(a.taskid().empty());
    EXPECT_EQ(a.subtask_size(), 0);
    EXPECT_EQ(stored.taskentity().at("B").taskname(), "other");
}

// An empty map in the source removes nothing on merge, so a task deleted on the sending side
// lingers until the whole part is copied. The copy from onlyB takes the count from 2 to 1, and the
// copy from the empty part takes it to 0.
TEST_F(TaskMapMerge, OnlyAReplacementDropsTasks)
{
    protocol::TaskAsset empty;
    stored.MergeFrom(empty);
    EXPECT_EQ(stored.taskentity_size(), 2);

    protocol::TaskAsset onlyB;
    (*onlyB.mutable_taskentity())["B"].set_taskname("renamed");
    stored.CopyFrom(onlyB);
    ASSERT_EQ(stored.taskentity_size(), 1);
    EXPECT_EQ(stored.taskentity().at("B").taskname(), "renamed");

    stored.CopyFrom(empty);
    EXPECT_EQ(stored.taskentity_size(), 0);
}

// False is the default and is skipped by a merge, so once set, a flag needs an explicit setter,
// Clear or CopyFrom to go back.
TEST_F(TaskMapMerge, FlagsOfTheStoredPartOnlyEverTurnTrue)
{
    protocol::TaskAsset dirty;
    dirty.set_isdirty(true);
    dirty.set_needcover(true);
    stored.MergeFrom(dirty);
    stored.MergeFrom(protocol::TaskAsset());
    EXPECT_TRUE(stored.isdirty());
    EXPECT_TRUE(stored.needcover());
}

// The same rule holds for a map of messages in a request and for a map of strings. Key c loses its
// camera and its size of 10 when the source gives only a width; in the string map b goes from 2 to
// 3 while a stays.
TEST(MergeRules, OtherMapsReplaceValuesByKey)
{
    protocol::RenderTaskInitializeRequest target;
    protocol::SubTaskEntity& old = (*target.mutable_subtask())["c"];
    old.set_camera("cam");
    old.set_filesize(10);
    protocol::RenderTaskInitializeRequest source;
    (*source.mutable_subtask())["c"].set_resolutionwidth(640);
    target.MergeFrom(source);
    const protocol::SubTaskEntity& merged = target.subtask().at("c");
    EXPECT_EQ(merged.resolutionwidth(), 640);
    EXPECT_TRUE(merged.camera().empty());
    EXPECT_EQ(merged.filesize(), 0);

    protocol::LoginOrRegisterResponse login;
    (*login.mutable_config())["a"] = "1";
    (*login.mutable_config())["b"] = "2";
    protocol::LoginOrRegisterResponse update;
    (*update.mutable_config())["b"] = "3";
    login.MergeFrom(update);
    EXPECT_EQ(login.config().at("a"), "1");
    EXPECT_EQ(login.config().at("b"), "3");
}

// Proto3 enums are open: a number without a name is stored as it is instead of falling back to the
// default. Code that switches on such a field has to expect values like 99.
TEST(MergeRules, UnlistedEnumValuesAreKept)
{
    protocol::TaskAssetEntity stored;
    stored.set_taskstate(protocol::TaskState_Rendering);
    protocol::TaskAssetEntity source;
    source.set_taskstate(static_cast<protocol::TaskState>(99));
    stored.MergeFrom(source);
    EXPECT_EQ(stored.taskstate(), 99);
    EXPECT_FALSE(protocol::TaskState_IsValid(stored.taskstate()));

    vantrelRPC::QNUploadConfigResponse answer;
    answer.mutable_basicresponse()->set_code(static_cast<protocol::ErrorCode>(1000));
    vantrelRPC::QNUploadConfigResponse copy(answer);
    EXPECT_EQ(copy.basicresponse().code(), 1000);
}

// Fields the schema does not know survive parsing and are written after the known ones. Merging
// does not replace them by number: 20 01 from the target is followed by 20 02 from the source,
// while CopyFrom leaves only the source's.
TEST(MergeRules, UnknownFieldsAreAppendedCopiedAndCleared)
{
    protocol::BasicResponse target;
    ASSERT_TRUE(target.ParseFromString(fromHex("10 01 20 01")));
    protocol::BasicResponse source;
    ASSERT_TRUE(source.ParseFromString(fromHex("1A 01 62 20 02")));

    target.MergeFrom(source);
    EXPECT_EQ(toHex(target.SerializeAsString()), "10 01 1A 01 62 20 01 20 02");

    target.CopyFrom(source);
    EXPECT_EQ(toHex(target.SerializeAsString()), "1A 01 62 20 02");

    target.Clear();
    EXPECT_EQ(target.SerializeAsString(), "");
}

// Copying clears the target first, so without the library's self-check the message would erase its
// own source.
TEST(MergeRules, CopyFromItselfChangesNothing)
{
    protocol::PushMessageAsset part;
    part.add_pushmessage()->set_title("t");
    part.CopyFrom(part);
    ASSERT_EQ(part.pushmessage_size(), 1);
    EXPECT_EQ(part.pushmessage(0).title(), "t");
}

// Clearing the head must affect only its presence and content, so a caller can drop it and go on
// using the payload.
TEST(ResponseHead, ClearingTheHeadLeavesTheOtherFields)
{
    vantrelRPC::LoginSynResponse news;
    news.mutable_basic()->set_code(protocol::ErrorCode_Ok);
    news.add_pmd()->set_content("n");
    news.add_ad()->set_imgurl("i");
    news.set_showanimationicon(true);
    news.set_videourl("u");
    news.set_videomd5("m");

    news.clear_basic();
    EXPECT_FALSE(news.has_basic());
    EXPECT_EQ(news.pmd_size(), 1);
    EXPECT_EQ(news.ad_size(), 1);
    EXPECT_TRUE(news.showanimationicon());
    EXPECT_EQ(news.videourl(), "u");
    EXPECT_EQ(news.videomd5(), "m");

    vantrelRPC::QNUploadSucceedNotifyACK ack;
    ack.mutable_basicresponse()->set_msg("x");
    ack.clear_basicresponse();
    EXPECT_FALSE(ack.has_basicresponse());
}

// The copy is taken between two writes to the original: it must still read "before", which shows
// that the head is not shared. Copying a message without a head must not create an empty one.
TEST(ResponseHead, CopiesAreDeepAndKeepAnAbsentHeadAbsent)
{
    vantrelRPC::UserCancelTaskResponse without;
    const vantrelRPC::UserCancelTaskResponse copyWithout(without);
    EXPECT_FALSE(copyWithout.has_basic());

    vantrelRPC::UserCancelTaskResponse with;
    with.mutable_basic()->set_msg("before");
    vantrelRPC::UserCancelTaskResponse copyWith(with);
    with.mutable_basic()->set_msg("after");
    ASSERT_TRUE(copyWith.has_basic());
    EXPECT_EQ(copyWith.basic().msg(), "before");
}

} // namespace
