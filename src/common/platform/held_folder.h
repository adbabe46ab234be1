#pragma once

#include "file_identity.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

// A folder kept open from the moment it was checked, so that what is done to
// it later reaches that very folder: a path that someone re-points afterwards
// (a link swapped, a folder renamed over it) cannot put another folder in
// its place. Opening resolves the given path once and then walks the real
// path from the root without following any link; later work goes through the
// open folder, and removal follows no link either.
class HeldFolder
{
public:
    // The folder that path names now. Null, with the reason in error, when it
    // is missing, not a folder, or a part of its real path turned into a link
    // while it was being opened.
    static std::shared_ptr<HeldFolder> open(const QString& path, QString& error);
    // Whether path names (without following a link) a folder that some
    // HeldFolder of this process holds.
    static bool isHeld(const QString& path);

    // Tests only: the owner a folder's status reports, in place of its
    // st_uid, as a file system that shows one fixed owner would. Empty to
    // remove.
    static void setOwnerLookup(std::function<uid_t(const struct stat& status)> lookup);

    // Tests only: called with a folder's path just before the walk opens it
    // step by step without following links: by open() once the given path
    // is resolved, and by removeTree() before it enters each sub-folder.
    // Empty to remove.
    static void setWalkHook(std::function<void(const QString& path)> hook);

    // Tests only: called with a disk's device when moveEntry learns that the
    // disk has no RENAME_NOREPLACE (from then on a name is looked up before
    // its rename there). Empty to remove.
    static void setNoReplaceMissingHook(std::function<void(dev_t device)> hook);

    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // What an entry is, looked at without following a link.
    struct Entry
    {
        enum class Kind {
            Missing,
            Folder,
            Other, // a file, a link (whatever it leads to), anything else
        };
        Kind kind = Kind::Missing;
        dev_t device = 0;
        ino_t inode = 0;
        uid_t owner = 0; // as the file system shows it
        mode_t mode = 0;
        bool link = false;
        bool regular = false; // a plain file
        qint64 size = 0;
        qint64 allocated = 0; // the bytes its blocks take
        bool sameAs(const Entry& other) const { return device == other.device && inode == other.inode; }
    };

