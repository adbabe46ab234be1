/*
 * Keeps the render tasks of the users in memory and plays their progress. open stores a hidden
 * record, accept shows it, repeated calls of advance move it on, and finishResult ends it once its
 * result was handled; cancel and clean step in between. Changes to shown tasks take a new stamp
 * from the shared clock, and collect compares these stamps with the caller's to find what to send.
 * One mutex guards the records, the deletion stamps and the id counter, and the private helpers
 * expect it to be held already.
 */
#include "task_book.h"

#include "change_clock.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace render_standin {

namespace {

constexpr int kQueued = protocol::TaskState_Queued;
constexpr int kRendering = protocol::TaskState_Rendering;
constexpr int kRenderSucceed = protocol::TaskState_RenderSucceed;
constexpr int kResultUploading = protocol::TaskState_ResultUploading;

// The states in which cancel accepts a task. A state found neither here nor in isFinished is
// refused by both cancel and clean.
bool isUnderway(int state)
{
    return state == kQueued || state == kRendering || state == kRenderSucceed || state == kResultUploading;
}

bool isFinished(int state)
{
    static const std::set<int> finished { protocol::TaskState_RenderFailed, protocol::TaskState_ResultUploadFailed,
        protocol::TaskState_ResultUploadSucceed, protocol::TaskState_RetryMaxFailed, protocol::TaskState_UserCanceled };
    return finished.count(state) > 0;
}

// Wall-clock time for the timestamps inside the task entities. Change stamps come from _clock
// instead, and the two must not be compared with each other.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The cameras of the plug-in's render configuration: "Cameras" is a list of
// objects with "Name" and, optionally, "Width" and "Height".
std::vector<CameraShot> camerasOf(const NewTask& task)
{
    std::vector<CameraShot> cameras;
    // A model conversion's camera holds the target version alone; the
    // client's views put the words before it.
    if (!task.targetMaxVersion.isEmpty()) {
        cameras.push_back({ task.targetMaxVersion, QSize(640, 360) });
        return cameras;
    }
    // Text that is not valid JSON gives an empty object here, so it ends at the fallback camera
    // below instead of failing.
    const QJsonObject config = QJsonDocument::fromJson(task.renderConfig.toUtf8()).object();
    for (const QJsonValue& value : config.value("Cameras").toArray()) {
        const QJsonObject camera = value.toObject();
        // The detour over toVariant turns a name given as a number into text; toString on the JSON
        // value itself would return an empty one.
        cameras.push_back({ camera.value("Name").toVariant().toString(),
            QSize(camera.value("Width").toInt(1920), camera.value("Height").toInt(1080)) });
    }
    // A task has at least one camera this way, so it has a subtask to show and a price above 0.
    if (cameras.empty())
        cameras.push_back({ "Camera01", QSize(1920, 1080) });
    return cameras;
}

} // namespace

TaskBook::TaskBook(ChangeClock& clock)
    : _clock(clock)
{
}

// open passes cores times model: 48 cores with model 2 make 96 and cost 9 per camera, with model 5
// they make 240 and cost 24. Products not listed cost 1.
float TaskBook::pricePerCamera(int threads)
{
    switch (threads) {
    case 48:
        return 6;
    case 96:
        return 9;
    case 240:
        return 24;
    case 480:
        return 51;
    default:
        return 1;
    }
}

