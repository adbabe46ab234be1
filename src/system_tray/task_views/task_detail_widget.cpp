/*
 * Turns a view's task entries into the rows at the left and fills the fields at the right from the
 * entry whose id was asked for. Both setTask overloads make one pass: each entry becomes a row,
 * the matching one also goes through setTaskDetail, and showRows hands the finished rows to the
 * list. Signals of the rows are passed on unchanged, so the marked row moves only when setTask is
 * called again. The save path is held apart from its label, whose text is broken into lines for
 * display.
 */
#include "task_detail_widget.h"

#include "browser_link.h"
#include "completed_task_widget.h"
#include "elided_label.h"
#include "folder_link.h"
#include "style.h"
#include "ui_task_detail_widget.h"
#include "utils.h"
#include "web_links.h"
#include "wrapped_text.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
// These are values of TaskEntry::renderType. setTaskDetail also uses that value as an index into
// its table of names, so a new type needs a name there as well as a choice of groups.
const int RenderTypeVr = 1;
const int RenderTypeCr = 2;
const int RenderTypeModel = 3;

// A wrapping label asks for about half its width and so breaks even a short
// text; it gets the width of its text, up to its maximum, and wraps only
// what is longer.
void keepOnOneLineWhereItFits(QLabel* label)
{
    // The style sheet's font is in force only once the label is polished; measured earlier, the
    // width could belong to another font.
    label->ensurePolished();
    const QMargins margins = label->contentsMargins();
    // With a text of 180 pixels, no margins and a maximum of 300, the minimum becomes 181 and the
    // text stays on one line; a text of 400 pixels is held at 300 and wraps.
    const int whole = label->fontMetrics().horizontalAdvance(label->text()) + margins.left() + margins.right()
        + 2 * label->margin() + 1;
    label->setMinimumWidth(std::min(whole, label->maximumWidth()));
}
} // namespace

TaskDetailWidget::TaskDetailWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TaskDetailWidget)
{
    // Creates the child widgets, so it has to come before anything that reaches through ui.
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("task_detail_widget"));
    // The largest values of a real task show whole in the window at its own
    // size; only longer ones are cut.
    const QString amount = QStringLiteral("1234567.50");
    const std::pair<ElidedLabel*, QString> longestWhole[] = {
        { ui->labOrder, QString(20, '0') },
        { ui->labCharging, amount },
        { ui->labCost, amount },
        { ui->labRealCost, amount },
        { ui->labTicketOffset, amount },
        { ui->labFileSize, QStringLiteral("99999.99MB") },
        { ui->labOutputPictureSize, QStringLiteral("16384 × 16384") },
    };
    for (const auto& [label, text] : longestWhole)
        label->setLongestWhole(text);
    connect(ui->btnCopyOrder, &QToolButton::clicked, this, &TaskDetailWidget::copyOrder);
    connect(ui->btnShowCostRule, &QToolButton::clicked, this,
        [this] { BrowserLink::open(WebLinks::fromConfig(-1, QString()).pricePage(), this); });
    connect(ui->btnOpenSavePath, &QToolButton::clicked, this, &TaskDetailWidget::openSavePath);
    taskList = new TaskList(this);
    ui->wgtListView->layout()->addWidget(taskList);
    // The rows are connected once, here. showRows later replaces the entries and connects nothing,
    // so a row that itemWidgets() does not return now would stay silent.
    for (TaskDetailTaskWidget* row : taskList->itemWidgets()) {
        connect(row, &TaskDetailTaskWidget::sglMoreOperator, this, &TaskDetailWidget::sglMoreOperator);
        connect(row, &TaskDetailTaskWidget::sglMouseClicked, this, &TaskDetailWidget::sglChangeCheckedTask);
    }
}

TaskDetailWidget::~TaskDetailWidget()
{
    // ui is a plain struct without a QObject parent and is freed by hand; the widgets it points to
    // are children and go with this widget.
    delete ui;
}

// An entry of kind 1 shows the state of its task, any other that of its upload; kind 0 also makes
// setTaskDetail show the submitting text in place of the fields. If no entry has the id, no row is
// marked and the right side keeps what it showed before.
void TaskDetailWidget::setTask(const std::vector<UnderwayTaskEntry>& entries, const QString& taskId)
{
    std::vector<TaskDetailTaskWidget::Data> rows;
    for (const UnderwayTaskEntry& entry : entries) {
        TaskDetailTaskWidget::Data row;
        row.task = entry.task;
        row.status = entry.kind == 1 ? entry.task.statusDisplayEntry() : entry.upload.statusDisplayEntry();
        if (QString::fromStdString(entry.task.taskId) == taskId) {
            row.selected = true;
            setTaskDetail(entry.task, entry.kind == 0);
        }
        rows.push_back(row);
    }
    showRows(std::move(rows));
}

void TaskDetailWidget::setTask(const std::vector<CompletedTaskEntry>& entries, const QString& taskId)
{
    std::vector<TaskDetailTaskWidget::Data> rows;
    for (const CompletedTaskEntry& entry : entries) {
        TaskDetailTaskWidget::Data row;
        row.task = entry.task;
        // This is the state of the render; the entry's own statusDisplayEntry() tells of the
        // download and is not used here.
        row.status = entry.task.statusDisplayEntry();
        if (QString::fromStdString(entry.task.taskId) == taskId) {
            row.selected = true;
            setTaskDetail(entry.task, false);
        }
        rows.push_back(row);
    }
    showRows(std::move(rows));
}

