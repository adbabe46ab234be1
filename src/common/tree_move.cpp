#include "tree_move.h"

#include "relative_path.h"

#include <QHash>

#include <cerrno>
#include <cstring>

namespace {

std::function<void(const QString&)>& moveHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

using Folder = TreeMove::Folder;
using Kind = HeldFolder::Entry::Kind;

} // namespace

Folder TreeMove::openBelow(const Folder& root, const QString& relativePath, const HeldFolder* own)
{
    Folder folder = root;
    QString error;
    for (const QString& part : relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder = folder->openChild(part, error);
        if (!folder || (own && !folder->ownedLike(*own)))
            return nullptr;
    }
    return folder;
}

TreeMove::TreeMove(Places places)
    : places(std::move(places))
{
}

void TreeMove::setMoveHook(std::function<void(const QString& relative)> hook)
{
    moveHook() = std::move(hook);
}

QString TreeMove::targetPath(const QString& relative) const
{
    return places.targetShown + QLatin1Char('/') + relative;
}

QString TreeMove::moveFailed(const QString& relative) const
{
    return QStringLiteral("文件移动失败: ") + places.stagingShown + QLatin1Char('/') + relative + " => "
        + targetPath(relative) + " " + errnoText();
}

StagedStep TreeMove::run(QString& error)
{
    if (!check(places.target, QString(), error))
        return StagedStep::Conflict;
    if (!moveFolder(places.staging, places.target, QString(), error)) {
        // Every file that moved in is the result's own, whole: the archiver
        // unpacking over the folder would have left as much.
        if (places.inPlace)
            return StagedStep::Move;
        const QString notRestored = putBack();
        if (notRestored.isEmpty())
            return StagedStep::Move;
        error += QStringLiteral("; 未能还原: ") + notRestored + QStringLiteral(", 原文件在 ") + places.asideShown;
        return StagedStep::Stranded;
    }
    // In place, what waits aside is a folder of the user's.
    if (aside && !places.inPlace)
        aside->removeTree();
    return StagedStep::Done;
}

bool TreeMove::check(const Folder& target, const QString& relative, QString& error)
{
    // One listing of each target folder: no request a staged file.
    QHash<QString, Kind> there;
    if (target) {
        for (const HeldFolder::Listed& item : target->listing())
            there.insert(item.name, item.entry.kind);
    }
    for (const HeldFolder::Listed& item : places.listing->in(relative)) {
        const QString path = RelativePath::joined(relative, item.name);
        const bool isDir = item.entry.kind == Kind::Folder;
        const Kind existing = there.value(item.name, Kind::Missing);
        if (existing != Kind::Missing && isDir != (existing == Kind::Folder)) {
            error = QStringLiteral("文件类型冲突: ") + path;
            return false;
        }
        if (existing != Kind::Missing)
            inTarget.insert(path);
        if (!isDir || existing == Kind::Missing)
            continue;
        const Folder targetChild = target->openChild(item.name, error);
        if (!targetChild || (places.own && !targetChild->ownedLike(*places.own))) {
            error = QStringLiteral("创建目录失败: ") + targetPath(path) + " "
                + (targetChild ? QStringLiteral("属于其他用户") : error);
            return false;
        }
        // What the target's folder holds matters only below it.
        if (!check(targetChild, path, error))
            return false;
    }
    return true;
}

bool TreeMove::moveFolder(const Folder& staged, const Folder& target, const QString& relative, QString& error)
{
    for (const HeldFolder::Listed& item : places.listing->in(relative)) {
        const QString path = RelativePath::joined(relative, item.name);
        if (item.entry.kind != Kind::Folder) {
            if (!moveFile(*staged, *target, path, item.entry, error))
                return false;
            continue;
        }
        if (!inTarget.contains(path) && moveWhole(*staged, *target, path, item.entry))
            continue;
        // A folder the target has stays, whatever the result holds below
        // it: the staged files take their names inside it.
        bool made = false;
        const Folder targetChild = target->makeChild(item.name, places.own, made, error);
        if (!targetChild) {
            error = QStringLiteral("创建目录失败: ") + targetPath(path) + " " + error;
            return false;
        }
        if (made)
            madeDirs << path;
        const Folder stagedChild = staged->openChild(item.name, error);
        if (!stagedChild || !moveFolder(stagedChild, targetChild, path, error))
            return false;
    }
    return true;
}

bool TreeMove::moveWhole(
    const HeldFolder& staged, const HeldFolder& target, const QString& relative, const HeldFolder::Entry& folder)
{
    if (moveHook())
        moveHook()(relative);
    if (!staged.moveEntry(RelativePath::nameOf(relative), target))
        return false;
    done << Done { relative, folder, false };
    return true;
}

