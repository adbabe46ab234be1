#pragma once

#include <QWidget>

// Placeholder of the toolbox page.
class ToolboxWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ToolboxWidget(QWidget* parent);
};
