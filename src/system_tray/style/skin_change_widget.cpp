/*
 * Offers the skins as radio buttons and hands the choice to Style, which stores it and restyles
 * the registered windows, this pop-up among them. The checked button is brought in line with the
 * stored skin each time the pop-up is shown through showWindow.
 */
#include "skin_change_widget.h"

#include "style.h"
#include "style_settings.h"
#include "ui_skin_change_widget.h"

SkinChangeWidget::SkinChangeWidget(QWidget* parent)
    : ToolWidget(parent, 16)
    , ui(new Ui::SkinChangeWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("skin_change_widget"));
    // clicked comes only from the user; setChecked in showWindow does not emit it, so showing the
    // pop-up never switches the skin.
    connect(ui->btnNormal, &QRadioButton::clicked, this, &SkinChangeWidget::slotSkinChange);
    connect(ui->btnDark, &QRadioButton::clicked, this, &SkinChangeWidget::slotSkinChange);
    connect(ui->btnFresh, &QRadioButton::clicked, this, &SkinChangeWidget::slotSkinChange);
}

SkinChangeWidget::~SkinChangeWidget()
{
    delete ui;
}

void SkinChangeWidget::showWindow(int x, int y)
{
    switch (StyleSettings::skin()) {
    case params::Skin_Dark:
        ui->btnDark->setChecked(true);
        break;
    case params::Skin_Fresh:
        ui->btnFresh->setChecked(true);
        break;
    // An unknown stored value also shows as the normal skin.
    default:
        ui->btnNormal->setChecked(true);
        break;
    }
    ToolWidget::showWindow(x, y);
}

void SkinChangeWidget::slotSkinChange()
{
    // The clicked button is already checked here. Choosing the current skin again ends early in
    // refreshSkin.
    if (ui->btnDark->isChecked())
        Style::refreshSkin(params::Skin_Dark);
    else if (ui->btnFresh->isChecked())
        Style::refreshSkin(params::Skin_Fresh);
    else
        Style::refreshSkin(params::Skin_Default);
}
