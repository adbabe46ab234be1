// What a user opens a window to read shows whole, in each skin and in the
// bundled fonts: the detail view's values of a real task at the window's own
// size of 1350 x 800 (only longer ones are cut), its values in one column,
// a long save path broken after its separators, and the customer card's
// hints without a character alone on a line.
#include "customer_widget.h"
#include "elided_label.h"
#include "main_page_widget.h"
#include "style.h"
#include "task_detail_widget.h"
#include "test_env.h"
#include "wrapped_text.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QResource>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>

namespace {

const params::Skin kSkins[] = { params::Skin_Default, params::Skin_Dark, params::Skin_Fresh };

// The detail's value widgets, column by column, top to bottom.
const QStringList kColumns[] = {
    { "labOrder", "labCpuCoreNumber", "labRenderTime", "labCharging", "labCost", "labRealCost", "labVipChargeDesc",
        "labTicketInfo", "labTicketOffset", "btnShowCostRule", "btnOpenSavePath" },
    { "labRenderType", "labFileSize", "labOutputPictureSize", "labColorChannel", "labAO", "labVrmapSize",
        "labCrPassLimit", "labCrNoise", "labCrTimeLimit" },
};

class ReadableValuesTest : public ::testing::TestWithParam<params::Skin>
{
protected:
    static void SetUpTestSuite()
    {
        // The fonts the client reads its sheets' families from.
        ASSERT_TRUE(QResource::registerResource(TestEnv::binDir() + "/fonts.rcc"));
        for (const char* font :
            { "://Alibaba_PuHuiTi_2.0_55_Regular_55_Regular.ttf", "://Alibaba_PuHuiTi_2.0_75_SemiBold_75_SemiBold.ttf" })
            ASSERT_NE(QFontDatabase::addApplicationFont(font), -1) << font;
    }
    void SetUp() override { Style::refreshSkin(GetParam()); }
    void TearDown() override { Style::refreshSkin(params::Skin_Default); }
};

TaskEntry task(const std::string& id)
{
    TaskEntry entry;
    entry.taskId = id;
    entry.taskName = "客厅.max";
    entry.camera = "Cam01";
    entry.state = 17;
    entry.renderType = 1;
    entry.savedDir = "D:/渲染结果";
    return entry;
}

const std::string kId = "20261214000100123456";

// The main window at its own size with the detail view of the task of one id
// open.
class DetailWindow
{
public:
    explicit DetailWindow(const std::string& id = kId)
        : id(id)
    {
        page.showWindow();
        page.findChild<QListWidget*>("listWgtMainMenu")->setCurrentRow(0);
        show(task(id));
        QToolButton* details = nullptr;
        EXPECT_TRUE(TestEnv::waitUntil([&] {
            for (auto* button : page.findChildren<QToolButton*>("btnDetail")) {
                if (button->isVisible())
                    details = button;
            }
            return details != nullptr;
        }));
        details->click();
        EXPECT_TRUE(TestEnv::waitUntil([&] { return detail() != nullptr; }));
    }

    // Shows the task's values under the window's id, as a new snapshot would.
    void show(const TaskEntry& entry)
    {
        UnderwayTaskEntry row;
        row.kind = 1;
        row.task = entry;
        row.task.taskId = id;
        page.setTask({ row }, {});
        if (detail() == nullptr)
            return;
        const QString size = TaskDetailWidget::fileSizeText(entry.fileSize);
        EXPECT_TRUE(TestEnv::waitUntil([&] { return label("labFileSize")->text() == size; }));
        // Each level of the layouts takes in the change of the one below at
        // its own pass of the event loop.
        for (int i = 0; i < 100; ++i)
            QApplication::processEvents();
    }

    TaskDetailWidget* detail()
    {
        const auto views = page.findChildren<TaskDetailWidget*>();
        const auto shown = std::find_if(views.begin(), views.end(), [](QWidget* view) { return view->isVisible(); });
        return shown == views.end() ? nullptr : *shown;
    }
    QLabel* label(const char* name) { return detail()->findChild<QLabel*>(name); }

