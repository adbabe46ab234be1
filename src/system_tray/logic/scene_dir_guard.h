#pragma once

#include <QString>

// The plug-in names the folder of a submitted scene ("temp_dir"); the client
// packs that folder, uploads it and then deletes it. Any local process can
// send that name, so only a folder the plug-in's start-up script could have
// made is taken: links resolved, a real folder of the user whose own name
// begins "vantrel_", never a file system root, the home folder, the client's
// own folder, its data root, the temporary folder or the default save folder,
// nor a folder that holds one of them.
class SceneDirGuard
{
public:
    SceneDirGuard() = delete;

    // Whether a submitted task may be packed: the folder passes the rule
    // above and "max_name" is the plain name of a regular file inside it.
    // False with a reason (UTF-8 text) and a WARNING log line otherwise.
    static bool isSubmittable(const QString& dir, const QString& maxName, QString& reason);

    // The same folder rule, applied again just before the folder is deleted.
    // False, with a WARNING log line naming the folder and the reason, when
    // the folder must not be deleted.
    static bool isDeletable(const QString& dir);
};
