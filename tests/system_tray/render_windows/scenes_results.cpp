// The result windows: the task table, the result e-mail dialog, the render
// preview and the box of a result folder the desktop cannot open, with sample
// content.
#include "email_send_dialog.h"
#include "folder_link.h"
#include "message_dialog.h"
#include "render_preview_dialog.h"
#include "style.h"
#include "table_widget.h"
#include "task_detail_widget.h"
#include "task_tables.h"
#include "window_scene.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

#include "image_view_widget.h"

namespace {

const QSize kOwnerSize(1060, 720);

// Fills only the type, text and colour; callers set extras such as checked, centered, progress or
// icon on the returned copy.
TableWidget::DataForItem cell(int type, const QString& text, const QString& color = QString())
{
    TableWidget::DataForItem item;
    item.type = type;
    item.text = text;
    item.color = color;
    return item;
}

// Builds the eleven-column task table with sample rows whose look depends on the row number, so a
// few rows show many variants. With 0 rows the loop is skipped and the widget gets empty data.
QWidget* table(int rows)
{
    const QList<HeaderEntry> headers { { "文件名", 0, true }, { "相机名", 0, false }, { "状态", 0, false },
        { "渲染时长", 1, false }, { "下载状态", 0, false }, { "进度", 1, false }, { "扣费(R币)", 1, false },
        { "成本(元)", 1, false }, { "", 1, false }, { "操作", 1, false }, { "", 1, false } };
    auto* widget = new TableWidget(headers, nullptr);
    // The two leading zeros are never read; they keep each index equal to its column number. The
    // fixed columns add up to 735, which leaves at most 281 of the 1016 width for the first two.
    const int widths[] = { 0, 0, 120, 120, 80, 120, 80, 80, 45, 45, 45 };
    for (int column = 2; column < 11; ++column)
        widget->setColumnFixedWidth(column, widths[column]);
    TableWidget::Rows data;
    for (int row = 0; row < rows; ++row) {
        QMap<int, TableWidget::DataForItem> cells;
        TableWidget::DataForItem name = cell(1, QStringLiteral("客厅_%1.max").arg(row + 1));
        // Rows 0, 3, 6 and so on are checked. The ids start at 4100 and differ in each row.
        name.checked = row % 3 == 0;
        name.taskId = QString::number(4100 + row);
        cells[0] = name;
        cells[1] = cell(2, row % 4 == 3 ? "模型转换至2018" : "Camera001");
        cells[2] = cell(6, "渲染完成", "#3E8EF7");
        TableWidget::DataForItem time = cell(2, "01时02分05秒");
        time.centered = true;
        cells[3] = time;
        // The five download states repeat every five rows, so 25 rows show each of them five
        // times. Columns 4 and 5 are set together, because the kind of cell in column 5 depends on
        // the state: type 4 with an action text, type 3 with a progress value, or type 7 without
        // text.
        switch (row % 5) {
        case 0:
            cells[4] = cell(6, "未下载", "#A3ABC0");
            cells[5] = cell(4, "立即下载");
            break;
        case 1: {
            cells[4] = cell(6, "下载中", "#53C4DD");
            TableWidget::DataForItem bar = cell(3, "网速: 2.4MB/s");
            bar.progress = 45;
            cells[5] = bar;
            break;
        }
        case 2:
            cells[4] = cell(6, "下载等待", "#FDB553");
            cells[5] = cell(7, QString());
            break;
        case 3:
            cells[4] = cell(6, "下载失败", "#FD727A");
            cells[5] = cell(4, "重新下载");
            break;
        default:
            cells[4] = cell(6, "已下载", "#5FBB73");
            cells[5] = cell(4, "打开文件夹");
        }
        for (int column : { 6, 7 }) {
            TableWidget::DataForItem money = cell(2, column == 6 ? "12.50" : "10.00", column == 6 ? "#3FA3FF" : "#5FBB73");
            money.centered = true;
            money.bold = true;
            cells[column] = money;
        }
        const char* buttons[] = { "详情", "单号", "更多" };
        // The icons are asked of Style on each call, after the render program has set the skin.
        // Keeping them in a static would carry the first skin's icons into the later ones. Both
        // arrays run in step: entry k goes into column 8 + k.
        const QString icons[] = { Style::getTaskDetailIcon(), Style::getCopyOrderIcon(), Style::getMoreOperatorIcon() };
        for (int k = 0; k < 3; ++k) {
            TableWidget::DataForItem button = cell(5, buttons[k], "#A3ABC0");
            button.icon = icons[k];
            cells[8 + k] = button;
        }
        data[row] = cells;
    }
    widget->setData(data);
    widget->resize(1016, 656);
    return widget;
}

QWidget* emailDialog(bool withError)
{
    auto* dialog = new EmailSendDialog(nullptr);
    dialog->resize(kOwnerSize);
    if (withError) {
        dialog->findChild<QLineEdit*>("lineEdit")->setText("render.results@example");
        auto* error = dialog->findChild<QLabel*>("labErrMsg");
        error->setText("发送失败，请检查邮箱是否正确。");
        // The dialog itself is not shown yet; show() on the child marks it to appear together with
        // its parent, even if it started out hidden.
        error->show();
    }
    return dialog;
}

// Over the completed view, at the main window's size of the message boxes' scenes.
QWidget* folderNotOpened(const QString& folder)
{
    auto* dialog = new MessageDialog(nullptr);
    // The wording comes from FolderLink instead of a copy here, so the picture follows any change
    // to that text.
    dialog->setText("打开文件夹失败", FolderLink::unopenedText(folder));
    dialog->setImage(":/images/error_tip.png");
    dialog->setOperationText(QString());
    dialog->resize(820, 520);
    return dialog;
}

// Without pictures the dialog keeps the page and views it was constructed with, apart from the
// title; with them both views get a file and page 0 is selected.
QWidget* previewDialog(bool pictures)
{
    auto* dialog = new RenderPreviewDialog(nullptr);
    dialog->resize(1240, 725);
    dialog->findChild<QLabel*>("labTitle")
        ->setText("实时预览任务详情 —— 20261214000042（7S 后自动刷新）");
    if (pictures) {
        // The views decode files the decoder program maps, as the preview's
        // downloads are: the pictures are copied out of the resources first.
        const auto onDisk = [](const QString& resource) {
            const QString path = QDir::temp().filePath("scene_" + QFileInfo(resource).fileName());
            // QFile::copy does not overwrite, so a file left by an earlier skin or run has to go
            // first. The picture luck_draw_background.png, for example, becomes
            // scene_luck_draw_background.png in the temporary folder.
            QFile::remove(path);
            QFile::copy(resource, path);
            return path;
        };
        dialog->findChild<ImageViewWidget*>("wgtRender")->setImage(onDisk(":/images/luck_draw_background.png"));
        dialog->findChild<ImageViewWidget*>("wgtProgress")->setImage(onDisk(":/images/no_task_background.png"));
        dialog->findChild<QStackedWidget*>("stackedWidget")->setCurrentIndex(0);
    }
    return dialog;
}

QWidget* detailView()
{
    auto* detail = new TaskDetailWidget(nullptr);
    std::vector<CompletedTaskEntry> entries;
    // The first name is wider than its places: cut with an ellipsis.
    const char* names[]
        = { "客厅_日景_最终版_灯光调整_全部相机_第十二次修改_20261214.max", "主卧", "厨房", "书房_夜景", "阁楼" };
    for (int i = 0; i < 5; ++i) {
        CompletedTaskEntry entry;
        TaskEntry& task = entry.task;
        // The ids run from 20261214000040 to 20261214000044; the first one equals the id passed to
        // setTask below, so change them together.
        task.taskId = "2026121400004" + std::to_string(i);
        task.taskName = names[i];
        // Entry 3 pairs the camera text "2018" with renderType 3, as the last row of underwayTable
        // does.
        task.camera = i == 3 ? "2018" : "Camera00" + std::to_string(i + 1);
        task.renderType = i == 3 ? 3 : 1;
        task.state = i == 2 ? 19 : 22;
        task.threads = 96;
        // The first entry's 3725 seconds are 1 h 2 min 5 s, and each later one adds ten minutes.
        task.useSeconds = 3725 + i * 600;
        // The amounts fit together: 12.5 receivable less the 2.5 discount gives costs of 10.
        task.receivable = 12.5f;
        task.costs = 10.0f;
        task.realCost = 8.25f;
        task.vipDiscountDesc = "黄金会员9折";
        task.ticketInfo = "新用户首单";
        task.discountAmount = 2.5f;
        // The product is computed as int and fits at 373293056; from 2048 * 1024 * 1024 on it
        // would overflow, so a larger sample needs a 64-bit factor.
        task.fileSize = 356 * 1024 * 1024;
        task.resolution = "1920 × 1080";
        task.renderColorChannel = true;
        task.irmapRatio = 5;
        task.savedDir = "D:/渲染结果/客厅_日景";
        entries.push_back(entry);
    }
    detail->setTask(entries, "20261214000040");
    detail->resize(1027, 608);
    return detail;
}

// The under-way columns: rendering, queued and failed service rows and one
// local submission uploading.
QWidget* underwayTable()
{
    std::vector<UnderwayTaskEntry> entries;
    // The local submission fills the upload part and leaves kind at its default, whereas the
    // service rows below set kind to 1 and leave upload untouched.
    UnderwayTaskEntry local;
    local.upload.state = 4;
    local.upload.progress = 62;
    local.upload.speed = "3.1MB/s";
    local.upload.submitTime = "12-14 18:20:05";
    local.task.taskId = "local-1";
    local.task.taskName = "阁楼.max";
    local.task.camera = "Camera001";
    entries.push_back(local);
    // The loop below indexes this array, so it needs an entry for each of the five rows.
    const int states[] = { 17, 17, 7, 19, 20 };
    for (int i = 0; i < 5; ++i) {
        UnderwayTaskEntry row;
        row.kind = 1;
        row.checked = i == 1;
        row.task.taskId = "2026121400005" + std::to_string(i);
        row.task.taskName = i == 2 ? "客厅_日景_最终版_灯光调整_全部相机_第十二次修改_20261214.max"
                                   : "客厅_" + std::to_string(i + 1) + ".max";
        row.task.camera = i == 4 ? "2018" : "Camera001";
        row.task.renderType = i == 4 ? 3 : 1;
        row.task.state = states[i];
        // Timestamps are in milliseconds, so the rows start one minute apart.
        row.task.startTimestamp = 1797244200000 + i * 60000;
        row.task.chargerAmount = 3.5f * (i + 1);
        entries.push_back(row);
    }
    // create() and rows() belong together: the one makes the table, the other turns the entries
    // into the cells for it.
    TableWidget* table = UnderwayTable::create(nullptr);
    table->setData(UnderwayTable::rows(entries));
    table->resize(1016, 656);
    return table;
}

// Builders without parameters are listed directly; the others are wrapped in a lambda that fixes
// their arguments. The trailing true asks the renderer to draw an owner window beneath the dialog.
std::vector<WindowScene> scenes()
{
    return {
        { "table_widget", [] { return table(25); } },
        { "table_widget_empty", [] { return table(0); } },
        { "table_widget_underway", underwayTable },
        { "task_detail_widget", detailView },
        { "email_send_dialog", [] { return emailDialog(false); }, true },
        { "email_send_dialog_error", [] { return emailDialog(true); }, true },
        { "message_dialog_folder_not_opened", [] { return folderNotOpened("/home/user/Vantrel/20261216000001_Cam01"); },
            true },
        { "message_dialog_folder_not_opened_long",
            [] {
                // Mixes Chinese folder names with long runs that offer no space to break at, to
                // show how the box copes with a path wider than itself.
                return folderNotOpened("/media/user/渲染结果盘/Client_Residential_Villa_Project_Phase_Three/"
                                       "AnotherVeryLongFolderNameWithoutAnySeparatorsForTheClientArchive2024/"
                                       "2026年冬季广告片最终版本渲染输出/20261216000001_Cam01");
            },
            true },
        { "render_preview_dialog_wait", [] { return previewDialog(false); }, true },
        { "render_preview_dialog", [] { return previewDialog(true); }, true },
    };
}

// Constructed before main() runs, when no QApplication exists yet. It is therefore handed only the
// function, and the list holds factories, not finished widgets.
const WindowSceneRegistrar registrar(scenes);

} // namespace
