#pragma once

#include "archive_inspector.h"
#include "download_job_task.h"
#include "platform/file_identity.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class UnpackPlan;
class Zipper;

namespace transmit {
class HeldArchive;
class UnpackFolders;
}

// Unpacks a downloaded result archive (only the very file that the download
// wrote: downloaded; a file put in its place is refused) into the task's
// result folder beside it (made by the client; a link or another user's folder in its place is
// refused), through a private staging folder made new for each unpacking, so
// that a failed unpacking leaves nothing there and no other user can read or
// replace what is being unpacked; refuses an archive that would not fit on
// the disk, and lays a result over a folder that has it already in parts
// where the disk has no room for it a second time; deletes the
// archive, records the download in the settings store and,
// when that setting is on, opens the folder. After a failure the archive
// stays where it was.
//
// From construction until destruction the task counts as a pending unpack of
// its service task, which holds back a new download of the same archive.
class TaskUnzip : public transmit::DownloadJobTask
{
public:
    explicit TaskUnzip(std::string taskId);
    ~TaskUnzip() override;

    void exec() override;
    void kill() override;

    // What the download wrote at zipPath (UrlDownloader::writtenFile);
    // unset: nothing is unpacked.
    std::optional<FileIdentity> downloaded;

private:
    // The folder the results land in: dirName beside the archive, or the
    // archive's own folder when the name is empty.
    static QString resultFolder(const QString& archive, const QString& dirName);
    // Unpacks into the folder dirName beside the archive, or beside the
    // archive itself when dirName is empty, reporting the archiver's
    // progress in record.
    bool unpackStaged(
        const QString& archive, const QString& dirName, transmit::DownloadProgress& record, std::string& error);
    // Whether the unpacking can go ahead, and in parts (plan) where the
    // result folder was there and the disk lacks the room to stage the
    // result whole (roomForWhole: its listed bytes fit). entries: the
    // archive's, kept where the folder was there when it was listed (else
    // null). False, with the user-facing refusal, when it cannot.
    static bool planParts(const QString& archive, const ArchiveInspector::Inspection& inspection,
        const QList<ArchiveInspector::Entry>* entries, const transmit::UnpackFolders& folders, bool roomForWhole,
        QString& refusal, std::unique_ptr<UnpackPlan>& plan);

    std::atomic<Zipper*> zipper { nullptr };
    // The folders of an unpacking that has moved the result in, until the
    // work folder is cleared after the report.
    std::unique_ptr<transmit::UnpackFolders> unpacked;
};