// The record is built without the lock, since no other thread can see it yet; the id, the stamp
// and the insertion follow under it. reported stays false, which keeps the task out of collect and
// advance until accept is called.
QString TaskBook::open(const NewTask& task)
{
    const QJsonObject config = QJsonDocument::fromJson(task.renderConfig.toUtf8()).object();
    const int cores = config.value("CpuCoreNumber").toInt(48);
    const int model = config.value("UserSelectedModel").toInt(1);
    const bool conversion = !task.targetMaxVersion.isEmpty();

    Record record;
    record.userId = task.userId;
    record.resourceKey = task.resourceKey;
    record.zipSize = task.zipSize;
    record.cameras = camerasOf(task);
    record.pricePerCamera = pricePerCamera(cores * model);

    protocol::TaskAssetEntity& entity = record.entity;
    entity.set_taskname(QFileInfo(task.maxName).completeBaseName().toStdString());
    entity.set_userselectedmodel(model);
    entity.set_cpucorenumber(float(cores));
    entity.set_rendertype(conversion ? protocol::RenderType_Model : protocol::RenderType_Vr);
    for (std::size_t i = 0; i < record.cameras.size(); ++i) {
        // The map key is the camera's index as text, "0", "1" and so on, so two cameras of the
        // same name keep separate entries.
        protocol::SubTaskEntity& sub = (*entity.mutable_subtask())[std::to_string(i)];
        sub.set_camera(record.cameras[i].name.toStdString());
        sub.set_camerastate(protocol::CameraState_Queued);
        sub.set_filesize(task.maxFileSize);
        sub.set_resolutionwidth(record.cameras[i].size.width());
        sub.set_resolutionheight(record.cameras[i].size.height());
        sub.set_receivable(record.pricePerCamera);
        sub.set_total(record.pricePerCamera);
        sub.set_rendertype(entity.rendertype());
        sub.set_passlimit(config.value("PassLimit").toInt(0));
        sub.set_timelimit(float(config.value("TimeLimit").toDouble(0)));
        sub.set_noiselevel(float(config.value("NoiseLevel").toDouble(0)));
        sub.set_vrayirmapsize(float(config.value("IrmapSize").toDouble(0)));
        sub.set_isrenderao(config.value("RenderAo").toBool());
        sub.set_isrendercolormat(config.value("RenderColorMat").toBool());
        sub.set_usersaveddir(config.value("SavePath").toString().toStdString());
    }

    std::lock_guard<std::mutex> lock(_mutex);
    const QString taskId = nextTaskId();
    entity.set_taskid(taskId.toStdString());
    record.stamp = _clock.next();
    _tasks[taskId] = record;
    return taskId;
}

// Under _mutex.
QString TaskBook::nextTaskId()
{
    // The counter is not reset when the date changes, so ids stay unique within this object. A
    // counter of 7 puts 000007 behind the date; beyond 999999 the id grows by a digit, as
    // rightJustified does not cut.
    return QDate::currentDate().toString("yyyyMMdd") + QString::number(++_sequence).rightJustified(6, '0');
}

// These records start out reported and in a final state, so collect lists them at once while
// advance passes over them and charges nothing.
void TaskBook::addHistory(int userId, int count)
{
    // With a count of 3 the creation times lie 3, 2 and 1 minutes before the moment one day ago,
    // so later ids get later times.
    const qint64 day = 24 * 3600 * 1000;
    const qint64 now = nowMs();
    std::lock_guard<std::mutex> lock(_mutex);
    for (int i = 0; i < count; ++i) {
        Record record;
        record.userId = userId;
        record.reported = true;
        record.pricePerCamera = pricePerCamera(48);
        record.cameras.push_back({ "Camera01", QSize(1920, 1080) });
        const QString taskId = nextTaskId();
        // One a minute, the last a day ago.
        const qint64 created = now - day - qint64(count - i) * 60 * 1000;

        protocol::TaskAssetEntity& entity = record.entity;
        entity.set_taskid(taskId.toStdString());
        entity.set_taskname(QStringLiteral("scene_%1").arg(i).toStdString());
        entity.set_userselectedmodel(1);
        entity.set_cpucorenumber(48);
        entity.set_rendertype(protocol::RenderType_Vr);
        entity.set_taskstate(protocol::TaskState_ResultUploadSucceed);
        entity.set_progress(100);
        entity.set_createtimestamp(created);
        entity.set_starttimestamp(created + 30 * 1000);
        entity.set_completedtimestamp(created + 50 * 1000);
        entity.set_useseconds(20);
        entity.set_costs(record.pricePerCamera);
        entity.set_realcost(record.pricePerCamera);
        entity.set_chargeramount(record.pricePerCamera);
        protocol::SubTaskEntity& sub = (*entity.mutable_subtask())["0"];
        sub.set_camera("Camera01");
        sub.set_camerastate(protocol::CameraState_RenderSucceed);
        sub.set_filesize(8 * 1024 * 1024);
        sub.set_resolutionwidth(1920);
        sub.set_resolutionheight(1080);
        sub.set_receivable(record.pricePerCamera);
        sub.set_total(record.pricePerCamera);
        sub.set_rendertype(protocol::RenderType_Vr);

        record.stamp = _clock.next();
        // entity refers into record, so it must not be used after this move.
        _tasks[taskId] = std::move(record);
    }
}

