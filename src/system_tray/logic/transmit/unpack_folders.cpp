#include "unpack_folders.h"

#include "disk_space_text.h"
#include "filepath.h"
#include "interrupted_unpacks.h"
#include "output_watch.h"
#include "platform/held_folder.h"
#include "staging_remains.h"
#include "work_folder_records.h"
#include "zipper.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstring>

#include <glog/logging.h>

#include <unistd.h>

namespace transmit {

namespace {

std::atomic<long long> namesCheckMs { 0 };

const QString kWorkInfix = QStringLiteral(".unpacking-");

QString workPrefix(const QString& archiveName)
{
    return "." + archiveName + kWorkInfix;
}

QString reachOf(const HeldFolder& folder)
{
    return folder.reach(folder.path());
}

} // namespace

std::unique_ptr<UnpackFolders> UnpackFolders::open(
    const QString& archivePath, const QString& dirName, const QString& target, QString& error)
{
    std::unique_ptr<UnpackFolders> folders(new UnpackFolders);
    folders->target = target;
    const QString saveDir = Filepath::dir(archivePath);
    QString failure;
    folders->saveDir = HeldFolder::open(saveDir, failure);
    if (!folders->saveDir) {
        error = QStringLiteral("创建目录失败: ") + target + " " + failure;
        return nullptr;
    }
    InterruptedUnpacks::tidy(*folders->saveDir);
    // Read before the work folder is made, as the user reads the disk
    // before and after: a refusal names what to free beside this room.
    folders->roomBefore = UnpackPlan::roomOf(reachOf(*folders->saveDir), OutputLimits::kBlock);
    // Made first: what owner the file system shows for it tells which
    // folders found there are the user's.
    folders->workDir = folders->saveDir->makePrivateChild(workPrefix(Filepath::base(archivePath)), failure);
    if (!folders->workDir) {
        error = QStringLiteral("创建目录失败: ") + saveDir + " " + failure;
        return nullptr;
    }
    folders->workDir->lock();
    if (!dirName.isEmpty()) {
        folders->resultName = dirName;
        folders->resultDir = folders->saveDir->makeChild(dirName, folders->workDir.get(), folders->made, failure);
        if (!folders->resultDir) {
            folders->removeWorkDir();
            error = QStringLiteral("创建目录失败: ") + target + " " + failure;
            return nullptr;
        }
    }
    // Recorded with the result folder as it is held, before anything goes
    // into the work folder. Without its record a leftover of this unpacking
    // would stay for good, which harms nothing but the disk space.
    folders->recorded
        = WorkFolderRecords::add(*folders->saveDir, *folders->workDir, Filepath::base(folders->workDir->path()),
            dirName, folders->resultDir ? *folders->resultDir : *folders->saveDir, folders->workIdentity, failure);
    if (!folders->recorded)
        LOG(WARNING) << "无法记录解压目录: " << folders->workDir->path().toStdString() << " " << failure.toStdString();
    return folders;
}

QString UnpackFolders::archiveNameOf(const QString& workName)
{
    const int at = workName.lastIndexOf(kWorkInfix);
    return workName.startsWith(QLatin1Char('.')) && at > 1 ? workName.mid(1, at - 1) : QString();
}

QString UnpackFolders::resultPath() const
{
    return reachOf(resultDir ? *resultDir : *saveDir);
}

QString UnpackFolders::workPath() const
{
    return reachOf(*workDir);
}

UnpackPlan::Room UnpackFolders::room() const
{
    UnpackPlan::Room room = roomBefore;
    room.unit = OutputWatch::allocationUnit(workPath());
    return room;
}

qint64 UnpackFolders::wholeRoom(const ArchiveInspector::Inspection& inspection, qint64 unit)
{
    // Beside its files, the staged result takes its folders' own blocks and
    // the work folder's: the margin holds them.
    return Sizes::saturatedSum(inspection.outputLimits().allocationIn(unit), OutputWatch::kSlackBytes);
}

void UnpackFolders::setNamesCheckTime(std::chrono::milliseconds time)
{
    namesCheckMs = time.count();
}

bool UnpackFolders::namesFoundAsListed(const QString& archive, const UnpackPlan& plan, QString& why) const
{
    // A name the archiver reads otherwise than it lists it (it lists a line
    // break as "_") finds nothing, or another entry, when a part gives it
    // back in a list. Listed once more by all its names, the archive must
    // give each back as often as it listed it, before any part moves in.
    // The listing compares every name with the entries of its folder, which
    // takes long in a large folder: it may take four times what the plan
    // charges it, beside any listing's own time.
    const QStringList names = plan.listedNames();
    const QString list = QStringLiteral("names");
    const long long asked = namesCheckMs;
    const std::chrono::milliseconds time = asked > 0
        ? std::chrono::milliseconds(asked)
        : ArchiveInspector::kListingTime + std::chrono::ceil<std::chrono::milliseconds>(4 * plan.checkTime());
    workDir->removeFile(list);
    QElapsedTimer clock;
    clock.start();
    QList<ArchiveInspector::Entry> found;
    ArchiveInspector::Inspection listing;
    if (workDir->writeNewFile(list, Zipper::nameList(names)))
        listing = ArchiveInspector::inspect(
            archive, &found, workDir->reach(workDir->path() + QLatin1Char('/') + list), time);
    else
        listing.reason = QStringLiteral("无法写入解压文件列表: ") + QString::fromLocal8Bit(std::strerror(errno));
    workDir->removeFile(list);
    LOG(INFO) << "按列表核对文件名用时 " << clock.elapsed() << " ms, " << names.size() << " 个";
    if (listing.timedOut) {
        why = QStringLiteral("按列表核对压缩包中的文件名超时: 超过 %1 秒").arg((time.count() + 999) / 1000);
        LOG(WARNING) << why.toStdString() << ", 不能分批解压";
        return false;
    }
    if (listing.verdict != ArchiveInspector::Inspection::Verdict::Safe) {
        why = listing.reason;
        LOG(WARNING) << "按列表核对压缩包中的文件名失败, 不能分批解压: " << why.toStdString();
        return false;
    }
    QHash<QString, int> times;
    for (const ArchiveInspector::Entry& entry : found)
        ++times[entry.name];
    for (const QString& name : names) {
        if (times.value(name) != plan.timesListed(name)) {
            LOG(WARNING) << "压缩包中的文件名不能按列表找回, 不能分批解压: " << name.toStdString();
            return false;
        }
    }
    return true;
}

std::unique_ptr<UnpackPlan> UnpackFolders::planParts(const QString& archive,
    const ArchiveInspector::Inspection& inspection, const QList<ArchiveInspector::Entry>* entries,
    const UnpackPlan::Room& free, QString& error) const
{
    // Without the names (the folder came while the archive was listed),
    // or with one the archiver cannot be given in a list, the result goes
    // whole or not at all.
    auto plan = entries
        ? std::make_unique<UnpackPlan>(*entries, resultDir ? resultDir : saveDir, workDir.get(), free.unit)
        : nullptr;
    if (!plan || !plan->listable()) {
        if (plan)
            LOG(WARNING) << "压缩包中的文件名含有换行, 不能分批解压: " << plan->unlistableName().toStdString();
        error = QString::fromStdString(DiskSpaceText::shortfall("解压", wholeRoom(inspection, free.unit), free.bytes));
        return nullptr;
    }
    // What the move would refuse is refused before any part moves in.
    if (!plan->conflict().isEmpty()) {
        error = plan->conflictIsOthersFolder()
            ? QStringLiteral("创建目录失败: ") + target + QLatin1Char('/') + plan->conflict() + " 属于其他用户"
            : QStringLiteral("文件类型冲突: ") + plan->conflict();
        return nullptr;
    }
    // The room named where no parts do is the one the result is staged
    // whole in, as TaskUnzip compares it.
    plan->setWholeRoom(wholeRoom(inspection, free.unit), inspection.entryCount + OutputWatch::kSlackEntries);
    if (!plan->fits(free, error))
        return nullptr;
    QString why;
    if (!namesFoundAsListed(archive, *plan, why)) {
        error = QString::fromStdString(DiskSpaceText::shortfall("解压", wholeRoom(inspection, free.unit), free.bytes));
        if (!why.isEmpty())
            error += QStringLiteral(" (") + why + QLatin1Char(')');
        return nullptr;
    }
    LOG(INFO) << "磁盘空间不足以再放一份结果, 分批解压: 结果增加 " << plan->growthBytes() << " 字节, "
              << plan->growthEntries() << " 项, 可用 " << free.bytes << " 字节, " << free.entries
              << " 项: " << target.toStdString();
    return plan;
}

StagedTree::Step UnpackFolders::unpack(Zipper& zipper, QString& error, UnpackPlan* plan)
{
    // A cut move is finished or undone at the next start by what the
    // record then says of it: which of the folders in the work folder are
    // the client's own.
    const auto moveBegins = [this](const QStringList& folders) {
        moveBegan = true;
        stagedFolders = QSet<QString>(folders.begin(), folders.end());
        if (recorded)
            WorkFolderRecords::moveBegins(workIdentity, folders);
    };
    if (!resultDir) {
        std::shared_ptr<HeldFolder> into = saveDir;
        return StagedTree::unpackIn(
            zipper, workDir, into, target, { nullptr, QString(), false, moveBegins }, error, plan);
    }
    const StagedTree::TargetPlace place { saveDir, resultName, made, moveBegins };
    return StagedTree::unpackIn(zipper, workDir, resultDir, target, place, error, plan);
}

void UnpackFolders::finish(StagedTree::Step step) const
{
    // The staging folder may hold, besides the result's own files that did
    // not move in, the files they replaced; a folder of the user's that
    // came out of the result folder in the move stays, in staging or aside,
    // and so does the work folder.
    QElapsedTimer clock;
    clock.start();
    QStringList kept;
    StagingRemains::clear(
        *workDir, resultDir ? resultDir.get() : saveDir.get(), moveBegan ? &stagedFolders : nullptr, kept);
    if (kept.isEmpty() && workDir->entry(StagedTree::asideName()).kind == HeldFolder::Entry::Kind::Missing) {
        removeWorkDir();
        LOG(INFO) << "解压目录清理用时 " << clock.elapsed() << " ms: " << workDir->path().toStdString();
    } else {
        LOG(WARNING) << "保留含有未能放回的原文件的解压目录: " << workDir->path().toStdString();
        const FileIdentity identity = workIdentity;
        const bool forgettable = recorded;
        InterruptedUnpacks::keep(workDir->path(), InterruptedUnpacks::Moment::ThisSession, [identity, forgettable] {
            if (forgettable)
                WorkFolderRecords::forget(identity);
        });
    }
    if (step != StagedTree::Step::Done && made)
        resultDir->removeIfEmpty();
}

void UnpackFolders::removeWorkDir() const
{
    // What stays keeps its record, for the next tidying to remove.
    if (workDir->removeTree() && recorded)
        WorkFolderRecords::forget(workIdentity);
}

void UnpackFolders::showRealPaths(QString& text) const
{
    HeldFolder::showRealPath(text, resultPath(), target);
    HeldFolder::showRealPath(text, workPath(), workDir->path());
}

} // namespace transmit
