#pragma once

#include <QString>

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
// how much room an unpacking needs.
class ArchiveInspector
{
public:
    ArchiveInspector() = delete;

    struct Inspection
    {
        enum class Verdict
        {
            Safe,
            Unsafe, // an entry leads outside, or is a link
            Unreadable, // not an archive, damaged headers, or a listing that cannot be parsed
        };
        Verdict verdict = Verdict::Unreadable;
        QString reason; // user-facing, empty when safe
        qint64 unpackedSize = 0; // the sum of the listed sizes
        QString format; // the archiver's name of the format ("7z", "zip", "gzip"); empty when not known
        bool sizesVouched = false; // every file lists its size, and the format holds the unpacking to it
        // False with a user-facing reason when the archive must not be
        // unpacked onto a disk with that many bytes free: refused entries,
        // sizes nobody vouches for, or more than fits.
        bool fitsInto(qint64 available, QString& refusal) const;
    };

    // Lists the archive; blocks while the archiver runs.
    static Inspection inspect(const QString& archive);

    // Judges a technical listing ("l -slt -ba") of an archive of the format
    // as the archiver printed them.
    static Inspection readListing(const QString& listing, const QString& format = QString());
    // The format named in the archive's own block of a listing without "-ba".
    static QString formatOf(const QString& listing);

    // False with a user-facing reason (UTF-8 text) when the archive must not
    // be unpacked. Blocks while the archiver lists the archive.
    static bool entriesStayInside(const QString& archive, QString& reason);

    // Whether one entry name, as the archiver lists it, stays inside.
    static bool isContainedPath(const QString& path);
};
