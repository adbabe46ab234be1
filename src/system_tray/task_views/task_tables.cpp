/*
 * Translates task entries into the cells of the two table views and creates the tables with their
 * columns. For each entry, rows() asks for the display status once and builds both the status cell
 * and the progress cell from it, so the two agree. The small builders at the top fix which cell
 * type goes with which content. Cells are keyed by row and then by a COL_ constant, so the column
 * lists in create() must stay in the order of those constants.
 */
#include "task_tables.h"

#include "completed_task_widget.h"
#include "style.h"
#include "task_row_look.h"
#include "task_states.h"
#include "tool_tip.h"
#include "utils.h"

#include <QTimer>

namespace {

using Item = TableWidget::DataForItem;

struct Column
{
    HeaderEntry header;
    int width; // 0: shares the free width
};

// A width of 0 sets no fixed width. In the completed table the fixed columns add up to 735, so at
// a total width of 1000 the file and camera names share the remaining 265.
TableWidget* createTable(const QList<Column>& columns, QWidget* parent)
{
    QList<HeaderEntry> headers;
    for (const Column& column : columns)
        headers << column.header;
    auto* table = new TableWidget(headers, parent);
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].width > 0)
            table->setColumnFixedWidth(i, columns[i].width);
    }
    return table;
}

Item item(int type, const QString& text = QString(), const QString& color = QString())
{
    Item cell;
    cell.type = type;
    cell.text = text;
    cell.color = color;
    return cell;
}

Item centred(const QString& text, const QString& color = QString(), bool bold = false)
{
    Item cell = item(2, text, color);
    cell.centered = true;
    cell.bold = bold;
    return cell;
}

Item pictureButton(const QString& text, const QString& icon, const QString& color = QString())
{
    Item cell = item(5, text, color);
    cell.icon = icon;
    return cell;
}

// The cell carries the task id along with the check state, so a mark can be traced to its task
// without the row number, which shifts as entries come and go.
Item checkName(const TaskEntry& task, bool checked)
{
    Item cell = item(1, QString::fromStdString(task.taskName));
    cell.checked = checked;
    cell.taskId = QString::fromStdString(task.taskId);
    return cell;
}

Item status(const StatusDisplayEntry& display)
{
    return item(6, display.text, display.colour);
}

} // namespace

namespace CompletedTable {

TableWidget* create(QWidget* parent)
{
    return createTable({ { { "文件名", 0, true }, 0 }, { { "相机名", 0, false }, 0 }, { { "状态", 0, false }, 120 },
                           { { "渲染时长", 1, false }, 120 }, { { "下载状态", 0, false }, 80 },
                           { { "进度", 1, false }, 120 }, { { "扣费(R币)", 1, false }, 80 },
                           { { "成本(元)", 1, false }, 80 }, { { "", 1, false }, 45 }, { { "操作", 1, false }, 45 },
                           { { "", 1, false }, 45 } },
        parent);
}

namespace {

// Chosen by download stage first. At stage 0 a task in state 19 or 23 gets an empty cell, since
// there is nothing to fetch, and any other gets "立即下载". At stage 1 waiting is tested before
// failure, and the bar is what remains. An unknown stage gives an empty cell.
Item progressCell(const CompletedTaskEntry& entry, const StatusDisplayEntry& download)
{
    switch (entry.downloadStage) {
    case 0:
        if (TaskStates::hasNoResult(entry.task))
            return Item();
        return item(4, "立即下载");
    case 1:
        if (download.waiting)
            return item(7);
        if (download.failed)
            return item(4, "重新下载");
        {
            // The braces around bar are needed: C++ does not let the later case labels jump past
            // its initialisation within the same scope.
            Item bar = item(3, download.detail);
            bar.progress = entry.progress.progress;
            return bar;
        }
    case 2:
        return item(4, "打开文件夹");
    default:
        return Item();
    }
}

} // namespace

TableWidget::Rows rows(const std::vector<CompletedTaskEntry>& entries)
{
    TableWidget::Rows rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CompletedTaskEntry& entry = entries[i];
        const TaskEntry& task = entry.task;
        // Two states meet in a row: this one describes the download, task.statusDisplayEntry()
        // below describes the render.
        const StatusDisplayEntry download = entry.statusDisplayEntry();
        // The entry's position is the row number, so the table shows the entries in the order
        // given.
        QMap<int, Item>& cells = rows[int(i)];
        cells[COL_CgFileName] = checkName(task, entry.checked);
        cells[COL_CameraName] = item(2, TaskRowLook::cameraText(task.camera, task.renderType));
        cells[COL_Status] = status(task.statusDisplayEntry());
        cells[COL_RenderTime] = centred(CompletedTaskWidget::renderTimeText(task.useSeconds));
        cells[COL_DownloadStatus] = status(download);
        cells[COL_Progress] = progressCell(entry, download);
        cells[COL_Cost] = centred(Utils::floatToStr(task.costs, 2), "#3FA3FF", true);
        cells[COL_RealCost] = centred(Utils::floatToStr(task.realCost, 2), "#5FBB73", true);
        cells[COL_OperatorDetail] = pictureButton("详情", Style::getTaskDetailIcon(), "#A3ABC0");
        cells[COL_OperatorCopyOrder] = pictureButton("单号", Style::getCopyOrderIcon(), "#A3ABC0");
        cells[COL_OperatorMore] = pictureButton("更多", Style::getMoreOperatorIcon(), "#A3ABC0");
    }
    return rows;
}

} // namespace CompletedTable

