#pragma once

#include "plugin_manager.h"

#include <QDialog>
#include <QList>

namespace Ui {
class PluginInstallResultWidget;
}

// The modal table after an automatic plug-in repair: one row per 3ds Max
// installation with its product, folder and outcome; a failed outcome's
// button shows the reason in a bubble beside it.
class PluginInstallResultWidget : public QDialog
{
    Q_OBJECT

public:
    // Returns when the user closes the table. GUI thread.
    static void showResult(const QList<PluginManager::InstallResult>& results);

    explicit PluginInstallResultWidget(QWidget* parent);
    ~PluginInstallResultWidget() override;

    void addResult(const PluginManager::InstallResult& result);
    // Covers main with the veil when main is wider than the card, else centres on it.
    void placeOver(QWidget* main);

private:
    Ui::PluginInstallResultWidget* ui;
};
