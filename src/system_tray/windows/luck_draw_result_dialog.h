#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

namespace Ui {
class LuckDrawResultDialog;
}

// The card that shows the prize of one draw over the wheel. Its look is fixed
// by the form's own sheet, the same in every skin.
class LuckDrawResultDialog : public QDialog
{
    Q_OBJECT

public:
    // Prize code -> prize text; code 0 has fixed texts of its own.
    static const QMap<int, QString> codeDesc;

    explicit LuckDrawResultDialog(QWidget* parent = nullptr);
    ~LuckDrawResultDialog() override;

    void setCode(int code);

private:
    Ui::LuckDrawResultDialog* ui;
};
