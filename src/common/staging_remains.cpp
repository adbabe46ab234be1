/*
 * Empties the two leftover folders of a work folder by recursion, pairing each level of the
 * leftovers with the same level of the result folder. The entry point opens each folder and hands
 * it to its own walk. An entry that can be neither removed nor placed goes on the caller's kept
 * list, and the walk carries on with the next one. Folders are removed after their contents and
 * only if empty, so a kept entry also keeps the folders above it.
 */
#include "staging_remains.h"

#include "platform/held_folder.h"
#include "relative_path.h"
#include "staged_tree.h"

#include <QHash>

#include <memory>

namespace {

using Folder = std::shared_ptr<HeldFolder>;
using Kind = HeldFolder::Entry::Kind;

} // namespace

QString StagingRemains::supersededName()
{
    return QStringLiteral("superseded");
}

void StagingRemains::clear(
    const HeldFolder& work, const HeldFolder* result, const QSet<QString>* stagedFolders, QStringList& kept)
{
    QString error;
    for (const QString& name : { StagedTree::stagingName(), supersededName() }) {
        // A name that is missing or is not a folder is passed over without being added to kept.
        if (work.entry(name).kind != Kind::Folder)
            continue;
        const Folder folder = work.openChild(name, error);
        if (!folder) {
            kept << name;
        } else if (name == supersededName()) {
            clearSuperseded(*folder, result, work, true, kept);
            folder->removeIfEmpty();
        } else {
            clearStaging(*folder, result, stagedFolders, kept);
            folder->removeIfEmpty();
        }
    }
}

void StagingRemains::clearStaging(const HeldFolder& staging, const HeldFolder* target,
    const QSet<QString>* stagedFolders, QStringList& kept, const QString& relative)
{
    for (const HeldFolder::Listed& item : staging.listing()) {
        const QString path = RelativePath::joined(relative, item.name);
        // A file that cannot be removed falls through: own is false for it, so child stays null
        // and its path ends up in kept.
        if (item.entry.kind != Kind::Folder && staging.removeFile(item.name))
            continue;
        const HeldFolder::Entry there = target ? target->entry(item.name) : HeldFolder::Entry {};
        QString error;
        // With stagedFolders holding only "a", the folder "a" is entered, but "a/b" inside it is
        // kept whole, and "a" then stays as well.
        const bool own
            = item.entry.kind == Kind::Folder && !there.regular && (!stagedFolders || stagedFolders->contains(path));
        const Folder child = own ? staging.openChild(item.name, error) : nullptr;
        if (!child) {
            kept << path;
            continue;
        }
        // Without a counterpart folder the walk goes on with a null target, and stagedFolders
        // alone decides below here.
        const Folder targetChild = there.kind == Kind::Folder ? target->openChild(item.name, error) : nullptr;
        clearStaging(*child, targetChild.get(), stagedFolders, kept, path);
        child->removeIfEmpty();
    }
}

void StagingRemains::clearSuperseded(const HeldFolder& superseded, const HeldFolder* target, const HeldFolder& own,
    bool removeReplaced, QStringList& kept, const QString& relative)
{
    // One listing of the target's folder, not a look a file: what it has
    // and of which kind.
    QHash<QString, Kind> has;
    if (target) {
        for (const HeldFolder::Listed& item : target->listing())
            has.insert(item.name, item.entry.kind);
    }
    for (const HeldFolder::Listed& item : superseded.listing()) {
        const QString path = RelativePath::joined(relative, item.name);
        const Kind there = has.value(item.name, Kind::Missing);
        // When the move fails, there is still Missing, so no child is opened and the path is kept.
        if (target && there == Kind::Missing && superseded.moveEntry(item.name, *target))
            continue;
        if (item.entry.kind != Kind::Folder && there == Kind::Other) {
            // Without removeReplaced the replaced file stays where it is and is not reported in
            // kept.
            if (!removeReplaced || superseded.removeFile(item.name))
                continue;
        }
        QString error;
        const Folder child = item.entry.kind == Kind::Folder && there == Kind::Folder
            ? superseded.openChild(item.name, error)
            : nullptr;
        Folder targetChild = child ? target->openChild(item.name, error) : nullptr;
        // A null targetChild also covers entries of differing kinds and folders that would not
        // open.
        if (!targetChild || !targetChild->ownedLike(own)) {
            kept << path;
            continue;
        }
        clearSuperseded(*child, targetChild.get(), own, removeReplaced, kept, path);
        if (removeReplaced)
            child->removeIfEmpty();
    }
}
