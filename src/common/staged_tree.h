#pragma once

#include <QString>
#include <QStringList>

// Moves what an archive unpacked into a staging folder over its real place,
// so that a failed or refused unpacking never leaves half-written files there:
// the archive is unpacked into the staging folder (on the same disk as the
// target), checked, and only then moved in, file by file, with rename().
class StagedTree
{
public:
    StagedTree() = delete;

    // Whether a path, taken relative to a folder, stays inside it.
    static bool staysInside(const QString& relativePath);

    // False with the offending entry when a staged link leads out of the
    // staging folder.
    static bool linksStayInside(const QString& stagingDir, QString& offender);

    // Moves every staged file into the same place under targetDir, creating
    // folders as needed and replacing existing files. Refuses, before moving
    // anything, a staged file that would replace a folder or a staged folder
    // that would replace a file. False with the reason when anything failed.
    static bool moveInto(const QString& stagingDir, const QString& targetDir, QString& error);
};
