#pragma once

#include "archive_inspector.h"
#include "output_limits.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

class HeldFolder;

// An unpacking over a folder that holds files of the result's names already
// (a second download of a result, or a result unpacked into the save folder
// itself), in parts that the disk's free room allows.
//
// The archiver unpacking over the folder removes each file before it writes
// the new one, so it needs the room of what the result grows by and no more.
// The staged unpacking keeps each file until its new copy is whole beside
// it, and the files it replaced until the result is in: unpacked whole, it
// needs the room of the result a second time. Where that room is not there,
// the result goes in parts: each part is unpacked by a list of its names,
// moved in, and the files it replaced are removed before the next part. A
// part is as large as the room beyond what the rest of the result still grows
// by allows, less a margin (OutputWatch's slack of 8 MiB and 256 entries), in
// bytes and in entries; a file whose new copy does not fit beside its old one
// even alone makes room by removing the old one first, as the archiver would.
// Parts follow the archive's order, so that a solid archive is read once up
// to the end of each part.
//
// Parts cost more than one pass of the archiver, and the cost is counted in
// one currency, the time the archiver spends, at rates measured with the real
// 7zz on a loaded machine (bench/unpack-costs, the bench's own runs and a
// user's at a load of 20 to 45; the slowest, rounded up), so that the 2 s
// below weigh least against what they are added to; on a quieter machine every
// rate is faster and the same 2 s are worth more of a pass. Each start of the
// archiver reads the archive's headers (kStartTime and kStartTimePerEntry of
// the archive). Each part also costs the client's own work (its list of
// names, its staging folder, the room read before it, its moves beyond what
// a pass moves, the rest planned again: kPartTime). Each start by a list
// compares, folder by folder, the list's names in a folder with the
// archive's entries at or below it (a listed name stops at its own entry, an
// entry not listed goes through them all: names x entries less half the
// names squared, at kNamePairTime). A solid block is decoded from its start:
// a part that begins at the block's start up to its last file in it, a part
// that begins past it the whole block (the archiver's threads decode ahead
// and, on a loaded machine, take what a prefix would have saved), at
// kDecodeTimePerByte. Files packed on their own (a zip) are decoded once by
// the parts and once by a pass: counted on neither side; so are files stored
// as they are (a 7z without compression), which are read, not decoded. Each
// file is written once either way; a pass is credited its writes at
// kFileTime, less than any disk was seen to take, and the parts pay them
// once.
//
// Before the parts the archive is listed once by all its names (the check
// that each name comes back as often as it is listed): one more start by a
// list, counted with them. A plan is taken only where the check and the
// parts take at most kMostPasses times one pass over the whole archive
// (one start without a list, its blocks decoded once, its files written)
// and kExtraStarts more. Where no room short of the whole result's bounds
// the parts, the room named is the one in which the result is staged whole
// (no parts, no list, no check): one pass.
//
// Another program may fill the disk while the parts run: before each part
// the room is read again, and the parts stop there, before anything of the
// part is touched, where the rest no longer fits in it or would pass the
// bound; the room asked for is then a new unpacking's over what the parts
// before left.
class UnpackPlan
{
public:
    // What a disk has free for the user, and in what units it allocates.
    struct Room
    {
        qint64 bytes = 0;
        qint64 entries = -1; // inodes; negative where the disk counts none
        qint64 unit = OutputLimits::kBlock;
    };
    // The room of the disk that holds folder now, in units of unit.
    static Room roomOf(const QString& folder, qint64 unit);

    // One part: what the archiver is given and held to, and what the
    // staging folder then holds.
    struct Part
    {
        QStringList names; // as the archive lists them
        OutputLimits limits;
        QStringList folders; // the folders it stages, as unpacked, sorted
        qint64 files = 0; // distinct files it stages
        qint64 listedBytes = 0;
        QString clearFirst; // a file of the target (relative) whose old copy goes first; empty: none
        qint64 decoded = 0; // what the archiver is charged to decode for it, of solid blocks
        qint64 namePairs = 0; // names of its list compared with entries of the archive
    };

