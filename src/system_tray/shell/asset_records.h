#pragma once

#include "account_detail.h"
#include "completed_task_entry.h"
#include "underway_task_entry.h"

#include <QMap>

#include <map>
#include <string>
#include <vector>

namespace protocol {
class Asset;
class SubTaskEntity;
class TaskAssetEntity;
}

// What the windows show of one account snapshot: the account, the
// customer-service picture, one row per camera of each task under way, one
// entry per finished task, and the cost estimate of the tasks under way.
// Plain values, built without widgets; any thread.
struct AssetRecords
{
    // The account pop-up's record.
    using Account = AccountDetail;

    Account account;
    std::string customerQrUrl;
    // Tasks and their cameras are visited in the order of their keys in the
    // snapshot, so that the same content gives the same records every time.
    std::vector<UnderwayTaskEntry> underway; // by task key, then camera key
    std::map<std::string, TaskEntry> completed; // by task id, the camera of the lowest key
    float mayCost = 0;

    // prices: thread count to the price of one task with that many threads;
    // a count without a price adds nothing.
    static AssetRecords build(const protocol::Asset& asset, const QMap<int, float>& prices);

    static TaskEntry taskEntry(const protocol::TaskAssetEntity& task, const protocol::SubTaskEntity& camera);
    static bool isFinished(int32_t state);
    // The service's floats as whole numbers: truncated toward zero, NaN as 0,
    // out-of-range values held at the ends of the 32-bit range.
    static int32_t toInt(double value);
};
