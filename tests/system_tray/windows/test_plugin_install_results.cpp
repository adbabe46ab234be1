/*
 * Checks where the plug-in result window is placed over a main window, how its table fills row by
 * row, and that repeated error messages share one bubble.
 */
#include "plugin_install_error_widget.h"
#include "plugin_install_result_widget.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTableWidget>

namespace {

TEST(PluginInstallResults, CoversAWideMainWindowAndCentresOnANarrowOne)
{
    const struct
    {
        QRect main;
        // Centring gives y = 50 + (600 - 500) / 2 = 100 in the second case; in the third, x = (640
        // - 700) / 2 = -30, so negative positions are kept, not clamped to the screen.
        QRect expected;
    } cases[] = {
        { QRect(100, 50, 1350, 800), QRect(100, 50, 1350, 800) },
        { QRect(100, 50, 700, 600), QRect(100, 100, 700, 500) },
        { QRect(0, 0, 640, 480), QRect(-30, -10, 700, 500) },
    };
    for (const auto& c : cases) {
        QWidget main;
        main.setGeometry(c.main);
        PluginInstallResultWidget dialog(nullptr);
        dialog.resize(700, 500);
        dialog.placeOver(&main);
        EXPECT_EQ(dialog.geometry(), c.expected) << c.main.width();
    }
}

TEST(PluginInstallResults, RowsFollowTheListAndAnEmptyListGivesAnEmptyTable)
{
    PluginInstallResultWidget dialog(nullptr);
    auto* table = child<QTableWidget>(&dialog, "tableWidget");
    EXPECT_EQ(table->rowCount(), 0);
    ASSERT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "状态");
    dialog.addResult({ false, "原因", "3ds Max 2019", "2019", "/max/2019" });
    dialog.addResult({ true, QString(), "3ds Max 2020", "2020", "/max/2020" });
    // Stops here on a wrong count, since item() returns null for a missing row and is dereferenced
    // below.
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "3ds Max 2019");
    EXPECT_EQ(table->item(1, 1)->text(), "/max/2020");
    EXPECT_EQ(table->rowHeight(0), 55);
}

TEST(PluginInstallResults, OneBubbleShowsTheLatestReasonLeftOfItsCell)
{
    PluginInstallErrorWidget::showErrorMessage(QPoint(900, 400), "第一个原因");
    PluginInstallErrorWidget::showErrorMessage(QPoint(1000, 300), "第二个原因");
    QList<PluginInstallErrorWidget*> bubbles;
    // Hidden top-level widgets are listed too, so a first bubble merely hidden would still be
    // counted.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* bubble = qobject_cast<PluginInstallErrorWidget*>(widget))
            bubbles << bubble;
    }
    ASSERT_EQ(bubbles.size(), 1);
    EXPECT_EQ(child<QLabel>(bubbles[0], "labContent")->text(), "第二个原因");
    // The second point gives (700, 267); a bubble left at the first would be at (600, 367).
    EXPECT_EQ(bubbles[0]->pos(), QPoint(1000 - 300, 300 - 60 + 27));
    bubbles[0]->close();
}

} // namespace
