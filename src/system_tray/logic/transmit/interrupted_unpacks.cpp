#include "interrupted_unpacks.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "relative_path.h"
#include "settings.h"
#include "staged_tree.h"
#include "staging_remains.h"
#include "unpack_folders.h"
#include "work_folder_records.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <glog/logging.h>

#include <mutex>

namespace transmit {

namespace {

using Folder = std::shared_ptr<HeldFolder>;
using Kind = HeldFolder::Entry::Kind;

struct Telling
{
    std::mutex mutex;
    InterruptedUnpacks::Notice notice;
    QHash<QString, InterruptedUnpacks::Moment> pending; // the folders being told of
};

Telling& telling()
{
    static Telling state;
    return state;
}

// The folder that the move was filling, as a record of an earlier client
// names it: the save folder itself or a folder of the user's directly in it;
// a record that kept no target goes by the task's download record. Null
// when there is none such. child keeps a folder opened here.
const HeldFolder* namedResultFolder(
    const HeldFolder& saveDir, const HeldFolder& own, const WorkFolderRecords::Record& record, Folder& child)
{
    QString name = record.target;
    QString recorded;
    const QString taskId = UnpackFolders::archiveNameOf(record.name);
    if (!record.knowsTarget) {
        if (taskId.isEmpty() || !Settings::instance()->getDownloadRecord(taskId, recorded))
            return nullptr;
        recorded = QDir::cleanPath(recorded);
        if (QFileInfo(recorded).canonicalFilePath() == saveDir.path())
            return &saveDir;
        if (QFileInfo(Filepath::dir(recorded)).canonicalFilePath() != saveDir.path())
            return nullptr;
        name = Filepath::base(recorded);
    }
    if (name.isEmpty())
        return &saveDir;
    QString error;
    child = saveDir.openChild(name, error);
    return child && child->ownedLike(own) ? child.get() : nullptr;
}

// Places what aside (a folder below "replaced") holds into result (the
// folder at the same place in the result folder; null when there is none
// that is the user's), beside staged (the same place in "unpacked"; null
// when it is gone, and then no file is taken for one that moved in from
// it: a tidying before has removed it). The paths of what stays are added
// to stays.
void place(const HeldFolder& aside, const HeldFolder* result, const HeldFolder* staged, const HeldFolder& own,
    const QString& relative, QStringList& stays)
{
    for (const HeldFolder::Listed& item : aside.listing()) {
        const QString path = RelativePath::joined(relative, item.name);
        QString error;
        if (item.entry.kind == Kind::Folder) {
            const Folder asideChild = aside.openChild(item.name, error);
            Folder resultChild = result ? result->openChild(item.name, error) : nullptr;
            if (resultChild && !resultChild->ownedLike(own))
                resultChild.reset();
            const Folder stagedChild = staged ? staged->openChild(item.name, error) : nullptr;
            if (asideChild)
                place(*asideChild, resultChild.get(), stagedChild.get(), own, path, stays);
            else
                stays << path;
            continue;
        }
        const HeldFolder::Entry there = result ? result->entry(item.name) : HeldFolder::Entry {};
        // Its name is empty: back it goes, unless something takes the name
        // meanwhile.
        if (result && there.kind == Kind::Missing && aside.moveEntry(item.name, *result))
            continue;
        // The task's newer file has moved in under its name (it is no
        // longer in "unpacked"): the result is whole there.
        const bool newerMovedIn = there.kind == Kind::Other && staged && staged->entry(item.name).kind == Kind::Missing;
        if (newerMovedIn && aside.removeEntry(item.name, item.entry))
            continue;
        stays << path;
    }
}

// What became of the folder that the move was filling, which the record
// knows by its identity.
enum class Found {
    There, // under its name, the very folder
    Gone, // nothing has its name: removed or moved away
    Taken, // something else has its name now
};

// The result folder of record, found as it was held (the save folder
// itself, or a folder directly in it); child keeps a folder opened here.
Found heldResultFolder(const HeldFolder& saveDir, const WorkFolderRecords::Record& record, Folder& child)
{
    FileIdentity found;
    if (record.target.isEmpty())
        return saveDir.identity(found) && found.sameFile(record.targetIdentity) ? Found::There : Found::Taken;
    if (saveDir.entry(record.target).kind == Kind::Missing)
        return Found::Gone;
    QString error;
    child = saveDir.openChild(record.target, error);
    if (child && child->identity(found) && found.sameFile(record.targetIdentity))
        return Found::There;
    child.reset();
    return Found::Taken;
}

// Finishes or undoes what the leftover, a work folder of the client's in
// saveDir that it holds locked, shows of an unpacking cut short.
void recover(const HeldFolder& saveDir, const HeldFolder& leftover, const WorkFolderRecords::Record& record)
{
    QString error;
    Folder resultChild;
    const HeldFolder* result = nullptr;
    InterruptedUnpacks::Moment moment = InterruptedUnpacks::Moment::AfterExit;
    if (!record.knowsTargetIdentity) {
        result = namedResultFolder(saveDir, leftover, record, resultChild);
    } else {
        const Found found = heldResultFolder(saveDir, record, resultChild);
        if (found == Found::There)
            result = record.target.isEmpty() ? &saveDir : resultChild.get();
        else if (record.moveBegan)
            moment = InterruptedUnpacks::Moment::ResultFolderGone;
        // Another folder has the result folder's name: nothing of the cut
        // move is done in it, and the work folder, which holds what had not
        // moved yet and what had been replaced, stays as it is. (Before the
        // move, the staged folder may have taken the place of the empty
        // result folder made for it: what is left is the client's own.)
        if (found == Found::Taken && record.moveBegan) {
            LOG(WARNING) << "结果文件夹已不是解压时的文件夹, 保留解压目录: " << leftover.path().toStdString();
            InterruptedUnpacks::keep(leftover.path(), moment, [record] { WorkFolderRecords::forget(record); });
            return;
        }
    }
    // Before the move began, all the work folder holds is the client's own.
    const QSet<QString>* stagedFolders
        = record.knowsTargetIdentity && record.moveBegan ? &record.stagedFolders : nullptr;
    QStringList stays;
    if (leftover.entry(StagedTree::asideName()).kind != Kind::Missing) {
        const Folder aside = leftover.openChild(StagedTree::asideName(), error);
        const Folder staged = leftover.entry(StagedTree::stagingName()).kind == Kind::Folder
            ? leftover.openChild(StagedTree::stagingName(), error)
            : nullptr;
        // Before staging is cleared: which set-aside files have been
        // replaced is told by what staging no longer holds.
        if (aside)
            place(*aside, result, staged.get(), leftover, QString(), stays);
        else
            stays << StagedTree::asideName();
    }
    StagingRemains::clear(leftover, result, stagedFolders, stays);
    if (!stays.isEmpty()) {
        LOG(WARNING) << "保留含有未能放回的原文件的解压目录: " << leftover.path().toStdString() << " (" << stays.size()
                     << " 项)";
        InterruptedUnpacks::keep(leftover.path(), moment, [record] { WorkFolderRecords::forget(record); });
        return;
    }
    const bool removed = leftover.removeTree();
    LOG(INFO) << (removed ? "已清理上次未完成的解压目录: " : "未能删除上次未完成的解压目录: ")
              << leftover.path().toStdString();
    // What stays keeps its record, for the next tidying.
    if (removed)
        WorkFolderRecords::forget(record);
}

class TidyAtStart : public TaskQueue::Task
{
public:
    // Not a task id, which is letters, digits, "-" and "_" alone.
    std::string getTaskId() const override { return ".interrupted-unpacks"; }
    void exec() override { InterruptedUnpacks::tidyAll(); }
    void kill() override { }
};

} // namespace

void InterruptedUnpacks::setNotice(Notice notice)
{
    std::lock_guard<std::mutex> lock(telling().mutex);
    telling().notice = std::move(notice);
}

void InterruptedUnpacks::keep(const QString& folder, Moment moment, const std::function<void()>& forget)
{
    Notice notice;
    {
        std::lock_guard<std::mutex> lock(telling().mutex);
        if (!telling().notice || telling().pending.contains(folder))
            return;
        telling().pending.insert(folder, moment);
        notice = telling().notice;
    }
    // Once he knows, the folder is his: the client forgets it.
    notice(folder, [folder, forget] {
        forget();
        std::lock_guard<std::mutex> lock(telling().mutex);
        telling().pending.remove(folder);
    });
}

QString InterruptedUnpacks::noticeTitle()
{
    return QStringLiteral("原有文件已保留");
}

QString InterruptedUnpacks::noticeText(const QString& folder)
{
    Moment moment = Moment::AfterExit;
    {
        std::lock_guard<std::mutex> lock(telling().mutex);
        moment = telling().pending.value(folder, Moment::AfterExit);
    }
    return noticeText(folder, moment);
}

QString InterruptedUnpacks::noticeText(const QString& folder, Moment moment)
{
    QString what;
    switch (moment) {
    case Moment::AfterExit:
        what = QStringLiteral("上次解压任务结果时客户端意外退出，结果文件夹中部分原有文件未能放回原处，");
        break;
    case Moment::ResultFolderGone:
        what = QStringLiteral("上次解压任务结果时客户端意外退出，之后结果文件夹已被删除、移走或换成了其他文件夹，"
                              "客户端没有再改动该位置，尚未完成的结果和原有文件");
        break;
    case Moment::ThisSession:
        what = QStringLiteral("解压任务结果时，有文件夹被放到了结果文件的位置，未能放回原处，");
        break;
    }
    // The hidden name on a line of its own, so that a wrap never parts its
    // leading dot from it.
    return what + QStringLiteral("现保留在以下隐藏文件夹中，请自行查看处理：\n") + Filepath::base(folder)
        + QStringLiteral("\n位置：") + Filepath::dir(folder);
}

void InterruptedUnpacks::tidy(const HeldFolder& saveDir)
{
    for (const WorkFolderRecords::Record& record : WorkFolderRecords::madeIn(saveDir)) {
        QString failure;
        // Opened in the save folder without following a link, and judged by
        // what it is, not by the name.
        const Folder leftover = saveDir.openChild(record.name, failure);
        FileIdentity found;
        if (!leftover || !leftover->identity(found) || !found.sameFile(record.folder)) {
            // The recorded folder is gone, or no longer under its name.
            WorkFolderRecords::forget(record);
            continue;
        }
        // A folder of the user's that someone renamed to the recorded name,
        // one that took the recorded folder's inode after it was removed
        // included: it holds no mark of the record's.
        if (!WorkFolderRecords::isMarked(*leftover, record)) {
            LOG(WARNING) << "保留没有客户端标记的同名文件夹: " << leftover->path().toStdString();
            WorkFolderRecords::forget(record);
            continue;
        }
        // A running unpacking holds its work folder locked.
        if (leftover->lock())
            recover(saveDir, *leftover, record);
    }
}

void InterruptedUnpacks::tidyAll()
{
    for (const QString& path : WorkFolderRecords::saveFolders()) {
        QString failure;
        // A save folder that cannot be reached now (a disk not plugged in)
        // keeps its records for a later start.
        if (const Folder saveDir = HeldFolder::open(path, failure))
            tidy(*saveDir);
    }
}

std::shared_ptr<TaskQueue::Task> InterruptedUnpacks::atStart()
{
    return std::make_shared<TidyAtStart>();
}

} // namespace transmit
