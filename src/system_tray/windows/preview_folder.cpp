#include "preview_folder.h"

#include "filepath.h"
#include "platform/held_folder.h"
#include "platform/private_folder.h"

#include <glog/logging.h>

namespace {

const QString kName = QStringLiteral("vantrel_preview");

using Kind = HeldFolder::Entry::Kind;

// The folder at path, opened without following a link at its name.
std::shared_ptr<HeldFolder> openNoLink(const QString& path, QString& error)
{
    const std::shared_ptr<HeldFolder> parent = HeldFolder::open(Filepath::dir(path), error);
    return parent ? parent->openChild(Filepath::base(path), error) : nullptr;
}

// Removes the entry called name in root: a folder with all in it, anything
// else (a link whatever it leads to, a file) as the entry alone.
void removeEntry(const HeldFolder& root, const QString& name)
{
    const HeldFolder::Entry entry = root.entry(name);
    if (entry.kind == Kind::Other) {
        LOG(WARNING) << "预览图目录的位置上不是文件夹, 已删除: " << root.path().toStdString() << "/"
                     << name.toStdString();
        root.removeEntry(name, entry);
        return;
    }
    QString error;
    if (entry.kind == Kind::Folder)
        if (const std::shared_ptr<HeldFolder> folder = root.openChild(name, error))
            folder->removeTree();
}

} // namespace

QString PreviewFolder::path()
{
    const QString root = PrivateFolder::tempRoot();
    return root.isEmpty() ? QString() : Filepath::join({ root, kName });
}

std::shared_ptr<HeldFolder> PreviewFolder::make()
{
    const QString rootPath = PrivateFolder::tempRoot();
    QString error = QStringLiteral("没有私有临时文件夹");
    std::shared_ptr<HeldFolder> folder;
    if (const std::shared_ptr<HeldFolder> root = rootPath.isEmpty() ? nullptr : openNoLink(rootPath, error)) {
        if (root->entry(kName).kind == Kind::Other)
            removeEntry(*root, kName);
        // Made and tightened through the held root, whatever its name leads
        // to by now.
        const QString real = Filepath::join({ root->path(), kName });
        const QString reached = root->reach(real);
        if (PrivateFolder::ensure(reached, error))
            folder = root->openChild(kName, error);
        HeldFolder::showRealPath(error, reached, real);
        if (folder && !folder->ownedByUser()) {
            folder.reset();
            error = QStringLiteral("不属于当前用户: ") + real;
        }
    }
    if (!folder)
        LOG(WARNING) << "预览图目录不可用: " << error.toStdString();
    return folder;
}

void PreviewFolder::clear(const QString& path)
{
    if (path.isEmpty())
        return;
    QString error;
    if (const std::shared_ptr<HeldFolder> root = openNoLink(Filepath::dir(path), error))
        removeEntry(*root, Filepath::base(path));
}
