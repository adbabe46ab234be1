#include "tree_move.h"

#include "staging_remains.h"

#include <algorithm>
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

QString joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

QString nameOf(const QString& relativePath)
{
    return relativePath.mid(relativePath.lastIndexOf(QLatin1Char('/')) + 1);
}

// What a listing says of the entry called name; Missing when it has none.
HeldFolder::Entry heldEntry(const QList<HeldFolder::Listed>& listing, const QString& name)
{
    for (const HeldFolder::Listed& item : listing) {
        if (item.name == name)
            return item.entry;
    }
    return HeldFolder::Entry {};
}

// The folder below root at relativePath, opened step by step without
// following a link; with own, only through folders that are the user's.
Folder reopen(const Folder& root, const QString& relativePath, const HeldFolder* own)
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

} // namespace

TreeMove::TreeMove(Places places)
    : places(std::move(places))
    , resultNow(this->places.target)
{
}

QString TreeMove::parentOf(const QString& relativePath)
{
    const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relativePath.left(slash);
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

StagedTree::Step TreeMove::run(QString& error)
{
    if (!check(places.target, QString(), error))
        return StagedTree::Step::Conflict;
    // The result downloaded again into a folder of nothing else: the staged
    // folder takes its place, by two renames.
    if (places.inPlace && places.targetParent && superseded(QString())
        && replaceWhole(*places.work, StagedTree::stagingName(), *places.targetParent, places.targetName, QString(),
            places.target->status())) {
        resultNow = places.staging;
        return StagedTree::Step::Done;
    }
    if (!moveFolder(places.staging, places.target, QString(), error)) {
        // Every file that moved in is the result's own, whole: the archiver
        // unpacking over the folder would have left as much.
        if (places.inPlace)
            return StagedTree::Step::Move;
        const QString notRestored = putBack();
        if (notRestored.isEmpty())
            return StagedTree::Step::Move;
        error += QStringLiteral("; 未能还原: ") + notRestored + QStringLiteral(", 原文件在 ") + places.asideShown;
        return StagedTree::Step::Stranded;
    }
    // In place, what waits aside is a folder of the user's.
    if (aside && !places.inPlace)
        aside->removeTree();
    return StagedTree::Step::Done;
}

bool TreeMove::check(const Folder& target, const QString& relative, QString& error)
{
    // One listing of each target folder: no request a staged file.
    QHash<QString, Kind> there;
    if (target) {
        const QList<HeldFolder::Listed> held = target->listing();
        for (const HeldFolder::Listed& item : held)
            there.insert(item.name, item.entry.kind);
        targetHeld.insert(relative, held);
    }
    for (const HeldFolder::Listed& item : places.listing->in(relative)) {
        const QString path = joined(relative, item.name);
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
        const QString path = joined(relative, item.name);
        if (item.entry.kind != Kind::Folder) {
            if (!moveFile(*staged, *target, path, item.entry, error))
                return false;
            continue;
        }
        if (!inTarget.contains(path) && moveWhole(*staged, *target, path, item.entry))
            continue;
        if (places.inPlace && inTarget.contains(path) && superseded(path)) {
            const HeldFolder::Entry checked = heldEntry(targetHeld.value(relative), item.name);
            if (replaceWhole(*staged, item.name, *target, item.name, path, checked))
                continue;
        }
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
    if (!staged.moveEntry(nameOf(relative), target))
        return false;
    done << Done { relative, folder, false };
    return true;
}

bool TreeMove::moveFile(const HeldFolder& staged, const HeldFolder& target, const QString& relative,
    const HeldFolder::Entry& file, QString& error)
{
    if (places.inPlace)
        return replaceInPlace(staged, target, relative, file, error);
    const QString name = nameOf(relative);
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
        asideFolder = asideFor(parentOf(relative), error);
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
    const QString name = nameOf(relative);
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
            const Folder asideFolder = asideFor(parentOf(relative), reason);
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

bool TreeMove::superseded(const QString& relative) const
{
    const auto held = targetHeld.constFind(relative);
    if (held == targetHeld.constEnd())
        return false;
    QSet<QString> stagedFiles;
    for (const HeldFolder::Listed& item : places.listing->in(relative)) {
        if (item.entry.kind != Kind::Folder)
            stagedFiles.insert(item.name);
    }
    for (const HeldFolder::Listed& item : *held) {
        if (item.entry.kind == Kind::Folder || !stagedFiles.contains(item.name))
            return false;
    }
    return true;
}

bool TreeMove::replaceWhole(const HeldFolder& stagedParent, const QString& stagedName, const HeldFolder& targetParent,
    const QString& targetName, const QString& relative, const HeldFolder::Entry& checked)
{
    // Out of the way into the private work folder, by one rename that
    // asks nothing first; the name is looked at before, so that a folder
    // put there since the check is left alone, and what went out is looked
    // at after, and goes back at once when it is not the folder checked.
    QString error;
    if (!targetParent.entry(targetName).sameAs(checked))
        return false;
    if (moveHook())
        moveHook()(relative);
    const Folder holder = relative.isEmpty() ? places.work : supersededFor(parentOf(relative), error);
    const QString held = relative.isEmpty() ? StagingRemains::supersededName() : nameOf(relative);
    if (!holder || !targetParent.moveEntryTo(targetName, *holder, held, true))
        return false;
    // A folder in it now was put there since the check: the folder goes
    // back, and its files are replaced one by one.
    const Folder replaced = holder->entry(held).sameAs(checked) ? holder->openChild(held, error) : nullptr;
    const QList<HeldFolder::Listed> holds = replaced ? replaced->listing() : QList<HeldFolder::Listed> {};
    if (!replaced || std::any_of(holds.begin(), holds.end(), [](const HeldFolder::Listed& item) {
            return item.entry.kind == Kind::Folder;
        })) {
        holder->moveEntryTo(held, targetParent, targetName);
        return false;
    }
    // The staged copy takes the emptied name by a rename that replaces
    // nothing; taken meanwhile, the name gets its folder back, or the
    // folder waits superseded and is placed when the work folder is
    // cleared.
    if (!stagedParent.moveEntryTo(stagedName, targetParent, targetName)) {
        holder->moveEntryTo(held, targetParent, targetName);
        return false;
    }
    // Files added to the folder since the check go into its copy now.
    QStringList kept;
    if (const Folder copy = targetParent.openChild(targetName, error))
        StagingRemains::clearSuperseded(*replaced, copy.get(), *places.own, false, kept);
    return true;
}

TreeMove::Folder TreeMove::supersededFor(const QString& relative, QString& error)
{
    bool made = false;
    Folder folder = places.work->makeChild(StagingRemains::supersededName(), places.work.get(), made, error);
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!folder || !(folder = folder->makeChild(part, nullptr, made, error)))
            return nullptr;
    }
    return folder;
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
        const QString name = nameOf(step.relative);
        const Folder target = reopen(places.target, parentOf(step.relative), places.own);
        const Folder asideFolder = step.setAside ? reopen(aside, parentOf(step.relative), nullptr) : nullptr;
        bool restored = false;
        if (step.moved.kind == Kind::Folder) {
            // A folder moved in whole goes back into staging, when it still
            // is the very folder.
            const Folder staged = reopen(places.staging, parentOf(step.relative), nullptr);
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
        if (const Folder made = reopen(places.target, madeDirs[i], places.own))
            made->removeIfEmpty();
    }
    if (failedRestores.isEmpty() && aside)
        aside->removeTree();
    return failedRestores.join(QStringLiteral(", "));
}
