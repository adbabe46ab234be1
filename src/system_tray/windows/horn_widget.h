#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

// Placeholder of the notice line.
class HornWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HornWidget(QWidget* parent);

    // Notice text -> link; GUI thread.
    void setData(const QMap<QString, QString>& msg);
};