// Returns a copy, which the caller can read without the lock. Neither the owner nor reported is
// checked here; the caller has to compare both itself.
std::optional<TaskInfo> TaskBook::find(const QString& taskId) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _tasks.find(taskId);
    if (found == _tasks.end())
        return std::nullopt;
    const Record& record = found->second;
    TaskInfo info;
    info.taskId = taskId;
    info.userId = record.userId;
    info.state = record.entity.taskstate();
    info.reported = record.reported;
    info.progress = record.entity.progress();
    info.resourceKey = record.resourceKey;
    info.zipSize = record.zipSize;
    return info;
}

// A foreign task gives the same null as an unknown id. The pointer stays valid while the mutex is
// held and the entry is not erased, since inserting into a std::map does not move its elements.
TaskBook::Record* TaskBook::owned(int userId, const QString& taskId)
{
    auto found = _tasks.find(taskId);
    if (found == _tasks.end() || found->second.userId != userId)
        return nullptr;
    return &found->second;
}

// The step count restarts on a change of state alone, because advance measures the time spent in
// the current state with it. The new stamp is what makes collect report the task to the next poll.
void TaskBook::touch(Record& record, int state)
{
    if (record.entity.taskstate() != state)
        record.steps = 0;
    record.entity.set_taskstate(protocol::TaskState(state));
    record.stamp = _clock.next();
}

int TaskBook::accept(int userId, const QString& taskId, QString& msg)
{
    std::lock_guard<std::mutex> lock(_mutex);
    Record* record = owned(userId, taskId);
    if (record == nullptr) {
        msg = QString::fromUtf8("任务不存在");
        return protocol::ErrorCode_ParameterError;
    }
    // A repeated report is answered with Ok but changes nothing; otherwise it would send a task
    // that is already rendering back to the queue.
    if (!record->reported) {
        record->reported = true;
        record->entity.set_createtimestamp(nowMs());
        touch(*record, kQueued);
    }
    return protocol::ErrorCode_Ok;
}

// Callers run this over the whole list before they change anything, so one bad id leaves the other
// tasks untouched too. An empty list passes. It must not lock, as the callers hold the mutex and
// std::mutex cannot be locked twice by one thread.
bool TaskBook::allShown(int userId, const QStringList& taskIds, bool (*inState)(int), const char* refusal, QString& msg)
{
    for (const QString& taskId : taskIds) {
        const Record* record = owned(userId, taskId);
        if (record == nullptr || !record->reported) {
            msg = QString::fromUtf8("任务不存在: ") + taskId;
            return false;
        }
        if (!inState(record->entity.taskstate())) {
            msg = QString::fromUtf8(refusal) + taskId;
            return false;
        }
    }
    return true;
}

int TaskBook::cancel(int userId, const QStringList& taskIds, QString& msg)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!allShown(userId, taskIds, isUnderway, "任务已结束，无法取消: ", msg))
        return protocol::ErrorCode_ParameterError;
    for (const QString& taskId : taskIds) {
        // operator[] would insert a missing id, but allShown has just found them all under the
        // same lock.
        Record& record = _tasks[taskId];
        record.entity.set_completedtimestamp(nowMs());
        touch(record, protocol::TaskState_UserCanceled);
    }
    // This is the success answer of cancel, where accept and clean return Ok, so callers must not
    // take it for a refusal.
    return protocol::ErrorCode_Unknown;
}