    static constexpr int kMostPasses = 3;
    static constexpr std::chrono::seconds kExtraStarts { 2 };
    // A start of 7zz beside its entries: about 15 ms quiet, 22 ms beside
    // stress-ng (2,000 stored frames in parts, bench/unpack).
    static constexpr std::chrono::milliseconds kStartTime { 25 };
    // The client's own work for a part: 17 ms quiet, 34 ms beside stress-ng
    // (the same bench row, moves and planning a part).
    static constexpr std::chrono::milliseconds kPartTime { 40 };
    // A zip of 200,000 entries: 2.3 s a start under a load of 20 to 45
    // (bench/unpack-costs: 0.65 s at a load of 18 to 39).
    static constexpr std::chrono::nanoseconds kStartTimePerEntry { 12000 };
    // bench/unpack-costs: 23 ns at most; the check of 40,000 names in 16
    // folders took 3.5 s under a load of 40, about 50 ns a name compared.
    static constexpr std::chrono::nanoseconds kNamePairTime { 64 };
    // LZMA2: 240 MiB in one block, 9.5 s at a load of 39 (38 ns a byte),
    // 10.8 s (43 ns) under a load of 20 to 45.
    static constexpr std::chrono::nanoseconds kDecodeTimePerByte { 48 };
    // Half the least a pass was seen to spend on a file (47 us, tmpfs).
    static constexpr std::chrono::nanoseconds kFileTime { 25000 };

    // Whether parts that take partsTime (the check by names included) stay
    // within passes passes of passTime and the seconds of extra starts
    // allowed beside them (kExtraStarts at kMostPasses, that much more for
    // each pass more).
    static bool withinPasses(std::chrono::nanoseconds partsTime, std::chrono::nanoseconds passTime, int passes);

    // The result's entries as the archive lists them, over target, read
    // through folders that are the user's (HeldFolder::ownedLike own; null:
    // any) without following a link, on a disk of that allocation unit.
    UnpackPlan(const QList<ArchiveInspector::Entry>& entries, const std::shared_ptr<HeldFolder>& target,
        const HeldFolder* own, qint64 unit);

    // Where an entry the archive lists as name lands, relative to the
    // folder it is unpacked into (empty steps and "." dropped).
    static QString unpackedPath(const QString& listedName);

    // Whether every name can be given to the archiver in a list: one a
    // line, so no name may hold a line break.
    bool listable() const { return unlisted.isEmpty(); }
    // A name that cannot, for messages.
    QString unlistableName() const { return unlisted; }
    // The first path where the result and the target cannot meet, which
    // the move would refuse: a file of the result where the target has a
    // folder or the reverse (othersFolder false), or a folder that is not
    // the user's (true). Empty when there is none: then nothing refuses a
    // part half-way.
    QString conflict() const { return conflictPath; }
    bool conflictIsOthersFolder() const { return conflictIsOthersFolder_; }
    // What the target grows by when it takes the whole result, in bytes of
    // whole units, and in entries.
    qint64 growthBytes() const { return growth; }
    qint64 growthEntries() const { return added; }
    // The room the parts need: the growth and the margin, and where parts
    // that small would cost more than the bound allows, the least room
    // whose parts it allows. False, with the user-facing refusal naming
    // that room, when room has less.
    bool fits(const Room& room, QString& refusal) const;
    // Every name the archive lists, each once: the archiver must find each
    // again by it (it lists a line break in a name as "_", for one).
    QStringList listedNames() const;
    // How often the archive lists each name.
    int timesListed(const QString& name) const { return listedTimes.value(name); }
    // What the listing by all names costs the archiver, as modelled.
    std::chrono::nanoseconds checkTime() const { return std::chrono::nanoseconds(check); }
    // The room in which the result is staged whole, in bytes and entries,
    // as the unpacking compares it (the listing's allocation in the disk's
    // units, its entries and the margin's); by default as the entries add up.
    void setWholeRoom(qint64 bytes, qint64 entries);

