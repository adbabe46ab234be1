/*
 * Holds the form, the paging arithmetic and the fixed rows for the typed list. A page button calls
 * goToPage(), which writes the page label and calls the subclass's refresh(); that calls
 * layoutPages() to correct the page and learn where it starts, then fills or hides the rows. As
 * the labels are the only store of the page numbers, they must hold plain numbers.
 */
#include "list_widget_base.h"

#include "empty_picture_painter.h"
#include "page_buttons.h"
#include "style.h"
#include "ui_list_widget.h"

#include <QListWidgetItem>
#include <QResizeEvent>

ListWidgetBase::ListWidgetBase(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_ListWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, "list_widget");
    initPageSwitchWidget();
    ui->listWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The rows are as wide as the list: the view keeps the width of its last
    // layout (a maximised window's, after a restore) until it lays out again.
    ui->listWidget->viewport()->installEventFilter(this);
}

bool ListWidgetBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->listWidget->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // Changes of height alone need no new layout.
        if (resize->size().width() != resize->oldSize().width())
            ui->listWidget->doItemsLayout();
    }
    return QWidget::eventFilter(watched, event);
}

ListWidgetBase::~ListWidgetBase()
{
    delete ui;
}

void ListWidgetBase::initPageSwitchWidget()
{
    ui->labCurPage->setText("0");
    ui->labMaxPage->setText("0");
    ui->wgtPageSwitch->hide();
    // The order is first, previous, next, last: btnPageLast goes back one page, and btnPageFinally
    // jumps to the end.
    PageButtons::wire({ ui->btnPageFirst, ui->btnPageLast, ui->btnPageNext, ui->btnPageFinally }, this,
        [this] { return getCurPage(); }, [this] { return getMaxPage(); }, [this](int page) { goToPage(page); });
}

void ListWidgetBase::goToPage(int page)
{
    ui->listWidget->scrollToTop();
    // Must come before refresh(), which reads the page back from the label.
    setCurPage(page);
    refresh();
}

QListWidget* ListWidgetBase::listWidget() const
{
    return ui->listWidget;
}

void ListWidgetBase::appendRow(QWidget* item)
{
    auto* row = new QListWidgetItem(ui->listWidget);
    // Only the height is fixed here; the width is left to the view.
    row->setData(Qt::SizeHintRole, QSize(0, item->height()));
    ui->listWidget->setItemWidget(row, item);
}

bool ListWidgetBase::rowShown(int row) const
{
    return !ui->listWidget->isRowHidden(row);
}

void ListWidgetBase::showRow(int row, bool shown)
{
    ui->listWidget->setRowHidden(row, !shown);
}

int ListWidgetBase::layoutPages(int count)
{
    // Rounds up: 23 entries make 3 pages. If page 5 was current it becomes 3, and the result is
    // index 20. With no entries both numbers are 0 and the result is -1.
    const int last = count / PageSize + (count % PageSize > 0 ? 1 : 0);
    int cur = getCurPage();
    if (cur > last)
        cur = last;
    // Coming from an empty list the page is 0, so the first entries to arrive open page 1.
    if (count > 0 && cur == 0)
        cur = 1;
    setCurPage(cur);
    ui->labMaxPage->setText(QString::number(last));
    ui->wgtPageSwitch->setVisible(last > 0);
    return cur >= 1 ? (cur - 1) * PageSize : -1;
}

int ListWidgetBase::getCurPage() const
{
    return ui->labCurPage->text().toInt(nullptr, 10);
}

int ListWidgetBase::getMaxPage() const
{
    return ui->labMaxPage->text().toInt(nullptr, 10);
}

void ListWidgetBase::setCurPage(int page)
{
    ui->labCurPage->setText(QString::number(page));
}

void ListWidgetBase::paintEvent(QPaintEvent* event)
{
    // Also true before the first refresh, as the label starts at "0".
    if (getMaxPage() == 0) {
        EmptyPicturePainter::paint(this,
            { ":/images/search_no_task_background.png", "搜索结果为空噢～", "没有相关内容订单，换个条件再来试试吧", 60,
                0 });
    }
    QWidget::paintEvent(event);
}
