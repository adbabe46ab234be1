/*
 * Pins down what the user sees for each state of an upload, a download and a render task: text,
 * colour, detail line, icon and the waiting and failed flags. Each test sets a state on a fresh
 * record, asks it for its status display entry and compares that with a table row through one
 * shared helper. Upload and download states outside 0 to 6 give an empty entry and an error line
 * in the log, while a render task falls back to a preparing row. The strings are matched exactly,
 * so a change of wording in the client must be made here too.
 */
#include "common.h"
#include "log_capture.h"
#include "task_entry.h"

#include <gtest/gtest.h>

namespace {

// One expected display entry. The state only labels a failure message and is not compared with the
// entry.
struct Row
{
    int state;
    const char* text;
    const char* colour;
    const char* detail;
    const char* icon;
    bool waiting;
    bool failed;
};

// Compares field by field with non-fatal checks, so one run shows every field that differs. The
// literals are UTF-8 and are decoded explicitly before the comparison.
void expectRow(const StatusDisplayEntry& entry, const Row& row)
{
    SCOPED_TRACE(row.state);
    EXPECT_EQ(entry.text, QString::fromUtf8(row.text));
    EXPECT_EQ(entry.colour, QString::fromUtf8(row.colour));
    EXPECT_EQ(entry.detail, QString::fromUtf8(row.detail));
    EXPECT_EQ(entry.icon, QString::fromUtf8(row.icon));
    EXPECT_EQ(entry.waiting, row.waiting);
    EXPECT_EQ(entry.failed, row.failed);
}

// What an unknown transfer state must give; its state 0 is just a label, not the waiting state.
const Row kEmpty { 0, "", "", "", "", false, false };

} // namespace

TEST(UploadEntry, EachStateShowsItsRowAndTheSpeedWhileUploading)
{
    const Row rows[] = {
        { 0, "等待压缩", "#FDB553", "等待其他任务打包完成", ":/images/status_wait.png", true, false },
        { 1, "压缩中", "#3E8EF7", "资源文件打包中", ":/images/status_compressing.png", false, false },
        { 2, "压缩失败", "#FD727A", "场景资源文件打包失败", ":/images/status_failure.png", false, true },
        { 3, "等待上传", "#FDB553", "等待其他任务上传完成", ":/images/status_wait.png", true, false },
        { 4, "上传中", "#3E8EF7", "网速: 1.5MB/s", ":/images/status_uploading.png", false, false },
        { 5, "上传失败", "#FD727A", "任务上传失败", ":/images/status_failure.png", false, true },
        { 6, "上传完成", "#5FBB73", "任务已经上传成功等待服务器响应", ":/images/status_completed.png", false, false },
    };
    for (const Row& row : rows) {
        transmit::UploadEntry entry;
        entry.state = row.state;
        // The speed is set for all seven states, so a row other than 4 that showed it would fail.
        entry.speed = "1.5MB/s";
        expectRow(entry.statusDisplayEntry(), row);
    }
    // Before a speed is known the label stands alone, with nothing after it.
    transmit::UploadEntry uploading;
    uploading.state = 4;
    EXPECT_EQ(uploading.statusDisplayEntry().detail, QString::fromUtf8("网速: "));
}

TEST(DownloadProgress, EachStateShowsItsRowAndTheSpeedWhileDownloading)
{
    const Row rows[] = {
        { 0, "下载等待", "#FDB553", "正在等待其他任务下载完成", ":/images/status_wait.png", true, false },
        { 1, "下载中", "#53C4DD", "网速: 2MB/s", ":/images/status_downloading.png", false, false },
        { 2, "下载失败", "#FD727A", "下载异常，可直接联系客服", ":/images/status_failure.png", false, true },
        { 3, "解压等待", "#FDB553", "正在等待其他任务解压缩完成", ":/images/status_wait.png", true, false },
        { 4, "解压缩中", "#53C4DD", "结果文件解压缩", ":/images/status_downloading.png", false, false },
        { 5, "解压缩失败", "#FD727A", "渲染结果压缩包解压失败", ":/images/status_failure.png", false, true },
        { 6, "已下载", "#5FBB73", "渲染结果已下载", ":/images/status_download_completed.png", false, false },
    };
    for (const Row& row : rows) {
        transmit::DownloadProgress progress;
        progress.state = row.state;
        // As with uploads, only one state may show the speed, here state 1.
        progress.speed = "2MB/s";
        expectRow(progress.statusDisplayEntry(), row);
    }
    transmit::DownloadProgress downloading;
    downloading.state = 1;
    EXPECT_EQ(downloading.statusDisplayEntry().detail, QString::fromUtf8("网速: "));
}