    // The real path it had when it was opened, for logs and messages.
    QString path() const { return realPath; }
    // Whether the current user owns it.
    bool ownedByUser() const;
    // The folder itself, as an entry.
    Entry status() const;
    // The folder's identity, birth time included where the file system
    // keeps one; false when it cannot be read.
    bool identity(FileIdentity& identity) const;
    // Whether it is the user's by the owner rule (FolderOwner::isUsers):
    // it shows the user's uid, or the owner that own, a folder the client
    // has just made itself on this file system, shows.
    bool ownedLike(const HeldFolder& own) const;
    // The entry called name directly inside it.
    Entry entry(const QString& name) const;
    // The identity of the entry called name directly inside it (a link's
    // own, never what it leads to); false when it cannot be read.
    bool entryIdentity(const QString& name, FileIdentity& identity) const;
    // The names of everything directly inside it, sorted.
    QStringList entries() const;
    // Everything directly inside it, sorted by name. Without status, each
    // as the folder's own listing tells it (kind, link, inode; nothing
    // else): one read of the folder, not one request an entry, where the
    // file system's listing gives kinds and the inodes its status gives.
    struct Listed
    {
        QString name;
        Entry entry;
    };
    QList<Listed> listing(bool status = false) const;
    // What the link called name directly inside it holds; empty when it is
    // no link.
    QString linkTarget(const QString& name) const;
    // Moves the entry called name (a file, a folder or a link, never what
    // it leads to) into the folder to under the same name; what has that
    // name there is replaced only when replace is true (then by the one
    // rename, which replaces a file or a link, an empty folder by a folder,
    // and fails where a folder stands for a file). False, with errno set,
    // when it could not be moved. A disk without RENAME_NOREPLACE (some FUSE
    // ones) is learned once, from its refusal of the flag itself: there the
    // name is looked up first.
    bool moveEntry(const QString& name, const HeldFolder& to, bool replace = false) const;
    // The same, the entry taking the name toName in to.
    bool moveEntryTo(const QString& name, const HeldFolder& to, const QString& toName, bool replace = false) const;
    // Swaps the entry called name with the one of that name in to, in one
    // step (RENAME_EXCHANGE): each takes the other's place, whatever each
    // is, a folder included. False, with errno set, when they could not be
    // swapped: ENOENT when one of them is missing, EINVAL on a disk without
    // the flag (learned once: it is not asked there again).
    bool exchangeEntry(const QString& name, const HeldFolder& to) const;
    // Moves the folder called name in it over toName in to, an empty
    // folder that is still expected there; false (errno set) when it is no
    // longer, or no longer empty.
    bool moveOverEmptyFolder(
        const QString& name, const HeldFolder& to, const QString& toName, const Entry& expected) const;
    // Removes the entry called name when it still is the file or link was.
    bool removeEntry(const QString& name, const Entry& was) const;
    // Removes the entry called name unless it is a folder, by one request
    // with no look first.
    bool removeFile(const QString& name) const;
    // Takes a lock on the folder for the life of this object (or of the
    // process), so that another process can tell it is in use; false when
    // another process holds one or the file system has no such locks.
    bool lock() const;
    // Whether name is a regular file (not a link) directly inside it.
    bool holdsRegularFile(const QString& name) const;
    // Writes content into a new file called name directly inside it (mode
    // 0600, synced); false, with errno set, when something has that name
    // already or the file could not be written whole.
    bool writeNewFile(const QString& name, const QByteArray& content) const;
    // The first at most maxBytes of the regular file called name directly
    // inside it (never what a link leads to); false when there is none.
    bool readFile(const QString& name, int maxBytes, QByteArray& content) const;
    // A path that reaches the same place inside the held folder: "inside" is
    // path() or path() followed by "/" and the rest. The result leads to the
    // held folder itself (through /proc) and may be handed to a child process
    // while this object lives. Empty when inside lies outside the folder.
    QString reach(const QString& inside) const;
    // Names by real where text names something by reached, a path that
    // reach() (or the like for a held file) gave: the path that led to it
    // when it was opened.
    static void showRealPath(QString& text, const QString& reached, const QString& real);
    // The folder called name directly inside this one, made when missing
    // (made tells whether it was), and taken only when it is the user's
    // (ownedLike own) when it is opened: a folder that was there already
    // as well as one that someone put in place of the new one. Null, with
    // the reason in error, when something else has that name: a file, a
    // link (never followed, whatever it leads to) or another user's folder.
    // Without own any folder is taken (the program's own folders).
    std::shared_ptr<HeldFolder> makeChild(const QString& name, const HeldFolder* own, bool& made, QString& error) const;
    // The folder called name directly inside this one, opened without
    // following a link. Null, with the reason in error, when it is missing,
    // a link or no folder.
    std::shared_ptr<HeldFolder> openChild(const QString& name, QString& error) const;
    // A new folder directly inside this one, private to the user (mode
    // 0700), named prefix followed by random letters and digits that nobody
    // can know beforehand. Whatever already has a name it draws is left
    // alone and another name drawn. Null, with the reason in error, when no
    // folder could be made.
    std::shared_ptr<HeldFolder> makePrivateChild(const QString& prefix, QString& error) const;
    // Removes the folder when it is empty and its name in its parent still
    // leads to it.
    bool removeIfEmpty() const;

    // Removes everything in it, following no link (a link is removed, never
    // its target), and then the folder itself when its name in its parent
    // still leads to it. False when something stayed.
    bool removeTree() const;

private:
    HeldFolder(int fd, int parentFd, QString realPath, QString name);
    // A name of an entry directly inside a folder: no path, no "." or "..".
    static bool isEntryName(const QString& name);
    // Whether the entry name in the parent is still this folder.
    bool stillInParent() const;

    // The disk this folder is on, as the renames remember what it lacks:
    // its device number with its kind of file system, since a number an
    // unmounted disk had is soon given to the next one mounted. Read once:
    // a held folder stays on its disk.
    QPair<dev_t, long> disk() const;

    const int fd;
    const int parentFd;
    const QString realPath;
    const QString name; // its name in the parent
    mutable std::optional<QPair<dev_t, long>> diskKey;
};
