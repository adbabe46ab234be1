/*
 * Turns a task's state and render type into what a row shows. The switch on the state fills a
 * complete base entry first, and the stop flags then overwrite parts of it, so their order after
 * the switch matters.
 */
#include "task_entry.h"

#include "protocol.pb.h"

namespace {

const char* const kFailureColour = "#FD727A";
const char* const kFailureIcon = ":/images/status_failure.png";

// Colour and icon are read as Latin-1, so both must stay plain ASCII; the Chinese words arrive as
// QString.
void fill(StatusDisplayEntry& entry, const QString& text, const char* colour, const QString& detail, const char* icon,
    bool waiting)
{
    entry.text = text;
    entry.colour = QString::fromLatin1(colour);
    entry.detail = detail;
    entry.icon = QString::fromLatin1(icon);
    entry.waiting = waiting;
}

} // namespace

StatusDisplayEntry TaskEntry::statusDisplayEntry() const
{
    // Only the wording depends on the render type: a failed model conversion reads "转换失败", a
    // failed task of another type "渲染失败".
    const QString word = renderType == protocol::RenderType_Model ? QStringLiteral("转换") : QStringLiteral("渲染");
    StatusDisplayEntry entry;
    switch (state) {
    case protocol::TaskState_Queued:
        fill(entry, "调度中", "#FDB553", "开始调度任务", ":/images/status_wait.png", true);
        break;
    case protocol::TaskState_Rendering:
        fill(entry, word + "中", "#3E8EF7", "任务正在" + word + "中", ":/images/status_rendering.png", false);
        break;
    // Rendering is over in all three states, so the row reads as completed even when the upload of
    // the result failed.
    case protocol::TaskState_RenderSucceed:
    case protocol::TaskState_ResultUploadFailed:
    case protocol::TaskState_ResultUploadSucceed:
        fill(entry, "渲染完成", "#3E8EF7", "任务已经渲染完成", ":/images/status_completed.png", false);
        break;
    case protocol::TaskState_RenderFailed:
    case protocol::TaskState_RetryMaxFailed:
        fill(entry, word + "失败", kFailureColour, "任务" + word + "失败", kFailureIcon, false);
        break;
    case protocol::TaskState_ResultUploading:
        fill(entry, "结果打包中", "#3E8EF7", "正在打包渲染结果", ":/images/status_rendering.png", true);
        break;
    case protocol::TaskState_UserCanceled:
        fill(entry, "取消任务", "#FDB553", "任务已被取消", ":/images/status_cancelled.png", false);
        break;
    // A state value without a case of its own lands here and shows as a waiting row, so a new
    // state needs its own case to read differently.
    default:
        fill(entry, "环境准备中", "#5FBB73", "正在下载场景和安装环境", ":/images/status_env_prepare.png", true);
        break;
    }
    // The service's reasons for stopping a task outrank its state; arrears first.
    if (stopByArrearage) {
        entry.text = QStringLiteral("欠费终止");
        entry.colour = QString::fromLatin1(kFailureColour);
        entry.detail = QStringLiteral("任务欠费导致取消");
        entry.icon = QString::fromLatin1(kFailureIcon);
    } else if (timeExtraLong) {
        entry.text = QStringLiteral("超时终止");
        entry.colour = QString::fromLatin1(kFailureColour);
        entry.detail = QStringLiteral("任务渲染超时导致取消");
    }
    return entry;
}
