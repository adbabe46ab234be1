/*
 * Shows one draw's outcome on a frameless, translucent card. The caller sets the code before
 * showing it; setCode() picks between fixed losing texts and a winning text looked up in the
 * table.
 */
#include "luck_draw_result_dialog.h"

#include "translucent_window.h"
#include "ui_luck_draw_result_dialog.h"

const QMap<int, QString> LuckDrawResultDialog::codeDesc = {
    { 2006, QStringLiteral("96线程5折渲染券") },
    { 2007, QStringLiteral("240线程5折渲染券") },
    { 0, QStringLiteral("谢谢惠顾") },
    { 5010, QStringLiteral("充200送40充值券") },
    { 5011, QStringLiteral("充500送150充值券") },
    { 9001, QStringLiteral("R币1个") },
    { 9005, QStringLiteral("R币5个") },
    { 9111, QStringLiteral("R币888个") },
    { 2003, QStringLiteral("48线程1小时免费渲染券") },
};

LuckDrawResultDialog::LuckDrawResultDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::LuckDrawResultDialog)
{
    ui->setupUi(this);
    // The new flags are added to those the dialog already has. On Windows a translucent background
    // needs the frameless one.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::veil(this, ui->wgtCenter, 24);
    connect(ui->btnOk, &QToolButton::clicked, this, &QDialog::close);
}

LuckDrawResultDialog::~LuckDrawResultDialog()
{
    delete ui;
}

void LuckDrawResultDialog::setCode(int code)
{
    // Zero returns before the lookup, so the table's own text for 0 is not used here; 9005, for
    // example, goes on to the lookup.
    if (code == 0) {
        ui->labTitle->setText(QStringLiteral("未中奖"));
        ui->labResult->setText(QStringLiteral("您与大奖擦肩而过"));
        ui->labResultSub->setText(QStringLiteral("很遗憾，您未中奖。"));
        return;
    }
    ui->labTitle->setText(QStringLiteral("中奖啦"));
    ui->labResult->setText(QStringLiteral("恭喜您获得"));
    // A prize this client does not know yet is still the account's: say where it went.
    ui->labResultSub->setText(codeDesc.value(code, QStringLiteral("奖品已发放至您的账户")));
}
