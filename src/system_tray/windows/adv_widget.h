#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

// Placeholder of the advert window.
class AdvWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AdvWidget(QWidget* parent);

    // Picture address -> link; returns at once.
    void setAdvMsg(const QMap<QString, QString>& msg);
    void showWindow(int x, int y);

signals:
    // From a pool thread, once a picture is loaded.
    void sglCanShow();
};
