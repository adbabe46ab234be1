#pragma once

#include "params.h"
#include "style.h"
#include "table_widget.h"
#include "task_detail_widget.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <vector>

class CheckMarks;
class NullTaskWidget;
class QAbstractButton;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

// What the under-way and the completed page share: a rebuild posted to the
// GUI thread on every change while the page is shown, the search text, the
// stacked table, list, detail and placeholder pages, the detail mode with its
// back button, the list/table switch whose one setting both pages follow,
// the check marks and the batch e-mail.
class TaskPage : public QWidget
{
public:
    // The page's own widgets of its title bar and its stacked pages.
    struct Controls
    {
        QStackedWidget* pages;
        QLineEdit* search;
        QPushButton* back;
        QWidget* batchButtons;
        QWidget* modeButtons;
        QRadioButton* showList;
        QRadioButton* showTable;
        QAbstractButton* sendEmail;
        QWidget* titleBar;
    };

    explicit TaskPage(QWidget* parent);

    // Posts a complete rebuild when the page is shown. Any thread.
    void refresh();

protected:
    // Connects the search box, the back button, the mode switch and the
    // e-mail button, and keeps the title bar in sight; the marks are those
    // of the page's data.
    void setControls(const Controls& controls, CheckMarks* marks);
    // Stacks the page's table and list, then a detail page and the placeholder.
    template <typename List> void addPages(TableWidget* table, List* list)
    {
        listCheckedIds = [list] { return list->checkedTaskIds(); };
        stackPages(table, list);
    }
    bool event(QEvent* e) override;
    // Rebuilds the widgets from the data; GUI thread.
    virtual void rebuild() = 0;
    // The menu of one task, from its row, its table cell or its detail page.
    virtual void showMenu(const QString& taskId) = 0;
    virtual void tableClicked(int row, int col) = 0;

    // Shows the entries that pass the search (any: whether there is an
    // entry at all) as the placeholder, the detail page, the table or the list.
    template <typename Entry, typename List>
    void showTasks(const std::vector<Entry>& shown, bool any, List* list,
        TableWidget::Rows (*tableRows)(const std::vector<Entry>&))
    {
        if (!any) {
            showEmpty();
        } else if (detailMode) {
            detailWidget->setTask(shown, detailTaskId);
            showDetailControls();
        } else if (Style::getTaskShowMode() == params::TaskShowMode_Table) {
            table->setData(tableRows(shown));
            showListOrTable(table, true);
        } else {
            list->entries = shown;
            list->refresh();
            showListOrTable(list, false);
        }
    }

    QString searchKey() const;
    // Enters the detail mode for a task.
    void enterDetail(const QString& taskId);

    void slotCheckedBatchTask(const QStringList& taskIds, bool checked);
    QStringList selectedTaskIds() const;
    void setAllTaskUnChecked();
    void sendEmail(const QStringList& taskIds);

    bool detailMode = false;
    QString detailTaskId;
    TableWidget* table = nullptr;

private:
    void slotChangeShowMode();
    void stackPages(TableWidget* table, QWidget* list);
    void slotBatchSendEmail();
    // Shows the placeholder of a page without any task.
    void showEmpty();
    // Shows the detail page, with the back button instead of the others.
    void showDetailControls();
    // Shows the list or table page, with the batch buttons and the switch.
    void showListOrTable(QWidget* page, bool table);

    Controls controls {};
    CheckMarks* marks = nullptr;
    std::function<QStringList()> listCheckedIds;
    TaskDetailWidget* detailWidget = nullptr;
    NullTaskWidget* nullTaskWidget = nullptr;
    std::atomic<bool> hidden { true };
};
