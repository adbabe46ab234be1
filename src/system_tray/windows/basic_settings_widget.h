#pragma once

#include <QWidget>

#include <functional>

#include <string>

namespace Ui {
class BasicSettingsWidget;
}
class PictureFetcher;
class QThread;
class QToolButton;

// The settings page of the main window: where and how results are downloaded,
// plug-in repair, the update check, the speed test, cache cleaning, and the
// version with the official and the customer-service pictures. Every setting
// is read from the store at each showing and written at each change.
class BasicSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BasicSettingsWidget(QWidget* parent);
    ~BasicSettingsWidget() override;

    // Any thread; the picture is fetched off the GUI thread.
    void setCustomerQRUrl(const std::string& url);
    // The fetch of the customer-service picture (for the pool and limits in tests).
    PictureFetcher* customerPicture() const { return qrFetcher; }

signals:
    void sglUpdateSuccess();

public slots:
    void slotClearCache();
    void slotPluginInstall();
    void slotPluginAutoInstall();
    void slotNetReset();

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void initButton();
    void savePathModeChange();
    void loadSettings();
    void selectSavePath();
    void checkUpdate();
    void showUpdateOutcome(int outcome);
    // Runs work with the button disabled, so that a second click cannot queue behind it.
    static void whileDisabled(QToolButton* button, const std::function<void()>& work);

    Ui::BasicSettingsWidget* ui;
    PictureFetcher* qrFetcher;
    QThread* updateCheck = nullptr;
};
