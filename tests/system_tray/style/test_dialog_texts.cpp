// The message and question boxes in the bundled fonts and each skin: a text
// that wraps leaves no character alone on its last line, shows whole within
// the panel, in its middle in the message box and under the heading's left
// edge in the question.
#include "main_widget_locator.h"
#include "message_dialog.h"
#include "question_dialog.h"
#include "style.h"
#include "style_settings.h"
#include "test_env.h"
#include "wrapped_text.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QResource>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

const params::Skin kSkins[] = { params::Skin_Default, params::Skin_Dark, params::Skin_Fresh };

// Texts the client shows that a plain wrap leaves with "败。" or "改。" alone;
// the last one a download's failure, whose paragraphs all wrap at one width.
const char* const kTexts[] = {
    "重置网络是Windows的系统功能，如遇安全软件拦截，请选择允许程序所有操作，否则将重置失败。",
    "本系统没有网络重置功能，网络设置未做任何更改。",
    "1、请检查网络连接是否正常，可点【基本设置 - 重置网络】后重新尝试下载；\n"
    "2、平台为加密传输，请查看电脑时间是否与北京时间一致，若不一致，请改为北京时间再下载；\n"
    "3、建议关闭翻墙软件后下载；\n4、取消渲染的任务需要等待降噪出图，时间一般为1-20分钟；\n"
    "5、可点【更多操作 - 跳转到浏览器下载】，或者登录官网下载；\n6、可直接联系客服协助处理；"
    "\n\n错误代码:\n创建请求失败: invalid URL: Bad scheme",
};

// What the running box showed of its text label.
struct Shown
{
    QList<QStringList> paragraphs; // the lines of each
    bool whole = false;
    bool inPanel = false;
    int left = -1;
    int headingLeft = -1;
    int offCentre = 0; // of the text's middle from the panel's
};

// The characters of a line besides its punctuation: "败。" holds one.
int letters(const QString& line)
{
    return int(std::count_if(line.begin(), line.end(), [](QChar c) { return c.isLetterOrNumber(); }));
}

class DialogTextTest : public ::testing::TestWithParam<params::Skin>
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QResource::registerResource(TestEnv::binDir() + "/fonts.rcc"));
        for (const char* font : { "://Alibaba_PuHuiTi_2.0_55_Regular_55_Regular.ttf",
                 "://Alibaba_PuHuiTi_2.0_75_SemiBold_75_SemiBold.ttf" })
            ASSERT_NE(QFontDatabase::addApplicationFont(font), -1) << font;
    }

    void SetUp() override
    {
        StyleSettings::useMemory();
        Style::initResources();
        Style::refreshSkin(GetParam());
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setWindowFlags(Qt::FramelessWindowHint);
        mainWindow->setGeometry(100, 80, 1350, 800);
        mainWindow->show();
        MainWidgetLocator::setLocator([this] { return mainWindow.get(); });
    }

    void TearDown() override
    {
        MainWidgetLocator::setLocator(nullptr);
        Style::refreshSkin(params::Skin_Default);
    }

    // Runs the box and reads its named text label once it shows, then closes it.
    static Shown read(const std::function<void()>& run, const char* label)
    {
        Shown shown;
        QTimer::singleShot(0, [&shown, label] {
            QWidget* box = nullptr;
            ASSERT_TRUE(TestEnv::waitUntil([&box] {
                box = QApplication::activeModalWidget();
                return box && box->isVisible();
            }));
            QApplication::processEvents();
            auto* text = box->findChild<QLabel*>(label);
            auto* panel = box->findChild<QWidget*>("wgtBack");
            for (const QString& paragraph : text->text().split('\n'))
                shown.paragraphs << WrappedText::lines(text->font(), paragraph, text->contentsRect().width());
            shown.whole = text->heightForWidth(text->width()) <= text->height();
            const QRect rect(text->mapTo(panel, QPoint()), text->size());
            shown.inPanel = panel->rect().contains(rect);
            shown.left = rect.left();
            shown.offCentre = rect.center().x() - panel->rect().center().x();
            if (auto* heading = box->findChild<QLabel*>("labTipTitle"))
                shown.headingLeft = heading->mapTo(panel, QPoint()).x();
            box->findChild<QToolButton*>("btnOk")->click();
        });
        run();
        return shown;
    }

    std::unique_ptr<QWidget> mainWindow;
};

