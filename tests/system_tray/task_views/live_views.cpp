/*
 * Turns the session's asset snapshots into the rows of the two task pages. follow() registers a
 * callback and then asks for the asset; each snapshot delivered goes through rowsOf(), which sorts
 * tasks by state and copies their fields with entryOf(). No rows are kept here between snapshots.
 */
#include "live_views.h"

#include "completed_widget.h"
#include "protocol.pb.h"
#include "session.h"
#include "underway_widget.h"

namespace LiveViews {

namespace {

// State 20 lies in the gap and counts as under way.
bool finished(int state)
{
    return state == 19 || (state >= 21 && state <= 24);
}

TaskEntry entryOf(
    const std::string& taskId, const protocol::TaskAssetEntity& task, const protocol::SubTaskEntity* camera)
{
    TaskEntry entry;
    entry.taskId = taskId;
    entry.taskName = task.taskname();
    entry.state = task.taskstate();
    entry.renderType = task.rendertype();
    entry.createTimestamp = task.createtimestamp();
    entry.startTimestamp = task.starttimestamp();
    entry.completedTimestamp = task.completedtimestamp();
    entry.useSeconds = task.useseconds();
    entry.costs = task.costs();
    entry.realCost = task.realcost();
    entry.chargerAmount = task.chargeramount();
    entry.stopByArrearage = task.stopbyarrearage();
    entry.timeExtraLong = task.tasktimeextralong();
    // Without a camera, these two fields keep TaskEntry's defaults.
    if (camera) {
        entry.camera = camera->camera();
        entry.resultUrl = camera->resulturl();
    }
    return entry;
}

} // namespace

Rows rowsOf(const protocol::Asset& asset)
{
    Rows rows;
    for (const auto& item : asset.taskasset().taskentity()) {
        const protocol::TaskAssetEntity& task = item.second;
        if (finished(task.taskstate())) {
            // An empty map has no first element to dereference, so such a task passes null and
            // still gets its row.
            const protocol::SubTaskEntity* first = task.subtask().empty() ? nullptr : &task.subtask().begin()->second;
            rows.completed.emplace(item.first, entryOf(item.first, task, first));
            continue;
        }
        // An under-way task without cameras yields no row.
        for (const auto& camera : task.subtask()) {
            UnderwayTaskEntry row;
            row.kind = 1;
            row.task = entryOf(item.first, task, &camera.second);
            rows.underway.push_back(row);
        }
    }
    return rows;
}

void follow(UnderwayWidget* underway, CompletedWidget* completed)
{
    Session* session = Session::instance();
    // The callback holds plain pointers, so both pages must outlive its use.
    session->setSyncAssetCallback([underway, completed](const protocol::Asset& asset) {
        const Rows rows = rowsOf(asset);
        underway->setTask(rows.underway);
        completed->setTask(rows.completed);
    });
    session->getAsset();
}

} // namespace LiveViews
