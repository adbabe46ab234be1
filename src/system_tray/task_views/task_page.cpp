/*
 * Leads changes to one rebuild: handlers such as the back button or the mode switch alter the
 * state and call refresh, which posts the subclass's rebuild, and showTasks then picks the visible
 * page from that state. setControls has to run before addPages, because stackPages puts its
 * widgets into controls.pages. Nothing is rebuilt before the first show event, as hidden starts
 * true.
 */
#include "task_page.h"

#include "check_marks.h"
#include "email_send_dialog.h"
#include "null_task_widget.h"
#include "title_bar_in_sight.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

TaskPage::TaskPage(QWidget* parent)
    : QWidget(parent)
{
}

void TaskPage::setControls(const Controls& given, CheckMarks* pageMarks)
{
    controls = given;
    marks = pageMarks;
    connect(controls.search, &QLineEdit::textChanged, this, &TaskPage::refresh);
    connect(controls.showList, &QRadioButton::clicked, this, &TaskPage::slotChangeShowMode);
    connect(controls.showTable, &QRadioButton::clicked, this, &TaskPage::slotChangeShowMode);
    connect(controls.back, &QPushButton::clicked, this, [this] {
        detailMode = false;
        refresh();
    });
    connect(controls.sendEmail, &QAbstractButton::clicked, this, &TaskPage::slotBatchSendEmail);
    new TitleBarInSight(controls.titleBar, this);
}

void TaskPage::stackPages(TableWidget* pageTable, QWidget* list)
{
    table = pageTable;
    connect(table, &TableWidget::sglCheckedAll, this, &TaskPage::slotCheckedBatchTask);
    // tableClicked is virtual, so the subclass's version runs; the same holds for showMenu below.
    connect(table, &TableWidget::sglMouseClicked, this, &TaskPage::tableClicked);
    controls.pages->addWidget(table);
    controls.pages->addWidget(list);

    detailWidget = new TaskDetailWidget(nullptr);
    connect(detailWidget, &TaskDetailWidget::sglMoreOperator, this, &TaskPage::showMenu);
    // A press on the row already shown is ignored and costs no rebuild.
    connect(detailWidget, &TaskDetailWidget::sglChangeCheckedTask, this, [this](const QString& taskId) {
        if (taskId != detailTaskId)
            enterDetail(taskId);
    });
    controls.pages->addWidget(detailWidget);

    nullTaskWidget = new NullTaskWidget(controls.pages);
    controls.pages->addWidget(nullTaskWidget);
}

bool TaskPage::event(QEvent* e)
{
    if (e->type() == QEvent::Show) {
        // Cleared before refresh(), which posts nothing while hidden is set.
        hidden = false;
        refresh();
    } else if (e->type() == QEvent::Hide) {
        hidden = true;
    }
    return QWidget::event(e);
}

// The flag is tested when posting, not when running, so a rebuild already posted still runs after
// the page is hidden. Calls are not merged: each one posts its own.
void TaskPage::refresh()
{
    if (!hidden)
        QTimer::singleShot(0, this, [this] { rebuild(); });
}

QString TaskPage::searchKey() const
{
    return controls.search->text().trimmed();
}

void TaskPage::slotChangeShowMode()
{
    Style::setTaskShowMode(controls.showList->isChecked() ? params::TaskShowMode_List : params::TaskShowMode_Table);
    refresh();
}

void TaskPage::showEmpty()
{
    controls.back->hide();
    controls.pages->setCurrentWidget(nullTaskWidget);
}

void TaskPage::showDetailControls()
{
    controls.back->show();
    controls.batchButtons->hide();
    controls.modeButtons->hide();
    controls.pages->setCurrentWidget(detailWidget);
}

// Checking a radio button from code emits no clicked signal, so this does not lead back into
// slotChangeShowMode.
void TaskPage::showListOrTable(QWidget* page, bool isTable)
{
    controls.back->hide();
    controls.batchButtons->show();
    controls.modeButtons->show();
    (isTable ? controls.showTable : controls.showList)->setChecked(true);
    controls.pages->setCurrentWidget(page);
}

void TaskPage::enterDetail(const QString& taskId)
{
    detailMode = true;
    detailTaskId = taskId;
    refresh();
}

void TaskPage::slotCheckedBatchTask(const QStringList& taskIds, bool checked)
{
    marks->setChecked(taskIds, checked);
    refresh();
}

// Follows the same setting as showTasks, so the ids come from the view in use.
QStringList TaskPage::selectedTaskIds() const
{
    return Style::getTaskShowMode() == params::TaskShowMode_Table ? table->checkedTaskIds() : listCheckedIds();
}

// The header's check box is not part of the marks and has to be reset separately.
void TaskPage::setAllTaskUnChecked()
{
    marks->uncheckAll();
    refresh();
    table->setHeaderUnchecked();
}

void TaskPage::sendEmail(const QStringList& taskIds)
{
    EmailSendDialog dialog(this);
    dialog.sendEmail(taskIds);
}

void TaskPage::slotBatchSendEmail()
{
    // The ids are copied before the marks are cleared; the clearing also happens when nothing was
    // selected.
    const QStringList ids = selectedTaskIds();
    if (!ids.isEmpty())
        sendEmail(ids);
    setAllTaskUnChecked();
}
