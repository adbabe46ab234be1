#pragma once

#include "table_widget.h"

#include <QStyledItemDelegate>

// Paints a task table cell from its record (TableWidget::DataForItem) and
// remembers the cell under the mouse, which lights up a button cell. A text
// wider than its cell is cut with "…" and shown whole as the cell's tool tip.
class TableItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TableItemDelegate(QWidget* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    void setHoverCell(int row, int column);
    int hoveredRow() const { return hoverRow; }
    int hoveredColumn() const { return hoverColumn; }

    // The line of text that a cell of this record shows in the cell rectangle
    // of its column, in the table's font base, cut to fit; empty for cells
    // that show no such line.
    static QString shownText(const QFont& base, const QRect& cell, int column, const TableWidget::DataForItem& item);
    // The text colour of a record: its own, or the skin's default.
    static QColor textColour(const QString& colour);

private:
    int hoverRow = -1;
    int hoverColumn = -1;
};