    const std::string id;
    MainPageWidget page { nullptr };
};

// The text a value label paints: whole, or cut with "…".
QString painted(QLabel* label)
{
    if (auto* elided = qobject_cast<ElidedLabel*>(label))
        return elided->shownText();
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width() ? label->text()
                                                                                                 : QString();
}

TEST_P(ReadableValuesTest, TheLargestValuesOfARealTaskShowWholeAndOnlyLongerOnesAreCut)
{
    DetailWindow window;

    TaskEntry largest = task(kId);
    largest.threads = 128;
    largest.useSeconds = 442800;
    largest.receivable = largest.costs = largest.realCost = largest.discountAmount = 1234567.5f;
    largest.fileSize = int64_t(99999.99 * 1024 * 1024 * 1024);
    largest.resolution = "16384 × 16384";
    largest.irmapRatio = 100;
    largest.savedDir = "D:/渲染结果/客厅_日景";
    TaskEntry megabytes = task(kId);
    megabytes.fileSize = int64_t(1023.99 * 1024 * 1024);
    megabytes.resolution = "1920 × 1080";
    megabytes.renderColorChannel = megabytes.renderAo = true;
    TaskEntry small = task(kId);
    small.fileSize = 120 * 1024;
    small.resolution = "640 × 480";
    TaskEntry corona = largest;
    corona.renderType = 2;
    corona.passLimit = 9999;
    corona.noiseLevel = 100;
    corona.timeLimit = 86400;
    TaskEntry conversion = largest;
    conversion.renderType = 3;

    const struct
    {
        const char* what;
        TaskEntry entry;
    } realistic[] = {
        { "the largest values", largest },
        { "a file just under a gigabyte", megabytes },
        { "the smallest values", small },
        { "a Corona task", corona },
        { "a model conversion", conversion },
    };
    for (const auto& c : realistic) {
        SCOPED_TRACE(c.what);
        // After a task whose values are all short, as when a row is changed.
        window.show(task(kId));
        window.show(c.entry);
        for (const QStringList& names : kColumns) {
            for (const QString& name : names) {
                auto* label = window.detail()->findChild<QLabel*>(name);
                if (label == nullptr || !label->isVisibleTo(window.detail()))
                    continue;
                EXPECT_EQ(painted(label).toStdString(), label->text().toStdString()) << name.toStdString();
            }
        }
        // A save path that fits the label's width stands on one line.
        EXPECT_EQ(painted(window.label("labSavePath")).toStdString(), c.entry.savedDir);
        EXPECT_EQ(window.page.size(), QSize(1350, 800));
    }

    // Beyond those, the values are cut and the window keeps its width.
    DetailWindow wider(std::string(60, '9'));
    TaskEntry oversized = task(wider.id);
    oversized.receivable = oversized.costs = oversized.realCost = oversized.discountAmount = -FLT_MAX;
    oversized.fileSize = INT64_MAX;
    oversized.resolution = "123456789 × 987654321";
    wider.show(oversized);
    for (const char* name :
        { "labOrder", "labCharging", "labCost", "labRealCost", "labTicketOffset", "labFileSize", "labOutputPictureSize" }) {
        auto* label = qobject_cast<ElidedLabel*>(wider.label(name));
        ASSERT_NE(label, nullptr) << name;
        const QString shown = label->shownText();
        if (shown == label->text())
            continue; // an amount has room in the wider column
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << name << ": " << shown.toStdString();
        // The whole value is the tool tip, as plain text.
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
        QApplication::sendEvent(label, &help);
        QTextDocument tip;
        tip.setHtml(QToolTip::text());
        EXPECT_EQ(tip.toPlainText().toStdString(), label->text().toStdString()) << name;
    }
    for (const char* name : { "labOrder", "labFileSize", "labOutputPictureSize" }) {
        auto* label = qobject_cast<ElidedLabel*>(wider.label(name));
        EXPECT_NE(label->shownText(), label->text()) << name;
    }
    EXPECT_EQ(wider.page.size(), QSize(1350, 800));
    EXPECT_LE(wider.page.minimumSizeHint().width(), 1350);
}

TEST_P(ReadableValuesTest, TheDetailsValuesStandInOneColumn)
{
    DetailWindow window;
    TaskEntry entry = task(kId);
    entry.renderAo = true;
    const struct
    {
        const char* what;
        std::string savedDir;
    } cases[] = { { "with a save path", "D:/渲染结果" }, { "without one", "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry.savedDir = c.savedDir;
        window.show(entry);
        QWidget* content = window.detail()->findChild<QWidget*>("wgtContentContent");
        for (const QStringList& names : kColumns) {
            int column = -1;
            for (const QString& name : names) {
                auto* value = window.detail()->findChild<QWidget*>(name);
                ASSERT_NE(value, nullptr) << name.toStdString();
                if (!value->isVisibleTo(window.detail()))
                    continue;
                // The save path's button follows the path when there is one.
                if (name == "btnOpenSavePath" && !c.savedDir.empty())
                    value = window.label("labSavePath");
                const int x = value->mapTo(content, QPoint()).x();
                if (column < 0)
                    column = x;
                EXPECT_NEAR(x, column, 1) << name.toStdString();
            }
        }
    }
}

// A save path longer than its label breaks after a separator, never inside
// a folder's name, and shows whole; a name wider than the label by itself
// breaks where it must.
TEST_P(ReadableValuesTest, ALongSavePathBreaksAfterASeparator)
{
    DetailWindow window;
    const struct
    {
        const char* savedDir;
        bool namesFit;
    } cases[] = {
        { "D:/渲染结果/效果图项目/2024年/客厅_日景/最终版本/Cam01", true },
        { "D:\\渲染结果\\效果图项目\\2024年\\客厅_日景\\最终版本\\Cam01", true },
        { "//nas/共享/效果图/2024年12月15日客厅日景最终版本高精度出图第三次修改/Cam01", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savedDir);
        TaskEntry entry = task(kId);
        entry.savedDir = c.savedDir;
        window.show(entry);
        QLabel* path = window.label("labSavePath");
        const QStringList lines = WrappedText::lines(path->font(), path->text(), path->contentsRect().width());
        EXPECT_EQ(lines.join(QString()).toStdString(), c.savedDir);
        EXPECT_GE(lines.size(), 2);
        for (int i = 0; c.namesFit && i + 1 < lines.size(); ++i)
            EXPECT_TRUE(lines[i].endsWith('/') || lines[i].endsWith('\\')) << lines.join('|').toStdString();
        EXPECT_LE(path->heightForWidth(path->width()), path->height()) << "the whole path shows";
        EXPECT_EQ(window.page.size(), QSize(1350, 800));
    }
}

TEST_P(ReadableValuesTest, CustomerCardLeavesNoCharacterAloneOnALine)
{
    CustomerWidget card(nullptr);
    card.showWindow(0, 0);
    QApplication::processEvents();
    for (const char* name : { "label", "label_2" }) {
        auto* hint = card.findChild<QLabel*>(name);
        ASSERT_NE(hint, nullptr) << name;
        const QStringList lines = WrappedText::lines(hint->font(), hint->text(), hint->contentsRect().width());
        EXPECT_EQ(lines.join(QString()), hint->text()) << name;
        EXPECT_EQ(lines.size(), 2) << name;
        for (const QString& line : lines)
            EXPECT_GT(line.trimmed().size(), 1) << name << ": " << lines.join('|').toStdString();
        // The whole text shows within the card.
        EXPECT_LE(hint->heightForWidth(hint->width()), hint->height()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, ReadableValuesTest, ::testing::ValuesIn(kSkins));

} // namespace
