#pragma once

#include "output_limits.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Holds what an archiver writes below a folder to the limits its archive
// listed, at a cost that does not grow with the number of files: it reads the
// disk's own counts of used blocks and inodes (statvfs) every few
// milliseconds (paced to what a read costs on that disk: a FUSE disk
// answers each in its own program), and walks the folder, by descriptor,
// only when the disk has grown by more
// than the listing still allows, so that another program writing to the same
// disk costs a walk now and then, never the unpacking. A walk that finds the
// folder past a limit ends the archiver at once; one that does not takes the
// disk's counts as they are as the new start.
//
// What the listing allows is the room its files take on this very disk: each
// file in whole allocation units of the disk (4 KiB on ext4 and tmpfs, up to
// 64 KiB on NTFS, the cluster on ext4 with bigalloc: what a probe file of
// one byte takes when that is more than the unit the disk states), and,
// once a walk has measured it, what each entry took
// beside its data (an NTFS file record, the folders' own blocks). So an
// ordinary unpacking walks the folder once or twice, whatever the disk.
//
// What the archiver can write past a limit is bounded by the slack, the
// room measured for the entries still to come (at most 4 KiB each) and the
// writes of one poll, whatever the archive holds: each file it writes is
// held to the largest listed size by the archiver's own file size limit.
class OutputWatch
{
public:
    // What the folder holds.
    struct Measure
    {
        qint64 bytes = 0; // the files' sizes together
        qint64 allocated = 0; // the blocks they take
        qint64 entries = 0; // files, folders and anything else
    };
    // Growth of the disk beyond what the listing allows before the folder
    // is walked.
    static constexpr qint64 kSlackBytes = 8 << 20;
    static constexpr qint64 kSlackEntries = 256;

    // onExceeded runs on the watching thread, at most once.
    OutputWatch(QString folder, const OutputLimits& limits, std::function<void()> onExceeded);
    ~OutputWatch();
    OutputWatch(const OutputWatch&) = delete;
    OutputWatch& operator=(const OutputWatch&) = delete;

    // Takes the disk's counts as the start and watches until stop().
    void start();
    void stop();

    // After stop(): whether the folder stayed within the limits, looking
    // at it once more (the archiver may have been through before a poll
    // came): through look, when it can tell, else by a walk. The limit
    // passed is in reason, also when the watch ended the archiver.
    bool withinLimits(QString& reason, const std::function<bool(qint64& bytes, qint64& entries)>& look = nullptr);
    // The times the folder was walked while watching: the whole cost of the
    // watch beside its polls.
    int walks() const { return walkCount; }

    static Measure measure(const QString& folder);
    // What a file takes on the disk that holds folder at the least, in
    // bytes: the disk's allocation unit, or a probe file's cluster where
    // that is more (writes the probe into folder for a moment).
    static qint64 allocationUnit(const QString& folder);
    // The same, for a disk that states stated as its unit.
    static qint64 allocationUnit(const QString& folder, qint64 stated);
    // Whether the disk that holds the folder has no inode left for the user,
    // which tells an archiver's "no space" of a full inode table from a full
    // disk.
    static bool inodesRunOut(const QString& folder);

private:
    struct Counts
    {
        bool valid = false;
        qint64 usedBytes = 0;
        qint64 usedInodes = 0;
        qint64 unit = OutputLimits::kBlock; // the disk's allocation unit
        std::chrono::microseconds cost { 0 }; // what reading them took
    };
    static Counts counts(const QString& folder);
    static std::chrono::microseconds pollFor(const Counts& read);
    bool grownPastBudget(const Counts& now) const;
    void watch();
    // Checks the folder at once; false when it is past a limit.
    bool confirm(const Counts& now);
    bool within(const Measure& measure, QString* reason) const;

    const QString folder;
    const OutputLimits limits;
    const std::function<void()> onExceeded;
    Counts first; // as the watch started
    Counts start_; // as the last walk started
    qint64 allocation = 0; // the room the listed files take on this disk
    qint64 perEntry = 0; // the room an entry took beside its data, as measured
    qint64 byteBudget = 0;
    qint64 entryBudget = 0;
    std::atomic<bool> ended { false };
    QString endReason; // set before ended
    std::atomic<int> walkCount { 0 };
    std::chrono::microseconds pollEvery { 0 };

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::thread thread;
};
