#pragma once

#include "platform/file_identity.h"

#include <QString>

#include <string>

namespace transmit {

// The file a task's result archive is downloaded to lies in a folder of the
// user's (the save folder), under the task's id. The service names the task,
// so the archive never takes the place of a file the client did not make: it
// is created new, and an existing file of that name is refused. The settings
// store remembers each archive the client made, its path and its identity,
// until it is gone again, so that the next download of the same task may
// replace what an earlier one left (a failed download's empty file, an
// archive that did not unpack). Only the file with the recorded identity
// goes: another user who may rename entries of the save folder can give any
// file of the user's the archive's name, and the path alone cannot tell it.
// A record of an earlier client, which kept no identity, proves nothing.
class ResultArchive
{
public:
    ResultArchive() = delete;

    // Whether a task id may name a file: letters, digits, "-" and "_" only,
    // which also keeps out a leading dot, an extension and every separator.
    static bool isPlainName(const std::string& taskId);

    // Makes path a new, empty file of the task (its folder too, when
    // missing). False, with the reason in error, when something the client
    // did not make for this task already has that name, or the file cannot
    // be made.
    static bool create(const std::string& taskId, const QString& path, QString& error);
    // Records side, the side file the download is writing for path, as a
    // second file the task's archive may be: the download program gives it
    // the name on its own, and the client may end before it hears of that.
    static void writing(const std::string& taskId, const QString& path, const FileIdentity& side);
    // Records written, the file the download wrote at path (its side file
    // renamed into place), as the task's archive in place of what create()
    // made.
    static void written(const std::string& taskId, const QString& path, const FileIdentity& written);
    // Removes the task's recorded file at path (only that file, never what a
    // link leads to) and forgets it: after a failed download.
    static void discard(const std::string& taskId, const QString& path);
    // Forgets the task's archive: it was unpacked and removed.
    static void forget(const std::string& taskId);
};

} // namespace transmit
