#pragma once

#include <QList>
#include <QWidget>

class QRadioButton;

namespace Ui {
class ToolboxWidget;
}

// The toolbox page: the six 3ds Max tools with their descriptions, and the
// switch that lets the plug-in show the toolbox. The switch is open to an
// entitled account only (the plug-in manager's toolbox rule); the choice is
// stored under "max_3d_factory_closed".
class ToolboxWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ToolboxWidget(QWidget* parent);
    ~ToolboxWidget() override;

    void checkOpen();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private slots:
    void slotBtnOpen();

private:
    QList<QRadioButton*> toolButtons() const;
    void initButtonGroup();
    void paintLinks();

    Ui::ToolboxWidget* ui;
    bool toolboxOpen = false;
};