TEST(TransferRecords, StatesOutsideTheTablesGiveAnEmptyEntryAndOneErrorLine)
{
    // 7 is the first value past the tables and -1 the last one before them.
    for (const int state : { 7, -1, 100 }) {
        SCOPED_TRACE(state);
        // Created anew for each state, so the lines compared below belong to this state alone.
        LogCapture log;
        transmit::UploadEntry upload;
        upload.state = state;
        expectRow(upload.statusDisplayEntry(), kEmpty);
        transmit::DownloadProgress download;
        download.state = state;
        expectRow(download.statusDisplayEntry(), kEmpty);
        // The upload is asked first, so its line comes first, and the two records word the error
        // differently. For 7 the lines end in "错误: 7" and "不正确 7".
        EXPECT_EQ(log.lines(),
            QStringList({ "E 任务状态错误: " + QString::number(state), "E 任务状态不正确 " + QString::number(state) }));
        EXPECT_EQ(upload.state, state) << "the record is not changed";
    }
}

// Render type 3 turns the word for rendering into the one for converting in states 17 and 23, but
// the finished states 18, 21 and 22 share one text whatever the type.
TEST(TaskEntry, StateRowsFollowTheTaskWord)
{
    struct Case
    {
        int state;
        int renderType;
        Row row;
    };
    // The failed flag is false even for the failure states 19 and 23, unlike in the transfer
    // records. State 20 counts as waiting although its text says packing is under way.
    const Case cases[] = {
        { 7, 1, { 0, "调度中", "#FDB553", "开始调度任务", ":/images/status_wait.png", true, false } },
        { 17, 3, { 0, "转换中", "#3E8EF7", "任务正在转换中", ":/images/status_rendering.png", false, false } },
        { 17, 0, { 0, "渲染中", "#3E8EF7", "任务正在渲染中", ":/images/status_rendering.png", false, false } },
        { 17, 2, { 0, "渲染中", "#3E8EF7", "任务正在渲染中", ":/images/status_rendering.png", false, false } },
        { 18, 3, { 0, "渲染完成", "#3E8EF7", "任务已经渲染完成", ":/images/status_completed.png", false, false } },
        { 21, 1, { 0, "渲染完成", "#3E8EF7", "任务已经渲染完成", ":/images/status_completed.png", false, false } },
        { 22, 0, { 0, "渲染完成", "#3E8EF7", "任务已经渲染完成", ":/images/status_completed.png", false, false } },
        { 19, 1, { 0, "渲染失败", "#FD727A", "任务渲染失败", ":/images/status_failure.png", false, false } },
        { 23, 3, { 0, "转换失败", "#FD727A", "任务转换失败", ":/images/status_failure.png", false, false } },
        { 20, 1, { 0, "结果打包中", "#3E8EF7", "正在打包渲染结果", ":/images/status_rendering.png", true, false } },
        { 24, 1, { 0, "取消任务", "#FDB553", "任务已被取消", ":/images/status_cancelled.png", false, false } },
    };
    for (const Case& c : cases) {
        TaskEntry task;
        task.state = c.state;
        task.renderType = c.renderType;
        Row row = c.row;
        // The table leaves the row's label at 0; the real state is filled in so that a failure
        // names its case.
        row.state = c.state;
        expectRow(task.statusDisplayEntry(), row);
    }
    // States 7 and 17 to 24 have rows of their own. These values lie just beside those, at 0 or
    // far outside, and all get the preparing row.
    for (const int state : { 0, 6, 8, 16, 25, -3, 999 }) {
        TaskEntry task;
        task.state = state;
        expectRow(task.statusDisplayEntry(),
            { state, "环境准备中", "#5FBB73", "正在下载场景和安装环境", ":/images/status_env_prepare.png", true,
                false });
    }
}

// A stop flag replaces text, colour and detail, while waiting and failed still come from the
// state's own row.
TEST(TaskEntry, StopFlagsOverrideTheTextsArrearsFirstAndKeepTheFlags)
{
    TaskEntry queued;
    queued.state = 7;
    queued.stopByArrearage = true;
    // State 7 is a waiting state, so waiting stays true although the task is shown as ended.
    expectRow(queued.statusDisplayEntry(),
        { 7, "欠费终止", "#FD727A", "任务欠费导致取消", ":/images/status_failure.png", true, false });

    // The copy keeps the arrears flag, so both flags are set and arrears must win. State 24 does
    // not wait, hence waiting is now false.
    TaskEntry both = queued;
    both.state = 24;
    both.timeExtraLong = true;
    expectRow(both.statusDisplayEntry(),
        { 24, "欠费终止", "#FD727A", "任务欠费导致取消", ":/images/status_failure.png", false, false });

    // With the time flag alone the icon is the cancelled one, not the failure icon that arrears
    // bring.
    TaskEntry tooLong;
    tooLong.state = 24;
    tooLong.timeExtraLong = true;
    expectRow(tooLong.statusDisplayEntry(),
        { 24, "超时终止", "#FD727A", "任务渲染超时导致取消", ":/images/status_cancelled.png", false, false });
}
