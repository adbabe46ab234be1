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

// count times a time of ns nanoseconds, saturated.
qint64 times(qint64 count, std::chrono::nanoseconds each)
{
    const qint64 ns = each.count();
    return ns > 0 && count > kMost / ns ? kMost : count * ns;
}

} // namespace

UnpackPlan::Room UnpackPlan::roomOf(const QString& folder, qint64 unit)
{
    Room room;
    room.unit = unit;
    struct statvfs disk
    {
    };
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
        Read read { entry.block, 0, size };
        if (entry.block >= 0) {
            read.start = blockRead.value(entry.block);
            read.end = blockRead[entry.block] = saturatedSum(read.start, size);
        }
        ++entriesBelow[QString()];
        for (const QString& folder : foldersAbove(path)) {
            implied.insert(folder);
            ++entriesBelow[folder];
        }
        const auto found = at.constFind(path);
        if (found == at.constEnd()) {
            at.insert(path, items.size());
            Item item;
            item.path = path;
            item.parent = RelativePath::parentOf(path);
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
    blockSize = blockRead;
    items.erase(std::remove_if(items.begin(), items.end(),
                    [&implied](const Item& item) { return item.folder && implied.contains(item.path); }),
        items.end());
    readTarget(target, own);
    progress = partStart = { 0, growth, added };
    // Staged whole, each file takes its whole units, and the margin holds
    // the folders' own.
    qint64 stagedBytes = OutputWatch::kSlackBytes;
    qint64 files = 0;
    for (const Item& item : items) {
        stagedBytes = saturatedSum(stagedBytes, item.folder ? 0 : whole(item.size));
        files += item.folder ? 0 : item.names.size();
    }
    setWholeRoom(stagedBytes, entries.size() + implied.size() + OutputWatch::kSlackEntries);

    startTime = saturatedSum(kStartTime.count() * 1000000, times(entries.size(), kStartTimePerEntry));
    qint64 solid = 0;
    for (const qint64 size : blockSize)
        solid = saturatedSum(solid, size);
    const qint64 writes = times(files, kFileTime);
    pass = saturatedSum(saturatedSum(startTime, times(solid, kDecodeTimePerByte)), writes);
    // The check lists every name once, as listed: each in the folder of
    // the path it lands on.
    QHash<QString, qint64> namesIn;
    for (const Item& item : items)
        namesIn[item.parent] += item.names.size();
    check = saturatedSum(startTime, times(pairsOf(namesIn), kNamePairTime));
    before = { saturatedSum(check, writes), 0 };
    spent = before;
}

void UnpackPlan::setWholeRoom(qint64 bytes, qint64 entries)
{
    wholeRoom = { bytes, entries, unitBytes };
}

qint64 UnpackPlan::pairsOf(const QHash<QString, qint64>& namesIn) const
{
    qint64 pairs = 0;
    for (auto at = namesIn.constBegin(); at != namesIn.constEnd(); ++at) {
        const qint64 entries = entriesBelow.value(at.key());
        const qint64 names = std::min(at.value(), entries);
        pairs = saturatedSum(pairs, names * entries - names * names / 2);
    }
    return pairs;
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
    // Staged whole, the result needs no margin: where its room is no more
    // than the parts', that is the room named.
    if (stagedWhole(grown) && !stagedWhole(room)) {
        refusal = QString::fromStdString(wholeRoom.bytes > room.bytes
                ? DiskSpaceText::shortfall("解压", wholeRoom.bytes, room.bytes)
                : DiskSpaceText::entryShortfall("解压", wholeRoom.entries, room.entries));
        return false;
    }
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

bool UnpackPlan::withinPasses(std::chrono::nanoseconds partsTime, std::chrono::nanoseconds passTime, int passes)
{
    const qint64 allowed = saturatedSum(times(passes, passTime), times(passes - kMostPasses + 1, kExtraStarts));
    return partsTime.count() <= allowed;
}

bool UnpackPlan::bounded(const Cost& cost, int passes) const
{
    return withinPasses(std::chrono::nanoseconds(cost.time), std::chrono::nanoseconds(pass), passes);
}

bool UnpackPlan::stagedWhole(const Room& room) const
{
    return room.bytes >= wholeRoom.bytes && (room.entries < 0 || room.entries >= wholeRoom.entries);
}

qint64 UnpackPlan::timeOf(const Part& part) const
{
    const qint64 ownWork = std::chrono::nanoseconds(kPartTime).count();
    return saturatedSum(saturatedSum(saturatedSum(startTime, ownWork), times(part.namePairs, kNamePairTime)),
        times(part.decoded, kDecodeTimePerByte));
}

UnpackPlan::Cost UnpackPlan::costAt(const Room& room) const
{
    if (stagedWhole(room))
        return { pass, 1 };
    // The disk's room before each part is what was free at the start less
    // what the parts before it grew the target by. Each file is written
    // once, as by a pass. Past the bound (the check by names may be, alone),
    // the rest cannot bring it back.
    const Progress start { 0, growth, added };
    Progress at = start;
    Cost cost = before;
    while (bounded(cost, kMostPasses) && at.cursor < items.size()) {
        cost.time = saturatedSum(cost.time, timeOf(take(at, at.roomAfter(room, start))));
        ++cost.parts;
    }
    return cost;
}

QString UnpackPlan::boundRefusal(const Room& room, const Room& free) const
{
    if (bounded(costAt(room), kMostPasses))
        return QString();
    // The least room that bounds the parts, in bytes where more bytes
    // would do, else in entries (with more bytes too where the disk's own
    // do not do). The room to stage the result whole makes one pass: each
    // search ends there.
    Room most = room;
    most.bytes = whole(std::max(room.bytes, wholeRoom.bytes));
    if (bounded(costAt(most), kMostPasses)) {
        // In whole units: a disk frees no less.
        qint64 low = room.bytes; // not enough
        qint64 enough = most.bytes;
        for (qint64 middle = whole(low + (enough - low) / 2); low < middle && middle < enough;
             middle = whole(low + (enough - low) / 2)) {
            most.bytes = middle;
            (bounded(costAt(most), kMostPasses) ? enough : low) = middle;
        }
        return QString::fromStdString(DiskSpaceText::shortfall("解压", enough, free.bytes));
    }
    // More entries are needed: with the bytes the disk has where they do,
    // else beside the bytes to stage the result whole, which are named too
    // (a user who frees only the entries would be refused for bytes next).
    Room withBytes = room;
    withBytes.entries = std::max(room.entries, wholeRoom.entries);
    const bool bytesDo = bounded(costAt(withBytes), kMostPasses);
    Room search = bytesDo ? room : most;
    qint64 low = room.entries; // not enough
    qint64 enough = withBytes.entries;
    while (enough - low > 1) {
        search.entries = low + (enough - low) / 2;
        (bounded(costAt(search), kMostPasses) ? enough : low) = search.entries;
    }
    const std::string entries = DiskSpaceText::entryShortfall("解压", enough, free.entries);
    if (bytesDo)
        return QString::fromStdString(entries);
    return QString::fromStdString(DiskSpaceText::shortfall("解压", most.bytes, free.bytes) + "; " + entries);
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
        rest.next(rest.progress.roomAfter(room, partStart));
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
    plan.spent = plan.spentBefore = plan.before;
    return plan;
}

UnpackPlan::Room UnpackPlan::Progress::roomAfter(const Room& room, const Progress& from) const
{
    Room now = room;
    now.bytes = room.bytes - (from.growthLeft - growthLeft);
    if (room.entries >= 0)
        now.entries = room.entries - (from.addedLeft - addedLeft);
    return now;
}

UnpackPlan::Part UnpackPlan::next(const Room& room)
{
    partStart = progress;
    spentBefore = spent;
    Part part = take(progress, room);
    spent.time = saturatedSum(spent.time, timeOf(part));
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
    QHash<int, qint64> blockStarts;
    QHash<int, qint64> blockEnds;
    QHash<QString, qint64> namesIn;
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
        namesIn[item.parent] += item.names.size();
        for (const Read& read : item.reads) {
            if (read.block < 0)
                continue;
            const auto started = blockStarts.constFind(read.block);
            blockStarts[read.block] = started == blockStarts.constEnd() ? read.start : std::min(*started, read.start);
            blockEnds[read.block] = std::max(blockEnds.value(read.block), read.end);
        }
        at.growthLeft -= item.growth;
        at.addedLeft -= item.added;
        ++at.cursor;
        if (!part.clearFirst.isEmpty())
            break;
    }
    for (auto end = blockEnds.constBegin(); end != blockEnds.constEnd(); ++end) {
        const bool fromItsStart = blockStarts.value(end.key()) == 0;
        part.decoded = saturatedSum(part.decoded, fromItsStart ? end.value() : blockSize.value(end.key()));
    }
    part.namePairs = pairsOf(namesIn);
    part.limits.allocation = allocation;
    part.folders = QStringList(staged.begin(), staged.end());
    part.folders.sort();
    return part;
}
