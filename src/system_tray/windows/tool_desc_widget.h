#pragma once

#include <QWidget>

namespace Ui {
class ToolDescWidget;
}

// One tool's page of the toolbox: its description beside its animation.
class ToolDescWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ToolDescWidget(QWidget* parent = nullptr);
    ~ToolDescWidget() override;

    // Starts the animation at once; it lives as long as the page.
    void setDesc(const QString& desc, const QString& gifPath);

private:
    Ui::ToolDescWidget* ui;
};
