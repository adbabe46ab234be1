#pragma once

#include <QString>

// Folders that only the current user may use: created with mode 0700, and
// accepted only when they are a real folder (not a link) owned by this user.
// A shared temporary folder is open to every user, so the client keeps its
// temporary and cached files in such folders instead of under fixed names there.
class PrivateFolder
{
public:
    PrivateFolder() = delete;

    // Creates path (and its missing parents) when absent and tightens its
    // mode to 0700. False, with a reason in error, when the path is a link,
    // not a folder, owned by someone else or cannot be made.
    static bool ensure(const QString& path, QString& error);
    // ensure(), and false as well when the mode does not hold (stat still
    // shows the folder open to others after chmod, as on NTFS through
    // ntfs-3g without "permissions"): for what the client would rather not
    // keep at all than keep where other users may change it.
    static bool ensureModeHolds(const QString& path, QString& error);

    // The data root (settings, plug-in INI, registry, locks), made private
    // when it is this user's folder; its path in any case, so that a data root
    // that is a link still works (the reason goes to the log once).
    static QString dataRoot();

    // "<temp>/vantrel-<uid>": the parent of the client's temporary folders.
    // When that name is taken (another user made it first) or cannot be made
    // private, a fresh folder of its own beside it, "<temp>/vantrel-<uid>-"
    // and six random characters, made once per process and locked for the
    // process's life; never a folder that others may use. Empty only when
    // neither can be made (the reason goes to the log).
    static QString tempRoot();
    // Removes the fresh folders of that kind that ended processes left (a
    // client killed with its preview's pictures in one): those of this
    // user's name, owned by this user, that no process holds locked. Never
    // follows a link. The number removed.
    static int removeLeftoverTempRoots();
    // "<user cache>/VTL/<name>": a per-user cache folder, empty on failure.
    static QString cacheDir(const QString& name);

    // True when path is an entry that this user owns and that is not a link.
    static bool ownedNotLink(const QString& path);
};
