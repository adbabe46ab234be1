#pragma once

#include <QWidget>

class QLabel;

// The bubble with the reason of one failed plug-in repair, left of its status
// cell. One bubble for the process; a popup, so a click elsewhere closes it.
class PluginInstallErrorWidget : public QWidget
{
    Q_OBJECT

public:
    // pos: the global top-left corner of the status cell. GUI thread.
    static void showErrorMessage(const QPoint& pos, const QString& text);

    explicit PluginInstallErrorWidget(QWidget* parent);
    ~PluginInstallErrorWidget() override;

protected:
    bool event(QEvent* e) override;

private:
    struct Ui
    {
        QWidget* wgtBack;
        QLabel* labTitle;
        QLabel* labContent;
    };
    Ui* ui;
};