    bool done() const { return progress.cursor >= items.size(); }
    // The next part, as large as room allows beside what the rest of the
    // result still grows by; at least one entry.
    Part next(const Room& room);
    // Whether the part next() gave last may go ahead in room, the disk's
    // room read just before it (something else may have written to the
    // disk since fits()): the rest of the result, this part included,
    // still grows the target within it beside the margin (the part was
    // sized so, a file whose old copy it clears first taking no more), and
    // the parts from this one on in that room stay within the bound. Else
    // the refusal for room, naming the room a new unpacking of the result
    // over the target as the parts before left it needs, beside room.
    bool withinBound(const Room& room, QString& refusal) const;
    // The listed bytes of the whole result, for the progress.
    qint64 listedBytes() const { return totalListed; }
    // The disk's allocation unit the plan counts in.
    qint64 unit() const { return unitBytes; }

private:
    // Where an entry's data ends in what the archiver decodes for it: in
    // its solid block from the block's start, or on its own (block -1).
    struct Read
    {
        int block = -1;
        qint64 start = 0;
        qint64 end = 0;
    };
    struct Item
    {
        QString path; // as unpacked
        QStringList names; // as listed: more than one where names land on one path
        qint64 size = 0; // the largest listed
        qint64 listed = 0; // the listed sizes together
        bool folder = false; // an empty folder; one with entries below is implied by them
        QString parent; // the folder its names are matched in
        qint64 growth = 0; // what the target grows by in taking it, and the folders it is first to imply
        qint64 added = 0; // entries the target gains with it
        bool replacesFile = false; // the target has a file or a link at its path
        std::vector<Read> reads; // one a name
    };
    // How far the parts have come.
    struct Progress
    {
        int cursor = 0;
        qint64 growthLeft = 0;
        qint64 addedLeft = 0;

        // The disk's room here, where it was room at from: less what the
        // parts between grew the target by.
        Room roomAfter(const Room& room, const Progress& from) const;
    };
    // What the parts cost together, the check by names included.
    struct Cost
    {
        qint64 time = 0; // ns, saturated
        int parts = 0;
    };

    void readTarget(const std::shared_ptr<HeldFolder>& target, const HeldFolder* own);
    // Whether the parts from the last taken on, in room read before it,
    // stay within the bound beside what the parts before it cost.
    bool finishesWithinBound(const Room& room) const;
    // The plan of a new unpacking over the target as the parts before the
    // last taken left it: their files are there, each the result's.
    UnpackPlan again() const;
    Part take(Progress& at, const Room& room) const;
    // The parts' cost from the start on a disk with room free at the start
    // (one pass where the result is staged whole there).
    Cost costAt(const Room& room) const;
    // What one start of the archiver by a part's list costs it.
    qint64 timeOf(const Part& part) const;
    // Names compared with entries when the names a list holds in each
    // folder are those of namesIn.
    qint64 pairsOf(const QHash<QString, qint64>& namesIn) const;
    bool bounded(const Cost& cost, int passes) const;
    bool stagedWhole(const Room& room) const;
    // The refusal naming the least room from room up that bounds the parts
    // (at most the whole result's), beside free, the disk's; empty where
    // room does.
    QString boundRefusal(const Room& room, const Room& free) const;
    void noteConflict(const QString& path, bool othersFolder);
    qint64 whole(qint64 bytes) const;

    QList<Item> items;
    qint64 unitBytes;
    qint64 growth = 0;
    qint64 added = 0;
    qint64 totalListed = 0;
    QString unlisted;
    QString conflictPath;
    bool conflictIsOthersFolder_ = false;
    QHash<QString, int> listedTimes;
    QHash<QString, qint64> entriesBelow; // listed entries at or below each folder ("": all)
    QHash<int, qint64> blockSize;
    qint64 startTime = 0; // ns: one start of the archiver
    qint64 check = 0; // ns: the listing by all names
    qint64 pass = 0; // ns: one pass over the whole archive
    Room wholeRoom;
    Progress progress;
    Cost before; // the check, and the files' writes, which the parts pay once as a pass does
    Cost spent;
    // Where the part last taken began, and what the parts before it cost.
    Progress partStart;
    Cost spentBefore;
};
