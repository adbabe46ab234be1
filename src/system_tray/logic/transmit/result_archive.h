#pragma once

#include <QString>

#include <string>

namespace transmit {

// The file a task's result archive is downloaded to lies in a folder of the
// user's (the save folder), under the task's id. The service names the task,
// so the archive never takes the place of a file the client did not make: it
// is created new, and an existing file of that name is refused. The settings
// store remembers each archive the client made until it is gone again, so
// that the next download of the same task may replace what an earlier one
// left (a failed download's empty file, an archive that did not unpack).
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
    // Removes the task's file at path (only a file, never what a link leads
    // to) and forgets it: after a failed download.
    static void discard(const std::string& taskId, const QString& path);
    // Forgets the task's archive: it was unpacked and removed.
    static void forget(const std::string& taskId);
};

} // namespace transmit
