#include "unpack_plan.h"

#include "disk_space_text.h"
#include "output_watch.h"
#include "platform/held_folder.h"
#include "relative_path.h"
#include "tree_move.h"

#include <QFile>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <sys/statvfs.h>

namespace {

using Kind = HeldFolder::Entry::Kind;
using Sizes::atLeastZero;
using Sizes::kMost;
using Sizes::saturatedSum;

// The folders a path lies in, outermost first ("a/b/c": "a", "a/b").
QStringList foldersAbove(const QString& path)
{
    QStringList folders;
    for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0; slash = path.indexOf(QLatin1Char('/'), slash + 1))
        folders << path.left(slash);
    return folders;
}

} // namespace

UnpackPlan::Room UnpackPlan::roomOf(const QString& folder, qint64 unit)
{
    Room room;
    room.unit = unit;
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return room;
    room.bytes = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    // Some file systems (FUSE ones among them) count no inodes at all.
    room.entries = disk.f_files > 0 ? qint64(disk.f_favail) : -1;
    return room;
}

QString UnpackPlan::unpackedPath(const QString& listedName)
{
    QStringList steps = listedName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    steps.removeAll(QStringLiteral("."));
    return steps.join(QLatin1Char('/'));
}

UnpackPlan::UnpackPlan(const QList<ArchiveInspector::Entry>& entries, const std::shared_ptr<HeldFolder>& target,
    const HeldFolder* own, qint64 unit)
    : unitBytes(unit > 0 ? unit : OutputLimits::kBlock)
{
    // One item a path, in the order the archive first names it; a listed
    // folder that holds entries is made by the archiver for them.
    QHash<QString, int> at;
    QSet<QString> implied;
    // What the archiver decodes of each solid block up to each entry.
    QHash<int, qint64> blockRead;
    for (const ArchiveInspector::Entry& entry : entries) {
        if (unlisted.isEmpty() && (entry.name.contains(QLatin1Char('\n')) || entry.name.contains(QLatin1Char('\r'))))
            unlisted = entry.name;
        ++listedTimes[entry.name];
        const QString path = unpackedPath(entry.name);
        if (path.isEmpty())
            continue;
        const qint64 size = atLeastZero(entry.size);
        totalListed = saturatedSum(totalListed, size);
        Read read { entry.block, size };
        if (entry.block >= 0)
            read.end = blockRead[entry.block] = saturatedSum(blockRead.value(entry.block), size);
        for (const QString& folder : foldersAbove(path))
            implied.insert(folder);
        const auto found = at.constFind(path);
        if (found == at.constEnd()) {
            at.insert(path, items.size());
            Item item;
            item.path = path;
            item.names = QStringList { entry.name };
            item.size = item.listed = size;
            item.folder = entry.folder;
            item.reads.push_back(read);
            items.append(std::move(item));
            continue;
        }
        Item& item = items[*found];
        item.names << entry.name;
        item.size = std::max(item.size, size);
        item.listed = saturatedSum(item.listed, size);
        item.folder = item.folder && entry.folder;
        item.reads.push_back(read);
    }
    startTime = kStartTime + kStartTimePerEntry * entries.size();
    items.erase(std::remove_if(items.begin(), items.end(),
                    [&implied](const Item& item) { return item.folder && implied.contains(item.path); }),
        items.end());
    readTarget(target, own);
    progress = partStart = { 0, growth, added };
}

qint64 UnpackPlan::whole(qint64 bytes) const
{
    return Sizes::roundedUp(bytes, unitBytes);
}

