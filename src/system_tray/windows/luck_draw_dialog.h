#pragma once

#include <QDialog>

// Placeholder of the lucky-draw dialog.
class LuckDrawDialog : public QDialog
{
    Q_OBJECT

public:
    // Shows the dialog modally and returns when it closes; GUI thread.
    static void luckDraw();

private:
    explicit LuckDrawDialog(QWidget* parent);
};
