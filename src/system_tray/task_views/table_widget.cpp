/*
 * Shows a list of any length through a model of kPageRows rows that is reused for every page.
 * setData stores the whole list; refresh works out the page, copies its records into the model
 * under Qt::UserRole and hides the rows left over, and the delegate paints them. The current page
 * and the page count are kept as the texts of two labels and read back from there. Clicks and
 * check-all are only reported by signals; the records change when the owner hands over new data.
 */
#include "table_widget.h"

#include "horizontal_header_view.h"
#include "page_buttons.h"
#include "style.h"
#include "table_item_delegate.h"
#include "table_paint.h"
#include "ui_table_widget.h"
#include "utils.h"
#include "wait_animation_widget.h"

#include <QEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStandardItemModel>

TableWidget::TableWidget(const QList<HeaderEntry>& headers, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TableWidget)
{
    qRegisterMetaType<DataForItem>("TableWidget::DataForItem");
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("table_widget"));
    // Must exist before initTable, which installs it in the view. Both init functions also need
    // the widgets that setupUi creates.
    delegate = new TableItemDelegate(this);
    initTable(headers);
    initPageChangeWgt();
}

TableWidget::~TableWidget()
{
    // The Ui object is no QObject, so Qt's parent ownership does not free it.
    delete ui;
}

void TableWidget::initTable(const QList<HeaderEntry>& headers)
{
    QTableView* view = ui->tableView;
    view->verticalHeader()->hide();
    header = new HorizontalHeaderView(headers, view);
    connect(header, &HorizontalHeaderView::sglCheckedAll, this, &TableWidget::slotCheckedAll);
    view->setHorizontalHeader(header);
    // The band is the header's only background, also right of the last section.
    header->setStyleSheet(QStringLiteral(
        "QHeaderView { background: transparent; border: none; } QHeaderView::section { background: transparent; border: none; }"));

    // Rows are never added or removed later, so the index widgets set below stay valid. Model rows
    // are therefore positions on the page, not in the list.
    model = new QStandardItemModel(kPageRows, headers.size(), this);
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setItemDelegate(delegate);
    view->setFocusPolicy(Qt::NoFocus);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every cell gets an animation widget up front, owned by the view, and refresh starts it where
    // the record is of type 7. The rows stay hidden until refresh has data for them.
    for (int row = 0; row < kPageRows; ++row) {
        view->setRowHeight(row, kRowHeight);
        for (int column = 0; column < headers.size(); ++column)
            view->setIndexWidget(model->index(row, column), new WaitAnimationWidget(view));
        view->setRowHidden(row, true);
    }

    // Without tracking, mouse moves would arrive only while a button is held, and the hover could
    // not follow.
    view->setMouseTracking(true);
    view->installEventFilter(this);
    connect(view, &QTableView::clicked, this, &TableWidget::slotMouseClicked);

    // Scrolling moves by whole rows, which keeps the rows in line with the separators that
    // paintEvent draws at fixed heights.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view->verticalScrollBar()->setSingleStep(1);
    view->viewport()->installEventFilter(this);
    // A table scrolled to its end shows whole rows only: the viewport gets the
    // view's full size back on every scroll and is cut to whole rows on resize.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
        [view] { view->viewport()->resize(view->width(), view->height()); });
}

void TableWidget::initPageChangeWgt()
{
    // Page 0 of 0 stands for an empty list and hides the page switcher until the first data
    // arrives.
    setMaxPage(0);
    setCurPage(0);
    PageButtons::wire({ ui->btnPageFirst, ui->btnPageLast, ui->btnPageNext, ui->btnPageFinally }, this,
        [this] { return getCurPage(); }, [this] { return getMaxPage(); }, [this](int page) { turnPage(page); });
}

void TableWidget::turnPage(int page)
{
    // The page must be set first, because refresh reads it back from the label and limits it to
    // the pages there are.
    setCurPage(page);
    ui->tableView->scrollToTop();
    refresh();
}

void TableWidget::setData(const Rows& data)
{
    // The current page is kept if it still exists, so a periodic update does not throw the user
    // back to page 1.
    rows = data;
    refresh();
}

