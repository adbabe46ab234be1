#include "elided_label.h"
#include "model_convert_widget.h"
#include "settings.h"
#include "test_env.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

namespace {

QString makeFile(const QString& dir, const QString& name)
{
    QFile file(dir + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write("max");
    return file.fileName();
}

// Offscreen there is no drag in progress, so the application does not pass a
// synthetic drop on to the widget: the test hands it to the page's filter.
class DropPage : public ModelConvertWidget
{
public:
    DropPage() : ModelConvertWidget(nullptr) {}
    using ModelConvertWidget::eventFilter;
};

class ModelConvertTest : public ::testing::Test
{
protected:
    ModelConvertTest()
        : dir(TestEnv::freshDir("scenes"))
    {
        page.show();
    }

    QWidget* dropArea() { return page.findChild<QWidget*>("wgtDragCore"); }

    bool dragEnter(const QList<QUrl>& urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QCoreApplication::sendEvent(dropArea(), &enter);
        return enter.isAccepted();
    }

    void drop(const QList<QUrl>& urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        page.eventFilter(dropArea(), &event);
    }

    QString countText() { return page.findChild<QLabel*>("labFileCount")->text(); }
    bool chosenState()
    {
        const bool shown = page.findChild<QWidget*>("wgtFileCount")->isVisible();
        EXPECT_EQ(page.findChild<QToolButton*>("btnDo")->isVisible(), shown);
        EXPECT_EQ(page.findChild<QWidget*>("wgtNullTask")->isVisible(), !shown);
        return shown;
    }

    QString dir;
    DropPage page;
};

TEST_F(ModelConvertTest, DragIsAcceptedOnlyWhenTheFirstItemEndsInLowerCaseMax)
{
    const QString upper = makeFile(dir, "scene.MAX");
    const QString lower = makeFile(dir, "scene.max");
    const QString text = makeFile(dir, "notes.txt");
    EXPECT_FALSE(dragEnter({ QUrl::fromLocalFile(upper) }));
    EXPECT_FALSE(dragEnter({ QUrl::fromLocalFile(text), QUrl::fromLocalFile(lower) }));
    EXPECT_TRUE(dragEnter({ QUrl::fromLocalFile(lower), QUrl::fromLocalFile(text) }));
}

TEST_F(ModelConvertTest, DropKeepsOnlyExistingLocalRegularFiles)
{
    const QString a = makeFile(dir, "a.max");
    const QString b = makeFile(dir, "b.max");
    QDir().mkpath(dir + "/folder.max");
    drop({ QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(dir + "/folder.max"),
        QUrl::fromLocalFile("/dev/null"), QUrl("http://127.0.0.1/remote.max"), QUrl(),
        QUrl::fromLocalFile(dir + "/missing.max") });
    ASSERT_TRUE(chosenState());
    EXPECT_TRUE(countText() == "a.max等2个文件" || countText() == "b.max等2个文件") << countText().toStdString();

    // The same path again changes nothing; a path differing in letter case is another file.
    const QString capital = makeFile(dir, "A.max");
    drop({ QUrl::fromLocalFile(a) });
    EXPECT_TRUE(countText().endsWith("等2个文件"));
    drop({ QUrl::fromLocalFile(capital) });
    EXPECT_TRUE(countText().endsWith("等3个文件"));

    page.findChild<QToolButton*>("btnDelete")->click();
    EXPECT_FALSE(chosenState());

    drop({ QUrl::fromLocalFile(dir + "/folder.max"), QUrl::fromLocalFile("/dev/null") });
    EXPECT_FALSE(chosenState()) << "nothing droppable stays empty";
}

// A long file name is cut in its middle, so that its suffix and the count
// still show; the summary keeps the page's width and is shown whole as the tool tip.
TEST_F(ModelConvertTest, ALongFileNameIsCutInItsMiddleAndShownWholeAsToolTip)
{
    // As wide as in the main window.
    page.resize(1090, 688);
    drop({ QUrl::fromLocalFile(makeFile(dir, "a.max")) });
    QApplication::processEvents();
    const int narrowest = page.minimumSizeHint().width();
    page.findChild<QToolButton*>("btnDelete")->click();

    // Markup in a file's name is text, in the tool tip too ("/" cannot be in a name).
    const QString name
        = QStringLiteral("<b>客厅<img src=\"logo.png\">_X &amp; Y_第二十七次修改_") + QString(150, 'w') + ".max";
    drop({ QUrl::fromLocalFile(makeFile(dir, name)) });
    // Each level of the layouts takes in the change of the one below at its
    // own pass of the event loop.
    for (int i = 0; i < 50; ++i)
        QApplication::processEvents();
    auto* label = qobject_cast<ElidedLabel*>(page.findChild<QLabel*>("labFileCount"));
    ASSERT_NE(label, nullptr) << "a plain label widens the page to the whole name";
    const QString whole = name + QStringLiteral("等1个文件");
    EXPECT_EQ(label->text(), whole);
    const QString shown = label->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<b>客厅")) && shown.contains(QStringLiteral("…"))
        && shown.endsWith(QStringLiteral(".max等1个文件")))
        << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(page.minimumSizeHint().width(), narrowest);
    EXPECT_LE(page.findChild<QWidget*>("wgtFileCount")->width(), dropArea()->width())
        << "the bar stays under the drop area";

    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
    QApplication::sendEvent(label, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument tip;
    tip.setHtml(QToolTip::text());
    EXPECT_EQ(tip.toPlainText(), whole);
    QToolTip::hideText();
}

TEST_F(ModelConvertTest, ConversionHandsOnEveryFileWithTheVersionAndEmptiesTheChoice)
{
    const QString a = makeFile(dir, "a.max");
    drop({ QUrl::fromLocalFile(a) });
    EXPECT_EQ(countText(), "a.max等1个文件");
    auto* versions = page.findChild<QComboBox*>("comboBox");
    ASSERT_EQ(versions->count(), 14);
    EXPECT_EQ(versions->currentText(), "2010");
    EXPECT_EQ(versions->itemText(13), "2023");
    versions->setCurrentIndex(5);

    QSignalSpy converted(&page, &ModelConvertWidget::sglNewModelConvert);
    page.findChild<QToolButton*>("btnDo")->click();
    ASSERT_EQ(converted.size(), 1);
    EXPECT_EQ(converted[0][0].toStringList(), QStringList{ a });
    EXPECT_EQ(converted[0][1].toString(), "2015");
    EXPECT_FALSE(chosenState());
    EXPECT_EQ(versions->currentText(), "2015");
}

TEST_F(ModelConvertTest, HintOpensTheFileDialogAtTheLastFolderStartingAtHome)
{
    Settings::instance()->setLastUsePath(QString());
    const QString a = makeFile(dir, "x.MAX");
    QString startFolder;
    ModalAnswerer answers([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        startFolder = files->directory().absolutePath();
        files->selectFile(a);
        QMetaObject::invokeMethod(files, "accept");
    });
    QLabel* hint = page.findChild<QLabel*>("labTip1");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(hint, &press);
    // Not inside the press: the press ends before the modal dialog runs.
    EXPECT_TRUE(startFolder.isEmpty()) << "the dialog ran inside the press";
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !startFolder.isEmpty() && countText() == "x.MAX等1个文件"; }));

    EXPECT_EQ(startFolder, QDir::homePath());
    EXPECT_EQ(Settings::instance()->getLastUsePath(), dir);
    EXPECT_EQ(countText(), "x.MAX等1个文件");
    EXPECT_FALSE(hint->isVisible()) << "no dialog while files are chosen";
}

