#include "main_page_widget.h"

#include "completed_widget.h"
#include "underway_widget.h"

MainPageWidget::MainPageWidget(QWidget* parent)
    : QWidget(parent)
    , ui(nullptr)
{
    underwayWidget = new UnderwayWidget(this);
    completedWidget = new CompletedWidget(this);
}

MainPageWidget::~MainPageWidget() = default;

void MainPageWidget::setUserDetail(const UserDetailWidget::UserDetail&) {}
void MainPageWidget::setTask(const std::vector<UnderwayTaskEntry>&, const std::map<std::string, TaskEntry>&) {}
void MainPageWidget::setMayArrears(bool) {}
void MainPageWidget::setHornMsg(const QMap<QString, QString>&) {}
void MainPageWidget::setAdvMsg(const QMap<QString, QString>&) {}
void MainPageWidget::setCustomerQR(const std::string&) {}
void MainPageWidget::showWindow()
{
    show();
}
bool MainPageWidget::containsUploadTask()
{
    return underwayWidget->containsUploadTask();
}
void MainPageWidget::pluginAutoInstall() {}
bool MainPageWidget::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}
void MainPageWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
}
void MainPageWidget::slotShowUserDetail() {}
void MainPageWidget::slotShowCustomerWgt() {}
void MainPageWidget::slotShowSkinChangeWgt() {}
void MainPageWidget::slotShowMayArrearsWgt() {}
void MainPageWidget::slotShowAdvWidget() {}
void MainPageWidget::slotModelConvertTask(QStringList, QString) {}
