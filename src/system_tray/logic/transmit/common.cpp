/*
 * Turns the numeric state of a transfer record into the texts, colour, icon and flags shown for
 * it. Each kind of record has a constant table in which the row number is the state, and both
 * conversions go through one bounds-checked lookup. A state outside the table is logged and gives
 * a default entry, so the caller gets a result either way.
 */
#include "common.h"

#include <glog/logging.h>

namespace transmit {

namespace {

struct StateRow
{
    const char* text;
    const char* colour;
    const char* detail; // a running transfer's detail is followed by its speed
    const char* icon;
    bool waiting;
    bool failed;
};

const char* const kWait = ":/images/status_wait.png";
const char* const kFailure = ":/images/status_failure.png";

// Indexed by UploadEntry::state.
const StateRow kUploadRows[] = {
    { "等待压缩", "#FDB553", "等待其他任务打包完成", kWait, true, false },
    { "压缩中", "#3E8EF7", "资源文件打包中", ":/images/status_compressing.png", false, false },
    { "压缩失败", "#FD727A", "场景资源文件打包失败", kFailure, false, true },
    { "等待上传", "#FDB553", "等待其他任务上传完成", kWait, true, false },
    { "上传中", "#3E8EF7", "网速: ", ":/images/status_uploading.png", false, false },
    { "上传失败", "#FD727A", "任务上传失败", kFailure, false, true },
    { "上传完成", "#5FBB73", "任务已经上传成功等待服务器响应", ":/images/status_completed.png", false, false },
};
// Must stay the index of the row whose detail is "网速: ": with state 4 and speed "2 MB/s" the
// detail becomes "网速: 2 MB/s".
constexpr int kUploadingState = 4;

// Indexed by DownloadProgress::state.
const StateRow kDownloadRows[] = {
    { "下载等待", "#FDB553", "正在等待其他任务下载完成", kWait, true, false },
    { "下载中", "#53C4DD", "网速: ", ":/images/status_downloading.png", false, false },
    { "下载失败", "#FD727A", "下载异常，可直接联系客服", kFailure, false, true },
    { "解压等待", "#FDB553", "正在等待其他任务解压缩完成", kWait, true, false },
    { "解压缩中", "#53C4DD", "结果文件解压缩", ":/images/status_downloading.png", false, false },
    { "解压缩失败", "#FD727A", "渲染结果压缩包解压失败", kFailure, false, true },
    { "已下载", "#5FBB73", "渲染结果已下载", ":/images/status_download_completed.png", false, false },
};
constexpr int kDownloadingState = 1;

// The row of a state, the running state's speed appended to its detail; an
// empty entry for a state outside the table.
template <size_t N>
bool fillFromTable(
    const StateRow (&rows)[N], int32_t state, int32_t runningState, const std::string& speed, StatusDisplayEntry& entry)
{
    // N is taken from the table itself: with the 7 upload rows, 0 to 6 pass, while -1 and 7 return
    // before entry is touched.
    if (state < 0 || state >= int32_t(N))
        return false;
    const StateRow& row = rows[state];
    // Text and detail hold Chinese and need UTF-8 decoding; colours and icon paths are plain
    // ASCII, for which Latin-1 is enough.
    entry.text = QString::fromUtf8(row.text);
    entry.colour = QString::fromLatin1(row.colour);
    entry.detail = QString::fromUtf8(row.detail);
    if (state == runningState)
        entry.detail += QString::fromStdString(speed);
    entry.icon = QString::fromLatin1(row.icon);
    entry.waiting = row.waiting;
    entry.failed = row.failed;
    return true;
}

} // namespace

StatusDisplayEntry UploadEntry::statusDisplayEntry() const
{
    StatusDisplayEntry entry;
    if (!fillFromTable(kUploadRows, state, kUploadingState, speed, entry))
        LOG(ERROR) << "任务状态错误: " << state;
    return entry;
}

StatusDisplayEntry DownloadProgress::statusDisplayEntry() const
{
    StatusDisplayEntry entry;
    if (!fillFromTable(kDownloadRows, state, kDownloadingState, speed, entry))
        LOG(ERROR) << "任务状态不正确 " << state;
    return entry;
}

} // namespace transmit
