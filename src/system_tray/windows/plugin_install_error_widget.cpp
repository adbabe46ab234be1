/*
 * Builds the bubble in code, without a form: a fixed card with a title above a wrapping text, its
 * window shaped by the background picture. showErrorMessage() is the way in; it reuses a single
 * instance, replacing the text and the position before showing it.
 */
#include "plugin_install_error_widget.h"

#include "style.h"
#include "translucent_window.h"
#include "window_class_style.h"

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

PluginInstallErrorWidget::PluginInstallErrorWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui)
{
    setObjectName("PluginInstallErrorWidget");
    resize(300, 120);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    ui->wgtBack = new QWidget(this);
    ui->wgtBack->setObjectName("wgtBack");
    ui->wgtBack->setFixedSize(300, 120);
    outer->addWidget(ui->wgtBack);

    auto* layout = new QVBoxLayout(ui->wgtBack);
    layout->setContentsMargins(15, 15, 40, 15);
    layout->setSpacing(8);
    ui->labTitle = new QLabel(QStringLiteral("修复失败原因："), ui->wgtBack);
    ui->labTitle->setObjectName("labTitle");
    ui->labTitle->setFixedHeight(15);
    ui->labContent = new QLabel(ui->wgtBack);
    ui->labContent->setObjectName("labContent");
    ui->labContent->setWordWrap(true);
    // The failure names paths found on the machine.
    ui->labContent->setTextFormat(Qt::PlainText);
    ui->labContent->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(ui->labTitle);
    layout->addWidget(ui->labContent);
    layout->addStretch();

    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    Style::setSkin(this, "plugin_install_error_widget");
    // The bubble picture's own outline, its arrow included.
    TranslucentWindow::shapeBy(this, [](const QSize& size) {
        return TranslucentWindow::opaquePart(
            QImage(QStringLiteral(":/images/plugin_install_error_background.png")).scaled(size));
    });
}

PluginInstallErrorWidget::~PluginInstallErrorWidget()
{
    delete ui;
}

void PluginInstallErrorWidget::showErrorMessage(const QPoint& pos, const QString& text)
{
    // Made at the first call and kept for later ones; having no parent, it does not go away with
    // any window.
    static PluginInstallErrorWidget* wgt = new PluginInstallErrorWidget(nullptr);
    wgt->ui->labContent->setText(text);
    // The right edge meets the cell's left edge. For a cell at (1000, 500) the 300 by 120 bubble
    // goes to x = 1000 - 300 = 700 and y = 500 - 60 + 27 = 467.
    wgt->move(pos.x() - wgt->width(), pos.y() - wgt->height() / 2 + 27);
    wgt->show();
}

bool PluginInstallErrorWidget::event(QEvent* e)
{
    WindowClassStyle::amendOnce(this, e);
    return QWidget::event(e);
}
