#pragma once

#include <QWidget>

#include <string>

// Placeholder of the settings page.
class BasicSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BasicSettingsWidget(QWidget* parent);

    // Any thread.
    void setCustomerQRUrl(const std::string& url);

signals:
    void sglUpdateSuccess();

public slots:
    void slotPluginAutoInstall();
};
