/*
 * Pins the shape of the two compiled-in protobuf schemas, so that a change to them shows up as a
 * failing test or a failed build. The descriptor tests fetch a file from the generated pool by
 * name and compare its counts, positions, names and method types with literals. Static assertions
 * hold selected enum numbers at compile time, and the enumeration tests sweep integer ranges
 * through the generated validity functions. The tests share no mutable state, so their order does
 * not matter.
 */
#include "protocol.pb.h"
#include "vantrelRPC.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

namespace {

// The name is the path the schema was registered under when its code was generated. The lookup
// gives null for a name the pool does not hold, which is why the two file tests assert on the
// pointer first.
const FileDescriptor* file(const std::string& name)
{
    return DescriptorPool::generated_pool()->FindFileByName(name);
}

// nested_type_count covers direct children only, so the recursion adds the deeper levels. The
// message passed in is not counted: one with two children, the first of which has a child of its
// own, gives 2 + 1 = 3.
int countNested(const Descriptor* message)
{
    int count = message->nested_type_count();
    for (int i = 0; i < message->nested_type_count(); ++i)
        count += countNested(message->nested_type(i));
    return count;
}

TEST(SchemaFiles, ProtocolFileHeadAndDeclarations)
{
    const FileDescriptor* protocolFile = file("protocol.proto");
    ASSERT_NE(protocolFile, nullptr);
    EXPECT_EQ(protocolFile, protocol::Asset::descriptor()->file());
    EXPECT_EQ(protocolFile->package(), "protocol");
    EXPECT_EQ(protocolFile->syntax(), FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(protocolFile->dependency_count(), 0);
    EXPECT_EQ(protocolFile->service_count(), 0);
    EXPECT_EQ(protocolFile->message_type_count(), 64);
    EXPECT_EQ(protocolFile->enum_type_count(), 16);

    int nested = 0;
    std::set<std::string> mapEntries;
    for (int i = 0; i < protocolFile->message_type_count(); ++i) {
        const Descriptor* message = protocolFile->message_type(i);
        nested += countNested(message);
        for (int j = 0; j < message->nested_type_count(); ++j)
            if (message->nested_type(j)->options().map_entry())
                mapEntries.insert(message->nested_type(j)->full_name());
    }
    // The nested types have to come to 5. Four of them are the entry messages that the schema
    // compiler generates for map fields, listed below, which leaves one further nested type. A new
    // map field changes both this sum and the set.
    EXPECT_EQ(64 + nested, 69);
    EXPECT_EQ(mapEntries,
        (std::set<std::string> { "protocol.TaskAssetEntity.SubTaskEntry", "protocol.TaskAsset.TaskEntityEntry",
            "protocol.LoginOrRegisterResponse.ConfigEntry", "protocol.RenderTaskInitializeRequest.SubTaskEntry" }));

    // Anchors of the declaration order, which fixes the descriptor indexes.
    const std::vector<std::pair<int, std::string>> order = { { 0, "ChunkData" }, { 2, "SubTaskEntity" },
        { 5, "CompanyInfo" }, { 10, "Asset" }, { 11, "Message" }, { 22, "PreviewInitData" }, { 25, "PushMessage" },
        { 26, "RenderTaskInitializeRequest" }, { 44, "ClientPreviewRequest" }, { 53, "QorvGetJumpUrlRequest" },
        { 55, "Behavior" }, { 63, "BehaviorFailed" } };
    // With a message inserted between indexes 11 and 22, the anchors from 22 on would fail while 0
    // to 11 still hold, so the printed index shows where the shift begins.
    for (const auto& [index, name] : order)
        EXPECT_EQ(protocolFile->message_type(index)->name(), name) << index;
    EXPECT_EQ(protocolFile->enum_type(0)->name(), "Constant");
    EXPECT_EQ(protocolFile->enum_type(15)->name(), "BehaviorType");
}

TEST(SchemaFiles, RpcFileImportsProtocolAndDeclaresThreeServices)
{
    const FileDescriptor* rpcFile = file("vantrelRPC.proto");
    ASSERT_NE(rpcFile, nullptr);
    EXPECT_EQ(rpcFile->package(), "vantrelRPC");
    EXPECT_EQ(rpcFile->syntax(), FileDescriptor::SYNTAX_PROTO3);
    ASSERT_EQ(rpcFile->dependency_count(), 1);
    EXPECT_EQ(rpcFile->dependency(0), file("protocol.proto"));
    EXPECT_EQ(rpcFile->dependency(0)->name(), "protocol.proto");
    EXPECT_EQ(rpcFile->message_type_count(), 46);
    EXPECT_EQ(rpcFile->enum_type_count(), 0);
    EXPECT_EQ(rpcFile->message_type(0)->name(), "ExchangePublicKeyRequest");
    EXPECT_EQ(rpcFile->message_type(25)->name(), "ClientRenderTaskResponse");
    EXPECT_EQ(rpcFile->message_type(26)->name(), "GetFileServerAddressRequest");
    EXPECT_EQ(rpcFile->message_type(45)->name(), "TaskPullResponse");

    const std::vector<std::pair<std::string, int>> services
        = { { "BusinessService", 15 }, { "FileLoadBalanceService", 1 }, { "FileService", 8 } };
    // The loop reads three entries from both the descriptor and the vector, so the count must be
    // settled first. Services are matched by position, which makes their declaration order part of
    // the check.
    ASSERT_EQ(rpcFile->service_count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rpcFile->service(i)->name(), services[i].first);
        EXPECT_EQ(rpcFile->service(i)->method_count(), services[i].second);
    }
    const auto* fileService = rpcFile->FindServiceByName("FileService");
    EXPECT_TRUE(fileService->FindMethodByName("rpcUploadChunk")->client_streaming());
    EXPECT_TRUE(fileService->FindMethodByName("rpcDownloadPreview")->server_streaming());
    EXPECT_TRUE(fileService->FindMethodByName("rpcDownloadRenderResult")->server_streaming());

    // The methods that answer with messages of the other package.
    const auto* business = rpcFile->FindServiceByName("BusinessService");
    // Both packages declare a LoginOrRegisterRequest, so the bare name would not tell which one
    // the method takes. Descriptors are unique within a pool, and comparing their pointers settles
    // it.
    EXPECT_EQ(business->FindMethodByName("rpcLogin")->output_type(), protocol::LoginOrRegisterResponse::descriptor());
    EXPECT_EQ(business->FindMethodByName("rpcLogin")->input_type(), vantrelRPC::LoginOrRegisterRequest::descriptor());
    EXPECT_EQ(business->FindMethodByName("rpcSyncAssert")->output_type(), protocol::AssetSyncResponse::descriptor());
    EXPECT_EQ(
        business->FindMethodByName("rpcValidateUserToken")->input_type(), protocol::ValidateTokenRequest::descriptor());
}

// Ten names stand in both packages as distinct types; seven of the pairs also
// differ in their fields.
TEST(SchemaFiles, SharedNamesAreDistinctTypes)
{
    const char* const names[] = { "ExchangePublicKeyRequest", "ExchangePublicKeyResponse", "LoginOrRegisterRequest",
        "AssetSyncRequest", "QorvGetJumpUrlRequest", "QorvGetJumpUrlResponse", "UserCancelTaskRequest",
        "UserCancelTaskResponse", "UserCleanAllFinishedTaskRequest", "UserCleanAllFinishedTaskResponse" };
    // Reduces a message to a set of field signatures, so declaration order plays no part. The full
    // name of a message type includes its package: fields that point to same-named messages of
    // different packages count as different.
    const auto fieldsOf = [](const Descriptor* message) {
        std::set<std::string> fields;
        for (int i = 0; i < message->field_count(); ++i) {
            const auto* field = message->field(i);
            // A singular string field named token with number 3 gives "3:token:string::1": the
            // message name stays empty, and 1 is the label value for optional.
            fields.insert(std::to_string(field->number()) + ":" + field->name() + ":" + field->type_name() + ":"
                + (field->message_type() ? field->message_type()->full_name() : "") + ":"
                + std::to_string(field->label()));
        }
        return fields;
    };
    std::set<std::string> sameFields;
    for (const char* name : names) {
        const Descriptor* inProtocol = file("protocol.proto")->FindMessageTypeByName(name);
        const Descriptor* inRpc = file("vantrelRPC.proto")->FindMessageTypeByName(name);
        ASSERT_NE(inProtocol, nullptr) << name;
        ASSERT_NE(inRpc, nullptr) << name;
        EXPECT_EQ(inRpc->full_name(), std::string("vantrelRPC.") + name);
        if (fieldsOf(inProtocol) == fieldsOf(inRpc))
            sameFields.insert(name);
    }
    EXPECT_EQ(sameFields,
        (std::set<std::string> {
            "QorvGetJumpUrlRequest", "QorvGetJumpUrlResponse", "UserCleanAllFinishedTaskResponse" }));
}

// The names with their odd spellings are the ones the rest of the code uses.
static_assert(protocol::Storage_Unknow == 0 && protocol::Storage_OSS == 1 && protocol::Storage_Tencent == 6);
static_assert(protocol::RenderType_Uknown == 0 && protocol::RenderType_Model == 3);
static_assert(protocol::ErrorCode_TakeASnapshootError == 13 && protocol::Errorcode_TaskResumableUpload == 27
    && protocol::Errorcode_GetShowErrMessage == 28);
static_assert(protocol::Personal == 0 && protocol::CompanyPersonal == 3);
// The values of an enum nested in a message exist at namespace scope with the prefix
// BehaviorFailed_FailedType_, and as shorter aliases inside the class. The two halves of this
// assertion use one form each.
static_assert(protocol::BehaviorFailed::FailedType_Unknonw == 0
    && protocol::BehaviorFailed_FailedType_FailedType_OpenDownlaodDir == 6);
static_assert(protocol::BehaviorUserOperate::OperateType_RemoveDownloadTask == 2011);

// Both ends are included, and the result is ascending without repeats. Starting below zero, as the
// callers do, also shows that negative numbers are refused.
std::vector<int> validNumbers(bool (*isValid)(int), int from, int to)
{
    std::vector<int> valid;
    for (int n = from; n <= to; ++n)
        if (isValid(n))
            valid.push_back(n);
    return valid;
}

// Spans include both ends and are joined in the order given, without sorting or merging. To equal
// the output of validNumbers they must be ascending and free of overlap: { 0, 0 }, { 2001, 2003 }
// gives 0, 2001, 2002, 2003.
std::vector<int> ranges(std::initializer_list<std::pair<int, int>> spans)
{
    std::vector<int> numbers;
    for (const auto& [first, last] : spans)
        for (int n = first; n <= last; ++n)
            numbers.push_back(n);
    return numbers;
}

TEST(Enumerations, ValidityTestsAcceptExactlyTheListedNumbers)
{
    // The sweep runs through the gaps between the blocks and past 60002, so a number added outside
    // the listed spans fails the comparison as well.
    EXPECT_EQ(validNumbers(protocol::MessageType_IsValid, -10, 70000),
        ranges({ { 0, 0 }, { 10000, 10015 }, { 20000, 20015 }, { 30000, 30007 }, { 40000, 40005 }, { 50000, 50009 },
            { 60000, 60002 } }));
    EXPECT_EQ(validNumbers(protocol::BehaviorUserOperate_OperateType_IsValid, -10, 3000),
        ranges({ { 0, 0 }, { 1001, 1042 }, { 2001, 2011 } }));
    EXPECT_EQ(validNumbers(protocol::BehaviorFailed_FailedType_IsValid, -10, 100), ranges({ { 0, 10 } }));
    EXPECT_EQ(validNumbers(protocol::ErrorCode_IsValid, -10, 100), ranges({ { 0, 28 } }));
    EXPECT_EQ(validNumbers(protocol::TaskState_IsValid, -10, 100), ranges({ { 0, 25 } }));
    EXPECT_EQ(validNumbers(protocol::RenderType_IsValid, -10, 100), ranges({ { 0, 3 } }));
    EXPECT_EQ(validNumbers(protocol::TaskStorageType_IsValid, -10, 100), ranges({ { 0, 6 } }));
    EXPECT_EQ(validNumbers(protocol::Constant_IsValid, -10, 10000), (std::vector<int> { 0, 1, 4, 1400, 8192 }));
}

TEST(Enumerations, ConstantAllowsTwoNamesForOneNumber)
{
    EXPECT_EQ(protocol::Constant_BusinessReadBufferSize, 8192);
    EXPECT_EQ(protocol::Constant_UploadReadBufferSize, 8192);
    const auto* constant = protocol::Constant_descriptor();
    // Six names stand for the five numbers found in the sweep above, because 8192 has two. Without
    // allow_alias the schema compiler would reject that.
    EXPECT_EQ(constant->value_count(), 6);
    EXPECT_TRUE(constant->options().allow_alias());
    EXPECT_EQ(protocol::TaskState_descriptor()->full_name(), "protocol.TaskState");
    // The 60 names match the 60 accepted numbers, 1 + 16 + 16 + 8 + 6 + 10 + 3, so MessageType has
    // no aliases. The 54 below match 1 + 42 + 11 in the same way.
    EXPECT_EQ(protocol::MessageType_descriptor()->value_count(), 60);
    EXPECT_EQ(protocol::BehaviorUserOperate_OperateType_descriptor()->value_count(), 54);
}

} // namespace