TEST_P(DialogTextTest, AWrappedTextLeavesNoCharacterAloneOnItsLastLine)
{
    for (const char* raw : kTexts) {
        const QString text = QString::fromUtf8(raw);
        const struct
        {
            const char* what;
            const char* label;
            std::function<void()> run;
        } boxes[] = {
            { "message", "labContent", [&] { MessageDialog::info("重置网络", text); } },
            { "question", "labMsg", [&] { QuestionDialog::question("重置网络", "确定要重置网络吗？", text); } },
        };
        for (const auto& box : boxes) {
            // A question is short: its panel has a fixed height.
            if (text.contains('\n') && box.label == std::string("labMsg"))
                continue;
            SCOPED_TRACE(std::string(box.what) + ": " + raw);
            const Shown shown = read(box.run, box.label);
            QStringList joined;
            for (const QStringList& lines : shown.paragraphs) {
                joined << lines.join(QString());
                // A paragraph of one line is whatever it is; a wrapped one
                // leaves no character alone.
                for (const QString& line : lines)
                    EXPECT_TRUE(lines.size() < 2 || letters(line) > 1) << lines.join('|').toStdString();
            }
            EXPECT_EQ(joined.join('\n'), text);
            EXPECT_GE(shown.paragraphs.first().size(), 2) << "it wraps";
            EXPECT_TRUE(shown.whole);
            EXPECT_TRUE(shown.inPanel);
            if (shown.headingLeft >= 0)
                EXPECT_EQ(shown.left, shown.headingLeft) << "the message keeps to its heading's edge";
            else
                EXPECT_LE(std::abs(shown.offCentre), 1) << "the text stands in the middle of the panel";
        }
    }
}

// A name wider than the panel (a save folder deep under long names, a file
// in a message of words) breaks where its line is full instead of running
// past the edge, and only it: the words beside it that fit a line stay whole.
// Nothing of the text is lost.
TEST_P(DialogTextTest, ANameWiderThanThePanelBreaksInsideItselfAndNoWordBesideIt)
{
    const QString texts[] = {
        QStringLiteral("现保留在以下隐藏文件夹中：\n.20261216000001.unpacking-Ab3dEf6hIj9k\n"
                       "位置：/media/user/Client_Residential_Villa_Project_Phase_Three/"
                       "AnotherVeryLongFolderNameWithoutAnySeparatorsForTheClientArchive2024/"
                       "效果图_客厅_餐厅_主卧_次卧_书房_厨房_卫生间"),
        QStringLiteral("The results could not be written because the folder "
                       "AnotherVeryLongFolderNameWithoutAnySeparatorsForTheClientArchive2024 "
                       "on the disk chosen for them has no room left; free some space there "
                       "and download the results of the task again."),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QStringList shownLines;
        int width = 0;
        QFont font;
        QTimer::singleShot(0, [&] {
            QWidget* box = nullptr;
            ASSERT_TRUE(TestEnv::waitUntil([&box] {
                box = QApplication::activeModalWidget();
                return box && box->isVisible();
            }));
            QApplication::processEvents();
            auto* label = box->findChild<QLabel*>("labContent");
            font = label->font();
            width = label->contentsRect().width();
            shownLines = WrappedText::lines(font, label->text(), width);
            box->findChild<QToolButton*>("btnOk")->click();
        });
        MessageDialog::warning("原有文件已保留", text);
        ASSERT_FALSE(shownLines.isEmpty());
        const QFontMetrics metrics(font);
        for (const QString& line : shownLines)
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width) << line.toStdString();
        EXPECT_EQ(shownLines.join(QString()).remove('\n'), QString(text).remove('\n'));
        // Latin words: Chinese breaks between any two characters anyway.
        QStringList words;
        for (const QString& line : shownLines)
            words << line.split(' ', Qt::SkipEmptyParts);
        for (const QString& word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
            const bool latin = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
            if (latin && metrics.horizontalAdvance(word) <= width) {
                EXPECT_TRUE(words.contains(word))
                    << "broken: " << word.toStdString() << " in " << shownLines.join('|').toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, DialogTextTest, ::testing::ValuesIn(kSkins));

} // namespace