void TableWidget::refresh()
{
    // The mutex is not recursive: nothing called below may lead back into refresh, or it would
    // deadlock.
    QMutexLocker lock(&mutex);
    const int count = rows.size();
    // Rounds up: 40 rows make 2 pages, 41 make 3.
    const int pages = count / kPageRows + (count % kPageRows > 0 ? 1 : 0);
    // If page 3 was shown and the list shrinks from 41 to 40 rows, page 2 is shown. An empty list
    // gives page 0, and the next line returns to page 1 once there are rows again.
    int current = qMin(getCurPage(), pages);
    if (current == 0 && count > 0)
        current = 1;
    setMaxPage(pages);
    setCurPage(current);

    for (int j = 0; j < kPageRows; ++j) {
        // On page 2, table row 3 shows list row 23. For an empty list current is 0 and i runs from
        // -20 to -1, so the test for current < 1 is what hides the rows.
        const int i = (current - 1) * kPageRows + j;
        const bool hidden = i >= count || current < 1;
        ui->tableView->setRowHidden(j, hidden);
        // A hidden row keeps its old records in the model, so readers of the model must check
        // isRowHidden first.
        if (hidden)
            continue;
        const QMap<int, DataForItem> cells = rows.value(i);
        for (int k = 0; k < colCount(); ++k) {
            // A missing row or column gives a default record of type 0, which overwrites what the
            // previous page left in the cell.
            const DataForItem item = cells.value(k);
            setItemData(j, k, item);
            // The widget belongs to the position, not the task, so it must also be stopped when
            // another record takes the cell.
            auto* animation = qobject_cast<WaitAnimationWidget*>(ui->tableView->indexWidget(model->index(j, k)));
            if (animation && item.type == 7)
                animation->start();
            else if (animation)
                animation->stop();
        }
    }
    // This widget paints the separators and the placeholder, the viewport paints the cells, so
    // both need an update.
    update();
    ui->tableView->viewport()->update();
}

QStringList TableWidget::checkedTaskIds() const
{
    QStringList ids;
    for (int row = 0; row < kPageRows; ++row) {
        if (ui->tableView->isRowHidden(row))
            continue;
        const DataForItem item = getItemData(row, 0);
        if (item.checked)
            ids << item.taskId;
    }
    return ids;
}

QString TableWidget::taskId(int row) const
{
    // row is the position on the current page, as in sglMouseClicked.
    return getItemData(row, 0).taskId;
}

TableWidget::DataForItem TableWidget::getItemData(int row, int column) const
{
    return model->index(row, column).data(Qt::UserRole).value<DataForItem>();
}

void TableWidget::setItemData(int row, int column, const DataForItem& data)
{
    // Changes the model but not the stored list, so the next refresh replaces the record with the
    // list's one.
    model->setData(model->index(row, column), QVariant::fromValue(data), Qt::UserRole);
}

int TableWidget::colCount() const
{
    return model->columnCount();
}

void TableWidget::setColumnFixedWidth(int column, int width)
{
    ui->tableView->setColumnWidth(column, width);
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    // Remembered so that resizeEvent leaves this column out when it shares the width. The other
    // columns are adjusted at the next resize, not here.
    fixedColumnWidths.insert(column, width);
}

void TableWidget::setHeaderUnchecked()
{
    header->setHeaderUnchecked();
}

void TableWidget::setMaxPage(int n)
{
    ui->labMaxPage->setText(QString::number(n));
    // A count of 0 also makes paintEvent draw the placeholder instead of the separators.
    ui->wgtPageSwitch->setVisible(n != 0);
}

int TableWidget::getMaxPage() const
{
    return ui->labMaxPage->text().toInt();
}

void TableWidget::setCurPage(int n)
{
    ui->labCurPage->setText(QString::number(n));
}

int TableWidget::getCurPage() const
{
    return ui->labCurPage->text().toInt();
}

void TableWidget::slotMouseClicked(const QModelIndex& index)
{
    emit sglMouseClicked(index.row(), index.column());
}

void TableWidget::slotCheckedAll(bool checked)
{
    QStringList ids;
    // Covers the shown rows of the current page; tasks on other pages are not reported.
    for (int row = 0; row < kPageRows; ++row) {
        if (!ui->tableView->isRowHidden(row))
            ids << taskId(row);
    }
    emit sglCheckedAll(ids, checked);
}

