#pragma once

#include <QString>

#include <memory>

class HeldFolder;

// The plug-in names the folder of a submitted scene ("temp_dir"); the client
// packs that folder, uploads it and then deletes it. Any local process can
// send that name, so only a folder the plug-in's start-up script could have
// made is taken: a real folder of the user whose own name begins "vantrel_",
// never a file system root, the home folder, the client's own folder, its
// data root, the temporary folder or the default save folder, nor a folder
// that holds one of them. The name is resolved once and the folder it leads
// to is held open from then on: packing, upload and deletion act on that
// folder, never again on a path that its sender could re-point.
class SceneDirGuard
{
public:
    SceneDirGuard() = delete;

    // The folder of a submitted task, held: it passes the rule above and
    // "max_name" is the plain name of a regular file inside it. Null with a
    // reason (UTF-8 text) and a WARNING log line otherwise.
    static std::shared_ptr<HeldFolder> open(const QString& dir, const QString& maxName, QString& reason);

    // The same folder rule, applied to a folder of the client's own (a model
    // conversion's) just before it is deleted. False, with a WARNING log line
    // naming the folder and the reason, when the folder must not be deleted.
    static bool isDeletable(const QString& dir);

    // The listener checks a folder before it emits its new task; while a
    // HandOver lives, claim() of that folder's real path gives the very
    // folder that was checked.
    class HandOver
    {
    public:
        explicit HandOver(std::shared_ptr<HeldFolder> folder);
        ~HandOver();
        HandOver(const HandOver&) = delete;
        HandOver& operator=(const HandOver&) = delete;
    };
    // The folder handed over for dir, or else dir opened and checked now as
    // open() does.
    static std::shared_ptr<HeldFolder> claim(const QString& dir, const QString& maxName, QString& reason);
};
