#pragma once

#include "header_entry.h"

#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QStringList>
#include <QWidget>

class QModelIndex;
class QStandardItemModel;
class HorizontalHeaderView;
class TableItemDelegate;

namespace Ui {
class TableWidget;
}

// The paged task table of both task views: 20 rows a page under a header with
// a check-all box, a page switcher below, and a placeholder when the list is
// empty. The view owns the content: it hands over one record per cell for its
// whole list and decides what a click means. GUI thread.
class TableWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPageRows = 20;
    static constexpr int kRowHeight = 54;
    static constexpr int kHeaderHeight = 60;

    // How one cell is shown.
    struct DataForItem
    {
        // 0 nothing, 1 check box with text, 2 text, 3 progress bar, 4 button,
        // 5 picture button, 6 coloured dot with text, 7 wait animation.
        int type = 0;
        QString color; // text colour (1, 2, 3, 5; empty: the skin's), dot colour (6)
        QString icon; // picture path (5)
        int progress = 0; // percent (3)
        QString text;
        bool checked = false; // (1)
        QString taskId; // read from column 0
        bool centered = false; // (2)
        bool bold = false; // (2)
    };
    using Rows = QMap<int, QMap<int, DataForItem>>;

    TableWidget(const QList<HeaderEntry>& headers, QWidget* parent);
    ~TableWidget() override;

    // Replaces the whole list (row indexes 0 to n - 1 in display order) and
    // shows the current page of it.
    void setData(const Rows& data);
    void refresh();

    // Task ids of the checked rows of the current page, in row order.
    QStringList checkedTaskIds() const;
    QString taskId(int row) const;
    DataForItem getItemData(int row, int column) const;
    void setItemData(int row, int column, const DataForItem& data);
    int colCount() const;
    void setColumnFixedWidth(int column, int width);
    void setHeaderUnchecked();

    void setMaxPage(int n);
    int getMaxPage() const;
    void setCurPage(int n);
    int getCurPage() const;

signals:
    void sglMouseClicked(int row, int col);
    void sglCheckedAll(QStringList taskIds, bool checked);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void slotMouseClicked(const QModelIndex& index);
    void slotCheckedAll(bool checked);

private:
    void initTable(const QList<HeaderEntry>& headers);
    void initPageChangeWgt();
    void turnPage(int page);
    void paintEmptySearch(QPainter& painter, bool dark);

    Ui::TableWidget* ui;
    TableItemDelegate* delegate;
    HorizontalHeaderView* header = nullptr;
    QStandardItemModel* model = nullptr;
    QMap<int, int> fixedColumnWidths;
    QMutex mutex;
    Rows rows;
};

Q_DECLARE_METATYPE(TableWidget::DataForItem)