int TaskBook::clean(int userId, const QStringList& taskIds, QString& msg)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!allShown(userId, taskIds, isFinished, "任务未结束，不能删除: ", msg))
        return protocol::ErrorCode_ParameterError;
    for (const QString& taskId : taskIds)
        _tasks.erase(taskId);
    // An erased task has no stamp left to report, so the deletion is noted per user. With a stamp
    // of 42 here, a poll since 41 gets the full list and a poll since 42 the changes alone.
    _coverStamps[userId] = _clock.next();
    return protocol::ErrorCode_Ok;
}

bool TaskBook::collect(int userId, qint64 since, bool all, protocol::TaskAsset* part) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto cover = _coverStamps.find(userId);
    const bool whole = all || (cover != _coverStamps.end() && cover->second > since);
    // Starting from whole makes an empty list count as news: after the last task was deleted, the
    // client still has to learn that nothing remains.
    bool any = whole;
    for (const auto& [taskId, record] : _tasks) {
        if (record.userId != userId || !record.reported || (!whole && record.stamp <= since))
            continue;
        (*part->mutable_taskentity())[taskId.toStdString()] = record.entity;
        any = true;
    }
    part->set_isdirty(any);
    part->set_needcover(whole);
    return any;
}

// Charges and result jobs are handed back instead of being carried out here, so the caller deals
// with them after the lock is released.
TaskBook::Step TaskBook::advance(int queuedSteps, int renderSteps)
{
    Step step;
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& [taskId, record] : _tasks) {
        if (!record.reported)
            continue;
        protocol::TaskAssetEntity& entity = record.entity;
        ++record.steps;
        switch (entity.taskstate()) {
        case kQueued:
            if (record.steps >= queuedSteps) {
                entity.set_starttimestamp(nowMs());
                for (auto& [key, sub] : *entity.mutable_subtask())
                    sub.set_camerastate(protocol::CameraState_Rendering);
                touch(record, kRendering);
            }
            break;
        case kRendering: {
            // The price is spread evenly over the ticks: two cameras at 6 in 5 steps cost 2.4 per
            // tick and 12 in the end. renderSteps has to be at least 1.
            const float charge = record.pricePerCamera * float(record.cameras.size()) / float(renderSteps);
            entity.set_progress(std::min(100.0f, 100.0f * float(record.steps) / float(renderSteps)));
            entity.set_useseconds(int((nowMs() - entity.starttimestamp()) / 1000));
            entity.set_costs(entity.costs() + charge);
            entity.set_realcost(entity.costs());
            entity.set_chargeramount(entity.costs());
            step.charges.emplace_back(record.userId, charge);
            if (record.steps >= renderSteps) {
                for (auto& [key, sub] : *entity.mutable_subtask())
                    sub.set_camerastate(protocol::CameraState_RenderSucceed);
                touch(record, kRenderSucceed);
            } else {
                // The state stays the same, so a new stamp is enough to let polls see the progress
                // and costs.
                record.stamp = _clock.next();
            }
            break;
        }
        // The succeeded state lasts until the following tick. Leaving it in the same step that
        // queues the job means that a task yields its job once; the cameras are copied, so the job
        // outlives a deletion of the task.
        case kRenderSucceed:
            touch(record, kResultUploading);
            step.results.push_back({ taskId, record.userId, record.cameras });
            break;
        default:
            break;
        }
    }
    return step;
}

// Runs some time after advance handed out the job and takes the lock anew, so the task is looked
// up again by its id. The cameras of a task share one result address, which is set on success
// alone.
void TaskBook::finishResult(const QString& taskId, const QString& resultUrl, bool stored)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _tasks.find(taskId);
    // A task cancelled or deleted while its result was being stored stays so.
    if (found == _tasks.end() || found->second.entity.taskstate() != kResultUploading)
        return;
    Record& record = found->second;
    record.entity.set_completedtimestamp(nowMs());
    if (stored) {
        for (auto& [key, sub] : *record.entity.mutable_subtask())
            sub.set_newresulturl(resultUrl.toStdString());
    }
    touch(record, stored ? protocol::TaskState_ResultUploadSucceed : protocol::TaskState_ResultUploadFailed);
}

} // namespace render_standin
