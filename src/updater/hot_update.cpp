/*
 * Applies one package in a fixed order: clear the staging folder, inspect the package, then unpack
 * it under the limits the inspection gave and move its files into the install. Every failure goes
 * through refuse(), which logs it, keeps the detail for errorMessage() and hands back the result
 * to return.
 */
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

HotUpdate::Result HotUpdate::apply()
{
    error.clear();
    // Also clears what an interrupted earlier run left.
    Filepath::remove(stagingDir);
    // On nullopt inspect() has already logged the reason and set error, so only the result is left
    // to return.
    const std::optional<OutputLimits> limits = inspect();
    if (!limits)
        return Result::Refused;
    Zipper zipper(package, stagingDir);
    // The limits must be in place before unpackInto() runs the zipper.
    zipper.limits = *limits;
    QString detail;
    switch (StagedTree::unpackInto(zipper, stagingDir, installDir, detail)) {
    case StagedTree::Step::Done:
        return Result::Applied;
    case StagedTree::Step::Unpack:
        // The archiver's own reason, a full disk or a folder it may not
        // write, is in the log above this line.
        return refuse("更新包解压失败, 安装目录保持不变: ", detail.simplified());
    case StagedTree::Step::Link:
        return refuse("更新包含有安装目录之外的路径, 整个更新包不予使用: ", detail);
    case StagedTree::Step::Conflict:
        return refuse("更新包与安装目录冲突, 整个更新包不予使用: ", detail);
    case StagedTree::Step::Move:
        // Postponed makes UpdateCheck::applyHotUpdate() keep the package and its check file for
        // the next start; with the default, Refused, it would remove both.
        return refuse("更新文件替换失败, 已替换的文件均已还原: ", detail, Result::Postponed);
    case StagedTree::Step::Stranded:
        break;
    }
    return refuse("更新文件替换失败, 部分原文件未能还原: ", detail, Result::Postponed);
}

QString HotUpdate::errorMessage() const
{
    return error;
}

HotUpdate::Result HotUpdate::refuse(const char* logText, const QString& detail, Result result)
{
    LOG(WARNING) << logText << detail.toStdString();
    error = detail;
    return result;
}

std::optional<OutputLimits> HotUpdate::inspect()
{
    const ArchiveInspector::Inspection inspection = ArchiveInspector::inspect(package);
    QString refusal;
    switch (inspection.verdict) {
    case ArchiveInspector::Inspection::Verdict::Safe:
        // A package with a good listing can still be refused here for lack of room; the reason
        // then comes from refusal, not from inspection.reason.
        if (inspection.fitsOnDiskOf(stagingDir, refusal))
            return inspection.outputLimits();
        refuse("更新包无法解压, 整个更新包不予使用: ", refusal);
        return std::nullopt;
    case ArchiveInspector::Inspection::Verdict::Unsafe:
        refuse("更新包含有安装目录之外的路径, 整个更新包不予使用: ", inspection.reason);
        return std::nullopt;
    case ArchiveInspector::Inspection::Verdict::Unreadable:
        break;
    }
    refuse("更新包无法读取, 整个更新包不予使用: ", inspection.reason);
    return std::nullopt;
}
