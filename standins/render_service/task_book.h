#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "protocol.pb.h"

namespace render_standin {

class ChangeClock;

// What an upload configuration request tells about the task it opens.
struct NewTask
{
    int userId = 0;
    QString maxName;
    qint64 maxFileSize = 0;
    qint64 zipSize = 0;
    QString zipMd5;
    QString resourceKey;
    QString renderConfig;
    QString targetMaxVersion;
};

struct CameraShot
{
    QString name;
    QSize size;
};

struct TaskInfo
{
    QString taskId;
    int userId = 0;
    int state = 0;
    bool reported = false;
    float progress = 0;
    QString resourceKey;
    qint64 zipSize = 0;
};

// A task whose pictures are rendered and wait to be packed and stored.
struct ResultJob
{
    QString taskId;
    int userId = 0;
    std::vector<CameraShot> cameras;
};

// Every task of every user, with the stamp of its last change. A task is opened
// by the upload configuration, shown once its upload was reported, and then
// walks queued, rendering, render succeeded, result uploading, completed.
class TaskBook
{
public:
    explicit TaskBook(ChangeClock& clock);

    QString open(const NewTask& task);
    // Tasks the user finished before the stand-in started (a large account's
    // history): count completed renders of one camera each, whose results
    // are no longer kept.
    void addHistory(int userId, int count);
    std::optional<TaskInfo> find(const QString& taskId) const;

    // The answers' codes: accept 1, cancel 0 and clean 1 on success; otherwise
    // a refusal with msg.
    int accept(int userId, const QString& taskId, QString& msg);
    int cancel(int userId, const QStringList& taskIds, QString& msg);
    int clean(int userId, const QStringList& taskIds, QString& msg);

    // Fills the task part of a snapshot: all tasks (needCover) when all is set
    // or a task was deleted after since, else the tasks changed after since.
    // True when the part carries anything.
    bool collect(int userId, qint64 since, bool all, protocol::TaskAsset* part) const;

    struct Step
    {
        std::vector<std::pair<int, float>> charges; // user id, amount
        std::vector<ResultJob> results;
    };
    // One tick of the render simulation.
    Step advance(int queuedSteps, int renderSteps);
    void finishResult(const QString& taskId, const QString& resultUrl, bool stored);

    static float pricePerCamera(int threads);

private:
    struct Record
    {
        int userId = 0;
        bool reported = false;
        protocol::TaskAssetEntity entity;
        qint64 stamp = 0;
        int steps = 0;
        float pricePerCamera = 0;
        QString resourceKey;
        qint64 zipSize = 0;
        std::vector<CameraShot> cameras;
    };

    Record* owned(int userId, const QString& taskId);
    // Whether every id names a shown task of the user in a state inState
    // accepts; otherwise msg tells which does not.
    bool allShown(int userId, const QStringList& taskIds, bool (*inState)(int), const char* refusal, QString& msg);
    void touch(Record& record, int state);
    QString nextTaskId();

    ChangeClock& _clock;
    mutable std::mutex _mutex;
    std::map<QString, Record> _tasks;
    std::map<int, qint64> _coverStamps; // per user: the last deletion
    int _sequence = 0;
};

} // namespace render_standin