namespace UnderwayTable {

TableWidget* create(QWidget* parent)
{
    return createTable({ { { "文件名", 0, true }, 0 }, { { "相机名", 0, false }, 0 }, { { "状态", 0, false }, 120 },
                           { { "开始时间", 1, false }, 120 }, { { "进度", 1, false }, 120 },
                           { { "实时计费(R币)", 1, false }, 100 }, { { "", 1, false }, 45 },
                           { { "操作", 1, false }, 45 }, { { "", 1, false }, 45 } },
        parent);
}

namespace {

// The order of the tests decides: waiting and failure come before the kind, so a failed upload
// shows "查看错误" and not a bar. A service task in state 17 offers "预览" unless its render type is 3;
// such a conversion, like a task in another state, falls through to the cell used for waiting.
Item progressCell(const UnderwayTaskEntry& entry, const StatusDisplayEntry& display)
{
    if (display.waiting)
        return item(7);
    if (display.failed)
        return item(4, "查看错误");
    if (entry.kind == 0) {
        Item bar = item(3, display.detail);
        bar.progress = entry.upload.progress;
        return bar;
    }
    if (TaskStates::hasPreview(entry.task))
        return item(4, "预览");
    return item(7);
}

} // namespace

TableWidget::Rows rows(const std::vector<UnderwayTaskEntry>& entries)
{
    TableWidget::Rows rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const UnderwayTaskEntry& entry = entries[i];
        const TaskEntry& task = entry.task;
        // Kind 1 is a task known to the service. Other entries are treated as local uploads, which
        // have no service times or charges, and take their time text from the upload.
        const bool service = entry.kind == 1;
        const StatusDisplayEntry display = entry.statusDisplayEntry();
        QMap<int, Item>& cells = rows[int(i)];
        if (service) {
            cells[COL_CgFileName] = checkName(task, entry.checked);
        } else {
            // An upload gets a plain text cell without a check state, but still carries its id.
            cells[COL_CgFileName] = item(2, QString::fromStdString(task.taskName));
            cells[COL_CgFileName].taskId = QString::fromStdString(task.taskId);
        }
        // The prefix for conversions is added for service tasks alone;
        // TaskSubmission::modelConvertJob already writes it into the camera text of its job.
        cells[COL_CameraName] = item(2,
            service ? TaskRowLook::cameraText(task.camera, task.renderType) : QString::fromStdString(task.camera));
        cells[COL_Status] = status(display);
        // A start time of 0 means that none is set, and the creation time stands in: start 0 and
        // creation 1700000000000 show the latter.
        const int64_t time = task.startTimestamp != 0 ? task.startTimestamp : task.createTimestamp;
        cells[COL_StartTime]
            = centred(service ? TaskRowLook::timeText(time) : QString::fromStdString(entry.upload.submitTime));
        cells[COL_Progress] = progressCell(entry, display);
        cells[COL_RealTimeCost] = centred(service ? Utils::floatToStr(task.chargerAmount, 2) : "---", "#3FA3FF", true);
        if (service) {
            cells[COL_OperatorDetail] = pictureButton("详情", Style::getTaskDetailIcon());
            cells[COL_OperatorCopyOrder] = pictureButton("单号", Style::getCopyOrderIcon());
            cells[COL_OperatorMore] = pictureButton("更多", Style::getMoreOperatorIcon());
        } else {
            // "取消" takes the place of "更多" in the same column, so a click there has to be read by
            // the kind of the entry. The detail and order number columns get no cell for an
            // upload.
            cells[COL_OperatorMore] = pictureButton("取消", Style::getMoreOperatorIcon());
        }
    }
    return rows;
}

} // namespace UnderwayTable

namespace TaskTableClicks {

// Does the same as TaskRowLook::copyTaskId for a table cell, where there is no button widget to
// place the tip at.
void copyWithTip(const QString& taskId)
{
    Utils::copyTextToClipboard(taskId);
    ToolTip::showText(QStringLiteral("复制成功"));
    QTimer::singleShot(1000, [] { ToolTip::hide(); });
}

} // namespace TaskTableClicks
