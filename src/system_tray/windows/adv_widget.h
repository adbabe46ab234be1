#pragma once

#include "adv_picture_batch.h"

#include <QButtonGroup>
#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <atomic>

class QTimer;

namespace Ui {
class AdvWidget;
}

// The advert carousel laid over the main page after log-in: one large
// picture at a time, previous and next arrows, a dot per picture and a close
// button. The pictures are fetched in the background; the carousel asks to be
// shown (sglCanShow) once at least one has arrived, then changes picture every
// five seconds. A click on a picture opens its link; closing removes the
// carousel for the rest of the run. GUI thread.
class AdvWidget : public QWidget
{
    Q_OBJECT

public:
    // The pause between pictures; tests shorten it.
    static void setRotateInterval(int ms);

    explicit AdvWidget(QWidget* parent = nullptr);
    ~AdvWidget() override;

    // Picture address -> link. An empty map does nothing.
    void setAdvMsg(const QMap<QString, QString>& advMsg);
    void showWindow(int x, int y);
    void startRotatePicture();
    void next();

signals:
    void sglCanShow();

protected:
    // Paints the picture; a click on it opens its link.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initButton();
    void step(int offset);
    void addPictures(const QList<AdvPictureBatch::Picture>& pictures);
    void replacePicture(const AdvPictureBatch::Picture& redecoded);

    Ui::AdvWidget* ui;
    QMap<QString, QString> advMap; // local file -> link, in the carousel's order
    QHash<QString, QPixmap> shownPictures; // local file -> its picture at the area's size
    std::atomic<int> currentIndex { -1 };
    QButtonGroup buttonGroup;
    QTimer* rotateTimer;
    QPixmap picture; // the one on show, at the area's size
    AdvPictureBatch* pictures;
    bool hasCall = false;
};
