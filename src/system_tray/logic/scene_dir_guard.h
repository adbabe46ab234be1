#pragma once

#include <QString>

// The plug-in names the folder of a submitted scene ("temp_dir"), and the
// client deletes that folder once the scene is uploaded. Any local process can
// send that name, so before deleting, the folder is checked: never a file
// system root, the home folder, or a folder that holds the client's own
// folder, its data root, the temporary folder or the default save folder.
class SceneDirGuard
{
public:
    SceneDirGuard() = delete;

    // False, with a WARNING log line naming the folder and the reason, when
    // the folder must not be deleted.
    static bool isDeletable(const QString& dir);
};
