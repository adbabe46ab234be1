#pragma once

#include <QWidget>

class QListWidget;
class Ui_ListWidget;

// The untyped half of the paged list: the form, the page bar and the
// empty-search picture. The page numbers live only in the two page labels.
class ListWidgetBase : public QWidget
{
public:
    static constexpr int PageSize = 10;

    explicit ListWidgetBase(QWidget* parent);
    ~ListWidgetBase() override;

    virtual void refresh() = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Lays the rows out again when the list's width changes.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QListWidget* listWidget() const;
    // Adds one of the fixed rows, as tall as the widget is after construction.
    void appendRow(QWidget* item);
    bool rowShown(int row) const;
    void showRow(int row, bool shown);
    // Fits the page labels and the page bar to `count` entries; returns the
    // index of the current page's first entry, or -1 when there is no page.
    int layoutPages(int count);

    int getCurPage() const;
    int getMaxPage() const;
    void setCurPage(int page);

private:
    void initPageSwitchWidget();
    void goToPage(int page);

    Ui_ListWidget* ui;
};
