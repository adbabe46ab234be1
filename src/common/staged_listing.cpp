/*
 * Walks an unpacked tree depth first through open folder handles and keeps each folder's entries
 * under its relative path, adding up entries and file sizes on the way. Link targets are judged by
 * their text alone. The first bad link or unreadable folder ends the walk, so what is held is
 * complete only after Outcome::Read.
 */
#include "staged_listing.h"

#include "relative_path.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// A relative link target, taken from the link's own folder inside the root.
bool linkStaysInside(const QString& linkPath, const QString& target)
{
    QString relativeTarget = target;
    relativeTarget.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Refused before the join, which would hide the leading slash behind the link's folder.
    if (relativeTarget.isEmpty() || relativeTarget.startsWith(QLatin1Char('/')))
        return false;
    // For a link "a/b", the target "../x" gives "a/../x", which stays inside, while "../../x"
    // cleans to "../x" and leads out.
    const int slash = linkPath.lastIndexOf(QLatin1Char('/'));
    return StagedListing::staysInside(
        slash < 0 ? relativeTarget : linkPath.left(slash) + QLatin1Char('/') + relativeTarget);
}

} // namespace

bool StagedListing::staysInside(const QString& relativePath)
{
    QString path = relativePath;
    // Without this, "..\x" would pass as one plain name.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QRegularExpression("^[A-Za-z]:")))
        return false;
    const QString clean = QDir::cleanPath(path);
    // The slash in the prefix matters: a name such as "..x" only begins with two dots and is
    // allowed.
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

QStringList StagedListing::folders() const
{
    QStringList paths = held.keys();
    paths.removeAll(QString());
    // Sorting puts a folder before those inside it, as "a" comes before "a/b".
    paths.sort();
    return paths;
}

StagedListing::Outcome StagedListing::read(const std::shared_ptr<HeldFolder>& root, QString& offender)
{
    held.clear();
    entries = 0;
    bytes = 0;
    return readFolder(root, QString(), offender);
}

StagedListing::Outcome StagedListing::readFolder(
    const std::shared_ptr<HeldFolder>& folder, const QString& relative, QString& offender)
{
    const QList<HeldFolder::Listed> listed = folder->listing(true);
    held.insert(relative, listed);
    entries += listed.size();
    for (const HeldFolder::Listed& item : listed) {
        const QString path = RelativePath::joined(relative, item.name);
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
        // offender already holds the path from root, set by the call that met it.
        if (outcome != Outcome::Read)
            return outcome;
    }
    return Outcome::Read;
}
