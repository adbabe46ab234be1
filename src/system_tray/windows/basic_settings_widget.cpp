#include "basic_settings_widget.h"

BasicSettingsWidget::BasicSettingsWidget(QWidget* parent)
    : QWidget(parent)
{
}

void BasicSettingsWidget::setCustomerQRUrl(const std::string&) {}

void BasicSettingsWidget::slotPluginAutoInstall() {}