void TaskDetailWidget::showRows(std::vector<TaskDetailTaskWidget::Data> rows)
{
    taskList->entries = std::move(rows);
    taskList->refresh();
}

// The service reports the scene's size in bytes, as the client measured it
// when it submitted the scene.
QString TaskDetailWidget::fileSizeText(int64_t bytes)
{
    // 1572864 bytes give 1.5 and stay in megabytes. Exactly 1024 megabytes still read as MB, since
    // the step to GB needs more than that.
    const double megabytes = double(bytes) / (1024.0 * 1024.0);
    if (megabytes > 1024)
        return Utils::floatToStr(float(megabytes / 1024.0), 2) + QStringLiteral("GB");
    return Utils::floatToStr(float(megabytes), 2) + QStringLiteral("MB");
}

void TaskDetailWidget::setTaskDetail(const TaskEntry& task, bool submitting)
{
    // The fields keep the values of the task shown before, hidden with their container, which is
    // why the normal path has to show it and reset the alignment again.
    if (submitting) {
        ui->wgtContentContent->hide();
        ui->labCgFileName->setAlignment(Qt::AlignCenter);
        ui->labCgFileName->setText(QStringLiteral("任务还在提交中..."));
        return;
    }
    ui->wgtContentContent->show();
    ui->labCgFileName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    const auto money = [](float value) { return Utils::floatToStr(value, 2); };
    const auto rendered = [](bool on) { return on ? QStringLiteral("渲染") : QStringLiteral("不渲染"); };
    ui->labCgFileName->setText(text(task.taskName));
    ui->labOrder->setText(text(task.taskId));
    ui->labCpuCoreNumber->setText(QString::number(task.threads));
    ui->labRenderTime->setText(CompletedTaskWidget::renderTimeText(task.useSeconds));
    ui->labCharging->setText(money(task.receivable));
    ui->labCost->setText(money(task.costs));
    ui->labRealCost->setText(money(task.realCost));
    ui->labVipChargeDesc->setText(text(task.vipDiscountDesc));
    ui->labTicketInfo->setText(text(task.ticketInfo));
    ui->labTicketOffset->setText(money(task.discountAmount));
    const QString renderTypes[] = { QString(), QStringLiteral("Vray"), QStringLiteral("Corona"), QStringLiteral("模型转换") };
    // The range check guards the array index: type 2 reads "Corona", while 0 or 4 gives an empty
    // text. The empty first element lets the type serve as index without a shift.
    ui->labRenderType->setText(task.renderType >= 1 && task.renderType <= 3 ? renderTypes[task.renderType] : QString());
    ui->labFileSize->setText(fileSizeText(task.fileSize));
    ui->labOutputPictureSize->setText(text(task.resolution));
    ui->labColorChannel->setText(rendered(task.renderColorChannel));
    ui->labAO->setText(rendered(task.renderAo));
    ui->labVrmapSize->setText(QStringLiteral("%1:1").arg(task.irmapRatio));
    ui->labCrPassLimit->setText(QString::number(task.passLimit));
    ui->labCrNoise->setText(QString::number(task.noiseLevel));
    ui->labCrTimeLimit->setText(QString::number(task.timeLimit));
    showSavePath(text(task.savedDir));
    // Without a path the button stands in the column of the values.
    ui->labSavePath->setVisible(!task.savedDir.empty());

    // The two renderer groups exclude each other. The core count and picture size are shown
    // explicitly because a model conversion displayed earlier has hidden them.
    if (task.renderType == RenderTypeVr || task.renderType == RenderTypeCr) {
        ui->wgtVr->setVisible(task.renderType == RenderTypeVr);
        ui->wgtCr->setVisible(task.renderType == RenderTypeCr);
        ui->wgtCpuCoreNumber->show();
        ui->wgtOutputPictureSize->show();
    } else if (task.renderType == RenderTypeModel) {
        for (QWidget* group : { ui->wgtCr, ui->wgtVr, ui->wgtCpuCoreNumber, ui->wgtOutputPictureSize })
            group->hide();
    }
}

// A long path breaks after a separator, not inside a folder's name.
void TaskDetailWidget::showSavePath(const QString& path)
{
    savePath = path;
    QLabel* label = ui->labSavePath;
    label->ensurePolished();
    const QMargins margins = label->contentsMargins();
    // The room for the text itself: a maximum of 300 with side margins of 4 and a label margin of
    // 2 leaves 288.
    const int width = label->maximumWidth() - margins.left() - margins.right() - 2 * label->margin();
    // The text must be set before the minimum width is worked out, since that measures the label's
    // current text.
    label->setText(WrappedText::atSeparators(label->font(), path, width));
    keepOnOneLineWhereItFits(label);
}

void TaskDetailWidget::copyOrder()
{
    Utils::copyTextToClipboard(ui->labOrder->text());
    // While the button is disabled no second click can arrive, so the text kept below is the
    // normal one and not the "已复制" of an earlier click.
    ui->btnCopyOrder->setEnabled(false);
    const QString kept = ui->btnCopyOrder->text();
    ui->btnCopyOrder->setText(QStringLiteral("已复制"));
    // With this as context, the timer's call is dropped if the widget is destroyed within the two
    // seconds.
    QTimer::singleShot(2000, this, [this, kept] {
        ui->btnCopyOrder->setText(kept);
        ui->btnCopyOrder->setEnabled(true);
    });
}

void TaskDetailWidget::openSavePath()
{
    FolderLink::open(savePath, this);
}
