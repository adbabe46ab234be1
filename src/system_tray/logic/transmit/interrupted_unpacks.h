#pragma once

#include "task_queue.h"

#include <QString>

#include <functional>
#include <memory>

class HeldFolder;

namespace transmit {

// The work folders that unpackings ended outright (the client killed, the
// user logged out of the machine, a power cut) left behind, finished or
// undone from what each folder shows, at the client's next start and before
// each unpacking in the same save folder. The result folder is the one the
// unpacking held, found by the identity its record keeps, never by its name
// alone: a name that holds another folder now is left alone, and the work
// folder stays as it is; a result folder that is gone stays gone.
// - "unpacked", the client's own copy of the result, goes, with the files
//   that the result replaced in place and that wait there (TreeMove); a
//   folder there that is not one of the staged folders, or where the
//   result folder holds a file (one of the user's that came out of the
//   result folder as the client was ended), stays;
// - a file of the user's that an earlier client had set aside ("replaced":
//   it moved results in all or nothing) goes where its name in the result
//   folder now holds the task's newer file, which moved in from "unpacked"
//   (the result is whole there, and the archiver unpacking over the folder
//   would have overwritten the old file);
// - one whose name is empty is put back, by a rename that replaces nothing;
// - what cannot be placed so stays in the work folder, and the user is told
//   once where it is; the folder is then his.
// Only a recorded work folder found under its recorded name with its
// recorded identity, holding the record's mark and not in use by a running
// unpacking, is touched (WorkFolderRecords); a folder without the mark
// stays, and its record goes. Records of folders that are gone are dropped.
class InterruptedUnpacks
{
public:
    InterruptedUnpacks() = delete;

    // How the user is told of a work folder that keeps files of his: its
    // path, and what to call once he has been told. Until then the folder
    // stays recorded, and no second notice of it is given. Without a notice
    // (empty) he is told at a later tidying that has one.
    using Notice = std::function<void(const QString& folder, const std::function<void()>& told)>;
    static void setNotice(Notice notice);

    // When a folder came to be kept: an unpacking cut short by the client's
    // end, found at a later start (or before a later unpacking); the same,
    // its result folder gone or another folder under its name since; an
    // unpacking of this session.
    enum class Moment {
        AfterExit,
        ResultFolderGone,
        ThisSession,
    };

    // A work folder that keeps files or folders of the user's: he is told
    // once where it is, and once he has been told the client forgets it
    // (forget), the folder being his.
    static void keep(const QString& folder, Moment moment, const std::function<void()>& forget);
    // What the user is told of such a folder: a title, and a text that
    // names it, worded for the moment it was kept (the moment keep() gave
    // for a folder being told of; else AfterExit).
    static QString noticeTitle();
    static QString noticeText(const QString& folder);
    static QString noticeText(const QString& folder, Moment moment);

    // The work folders left in saveDir.
    static void tidy(const HeldFolder& saveDir);
    // The work folders left in every save folder that has records.
    static void tidyAll();
    // tidyAll as a task for the unpack queue, so that no unpacking runs beside
    // it; pushed at start.
    static std::shared_ptr<TaskQueue::Task> atStart();
};

} // namespace transmit
