/*
 * Shows repair results in an application-modal table. showResult() creates the dialog, adds one
 * row per result, places it against the main window, brings that window forward and then blocks in
 * exec() until the user closes it. A failed row's status button opens the shared error bubble.
 */
#include "plugin_install_result_widget.h"
#include "ui_plugin_install_result_widget.h"

#include "functions.h"
#include "plugin_install_error_widget.h"
#include "style.h"
#include "translucent_window.h"

#include <QHeaderView>
#include <QToolButton>

namespace {

constexpr int kRowHeight = 55;

} // namespace

PluginInstallResultWidget::PluginInstallResultWidget(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::PluginInstallResultWidget)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::veil(this, ui->wgtBack, 16);
    setWindowModality(Qt::ApplicationModal);
    Style::setSkin(this, "plugin_install_result_widget");
    connect(ui->btnClose, &QAbstractButton::clicked, this, &QDialog::close);
    connect(ui->btnOk, &QAbstractButton::clicked, this, &QDialog::close);

    QTableWidget* table = ui->tableWidget;
    // The columns must exist before the header can be given a resize mode for each of them.
    // Columns 0 and 2 keep their fixed widths, and column 1 takes the rest.
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({ QStringLiteral("版本"), QStringLiteral("位置"), QStringLiteral("状态") });
    table->verticalHeader()->hide();
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    table->setColumnWidth(0, 200);
    table->setColumnWidth(2, 100);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    table->setShowGrid(false);
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

PluginInstallResultWidget::~PluginInstallResultWidget()
{
    delete ui;
}

void PluginInstallResultWidget::addResult(const PluginManager::InstallResult& result)
{
    QTableWidget* table = ui->tableWidget;
    // The old row count is the index of the new last row: 0 in an empty table.
    const int row = table->rowCount();
    table->insertRow(row);
    table->setRowHeight(row, kRowHeight);
    table->setItem(row, 0, new QTableWidgetItem(result.productName));
    table->setItem(row, 1, new QTableWidgetItem(result.installDir));
    auto* status = new QToolButton(table);
    status->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    status->setText(result.success ? QStringLiteral("修复成功") : QStringLiteral("修复失败"));
    status->setIcon(QIcon(result.success ? ":/images/success.png" : ":/images/error.png"));
    // The table takes ownership of the button, so it is deleted with its cell.
    table->setCellWidget(row, 2, status);
    // The result is captured by copy because the click comes after this call has returned. The
    // button's connection ends with the button, so the captured pointer is valid whenever this
    // runs. A click on a successful row does nothing.
    connect(status, &QToolButton::clicked, this, [result, status] {
        if (!result.success)
            PluginInstallErrorWidget::showErrorMessage(status->mapToGlobal(QPoint(0, 0)), result.message);
    });
}

// Without a main window the dialog keeps its default position.
void PluginInstallResultWidget::placeOver(QWidget* main)
{
    if (!main)
        return;
    if (ui->wgtBack->width() < main->width()) {
        setGeometry(main->geometry());
        return;
    }
    // The offset may be negative: a dialog 700 wide over a main window 600 wide at x = 100 starts
    // at 100 - 50 = 50.
    move(main->x() + (main->width() - width()) / 2, main->y() + (main->height() - height()) / 2);
}

void PluginInstallResultWidget::showResult(const QList<PluginManager::InstallResult>& results)
{
    QWidget* main = Functions::getCurrentMainWidget();
    auto* dialog = new PluginInstallResultWidget(nullptr);
    for (const PluginManager::InstallResult& result : results)
        dialog->addResult(result);
    dialog->placeOver(main);
    // This has to happen before exec(), which does not return until the dialog is closed.
    if (main) {
        if (main->isMinimized())
            main->showNormal();
        main->show();
        main->activateWindow();
    }
    dialog->exec();
    // The dialog has no parent to delete it, so it is released here once the event loop comes
    // round.
    dialog->deleteLater();
}
