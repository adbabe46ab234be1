#pragma once

#include <QWidget>

// Stands in for a task page's list or table when there is no task at all:
// a card with a picture and two lines inviting the user to send a scene.
class NullTaskWidget : public QWidget
{
public:
    explicit NullTaskWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
