#pragma once

#include <QWidget>

// Placeholder of the 3-D factory page.
class Factory3DWidget : public QWidget
{
    Q_OBJECT

public:
    explicit Factory3DWidget(QWidget* parent);
};
