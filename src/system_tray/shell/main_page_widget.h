#pragma once

#include "new_task_badge.h"
#include "task_entry.h"
#include "underway_task_entry.h"
#include "user_detail_widget.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace Ui {
class MainPageWidget;
}

namespace ThreadPool {
class Pool;
}

class AdvWidget;
class BasicSettingsWidget;
class CompletedWidget;
class CustomerWidget;
class Factory3DWidget;
class MayArrearsWidget;
class ModelConvertWidget;
class QLabel;
class Session;
class SkinChangeWidget;
class ToolboxWidget;
class UnderwayWidget;

// The client's main window after login: the menu of six pages on the left, the
// title bar with the notices, the account, the round tool buttons and the
// window buttons, and the stacked pages. setUserDetail, setMayArrears, setTask
// and setCustomerQR may be called from the session's polling thread; they post
// their widget work to the GUI thread.
class MainPageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MainPageWidget(QWidget* parent);
    ~MainPageWidget() override;

    void setUserDetail(const UserDetailWidget::UserDetail& detail);
    void setTask(const std::vector<UnderwayTaskEntry>& underway, const std::map<std::string, TaskEntry>& completed);
    void setMayArrears(bool mayArrears);
    void setHornMsg(const QMap<QString, QString>& msg);
    void setAdvMsg(const QMap<QString, QString>& msg);
    void setCustomerQR(const std::string& url);
    void showWindow();
    bool containsUploadTask();
    void pluginAutoInstall();

    // Asks the service for the draws left on the pool; the answer comes back
    // to luckyDrawRemaining on the GUI thread, the lucky-draw button disabled
    // meanwhile. GUI thread. Without arguments: the client's session and pool.
    void refreshLuckyDrawRemaining();
    void refreshLuckyDrawRemaining(Session* session, ThreadPool::Pool* pool);

    // Draws left, shown as a badge on the lucky-draw button. GUI thread.
    int luckyDrawRemaining = 0;

signals:
    void sglUpdateSuccess();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void slotShowUserDetail();
    void slotShowCustomerWgt();
    void slotShowSkinChangeWgt();
    void slotShowMayArrearsWgt();
    void slotShowAdvWidget();
    void slotModelConvertTask(QStringList modelFiles, QString targetVer);

private:
    void buildMenu();
    void wireTitleBar();
    void slotMenuRowChanged(int row);
    void slotLuckyDraw();

    Ui::MainPageWidget* ui;
    CustomerWidget* customerWidget = nullptr;
    SkinChangeWidget* skinChangeWidget = nullptr;
    // Its close button deletes it: the guard turns null then.
    QPointer<AdvWidget> advWidget;
    bool advWidgetWaiting = false; // for an open dialog to close
    MayArrearsWidget* mayArrearsWidget = nullptr;
    UnderwayWidget* underwayWidget = nullptr;
    CompletedWidget* completedWidget = nullptr;
    ModelConvertWidget* modelConvertWidget = nullptr;
    ToolboxWidget* toolboxWidget = nullptr;
    Factory3DWidget* factory3DWidget = nullptr;
    BasicSettingsWidget* basicSettingsWidget = nullptr;
    QLabel* hotLabel = nullptr;
    NewTaskBadge underwayNewCount;
    QLabel* underwayBadge = nullptr;
    NewTaskBadge completedNewCount;
    QLabel* completedBadge = nullptr;
    // Whether the window was maximised when the client last hid it.
    bool leftMaximised = false;
};
