#pragma once

#include "output_limits.h"

#include <QList>
#include <QString>

#include <chrono>

// Looks into an archive from outside (results, plug-in script packages,
// update packages) before it is unpacked: lists it with the 7-Zip console
// program of the application folder and accepts it only when every entry
// stays inside the folder it is unpacked into. An entry with an absolute path,
// a ".." step or a link, or a listing that cannot be read in full, refuses the
// whole archive.
//
// The sizes an archive lists are the sender's word. The archiver holds each
// file to its listed size only in formats that keep a size per file in their
// headers (7z, zip, tar); a single compressed stream (gzip, bzip2, xz) lists
// no size or the one its trailer claims, and unpacks to whatever its data
// inflates to. Only a listing that vouches for every file's size can tell
// how much room an unpacking needs. (Even there a zip entry whose sizes
// follow its data inflates to the end of its data: the unpacking itself is
// held to the listing, see OutputLimits.)
//
// The listing is read as the archiver prints it, and bounded: its length,
// each line's, its entries and the time it takes. An archive past a bound is
// refused, and the message names the bound.
class ArchiveInspector
{
public:
    ArchiveInspector() = delete;

    struct Inspection
    {
        enum class Verdict {
            Safe,
            Unsafe, // an entry leads outside, or is a link
            Unreadable, // not an archive, damaged headers, or a listing that cannot be parsed
        };
        Verdict verdict = Verdict::Unreadable;
        QString reason; // user-facing, empty when safe
        qint64 unpackedSize = 0; // the sum of the listed sizes
        QString format; // the archiver's name of the format ("7z", "zip", "gzip"); empty when not known
        bool sizesVouched = false; // every file lists its size, and the format holds the unpacking to it
        qint64 largestSize = 0; // the largest listed file
        qint64 entryCount = 0; // files and folders, with those the names imply (an upper bound)
        qint64 allocatedSize = 0; // the listed sizes in whole blocks of OutputLimits::kBlock
        qint64 filesWithData = 0; // the files listed with a size above zero
        bool timedOut = false; // the listing ran past its time
        // What an unpacking of the archive may write.
        OutputLimits outputLimits() const;
        // False with a user-facing reason when the archive must not be
        // unpacked at all: refused entries, or sizes nobody vouches for.
        bool vouchedFor(QString& refusal) const;
        // False with a user-facing reason when the archive must not be
        // unpacked onto a disk with that many bytes free: as vouchedFor, or
        // more than fits.
        bool fitsInto(qint64 available, QString& refusal) const;
        // fitsInto the free space of the disk that holds folder (or would:
        // its nearest existing parent).
        bool fitsOnDiskOf(const QString& folder, QString& refusal) const;
    };

    // Bounds on the archiver's listing: the most bytes, the longest line,
    // and the time it may take (the most entries: ArchiveListing). The
    // largest result in view, 10,000 frames of 10 render elements, is
    // 100,000 files; with names of about 50 characters a zip lists about
    // 320 bytes for each and a 7z about 210 (measured with 7-Zip 26), so
    // it takes a third of the bytes at most; no name that fits in a path
    // on the disk takes a longer line.
    static constexpr qint64 kMaxListingBytes = 96 << 20;
    static constexpr qint64 kMaxLineBytes = 16 << 10;
    static constexpr std::chrono::seconds kListingTime { 60 };

    // One entry as the archive lists it.
    struct Entry
    {
        QString name; // as the archiver prints it, and finds it again in a list of names
        qint64 size = 0;
        bool folder = false;
        // The solid block it is packed in (7z), which the archiver decodes
        // from its start up to the entry; -1 where the entry is packed on
        // its own (zip), stored as it is or holds no data.
        int block = -1;
        // Stored as it is ("Copy"): the archiver only reads it, nothing is
        // decoded from a block's start.
        bool stored = false;
    };

    // Lists the archive; blocks while the archiver runs. With entries, also
    // keeps every entry there, in the archive's order (a large result's
    // names take tens of megabytes: only for an unpacking in parts).
    // With names, the path of a list of names (Zipper::nameList), lists
    // only the entries the archiver finds by them. time: how long the
    // listing may take, where the caller knows it takes longer than most
    // (zero: kListingTime); a limit set for tests wins.
    static Inspection inspect(const QString& archive, QList<Entry>* entries = nullptr, const QString& names = QString(),
        std::chrono::milliseconds time = std::chrono::milliseconds(0));
    // Tests shorten the time a listing may take; zero for the default.
    static void setListingTimeLimit(std::chrono::milliseconds limit);

    // Judges the entries of a technical listing ("l -slt -ba") of an archive
    // of the format as the archiver printed them, read as inspect() reads
    // the archiver's output, bounds included.
    static Inspection readListing(const QString& listing, const QString& format = QString());
    // The format named in the archive's own block of a listing without "-ba".
    static QString formatOf(const QString& listing);

    // Whether one entry name, as the archiver lists it, stays inside.
    static bool isContainedPath(const QString& path);
};
