#include "tool_desc_widget.h"
#include "ui_tool_desc_widget.h"

#include "animation_gate.h"
#include "style.h"

#include <QMovie>

ToolDescWidget::ToolDescWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ToolDescWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, "tool_desc_widget");
    ui->textEdit->setEnabled(false);
}

ToolDescWidget::~ToolDescWidget()
{
    delete ui;
}

void ToolDescWidget::setDesc(const QString& desc, const QString& gifPath)
{
    ui->textEdit->setText(desc);
    auto* movie = new QMovie(gifPath, QByteArray(), this);
    ui->labMv->setMovie(movie);
    // Only the page on show animates; the others wait on the frame they showed.
    AnimationGate::gateMovie(ui->labMv, movie);
}
