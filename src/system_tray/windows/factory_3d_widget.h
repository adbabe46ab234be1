#pragma once

#include <QWidget>

class QLabel;
class QMovie;
class QTabWidget;
class QToolButton;

namespace Ui {
class Factory3DWidget;
}

// The main page's walk-through product page: the product's looping animation
// fills the page, with a tab strip, a shaded band and the client's logo over
// its top and a button that opens the product in the browser, signed in with
// the current account. Its look is fixed, the same in every skin. GUI thread.
class Factory3DWidget : public QWidget
{
    Q_OBJECT

public:
    explicit Factory3DWidget(QWidget* parent = nullptr);
    ~Factory3DWidget() override;

protected:
    // Lays the pieces over the animation whenever it changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Ui::Factory3DWidget* ui;
    QMovie* movie;
    QToolButton* goButton;
    QLabel* maskLabel;
    QTabWidget* tabWidget;
    QLabel* logoLabel;
};
