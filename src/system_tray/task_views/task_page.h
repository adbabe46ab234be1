#pragma once

#include <QString>
#include <QWidget>

#include <atomic>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

// What the under-way and the completed page share: a rebuild posted to the
// GUI thread on every change while the page is shown, the search text, the
// detail mode with its back button, and the list/table switch whose one
// setting both pages follow.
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
    };

    explicit TaskPage(QWidget* parent);

    // Posts a complete rebuild when the page is shown. Any thread.
    void refresh();

protected:
    // Connects the search box, the back button and the mode switch.
    void setControls(const Controls& controls);
    bool event(QEvent* e) override;
    // Rebuilds the widgets from the data; GUI thread.
    virtual void rebuild() = 0;

    QString searchKey() const;
    // Shows the placeholder of a page without any task.
    void showEmpty(QWidget* placeholder);
    // Shows the detail page, with the back button instead of the others.
    void showDetailControls(QWidget* detailPage);
    // Shows the list or table page, with the batch buttons and the switch.
    void showListOrTable(QWidget* page, bool table);
    // Enters the detail mode for a task.
    void enterDetail(const QString& taskId);

    bool detailMode = false;
    QString detailTaskId;

private:
    void slotChangeShowMode();

    Controls controls {};
    std::atomic<bool> hidden { true };
};