void UnpackPlan::readTarget(const std::shared_ptr<HeldFolder>& target, const HeldFolder* own)
{
    // Each folder of the result is opened once, and each of its names
    // looked at on its own: what else the user keeps there costs nothing.
    // Outer folders come first, so a folder's state follows its parent's;
    // siblings stay together (names of one parent sort together), so each
    // parent is opened once for all of them, and no more than two folders
    // are held open at a time.
    QMap<QString, QList<int>> byFolder;
    for (int i = 0; i < items.size(); ++i) {
        byFolder[RelativePath::parentOf(items[i].path)] << i;
        for (const QString& folder : foldersAbove(items[i].path))
            byFolder[folder];
    }
    QStringList folders = byFolder.keys();
    std::stable_sort(folders.begin(), folders.end(),
        [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) < b.count(QLatin1Char('/')); });
    QHash<QString, bool> folderThere { { QString(), true } };
    QString abovePath;
    std::shared_ptr<HeldFolder> above = target;
    for (const QString& folder : folders) {
        std::shared_ptr<HeldFolder> held = target;
        if (!folder.isEmpty()) {
            const QString parent = RelativePath::parentOf(folder);
            if (parent != abovePath) {
                abovePath = parent;
                above = folderThere.value(parent) ? TreeMove::openBelow(target, parent, own) : nullptr;
            }
            const HeldFolder::Entry there = above ? above->entry(RelativePath::nameOf(folder)) : HeldFolder::Entry {};
            QString error;
            const std::shared_ptr<HeldFolder> child
                = there.kind == Kind::Folder ? above->openChild(RelativePath::nameOf(folder), error) : nullptr;
            const bool ours = child && (!own || child->ownedLike(*own));
            if (there.kind == Kind::Other)
                noteConflict(folder, false);
            else if (there.kind == Kind::Folder && !ours)
                noteConflict(folder, true);
            folderThere.insert(folder, ours);
            held = ours ? child : nullptr;
        }
        const QList<int>& inFolder = byFolder.value(folder);
        if (inFolder.isEmpty())
            continue;
        for (const int index : inFolder) {
            Item& item = items[index];
            const HeldFolder::Entry there = held ? held->entry(RelativePath::nameOf(item.path)) : HeldFolder::Entry {};
            if (there.kind != Kind::Missing && item.folder != (there.kind == Kind::Folder))
                noteConflict(item.path, false);
            if (item.folder) {
                item.added = there.kind == Kind::Folder ? 0 : 1;
                item.growth = item.added * unitBytes;
                continue;
            }
            // A file replaced takes its new size's room in place of its
            // old one's.
            item.replacesFile = there.kind == Kind::Other;
            item.added = item.replacesFile ? 0 : 1;
            item.growth = item.replacesFile ? atLeastZero(whole(item.size) - there.allocated) : whole(item.size);
        }
    }
    // A folder the target lacks is made once, with the first entry in it.
    QSet<QString> counted;
    for (Item& item : items) {
        for (const QString& folder : foldersAbove(item.path)) {
            if (counted.contains(folder))
                continue;
            counted.insert(folder);
            if (!folderThere.value(folder)) {
                ++item.added;
                item.growth += unitBytes;
            }
        }
        growth = saturatedSum(growth, item.growth);
        added += item.added;
    }
}

void UnpackPlan::noteConflict(const QString& path, bool othersFolder)
{
    if (conflictPath.isEmpty()) {
        conflictPath = path;
        conflictIsOthersFolder_ = othersFolder;
    }
}

bool UnpackPlan::fits(const Room& room, QString& refusal) const
{
    // Where the growth alone does not fit, the room named must also bound
    // the parts: a user who frees that much is not refused again.
    const qint64 bytes = saturatedSum(growth, OutputWatch::kSlackBytes);
    const qint64 entries = added + OutputWatch::kSlackEntries;
    Room grown = room;
    grown.bytes = std::max(room.bytes, bytes);
    if (room.entries >= 0)
        grown.entries = std::max(room.entries, entries);
    refusal = boundRefusal(grown, room);
    if (!refusal.isEmpty())
        return false;
    if (bytes > room.bytes)
        refusal = QString::fromStdString(DiskSpaceText::shortfall("解压", bytes, room.bytes));
    else if (room.entries >= 0 && entries > room.entries)
        refusal = QString::fromStdString(DiskSpaceText::entryShortfall("解压", entries, room.entries));
    return refusal.isEmpty();
}

QStringList UnpackPlan::listedNames() const
{
    return listedTimes.keys();
}

