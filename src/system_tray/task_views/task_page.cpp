#include "task_page.h"

#include "params.h"
#include "style.h"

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

void TaskPage::setControls(const Controls& given)
{
    controls = given;
    connect(controls.search, &QLineEdit::textChanged, this, &TaskPage::refresh);
    connect(controls.showList, &QRadioButton::clicked, this, &TaskPage::slotChangeShowMode);
    connect(controls.showTable, &QRadioButton::clicked, this, &TaskPage::slotChangeShowMode);
    connect(controls.back, &QPushButton::clicked, this, [this] {
        detailMode = false;
        refresh();
    });
}

bool TaskPage::event(QEvent* e)
{
    if (e->type() == QEvent::Show) {
        hidden = false;
        refresh();
    } else if (e->type() == QEvent::Hide) {
        hidden = true;
    }
    return QWidget::event(e);
}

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

void TaskPage::showEmpty(QWidget* placeholder)
{
    controls.back->hide();
    controls.pages->setCurrentWidget(placeholder);
}

void TaskPage::showDetailControls(QWidget* detailPage)
{
    controls.back->show();
    controls.batchButtons->hide();
    controls.modeButtons->hide();
    controls.pages->setCurrentWidget(detailPage);
}

void TaskPage::showListOrTable(QWidget* page, bool table)
{
    controls.back->hide();
    controls.batchButtons->show();
    controls.modeButtons->show();
    (table ? controls.showTable : controls.showList)->setChecked(true);
    controls.pages->setCurrentWidget(page);
}

void TaskPage::enterDetail(const QString& taskId)
{
    detailMode = true;
    detailTaskId = taskId;
    refresh();
}
