#include "tree_move.h"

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

StagedTree::Step TreeMove::run(QString& error)
{
    if (!check(places.staging, places.target, QString(), error))
        return StagedTree::Step::Conflict;
    if (!moveFolder(places.staging, places.target, QString(), error)) {
        const QString notRestored = putBack();
        if (notRestored.isEmpty())
            return StagedTree::Step::Move;
        error += QStringLiteral("; 未能还原: ") + notRestored + QStringLiteral(", 原文件在 ") + places.asideShown;
        return StagedTree::Step::Stranded;
    }
    if (aside)
        aside->removeTree();
    return StagedTree::Step::Done;
}

bool TreeMove::check(const Folder& staged, const Folder& target, const QString& relative, QString& error) const
{
    for (const QString& name : staged->entries()) {
        const QString path = joined(relative, name);
        const bool isDir = staged->entry(name).kind == Kind::Folder;
        const HeldFolder::Entry existing = target ? target->entry(name) : HeldFolder::Entry {};
        if (existing.kind != Kind::Missing && isDir != (existing.kind == Kind::Folder)) {
            error = QStringLiteral("文件类型冲突: ") + path;
            return false;
        }
        if (!isDir)
            continue;
        Folder targetChild;
        if (existing.kind == Kind::Folder) {
            targetChild = target->openChild(name, error);
            if (!targetChild || (places.own && !targetChild->ownedLike(*places.own))) {
                error = QStringLiteral("创建目录失败: ") + targetPath(path) + " "
                    + (targetChild ? QStringLiteral("属于其他用户") : error);
                return false;
            }
        }
        const Folder stagedChild = staged->openChild(name, error);
        if (!stagedChild || !check(stagedChild, targetChild, path, error))
            return false;
    }
    return true;
}

bool TreeMove::moveFolder(const Folder& staged, const Folder& target, const QString& relative, QString& error)
{
    for (const QString& name : staged->entries()) {
        const QString path = joined(relative, name);
        if (staged->entry(name).kind != Kind::Folder) {
            if (!moveFile(*staged, *target, path, error))
                return false;
            continue;
        }
        bool made = false;
        const Folder targetChild = target->makeChild(name, places.own, made, error);
        if (!targetChild) {
            error = QStringLiteral("创建目录失败: ") + targetPath(path) + " " + error;
            return false;
        }
        if (made)
            madeDirs << path;
        const Folder stagedChild = staged->openChild(name, error);
        if (!stagedChild || !moveFolder(stagedChild, targetChild, path, error))
            return false;
    }
    return true;
}

bool TreeMove::moveFile(const HeldFolder& staged, const HeldFolder& target, const QString& relative, QString& error)
{
    const QString name = nameOf(relative);
    const QString to = targetPath(relative);
    Done step { relative, staged.entry(name), false };
    const HeldFolder::Entry existing = target.entry(name);
    if (existing.kind == Kind::Folder) {
        error = QStringLiteral("文件类型冲突: ") + relative;
        return false;
    }
    Folder asideFolder;
    if (existing.kind != Kind::Missing) {
        asideFolder = asideFor(parentOf(relative), error);
        if (!asideFolder || !target.moveEntry(name, *asideFolder)) {
            error = QStringLiteral("文件替换失败: ") + to + " " + (asideFolder ? errnoText() : error);
            return false;
        }
        step.setAside = true;
    }
    if (moveHook())
        moveHook()(relative);
    if (!staged.moveEntry(name, target)) {
        error = QStringLiteral("文件移动失败: ") + places.stagingShown + QLatin1Char('/') + relative + " => " + to + " "
            + errnoText();
        if (step.setAside && !asideFolder->moveEntry(name, target))
            failedRestores << to;
        return false;
    }
    done << step;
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
        const QString name = nameOf(step.relative);
        const Folder target = reopen(places.target, parentOf(step.relative), places.own);
        const Folder asideFolder = step.setAside ? reopen(aside, parentOf(step.relative), nullptr) : nullptr;
        const bool restored = target && target->removeEntry(name, step.moved)
            && (!step.setAside || (asideFolder && asideFolder->moveEntry(name, *target)));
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
