#pragma once

#include "list_widget_base.h"

#include <QList>
#include <QListWidget>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <vector>

// A list that shows `entries` ten at a time in ten `Item` rows made once,
// with a page bar under them. The owner fills `entries` (filtered and
// sorted) and calls refresh(), on the GUI thread.
//
// Item needs: Item(QWidget* parent); setData(const Entry&); for
// checkedTaskIds() also isChecked() and a public QString taskId.
// The height of a new Item is the height of its row.
template <typename Item, typename Entry> class ListWidget : public ListWidgetBase
{
public:
    explicit ListWidget(QWidget* parent)
        : ListWidgetBase(parent)
    {
        initListWidget();
    }
    ~ListWidget() override = default;

    std::vector<Entry> entries;

    void refresh() override
    {
        // Item::setData must not come back here: the mutex is not recursive.
        QMutexLocker lock(&mutex);
        const int count = static_cast<int>(entries.size());
        const int start = layoutPages(count);
        const QList<Item*> items = itemWidgets();
        for (int row = 0; row < PageSize; ++row) {
            const bool shown = start >= 0 && start + row < count;
            showRow(row, shown);
            if (shown)
                items[row]->setData(Entry(entries[start + row]));
        }
    }

    // The ten rows, hidden ones included, top to bottom.
    QList<Item*> itemWidgets() const
    {
        QList<Item*> items;
        for (int row = 0; row < listWidget()->count(); ++row)
            items << static_cast<Item*>(listWidget()->itemWidget(listWidget()->item(row)));
        return items;
    }

    // The task ids of the checked rows that the current page shows.
    QStringList checkedTaskIds() const
    {
        QStringList ids;
        const QList<Item*> items = itemWidgets();
        for (int row = 0; row < items.size(); ++row) {
            if (rowShown(row) && items[row]->isChecked())
                ids << items[row]->taskId;
        }
        return ids;
    }

private:
    void initListWidget()
    {
        for (int row = 0; row < PageSize; ++row)
            appendRow(new Item(this));
    }

    QMutex mutex;
};