// The dialog's filter reads ".max文件(*.max)" and still lists and takes a
// scene whose name is in capitals: the file dialog matches its filters in any
// letter case. The dialog is the toolkit's own, not a native one.
TEST_F(ModelConvertTest, FileDialogFilterReadsMaxFilesAndTakesCapitalNames)
{
    const QString capital = makeFile(dir, "SCENE.MAX");
    makeFile(dir, "chair.max");
    makeFile(dir, "notes.txt");
    Settings::instance()->setLastUsePath(dir);
    QStringList filters;
    QStringList listed;
    ModalAnswerer answers([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        filters = files->nameFilters();
        auto* list = files->findChild<QListView*>("listView");
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(list != nullptr && name != nullptr) << "not the toolkit's own dialog";
        // The folder is read on a thread of the dialog's model.
        ASSERT_TRUE(TestEnv::waitUntil([&] {
            listed.clear();
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
                listed << list->model()->index(row, 0, list->rootIndex()).data().toString();
            return listed.size() >= 2;
        }));
        name->setText("SCENE.MAX");
        QMetaObject::invokeMethod(files, "accept");
    });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page.findChild<QLabel*>("labTip1"), &press);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return chosenState(); }));

    EXPECT_EQ(filters.join('|').toStdString(), ".max文件(*.max)");
    listed.sort();
    EXPECT_EQ(listed.join('|').toStdString(), "SCENE.MAX|chair.max") << "the filter lists the scenes alone";
    EXPECT_EQ(countText(), "SCENE.MAX等1个文件");
    EXPECT_EQ(Settings::instance()->getLastUsePath(), QFileInfo(capital).absolutePath());
}

} // namespace
