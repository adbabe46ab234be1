#pragma once

#include <QString>

// Looks into an archive from outside (results, plug-in script packages,
// update packages) before it is unpacked: lists it with the 7-Zip console
// program of the application folder and accepts it only when every entry
// stays inside the folder it is unpacked into. An entry with an absolute path,
// a ".." step or a link, or a listing that cannot be read in full, refuses the
// whole archive.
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
    };

    // Lists the archive; blocks while the archiver runs.
    static Inspection inspect(const QString& archive);

    // Judges a technical listing ("l -slt -ba") as the archiver printed it.
    static Inspection readListing(const QString& listing);

    // False with a user-facing reason (UTF-8 text) when the archive must not
    // be unpacked. Blocks while the archiver lists the archive.
    static bool entriesStayInside(const QString& archive, QString& reason);

    // Whether one entry name, as the archiver lists it, stays inside.
    static bool isContainedPath(const QString& path);
};
