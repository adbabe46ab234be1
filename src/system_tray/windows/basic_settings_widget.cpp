/*
 * Connects the controls of a settings page to the shared Settings store and to the tools for
 * repair, update and cache cleaning. Clicks write straight to the store, and a Show event reads
 * the store back into the controls through loadSettings. Most work runs on the GUI thread; the
 * update check has a thread of its own, held in updateCheck, which is null whenever no check is
 * running. The customer picture comes from a fetcher whose address may be set from another thread,
 * since setCustomerQRUrl moves itself to the page's thread.
 */
#include "basic_settings_widget.h"

#include "file_dialogs.h"
#include "ui_basic_settings_widget.h"

#include "browser_link.h"
#include "cache_cleaner.h"
#include "context_menu.h"
#include "filepath.h"
#include "folder_link.h"
#include "functions.h"
#include "message_dialog.h"
#include "picture_fetcher.h"
#include "platform/app_paths.h"
#include "platform/service_config.h"
#include "plugin_install_result_widget.h"
#include "plugin_manager.h"
#include "settings.h"
#include "style.h"
#include "update_outcome_notice.h"
#include "utils.h"

#include <glog/logging.h>

#include <QFileDialog>
#include <QMouseEvent>
#include <QThread>
#include <QWidgetAction>

#include <atomic>
#include <memory>

BasicSettingsWidget::BasicSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::BasicSettingsWidget)
    , qrFetcher(new PictureFetcher(QStringLiteral("qr_customer"), this))
{
    ui->setupUi(this);
    Style::setSkin(this, "basic_settings_widget");
    ui->labAppVer->setText(QStringLiteral("当前版本  V%1").arg(QStringLiteral(VTL_VERSION)));
    ui->labQRvtl->setPixmap(QPixmap(":/images/qr_vtl.jpg"));
    // The code arrives decoded at the label's size.
    qrFetcher->setTarget({ ui->labQRCustomer->maximumSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation });
    // The fetcher is a child of this page and the page is the connection's context, so no picture
    // is delivered to a page that is gone.
    connect(qrFetcher, &PictureFetcher::sglFetched, this,
        [this](const QString&, const QImage& picture) { ui->labQRCustomer->setPixmap(QPixmap::fromImage(picture)); });
    initButton();
}

BasicSettingsWidget::~BasicSettingsWidget()
{
    // Blocks until a running check has returned, so that its thread does not outlast the page. The
    // thread's function touches only the shared outcome, not the page, so waiting here cannot
    // deadlock on the GUI thread's event loop.
    if (updateCheck)
        updateCheck->wait();
    delete ui;
}

void BasicSettingsWidget::initButton()
{
    connect(ui->btnPathFixed, &QAbstractButton::clicked, this, &BasicSettingsWidget::savePathModeChange);
    connect(ui->btnPathFollowCgFile, &QAbstractButton::clicked, this, &BasicSettingsWidget::savePathModeChange);
    connect(ui->btnOpenSavePath, &QAbstractButton::clicked, this,
        [this] { FolderLink::open(Settings::instance()->getDefaultSavePath(), this); });
    connect(ui->btnSelectPath, &QAbstractButton::clicked, this, &BasicSettingsWidget::selectSavePath);
    connect(ui->btnAutoDown, &QAbstractButton::clicked, this,
        [](bool checked) { Settings::instance()->setAutoDownload(checked); });
    connect(ui->btnAutoOpenDir, &QAbstractButton::clicked, this,
        [](bool checked) { Settings::instance()->setAutoOpenDir(checked); });
    // The button is worded the opposite way from the setting: checked stores false. loadSettings
    // inverts it again.
    connect(ui->btnNotCreateResultDir, &QAbstractButton::clicked, this,
        [](bool checked) { Settings::instance()->setAutoCreateResultDir(!checked); });
    connect(ui->btnNetCheck, &QAbstractButton::clicked, this,
        [this] { BrowserLink::open(ServiceConfig::value(ServiceConfig::SpeedTestUrl), this); });
    connect(ui->btnCheckUpdate, &QAbstractButton::clicked, this, &BasicSettingsWidget::checkUpdate);
    connect(ui->btnClearCache, &QAbstractButton::clicked, this, &BasicSettingsWidget::slotClearCache);
    connect(ui->btnAutoRepair, &QAbstractButton::clicked, this, &BasicSettingsWidget::slotPluginAutoInstall);
    connect(ui->btnManualRepair, &QAbstractButton::clicked, this, &BasicSettingsWidget::slotPluginInstall);
    connect(ui->btnNetReset, &QAbstractButton::clicked, this, &BasicSettingsWidget::slotNetReset);
}

