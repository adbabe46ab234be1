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
    Filepath::remove(stagingDir);
    const bool applied = entriesStayInside() && unpackToStaging() && stagedLinksStayInside() && moveStaged();
    Filepath::remove(stagingDir);
    return applied;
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

bool HotUpdate::unpackToStaging()
{
    if (!Filepath::createDir(stagingDir))
        return refuse("创建目录失败: ", stagingDir);
    Zipper zipper(package, stagingDir);
    if (!zipper.uncompress())
        return refuse(
            "更新包解压失败, 安装目录保持不变: ", QString::fromStdString(zipper.getErrorMessage()).simplified());
    return true;
}

bool HotUpdate::stagedLinksStayInside()
{
    QString offender;
    if (!StagedTree::linksStayInside(stagingDir, offender))
        return refuse("更新包含有安装目录之外的路径, 整个更新包不予使用: ", offender);
    return true;
}

bool HotUpdate::moveStaged()
{
    QString reason;
    if (!StagedTree::moveInto(stagingDir, installDir, reason))
        return refuse("更新文件替换失败: ", reason);
    return true;
}