bool UnpackPlan::bounded(const Cost& cost, int passes) const
{
    const qint64 mostDecoded = totalListed > Sizes::kMost / passes ? Sizes::kMost : totalListed * passes;
    const int extraStarts = std::max(0, cost.parts - passes);
    return cost.decoded <= mostDecoded && extraStarts * startTime <= (passes - kMostPasses + 1) * kExtraStarts;
}

UnpackPlan::Cost UnpackPlan::costAt(const Room& room) const
{
    // The disk's room before each part is what was free at the start less
    // what the parts before it grew the target by.
    Progress at { 0, growth, added };
    Cost cost;
    while (at.cursor < items.size()) {
        Room now = room;
        now.bytes = room.bytes - (growth - at.growthLeft);
        if (room.entries >= 0)
            now.entries = room.entries - (added - at.addedLeft);
        cost.decoded = saturatedSum(cost.decoded, take(at, now).decoded);
        ++cost.parts;
        // Past the bound already: the rest cannot bring it back.
        if (!bounded(cost, kMostPasses))
            break;
    }
    return cost;
}

QString UnpackPlan::boundRefusal(const Room& room, const Room& free) const
{
    if (bounded(costAt(room), kMostPasses))
        return QString();
    // The least room that bounds the parts, in bytes where more bytes
    // would do, else in entries. Room for the staged result whole beside
    // the target makes one part, which is bounded.
    Room most = room;
    const qint64 step = unitBytes;
    qint64 enough = std::max<qint64>(room.bytes, step);
    while (enough < Sizes::kMost / 2) {
        most.bytes = enough;
        if (bounded(costAt(most), kMostPasses))
            break;
        enough *= 2;
    }
    most.bytes = enough;
    if (bounded(costAt(most), kMostPasses)) {
        qint64 low = room.bytes; // not enough
        while (enough - low > step) {
            const qint64 middle = low + (enough - low) / 2;
            most.bytes = middle;
            (bounded(costAt(most), kMostPasses) ? enough : low) = middle;
        }
        return QString::fromStdString(DiskSpaceText::shortfall("解压", enough, free.bytes));
    }
    qint64 entriesEnough = std::max<qint64>(room.entries, 1);
    qint64 entriesLow = room.entries;
    for (most.entries = entriesEnough; !bounded(costAt(most), kMostPasses); most.entries = entriesEnough) {
        entriesLow = entriesEnough;
        entriesEnough *= 2;
    }
    while (entriesEnough - entriesLow > 1) {
        most.entries = entriesLow + (entriesEnough - entriesLow) / 2;
        (bounded(costAt(most), kMostPasses) ? entriesEnough : entriesLow) = most.entries;
    }
    return QString::fromStdString(DiskSpaceText::entryShortfall("解压", entriesEnough, free.entries));
}

bool UnpackPlan::withinBound(const Room& room, QString& refusal) const
{
    const qint64 bytes = saturatedSum(partStart.growthLeft, OutputWatch::kSlackBytes);
    const qint64 entries = partStart.addedLeft + OutputWatch::kSlackEntries;
    if (room.bytes >= bytes && (room.entries < 0 || room.entries >= entries) && finishesWithinBound(room))
        return true;
    // A user who frees what is named downloads the result again over what
    // the parts before left: that unpacking's room is named, read as the
    // disk has it now, never as if the room now were the one at the start.
    if (again().fits(room, refusal))
        refusal = QString::fromStdString(
            DiskSpaceText::shortfall("解压", std::max(bytes, saturatedSum(room.bytes, unitBytes)), room.bytes));
    return false;
}

bool UnpackPlan::finishesWithinBound(const Room& room) const
{
    // The plan was bounded for the room at the start; the disk's room
    // before each part differs from it by a few units (the list of names,
    // the staging folders), which may cost a part more. Only a room that
    // shrank by much more stops the parts.
    UnpackPlan rest = *this;
    rest.progress = partStart;
    rest.spent = spentBefore;
    while (!rest.done()) {
        Room now = room;
        now.bytes = room.bytes - (partStart.growthLeft - rest.progress.growthLeft);
        if (room.entries >= 0)
            now.entries = room.entries - (partStart.addedLeft - rest.progress.addedLeft);
        rest.next(now);
        if (!bounded(rest.spent, kMostPasses + 1))
            return false;
    }
    return true;
}