bool BasicSettingsWidget::event(QEvent* e)
{
    if (e->type() == QEvent::Show) {
        // While no picture has been loaded, a showing of the page hands the fetcher its present
        // address once more.
        if (!qrFetcher->loaded())
            qrFetcher->setUrl(qrFetcher->url());
        // Runs before the base class handles the event, so the controls already hold the stored
        // values when the page appears.
        loadSettings();
    }
    return QWidget::event(e);
}

// The buttons save on clicked, which setChecked does not emit, so filling the controls here does
// not write the values back to the store.
void BasicSettingsWidget::loadSettings()
{
    Settings* settings = Settings::instance();
    ui->lineEditSavePath->setText(settings->getDefaultSavePath());
    const bool followScene = settings->getSavePathMode() == params::SavePathMode_TaskSavedDir;
    ui->btnPathFollowCgFile->setChecked(followScene);
    ui->btnPathFixed->setChecked(!followScene);
    // The folder row matters only in the fixed mode, so it is hidden when results follow the scene
    // file.
    ui->wgtSavePath->setVisible(!followScene);
    ui->btnAutoDown->setChecked(settings->isAutoDownload());
    ui->btnAutoOpenDir->setChecked(settings->isAutoOpenDir());
    ui->btnNotCreateResultDir->setChecked(!settings->autoCreateResultDir());
}

void BasicSettingsWidget::savePathModeChange()
{
    // Both mode buttons lead here, so the mode is read from the state of one of them and not from
    // which was clicked.
    const bool followScene = ui->btnPathFollowCgFile->isChecked();
    ui->wgtSavePath->setVisible(!followScene);
    Settings::instance()->setSavePathMode(
        followScene ? params::SavePathMode_TaskSavedDir : params::SavePathMode_Default);
}

