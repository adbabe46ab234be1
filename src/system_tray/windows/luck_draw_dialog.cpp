#include "luck_draw_dialog.h"

LuckDrawDialog::LuckDrawDialog(QWidget* parent)
    : QDialog(parent)
{
}

void LuckDrawDialog::luckDraw() {}