UnpackPlan UnpackPlan::again() const
{
    UnpackPlan plan = *this;
    for (int i = 0; i < partStart.cursor; ++i) {
        Item& item = plan.items[i];
        item.growth = 0;
        item.added = 0;
        item.replacesFile = !item.folder;
    }
    plan.growth = partStart.growthLeft;
    plan.added = partStart.addedLeft;
    plan.progress = { 0, plan.growth, plan.added };
    plan.partStart = plan.progress;
    plan.spent = plan.spentBefore = Cost {};
    return plan;
}

UnpackPlan::Part UnpackPlan::next(const Room& room)
{
    partStart = progress;
    spentBefore = spent;
    Part part = take(progress, room);
    spent.decoded = saturatedSum(spent.decoded, part.decoded);
    ++spent.parts;
    return part;
}

UnpackPlan::Part UnpackPlan::take(Progress& at, const Room& room) const
{
    // The room beyond what the rest of the result grows the target by is
    // the room the staged copies may take beyond their own growth: a new
    // file's staged copy is its growth, a replacing one's costs its old
    // copy's room until that goes.
    const qint64 budgetBytes = room.bytes - at.growthLeft - OutputWatch::kSlackBytes;
    const qint64 budgetEntries = room.entries < 0 ? kMost : room.entries - at.addedLeft - OutputWatch::kSlackEntries;
    Part part;
    QSet<QString> staged;
    QHash<int, qint64> blockEnds;
    qint64 bytes = 0;
    qint64 entries = 0;
    qint64 allocation = 0;
    part.limits = OutputLimits { 0, 0, 0, 0, 0 };
    while (at.cursor < items.size()) {
        const Item& item = items[at.cursor];
        QStringList folders;
        for (const QString& folder : foldersAbove(item.path)) {
            if (!staged.contains(folder))
                folders << folder;
        }
        const qint64 stagedBytes = (item.folder ? unitBytes : whole(item.size)) + folders.size() * unitBytes;
        const qint64 stagedEntries = 1 + folders.size();
        const qint64 costBytes = atLeastZero(stagedBytes - item.growth);
        const qint64 costEntries = atLeastZero(stagedEntries - item.added);
        const bool fitsBeside = bytes + costBytes <= budgetBytes && entries + costEntries <= budgetEntries;
        if (!part.names.isEmpty() && !fitsBeside)
            break;
        // Not even alone beside its old copy: that copy goes first.
        if (part.names.isEmpty() && !fitsBeside && item.replacesFile)
            part.clearFirst = item.path;
        for (const QString& folder : folders)
            staged.insert(folder);
        if (item.folder)
            staged.insert(item.path);
        part.names << item.names;
        part.files += item.folder ? 0 : 1;
        part.listedBytes += item.listed;
        bytes += costBytes;
        entries += costEntries;
        part.limits.bytes += item.listed;
        part.limits.fileBytes = std::max(part.limits.fileBytes, item.size);
        part.limits.files += item.size > 0 ? item.names.size() : 0;
        part.limits.entries += stagedEntries;
        allocation = saturatedSum(allocation, Sizes::roundedUp(item.listed, OutputLimits::kBlock));
        for (const Read& read : item.reads) {
            if (read.block < 0)
                part.decoded = saturatedSum(part.decoded, read.end);
            else
                blockEnds[read.block] = std::max(blockEnds.value(read.block), read.end);
        }
        at.growthLeft -= item.growth;
        at.addedLeft -= item.added;
        ++at.cursor;
        if (!part.clearFirst.isEmpty())
            break;
    }
    for (const qint64 end : blockEnds)
        part.decoded = saturatedSum(part.decoded, end);
    part.limits.allocation = allocation;
    part.folders = QStringList(staged.begin(), staged.end());
    part.folders.sort();
    return part;
}
