#include "staged_listing.h"

#include "staged_tree.h"
#include "tree_move.h"

namespace {

QString joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// A relative link target, taken from the link's own folder inside the root.
bool linkStaysInside(const QString& linkPath, const QString& target)
{
    QString relativeTarget = target;
    relativeTarget.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relativeTarget.isEmpty() || relativeTarget.startsWith(QLatin1Char('/')))
        return false;
    const QString folder = TreeMove::parentOf(linkPath);
    return StagedTree::staysInside(folder.isEmpty() ? relativeTarget : folder + QLatin1Char('/') + relativeTarget);
}

} // namespace

StagedListing::Outcome StagedListing::read(const std::shared_ptr<HeldFolder>& root, QString& offender)
{
    folders.clear();
    entries = 0;
    bytes = 0;
    return readFolder(root, QString(), offender);
}

StagedListing::Outcome StagedListing::readFolder(
    const std::shared_ptr<HeldFolder>& folder, const QString& relative, QString& offender)
{
    const QList<HeldFolder::Listed> listed = folder->listing(true);
    folders.insert(relative, listed);
    entries += listed.size();
    for (const HeldFolder::Listed& item : listed) {
        const QString path = joined(relative, item.name);
        if (item.entry.regular)
            bytes += item.entry.size;
        if (item.entry.link && !linkStaysInside(path, folder->linkTarget(item.name))) {
            offender = path;
            return Outcome::LinkOut;
        }
        if (item.entry.kind != HeldFolder::Entry::Kind::Folder)
            continue;
        QString error;
        const std::shared_ptr<HeldFolder> child = folder->openChild(item.name, error);
        if (!child) {
            offender = path;
            return Outcome::Unreadable;
        }
        const Outcome outcome = readFolder(child, path, offender);
        if (outcome != Outcome::Read)
            return outcome;
    }
    return Outcome::Read;
}
