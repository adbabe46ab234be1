#include "interrupted_unpacks.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "settings.h"
#include "unpack_folders.h"
#include "work_folder_records.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <glog/logging.h>

#include <mutex>

namespace transmit {

namespace {

using Folder = std::shared_ptr<HeldFolder>;
using Kind = HeldFolder::Entry::Kind;

const QString kStaged = QStringLiteral("unpacked");
const QString kSetAside = QStringLiteral("replaced");

struct Telling
{
    std::mutex mutex;
    InterruptedUnpacks::Notice notice;
    QSet<QString> pending; // the record files of folders being told of
};

Telling& telling()
{
    static Telling state;
    return state;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// The folder that an earlier client's move filled: the task's result folder
// as its download record names it, which is the save folder itself or a
// folder of the user's directly in it; null when there is none such. child
// keeps a folder opened here.
const HeldFolder* resultFolder(const HeldFolder& saveDir, const HeldFolder& own, const QString& taskId, Folder& child)
{
    QString recorded;
    if (taskId.isEmpty() || !Settings::instance()->getDownloadRecord(taskId, recorded))
        return nullptr;
    recorded = QDir::cleanPath(recorded);
    if (QFileInfo(recorded).canonicalFilePath() == saveDir.path())
        return &saveDir;
    if (QFileInfo(Filepath::dir(recorded)).canonicalFilePath() != saveDir.path())
        return nullptr;
    QString error;
    child = saveDir.openChild(Filepath::base(recorded), error);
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
        const QString path = joined(relative, item.name);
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
        const bool newerMovedIn
            = there.kind == Kind::Other && staged && staged->entry(item.name).kind == Kind::Missing;
        if (newerMovedIn && aside.removeEntry(item.name, item.entry))
            continue;
        stays << path;
    }
}

void tell(const HeldFolder& leftover, const WorkFolderRecords::Record& record, int files)
{
    LOG(WARNING) << "保留含有未能放回的原文件的解压目录: " << leftover.path().toStdString() << " (" << files
                 << " 项)";
    InterruptedUnpacks::Notice notice;
    {
        std::lock_guard<std::mutex> lock(telling().mutex);
        if (!telling().notice || telling().pending.contains(record.file))
            return;
        telling().pending.insert(record.file);
        notice = telling().notice;
    }
    // Once he knows, the folder is his: the client forgets it.
    notice(leftover.path(), [record] {
        WorkFolderRecords::forget(record);
        std::lock_guard<std::mutex> lock(telling().mutex);
        telling().pending.remove(record.file);
    });
}

// Finishes or undoes what the leftover, a work folder of the client's in
// saveDir that it holds locked, shows of an unpacking cut short.
void recover(const HeldFolder& saveDir, const HeldFolder& leftover, const WorkFolderRecords::Record& record)
{
    QString error;
    const Folder staged = leftover.entry(kStaged).kind == Kind::Folder ? leftover.openChild(kStaged, error) : nullptr;
    QStringList stays;
    if (leftover.entry(kSetAside).kind != Kind::Missing) {
        const Folder aside = leftover.openChild(kSetAside, error);
        Folder resultChild;
        const HeldFolder* result
            = resultFolder(saveDir, leftover, UnpackFolders::archiveNameOf(record.name), resultChild);
        if (aside)
            place(*aside, result, staged.get(), leftover, QString(), stays);
        else
            stays << kSetAside;
    }
    if (staged)
        staged->removeTree();
    if (!stays.isEmpty()) {
        tell(leftover, record, stays.size());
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