void BasicSettingsWidget::selectSavePath()
{
    const QString folder = FileDialogs::existingDirectory(this, QStringLiteral("请选择默认下载路径"),
        Settings::instance()->getDefaultSavePath(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns an empty string; the stored folder and the field then stay as
    // they were.
    if (folder.isEmpty())
        return;
    ui->lineEditSavePath->setText(folder);
    Settings::instance()->setDefaultSavePath(folder);
}

void BasicSettingsWidget::setCustomerQRUrl(const std::string& url)
{
    if (QThread::currentThread() != thread()) {
        // The lambda holds its own copy of the address, because the caller's reference may be gone
        // when the queued call runs. With this page as context, the call is dropped if the page is
        // destroyed first.
        QMetaObject::invokeMethod(this, [this, url] { setCustomerQRUrl(url); }, Qt::QueuedConnection);
        return;
    }
    qrFetcher->setUrl(QString::fromStdString(url));
}

// work runs to its end before this returns, including the event loop of a dialog it opens, and the
// button stays disabled throughout.
void BasicSettingsWidget::whileDisabled(QToolButton* button, const std::function<void()>& work)
{
    button->setEnabled(false);
    work();
    button->setEnabled(true);
}

void BasicSettingsWidget::slotPluginInstall()
{
    whileDisabled(ui->btnManualRepair, [this] {
        const QString path = FileDialogs::openFileName(this, QStringLiteral("请选择3dsmax.exe的位置"),
            Settings::instance()->getLastUsePath(), QStringLiteral("3dsMax.exe(3dsmax.exe)"));
        // This return leaves only the lambda, so whileDisabled still enables the button again.
        if (path.isEmpty())
            return;
        // Stored before the installation is tried, so the folder is offered again after a failure
        // too.
        Settings::instance()->setLastUsePath(Filepath::dir(path));
        QString message;
        if (PluginManager::instance()->installPlugin(path, message))
            MessageDialog::info(QStringLiteral("安装成功"), QStringLiteral("插件安装成功，请重启3dMax后提交任务。"));
        else
            MessageDialog::error(QStringLiteral("插件安装失败"), message);
    });
}

void BasicSettingsWidget::slotPluginAutoInstall()
{
    whileDisabled(ui->btnAutoRepair,
        [] { PluginInstallResultWidget::showResult(PluginManager::instance()->autoInstallPlugin()); });
}

void BasicSettingsWidget::checkUpdate()
{
    // updateCheck is cleared only in the finished handler, so a non-null value means a check is
    // still under way.
    if (updateCheck)
        return;
    // The check downloads with the transfer program and may take a while: it
    // runs on a thread of its own while the button waits disabled.
    ui->btnCheckUpdate->setEnabled(false);
    // Held jointly by the thread's function and the finished handler, so it lives as long as
    // either needs it. It starts as Failed, which stands unless the check stores a result.
    auto outcome = std::make_shared<std::atomic<int>>(int(Functions::UpdateOutcome::Failed));
    updateCheck = QThread::create([outcome] { *outcome = int(Functions::checkUpdateOutcome()); });
    // The signal comes from the worker thread, and the context object makes the handler run in the
    // page's thread. By then the function has returned and the outcome is final.
    connect(updateCheck, &QThread::finished, this, [this, outcome] {
        updateCheck->deleteLater();
        // Cleared and the button enabled before the outcome is shown, so the page is ready for
        // another check by then.
        updateCheck = nullptr;
        ui->btnCheckUpdate->setEnabled(true);
        showUpdateOutcome(*outcome);
    });
    updateCheck->start();
}

void BasicSettingsWidget::showUpdateOutcome(int outcome)
{
    // The outcome travels as an int so that it fits the atomic; here it becomes the enum again.
    // The success signal goes out only when fetched() returns true.
    if (UpdateOutcomeNotice::fetched(Functions::UpdateOutcome(outcome)))
        emit sglUpdateSuccess();
}

void BasicSettingsWidget::slotClearCache()
{
    // An upload under way stops the cleaning before anything is removed.
    if (Functions::containsUploadTask()) {
        MessageDialog::warning(QStringLiteral("清理失败"), QStringLiteral("当前有任务正在上传，请稍后再清理缓存。"));
        return;
    }
    QStringList failures;
    // clean() gets the list to fill; when it returns false, the entries are shown one per line.
    if (CacheCleaner::clean(failures))
        MessageDialog::info(QStringLiteral("清理成功"), QStringLiteral("Vantrel缓存文件已被清空"));
    else
        MessageDialog::warning(QStringLiteral("清理失败"), failures.join('\n'));
}

void BasicSettingsWidget::slotNetReset()
{
    MessageDialog::info(QStringLiteral("重置网络"),
        QStringLiteral("重置网络是Windows的系统功能，如遇安全软件拦截，请选择允许程序所有操作，否则将重置失败。"));
    // This system has no command that resets the network stack: nothing is run.
    LOG(INFO) << "重置网络: 本系统没有网络重置功能";
    MessageDialog::info(QStringLiteral("重置网络"), QStringLiteral("本系统没有网络重置功能，网络设置未做任何更改。"));
}

void BasicSettingsWidget::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // The menu lives on the stack: exec() returns only once it has closed, so the action's
        // handler runs while the menu still exists.
        ContextMenu menu(nullptr);
        connect(menu.appendItem(QStringLiteral("打开安装目录")), &QAction::triggered, this,
            [this] { FolderLink::open(AppPaths::appDir(), this); });
        menu.exec(QCursor::pos());
    }
    QWidget::mousePressEvent(e);
}
