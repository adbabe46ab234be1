#pragma once

#include <QStyledItemDelegate>

// Paints a task table cell from its record (TableWidget::DataForItem) and
// remembers the cell under the mouse, which lights up a button cell.
class TableItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TableItemDelegate(QWidget* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    void setHoverCell(int row, int column);
    int hoveredRow() const { return hoverRow; }
    int hoveredColumn() const { return hoverColumn; }

    // The text colour of a record: its own, or the skin's default.
    static QColor textColour(const QString& colour);

private:
    int hoverRow = -1;
    int hoverColumn = -1;
};
