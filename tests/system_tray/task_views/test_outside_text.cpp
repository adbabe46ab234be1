// Text that comes from outside (a scene's file name, the service's texts, a
// nickname, a path found on the machine) is shown as written, never as
// markup; a name wider than its place is cut with "…" and shown whole as a
// tool tip.
#include "completed_task_widget.h"
#include "elided_label.h"
#include "elided_text.h"
#include "horn_widget.h"
#include "login_widget.h"
#include "main_page_widget.h"
#include "message_dialog.h"
#include "plugin_install_error_widget.h"
#include "question_dialog.h"
#include "style.h"
#include "style_settings.h"
#include "table_item_delegate.h"
#include "table_widget.h"
#include "task_detail_task_widget.h"
#include "task_detail_widget.h"
#include "test_env.h"
#include "underway_task_widget.h"
#include "user_detail_widget.h"
#include "view_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ViewTest;

namespace {

const QString kMarkup = QStringLiteral("<b><font color=red size=7>X & Y</font></b>.max");

class OutsideTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StyleSettings::useMemory();
        Style::initResources();
    }
};

// What the user reads on a label or a button: markup rendered, a button's
// shortcut marks taken out.
QString readable(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        // The line breaks a label puts into a long path are not the text's.
        if (!rich)
            return QString(label->text()).remove('\n');
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    const QString text = qobject_cast<QAbstractButton*>(widget)->text();
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != '&')
            shown += text.at(i);
        else if (i + 1 < text.size() && text.at(i + 1) == '&')
            shown += text.at(++i);
    }
    return shown;
}

// The tool tip's text as the user reads it, after asking the widget for it
// at a point; empty when no tip shows.
QString toolTipAt(QWidget* widget, const QPoint& point)
{
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    QHelpEvent event(QEvent::ToolTip, point, widget->mapToGlobal(point));
    QApplication::sendEvent(widget, &event);
    if (!QToolTip::isVisible())
        return QString();
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText();
}

TaskEntry namedTask(const QString& name)
{
    TaskEntry entry = task("t-1", 17);
    entry.taskName = name.toStdString();
    entry.camera = name.toStdString();
    entry.taskId = kMarkup.toStdString();
    entry.ticketInfo = name.toStdString();
    entry.vipDiscountDesc = name.toStdString();
    entry.savedDir = name.toStdString();
    return entry;
}

CompletedTaskEntry completed(const TaskEntry& task)
{
    CompletedTaskEntry entry;
    entry.task = task;
    return entry;
}

} // namespace