void TableWidget::resizeEvent(QResizeEvent* event)
{
    // With every column fixed there is nothing to share, and the division below would be by zero.
    if (colCount() != fixedColumnWidths.size()) {
        int fixedSum = 0;
        for (int width : fixedColumnWidths)
            fixedSum += width;
        // The bar's own width is stale until it has been shown once; its hint
        // follows the sheet.
        const int bar = ui->tableView->verticalScrollBar()->sizeHint().width();
        // For a width of 1000, fixed columns of 300 in total and a bar hint of 11, free is 1000 -
        // 300 - 10 - 10 = 680, so four other columns get 170 each. The division drops any
        // remainder.
        const int free = event->size().width() - fixedSum - (bar - 1) - 10;
        const int share = free / (colCount() - fixedColumnWidths.size());
        for (int column = 0; column < colCount(); ++column) {
            if (!fixedColumnWidths.contains(column))
                ui->tableView->setColumnWidth(column, share);
        }
    }
    QWidget::resizeEvent(event);
}

bool TableWidget::eventFilter(QObject* object, QEvent* event)
{
    QTableView* view = ui->tableView;
    if (object == view && event->type() == QEvent::Leave) {
        // Once the mouse has left, no move event would clear the last lit button.
        delegate->setHoverCell(-1, -1);
        view->viewport()->update();
    } else if (object == view->viewport() && event->type() == QEvent::MouseMove) {
        // Every cell carries an index widget, and the view hands no event of a
        // cell with a widget to the delegate: the hover is followed here.
        const QModelIndex cell = view->indexAt(static_cast<QMouseEvent*>(event)->pos());
        const int row = cell.isValid() ? cell.row() : -1;
        const int column = cell.isValid() ? cell.column() : -1;
        // Repaints only when the mouse enters another cell, not at every move.
        if (row != delegate->hoveredRow() || column != delegate->hoveredColumn()) {
            delegate->setHoverCell(row, column);
            view->viewport()->update();
        }
    } else if (object == view->viewport() && event->type() == QEvent::Resize) {
        QScrollBar* bar = view->verticalScrollBar();
        // Applies at the end of a list that can scroll. A height of 560 is cut to 10 rows, 540.
        // That resize sends another event, but its height is already whole, so it stops there.
        if (bar->value() == bar->maximum() && bar->maximum() > 0) {
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            const int whole = size.height() / kRowHeight * kRowHeight;
            if (whole != size.height())
                view->viewport()->resize(size.width(), whole);
        }
    }
    // The filter only watches: the events still reach the view and its viewport.
    return QWidget::eventFilter(object, event);
}

void TableWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = TablePaint::darkSkin();
    const QColor body(dark ? "#232730" : "#FFFFFF");
    painter.setPen(body);
    painter.setBrush(body);
    painter.drawRoundedRect(QRect(0, kHeaderHeight, width(), height() - kHeaderHeight), 20, 20);

    if (getMaxPage() != 0) {
        painter.setPen(QColor(dark ? "#3A3F52" : "#E6EAF0"));
        // With a height of 700 and a switcher of 50, room is 590, enough for 10 separators; the
        // first lies at 60 + 54 = 114.
        const int room = height() - kHeaderHeight - ui->wgtPageSwitch->height();
        if (room > kRowHeight - 1) {
            const int lines = room / kRowHeight;
            for (int i = 0; i < lines && i < kPageRows; ++i) {
                // Rows without a task get no separator.
                if (ui->tableView->isRowHidden(i))
                    continue;
                const int y = kHeaderHeight + (i + 1) * kRowHeight;
                painter.drawLine(0, y, width(), y);
            }
        }
    } else {
        paintEmptySearch(painter, dark);
    }
    QWidget::paintEvent(event);
}

void TableWidget::paintEmptySearch(QPainter& painter, bool dark)
{
    const QPixmap picture(
        dark ? QStringLiteral(":/images/search_no_task_background_dark.png") : QStringLiteral(":/images/search_no_task_background.png"));
    const QRect area(0, kHeaderHeight, width(), height() - kHeaderHeight);
    const QRect place = Utils::getCenterRectBySize(area, picture.width(), picture.height());
    painter.drawPixmap(place, picture);
    // The two text lines hang below the picture, which alone is centred in the body.
    const QRect first(0, place.bottom(), width(), 20);
    painter.setFont(TablePaint::font(painter.font(), 16));
    painter.setPen(QColor(dark ? "#A3ABC0" : "#62708C"));
    painter.drawText(first, Qt::AlignCenter, QStringLiteral("搜索结果为空噢～"));
    painter.setFont(TablePaint::font(painter.font(), 14));
    painter.setPen(QColor(dark ? "#62708C" : "#A3ABC0"));
    painter.drawText(QRect(0, first.bottom(), width(), 20), Qt::AlignCenter, QStringLiteral("没有相关内容订单，换个条件再来试试吧"));
}
