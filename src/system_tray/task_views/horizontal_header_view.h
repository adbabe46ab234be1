#pragma once

#include "header_entry.h"

#include <QHeaderView>
#include <QList>

// The task table's header: a pill-shaped band with the column titles and, in
// the checkable section, the check-all box. A press on section 0 toggles it.
class HorizontalHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    HorizontalHeaderView(const QList<HeaderEntry>& headers, QWidget* parent);

    void setHeaderUnchecked();
    bool isChecked() const { return checked; }
    QSize sizeHint() const override;

signals:
    void sglCheckedAll(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QList<HeaderEntry> headers;
    bool checked = false;
};