TEST_F(OutsideTextTest, TextFromOutsideIsShownAsWritten)
{
    // Each place is fed the markup and names the widgets that show it.
    const TaskEntry marked = namedTask(kMarkup);
    std::vector<std::unique_ptr<QWidget>> windows;
    const auto keep = [&](QWidget* window) {
        windows.emplace_back(window);
        window->show();
        return window;
    };
    const struct
    {
        const char* place;
        std::function<QWidget*()> show;
        QStringList widgets;
    } cases[] = {
        { "under-way row",
            [&] {
                auto* row = new UnderwayTaskWidget(nullptr);
                row->setData(serviceRow(marked));
                return keep(row);
            },
            { "labCgFileName", "labCameraName" } },
        { "completed row",
            [&] {
                auto* row = new CompletedTaskWidget(nullptr);
                row->setData(completed(marked));
                return keep(row);
            },
            { "labCgFileName", "labCameraName" } },
        { "detail row",
            [&] {
                auto* row = new TaskDetailTaskWidget(nullptr);
                row->setData({ true, marked, marked.statusDisplayEntry() });
                return keep(row);
            },
            { "labCgFileName", "labCameraName" } },
        { "detail view",
            [&] {
                auto* detail = new TaskDetailWidget(nullptr);
                detail->setTaskDetail(marked, false);
                // The card, not the rows of the list beside it.
                return keep(detail)->findChild<QWidget*>("wgtContent");
            },
            { "labCgFileName", "labOrder", "labVipChargeDesc", "labTicketInfo", "labSavePath" } },
        { "account pop-up",
            [&] {
                auto* popup = new UserDetailWidget(nullptr);
                UserDetailWidget::UserDetail detail;
                detail.nickName = kMarkup.toStdString();
                popup->setUserDetail(detail);
                return keep(popup);
            },
            { "labNickname" } },
        { "notice line",
            [&] {
                HornWidget::setPace(0, 60000);
                auto* horn = new HornWidget(nullptr);
                horn->setData({ { kMarkup, QString() } });
                auto* button = horn->findChild<QAbstractButton*>("btnHornMsg");
                EXPECT_TRUE(TestEnv::waitUntil([&] { return button->text() != "兔年大吉！"; }));
                return keep(horn);
            },
            { "btnHornMsg" } },
        { "plug-in repair failure",
            [&] {
                PluginInstallErrorWidget::showErrorMessage(QPoint(400, 300), kMarkup);
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (window->objectName() == "PluginInstallErrorWidget")
                        return window;
                }
                return static_cast<QWidget*>(nullptr);
            },
            { "labContent" } },
        { "login error page",
            [&] {
                auto* login = new LoginWidget(nullptr);
                // The service's refusal text, as the login job reports it.
                emit login->sglLoginCompleted(false, kMarkup);
                return keep(login);
            },
            { "labErrMsg" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        QWidget* window = c.show();
        ASSERT_NE(window, nullptr);
        for (const QString& name : c.widgets) {
            QWidget* widget = window->findChild<QWidget*>(name);
            ASSERT_NE(widget, nullptr) << name.toStdString();
            EXPECT_EQ(readable(widget), kMarkup) << name.toStdString();
        }
    }

    windows.clear();
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();

    // The message and question dialogs carry the service's error texts.
    QString message;
    answerNext(
        "btnOk", [&] { message = readable(QApplication::activeModalWidget()->findChild<QLabel*>("labContent")); });
    MessageDialog::error(kMarkup, kMarkup);
    EXPECT_EQ(message, kMarkup);
    QStringList question;
    answerNext("btnOk", [&] {
        for (const char* name : { "labTitle", "labTipTitle", "labMsg" })
            question << readable(QApplication::activeModalWidget()->findChild<QLabel*>(name));
    });
    QuestionDialog::question(kMarkup, kMarkup, kMarkup);
    EXPECT_EQ(question, QStringList({ kMarkup, kMarkup, kMarkup }));
}

TEST_F(OutsideTextTest, LongNamesAreCutWithAnEllipsisAndShownWholeAsToolTip)
{
    const QString name = QStringLiteral("客厅_最终版_灯光调整_相机全部_第二十七次修改_") + QString(60, 'w') + ".max";
    const TaskEntry named = namedTask(name);
    // The tool tip, too, shows a name as written: markup in it stays text.
    const QString marked = QStringLiteral("<b>客厅</b>_<img src=\"logo.png\">_X &amp; Y_") + QString(60, 'w') + ".max";
    const TaskEntry markedTask = namedTask(marked);

    // A label: what it paints fits its width and ends with the ellipsis; the
    // tool tip holds the whole name.
    const auto checkLabel = [&](QWidget* window, const char* labelName, const QString& whole) {
        SCOPED_TRACE(labelName);
        window->window()->show();
        auto* label = window->findChild<QLabel*>(labelName);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), whole);
        auto* elided = qobject_cast<ElidedLabel*>(label);
        ASSERT_NE(elided, nullptr) << "a plain label runs into its neighbours";
        const QString shown = elided->shownText();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        EXPECT_LT(label->width(), label->fontMetrics().horizontalAdvance(whole));
        EXPECT_EQ(toolTipAt(label, label->rect().center()), whole);
    };
    UnderwayTaskWidget underway(nullptr);
    underway.setData(serviceRow(markedTask));
    checkLabel(&underway, "labCgFileName", marked);
    checkLabel(&underway, "labCameraName", marked);
    CompletedTaskWidget completedRow(nullptr);
    completedRow.setData(completed(markedTask));
    checkLabel(&completedRow, "labCgFileName", marked);
    checkLabel(&completedRow, "labCameraName", marked);
    TaskDetailTaskWidget detailRow(nullptr);
    detailRow.setData({ true, markedTask, markedTask.statusDisplayEntry() });
    checkLabel(&detailRow, "labCgFileName", marked);
    checkLabel(&detailRow, "labCameraName", marked);
    // The service's nickname on the main page.
    MainPageWidget mainPage(nullptr);
    UserDetailWidget::UserDetail account;
    account.nickName = marked.toStdString();
    mainPage.setUserDetail(account);
    QApplication::processEvents();
    checkLabel(&mainPage, "labUserNickname", marked);
    TaskDetailWidget detail(nullptr);
    detail.resize(1027, 608);
    detail.show();
    TaskEntry shortNamed = named;
    shortNamed.taskName = shortNamed.ticketInfo = shortNamed.vipDiscountDesc = "scene.max";
    detail.setTaskDetail(shortNamed, false);
    QApplication::processEvents();
    const int narrowest = detail.minimumSizeHint().width();
    detail.setTaskDetail(named, false);
    checkLabel(detail.findChild<QWidget*>("wgtContent"), "labCgFileName", name);
    QApplication::processEvents();
    EXPECT_EQ(detail.minimumSizeHint().width(), narrowest) << "long texts do not widen the page";

    // A table cell: the name column cuts it, the tool tip holds it whole; a
    // short name shows as it is and has no tip.
    TableWidget table({ { "文件名", 0, true }, { "相机名", 0, false }, { "状态", 0, false } }, nullptr);
    table.setColumnFixedWidth(2, 120);
    table.resize(1016, 656);
    table.show();
    TableWidget::DataForItem cell;
    cell.type = 1;
    cell.text = marked;
    TableWidget::DataForItem shortCell;
    shortCell.type = 2;
    shortCell.text = QStringLiteral("Cam01");
    table.setData({ { 0, { { 0, cell }, { 1, shortCell } } } });
    auto* view = table.findChild<QTableView*>("tableView");
    const QRect nameCell = view->visualRect(view->model()->index(0, 0));
    const QString shown = TableItemDelegate::shownText(view->font(), nameCell, 0, cell);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_LT(shown.size(), marked.size());
    EXPECT_EQ(toolTipAt(view->viewport(), nameCell.center()), marked);
    const QRect cameraCell = view->visualRect(view->model()->index(0, 1));
    EXPECT_EQ(TableItemDelegate::shownText(view->font(), cameraCell, 1, shortCell), "Cam01");
    EXPECT_EQ(toolTipAt(view->viewport(), cameraCell.center()), QString());
}

// Every elided text's tool tip (rows, table cells, the nickname, the detail
// view) is made by one helper, which keeps markup as text.
TEST_F(OutsideTextTest, AnElidedTextsToolTipReadsAsWritten)
{
    const QString texts[] = {
        kMarkup,
        QStringLiteral("<img src=\"logo.png\">scene.max"),
        QStringLiteral("X &amp; Y &lt;b&gt;"),
        QStringLiteral("a < b > c & d"),
        QStringLiteral("<!-- hidden -->shown"),
        QStringLiteral("<a href=\"http://example.invalid\">link</a>"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QTextDocument document;
        document.setHtml(ElidedText::toolTip(text));
        EXPECT_EQ(document.toPlainText(), text);
    }
}
