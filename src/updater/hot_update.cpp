#include "hot_update.h"

#include "archive_inspector.h"
#include "filepath.h"
#include "staged_tree.h"
#include "zipper.h"

#include <glog/logging.h>

HotUpdate::HotUpdate(QString package, QString installDir, QString stagingDir)
    : package(std::move(package))
    , installDir(std::move(installDir))
    , stagingDir(std::move(stagingDir))
{
}

bool HotUpdate::apply()
{
    error.clear();
    // Also clears what an interrupted earlier run left.
    Filepath::remove(stagingDir);
    if (!entriesStayInside())
        return false;
    Zipper zipper(package, stagingDir);
    QString detail;
    switch (StagedTree::unpackInto(zipper, stagingDir, installDir, detail)) {
    case StagedTree::Step::Done:
        return true;
    case StagedTree::Step::Unpack:
        return refuse("更新包解压失败, 安装目录保持不变: ", detail.simplified());
    case StagedTree::Step::Link:
        return refuse("更新包含有安装目录之外的路径, 整个更新包不予使用: ", detail);
    case StagedTree::Step::Move:
        break;
    }
    return refuse("更新文件替换失败: ", detail);
}

QString HotUpdate::errorMessage() const
{
    return error;
}

bool HotUpdate::refuse(const char* logText, const QString& detail)
{
    LOG(WARNING) << logText << detail.toStdString();
    error = detail;
    return false;
}

bool HotUpdate::entriesStayInside()
{
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(package);
    switch (inspection.verdict) {
    case ArchiveInspector::Inspection::Verdict::Safe:
        return true;
    case ArchiveInspector::Inspection::Verdict::Unsafe:
        return refuse("更新包含有安装目录之外的路径, 整个更新包不予使用: ", inspection.reason);
    case ArchiveInspector::Inspection::Verdict::Unreadable:
        break;
    }
    return refuse("更新包无法读取, 整个更新包不予使用: ", inspection.reason);
}