bool TreeMove::moveFile(const HeldFolder& staged, const HeldFolder& target, const QString& relative,
    const HeldFolder::Entry& file, QString& error)
{
    if (places.inPlace)
        return replaceInPlace(staged, target, relative, file, error);
    const QString name = RelativePath::nameOf(relative);
    const QString to = targetPath(relative);
    Done step { relative, file, false };
    // A name the target had when it was listed is set aside first; one it
    // had not takes one rename that replaces nothing, so that something
    // written under the name meanwhile is never replaced.
    if (!inTarget.contains(relative)) {
        if (moveHook())
            moveHook()(relative);
        if (!staged.moveEntry(name, target)) {
            error = moveFailed(relative);
            return false;
        }
        done << step;
        return true;
    }
    const HeldFolder::Entry existing = target.entry(name);
    if (existing.kind == Kind::Folder) {
        error = QStringLiteral("文件类型冲突: ") + relative;
        return false;
    }
    Folder asideFolder;
    if (existing.kind != Kind::Missing) {
        // Into the private aside folder, where nothing else can have its
        // name: a plain rename, no look first.
        asideFolder = asideFor(RelativePath::parentOf(relative), error);
        if (!asideFolder || !target.moveEntry(name, *asideFolder, true)) {
            error = QStringLiteral("文件替换失败: ") + to + " " + (asideFolder ? errnoText() : error);
            return false;
        }
        step.setAside = true;
    }
    if (moveHook())
        moveHook()(relative);
    if (!staged.moveEntry(name, target)) {
        error = moveFailed(relative);
        if (step.setAside && !asideFolder->moveEntry(name, target))
            failedRestores << to;
        return false;
    }
    done << step;
    return true;
}

bool TreeMove::replaceInPlace(const HeldFolder& staged, const HeldFolder& target, const QString& relative,
    const HeldFolder::Entry& file, QString& error)
{
    const QString name = RelativePath::nameOf(relative);
    if (moveHook())
        moveHook()(relative);
    // Where the disk can, a plain staged file and the file the target has
    // change places in one step: neither is written out nor freed meanwhile
    // (ext4 writes a file renamed over another out at once, and frees the
    // other), and the replaced one waits in staging until it is cleared.
    // What came out is looked at: a folder put at the name since the check
    // goes back at once or, when its place is taken again, waits aside,
    // where nothing is removed unseen. (Killed in between, the plain file
    // at its name tells clearStaging that the folder is not staging's.)
    if (file.regular && inTarget.contains(relative) && staged.exchangeEntry(name, target)) {
        if (staged.entry(name).kind != Kind::Folder)
            return true;
        error = QStringLiteral("文件类型冲突: ") + relative;
        if (!staged.exchangeEntry(name, target)) {
            QString reason;
            const Folder asideFolder = asideFor(RelativePath::parentOf(relative), reason);
            if (asideFolder)
                staged.moveEntry(name, *asideFolder, true);
        }
        return false;
    }
    // Else one rename, asked without a look first: it replaces a file (or a
    // link, never what it leads to) that has the name, in the same step,
    // and fails where a folder stands, which then stays.
    if (!staged.moveEntry(name, target, true)) {
        error = moveFailed(relative);
        return false;
    }
    return true;
}

TreeMove::Folder TreeMove::asideFor(const QString& relative, QString& error)
{
    if (!aside && !(aside = places.makeAside(error)))
        return nullptr;
    Folder folder = aside;
    bool made = false;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!(folder = folder->makeChild(part, nullptr, made, error)))
            return nullptr;
    }
    return folder;
}

QString TreeMove::putBack()
{
    for (int i = done.size() - 1; i >= 0; --i) {
        const Done& step = done[i];
        const QString name = RelativePath::nameOf(step.relative);
        const Folder target = openBelow(places.target, RelativePath::parentOf(step.relative), places.own);
        const Folder asideFolder = step.setAside ? openBelow(aside, RelativePath::parentOf(step.relative), nullptr) : nullptr;
        bool restored = false;
        if (step.moved.kind == Kind::Folder) {
            // A folder moved in whole goes back into staging, when it still
            // is the very folder.
            const Folder staged = openBelow(places.staging, RelativePath::parentOf(step.relative), nullptr);
            const HeldFolder::Entry now = target ? target->entry(name) : HeldFolder::Entry {};
            restored = staged && now.kind == Kind::Folder && now.sameAs(step.moved) && target->moveEntry(name, *staged);
        } else {
            restored = target && target->removeEntry(name, step.moved)
                && (!step.setAside || (asideFolder && asideFolder->moveEntry(name, *target)));
        }
        if (!restored)
            failedRestores << targetPath(step.relative);
    }
    for (int i = madeDirs.size() - 1; i >= 0; --i) {
        if (const Folder made = openBelow(places.target, madeDirs[i], places.own))
            made->removeIfEmpty();
    }
    if (failedRestores.isEmpty() && aside)
        aside->removeTree();
    return failedRestores.join(QStringLiteral(", "));
}
