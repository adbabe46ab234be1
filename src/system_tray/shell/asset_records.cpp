/*
 * Flattens an account snapshot into plain records. build() takes the account first, then walks the
 * cameras of each task in key order, makes one entry per camera and files it by the task's state
 * as completed or underway, adding up the prices of the underway ones. No state is kept between
 * calls.
 */
#include "asset_records.h"

#include "protocol.pb.h"
#include "utils.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The entries of one of the snapshot's maps in the order of their keys. A
// protobuf map iterates in an order of its own, which changes from one message
// to the next even for the same content: visited that way, a finished task
// would take another camera with each snapshot, and the rows would change
// places.
template <typename Value>
std::vector<const Value*> inKeyOrder(const google::protobuf::Map<std::string, Value>& map)
{
    // Only pointers into the map are gathered, so no message is copied; they hold only while the
    // snapshot lives unchanged.
    std::vector<const typename google::protobuf::Map<std::string, Value>::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map)
        entries.push_back(&entry);
    // String keys compare character by character, so "10" comes before "2". Keys are unique in a
    // map, which leaves no ties for the unstable sort to shuffle.
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::vector<const Value*> values;
    values.reserve(entries.size());
    for (const auto* entry : entries)
        values.push_back(&entry->second);
    return values;
}

AssetRecords::Account accountOf(const protocol::BasicAsset& basic)
{
    AssetRecords::Account account;
    account.nickName = basic.nickname();
    // A balance that is no number reads as none rather than "nan".
    const float balance = std::isfinite(basic.balance()) ? basic.balance() : 0.0f;
    account.balanceText = Utils::floatToStr(balance, 2).toStdString();
    const qint64 level = basic.viplevel();
    account.vipLevel = AssetRecords::toInt(double(level));
    account.payTicketCount = basic.payticketcnt();
    account.renderTicketCount = basic.renderticketcnt();
    account.avatar = basic.avatar();
    return account;
}

} // namespace

int32_t AssetRecords::toInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    if (truncated <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (truncated >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(truncated);
}

// Failed and cancelled tasks count as finished just like successful ones. A state not listed, such
// as one added to the protocol later, counts as underway.
bool AssetRecords::isFinished(int32_t state)
{
    switch (state) {
    case protocol::TaskState_RenderFailed:
    case protocol::TaskState_ResultUploadFailed:
    case protocol::TaskState_ResultUploadSucceed:
    case protocol::TaskState_RetryMaxFailed:
    case protocol::TaskState_UserCanceled:
        return true;
    default:
        return false;
    }
}

// State, times, costs and threads come from the task and repeat in the entry of each of its
// cameras, so adding costs up over entries would count a task once per camera.
TaskEntry AssetRecords::taskEntry(const protocol::TaskAssetEntity& task, const protocol::SubTaskEntity& camera)
{
    TaskEntry entry;
    entry.taskId = task.taskid();
    entry.taskName = task.taskname();
    entry.camera = camera.camera();
    entry.renderType = camera.rendertype();
    entry.state = task.taskstate();
    entry.createTimestamp = task.createtimestamp();
    entry.startTimestamp = task.starttimestamp();
    entry.completedTimestamp = task.completedtimestamp();
    entry.fileSize = camera.filesize();
    entry.resolution = QStringLiteral("%1 \u00D7 %2")
                           .arg(camera.resolutionwidth())
                           .arg(camera.resolutionheight())
                           .toStdString();
    entry.renderColorChannel = camera.isrendercolormat();
    entry.renderAo = camera.isrenderao();
    entry.irmapRatio = toInt(camera.vrayirmapsize());
    entry.passLimit = camera.passlimit();
    entry.timeLimit = toInt(camera.timelimit());
    entry.noiseLevel = toInt(camera.noiselevel());
    // Product in 64 bits, then held in range: a large core count times the
    // selected model must not wrap into a negative thread count.
    entry.threads = toInt(double(int64_t(toInt(task.cpucorenumber())) * int64_t(task.userselectedmodel())));
    entry.chargerAmount = task.chargeramount();
    entry.receivable = camera.receivable();
    entry.costs = task.costs();
    entry.realCost = task.realcost();
    entry.useSeconds = task.useseconds();
    entry.vipDiscountDesc = camera.vipdiscountdesc();
    entry.ticketInfo = camera.ticketinfo();
    entry.discountAmount = camera.receivable() - camera.total();
    entry.resultUrl = camera.newresulturl();
    entry.savedDir = camera.usersaveddir();
    entry.stopByArrearage = task.stopbyarrearage();
    entry.timeExtraLong = task.tasktimeextralong();
    return entry;
}

AssetRecords AssetRecords::build(const protocol::Asset& asset, const QMap<int, float>& prices)
{
    AssetRecords records;
    records.account = accountOf(asset.basicasset());
    records.customerQrUrl = asset.basicasset().customerwximgurl();
    for (const protocol::TaskAssetEntity* task : inKeyOrder(asset.taskasset().taskentity())) {
        // A task without cameras yields no entry at all.
        for (const protocol::SubTaskEntity* camera : inKeyOrder(task->subtask())) {
            TaskEntry entry = taskEntry(*task, *camera);
            if (isFinished(entry.state)) {
                // The cameras of a finished task share this one key, so the order they arrive in
                // matters; key order keeps it the same from snapshot to snapshot.
                records.completed.emplace(entry.taskId, std::move(entry));
                continue;
            }
            // Prices are looked up by thread count, and one without a price adds nothing: with 32
            // priced at 3.0 and 8 missing, two cameras at 32 and one at 8 add 6.0.
            records.mayCost += prices.value(entry.threads, 0.0f);
            UnderwayTaskEntry row;
            row.kind = 1;
            row.task = std::move(entry);
            records.underway.push_back(std::move(row));
        }
    }
    return records;
}
