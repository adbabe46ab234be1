// The toolkit's own dialogs and menus speak the interface's language: once the
// start-up has installed the toolkit's Chinese catalogue, a file dialog reads
// 查找范围, 选择 and 取消 instead of "Look in", "Choose" and "Cancel".
#include "toolkit_translation.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(ToolkitTranslation, FileDialogsReadChinese)
{
    ASSERT_TRUE(ToolkitTranslation::install());
    EXPECT_TRUE(QCoreApplication::translate("QFileDialog", "Look in:").startsWith(QStringLiteral("查找范围")));

    // A folder choice as the settings page opens it, built by the toolkit.
    QFileDialog dialog(nullptr, QStringLiteral("请选择默认下载路径"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    const struct
    {
        const char* what;
        QString text;
        const char* expected;
    } cases[] = {
        { "the folder list's caption", dialog.findChild<QLabel*>("lookInLabel")->text(), "查找范围" },
        { "the accept button", buttons->button(QDialogButtonBox::Open)->text(), "选择" },
        { "the cancel button", buttons->button(QDialogButtonBox::Cancel)->text(), "取消" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.text.contains(QString::fromUtf8(c.expected))) << c.what << ": " << c.text.toStdString();
}
