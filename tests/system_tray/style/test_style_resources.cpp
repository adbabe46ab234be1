// Every style sheet, picture and animation that the windows name is compiled
// in, at the size the windows give it, and every picture a sheet refers to exists.
#include "style.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Base names without skin number and ending: "login_widget" stands for login_widget_0.qss to
// login_widget_2.qss. "application" is the sheet for the whole application, the rest belong to
// windows.
const char* const kBaseNames[] = { "adv_widget", "application", "basic_settings_widget", "completed_task_widget",
    "completed_widget", "context_menu", "customer_widget", "email_send_dialog", "horn_widget", "list_widget",
    "login_widget", "main_page_widget", "may_arrears_widget", "message_dialog", "model_convert_widget",
    "plugin_install_error_widget", "plugin_install_result_widget", "question_dialog", "render_preview_dialog",
    "skin_change_widget", "system_tray_menu", "table_widget", "task_detail_task_widget", "task_detail_widget",
    "tool_desc_widget", "toolbox_widget", "underway_task_widget", "underway_widget", "user_detail_widget" };

// A picture or animation by resource name, with the size it is shown at where
// that is fixed (0 x 0: any size).
struct SizedResource
{
    // File name with its ending, relative to :/images/ for pictures and to :/gif/ for animations.
    const char* name;
    // In the picture table, 0 leaves just this dimension open: 202 x 0 fixes the width and accepts
    // any height.
    int width;
    int height;
};

// Pictures the windows name.
const SizedResource kPictures[] = {
    { "app.ico", 0, 0 },
    { "app_logo_with_text.png", 200, 60 },
    { "app_logo_with_text_green.png", 200, 60 },
    { "big_background_fresh.png", 0, 0 },
    { "button_activity.png", 20, 20 },
    { "button_close_hover.png", 20, 20 },
    { "button_close_normal.png", 20, 20 },
    { "button_customer.png", 20, 20 },
    { "button_down_hover.png", 20, 20 },
    { "button_down_normal.png", 20, 20 },
    { "button_lucky_draw.png", 20, 20 },
    { "button_manual.png", 20, 20 },
    { "button_max_size_hover.png", 20, 20 },
    { "button_max_size_normal.png", 20, 20 },
    { "button_min_size_hover.png", 20, 20 },
    { "button_min_size_normal.png", 20, 20 },
    { "button_skin.png", 20, 20 },
    { "check_box_checked.png", 20, 20 },
    { "check_box_unchecked.png", 20, 20 },
    { "dialog_title_background.png", 0, 0 },
    { "dialog_title_background_fresh.png", 0, 0 },
    { "error.png", 20, 20 },
    { "error_tip.png", 48, 48 },
    { "factory_movie_mask.png", 0, 0 },
    { "hot.png", 31, 17 },
    { "icon_msg_horn.png", 20, 20 },
    { "icon_ticket_recharge.png", 40, 40 },
    { "icon_ticket_render.png", 40, 40 },
    { "icon_vtl_web.png", 40, 40 },
    { "info_tip.png", 48, 48 },
    { "jump_plm.png", 120, 44 },
    { "jump_plm_fresh.png", 120, 44 },
    { "list_item_selected_fresh.png", 0, 0 },
    { "login_widget_back_dark.png", 400, 510 },
    { "login_widget_back_fresh.png", 400, 510 },
    { "login_widget_back_normal.png", 400, 510 },
    { "logo_tamsel.png", 100, 100 },
    { "luck_draw_background.png", 1090, 694 },
    { "luck_draw_desc_title.png", 278, 60 },
    { "luck_draw_do_button.png", 100, 100 },
    { "luck_draw_result_background.png", 611, 543 },
    { "luck_draw_result_button.png", 240, 62 },
    { "luck_draw_title.png", 302, 69 },
    { "main_menu_back.png", 202, 0 },
    { "main_menu_back_fresh.png", 210, 0 },
    { "menu_check_update.png", 0, 0 },
    { "menu_exit.png", 20, 20 },
    { "menu_log_out.png", 0, 0 },
    { "menu_plugin_install.png", 0, 0 },
    { "model_convert_drag_null.png", 133, 146 },
    { "model_convert_drag_ok.png", 133, 146 },
    { "modify_password.png", 20, 20 },
    { "no_task_background.png", 0, 0 },
    { "no_task_background_dark.png", 0, 0 },
    { "password_hide.png", 0, 0 },
    { "password_show.png", 0, 0 },
    { "plugin_install_error_background.png", 300, 120 },
    { "plugin_install_error_background_dark.png", 300, 120 },
    { "qq_icon.png", 20, 20 },
    { "qr_vtl.jpg", 180, 180 },
    { "radio_box_hover.png", 24, 24 },
    { "radio_box_selected.png", 24, 24 },
    { "radio_box_unselected.png", 24, 24 },
    { "search_no_task_background.png", 0, 0 },
    { "search_no_task_background_dark.png", 0, 0 },
    { "success.png", 20, 20 },
    { "toolbox_open_status.png", 120, 120 },
    { "turntable.png", 0, 0 },
    { "turntable_base.png", 436, 436 },
    { "user_no_icon.png", 56, 56 },
    { "vtl.png", 40, 20 },
    { "warning_tip.png", 48, 48 },
};

// Both dimensions are compared here without an exception for 0, so a new entry needs its real
// size.
const SizedResource kAnimations[] = {
    { "orvisa.gif", 852, 478 },
    { "tool_0.gif", 690, 430 },
    { "tool_1.gif", 690, 430 },
    { "tool_2.gif", 690, 430 },
    { "tool_3.gif", 690, 430 },
    { "tool_4.gif", 690, 430 },
    { "tool_5.gif", 690, 430 },
    { "wait_animation.gif", 20, 20 },
    { "wait_animation_white.gif", 20, 20 },
};

class StyleResources : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The tests below read their files through :/
    // paths, so the resources have to be set up by then.
    static void SetUpTestSuite() { Style::initResources(); }
};

// A file that cannot be opened gives an empty string, just like an empty file, so a caller that
// tests for emptiness catches both.
QString resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Asks the image reader for the size in the file's own pixels, without building a pixmap. An
// unreadable file gives an invalid size, which matches no entry in the tables.
QSize pictureSize(const QString& path)
{
    return QImageReader(path).size();
}

} // namespace

TEST_F(StyleResources, EveryBaseNameHasASheetInEachSkin)
{
    for (const char* base : kBaseNames) {
        for (int skin = 0; skin < 3; ++skin) {
            const QString path = QString(":/qss/%1_%2.qss").arg(base).arg(skin);
            // Trimming makes a sheet of nothing but blanks and line breaks fail like a missing
            // one.
            EXPECT_FALSE(resource(path).trimmed().isEmpty()) << path.toStdString();
        }
    }
}

TEST_F(StyleResources, EverySheetOfTheResourcesIsCompiledInAndComesInEachSkin)
{
    // Two independent lists are compared: the sheets found in the running program and those in the
    // source directory. This also catches sheets that nobody added to the base names above.
    QSet<QString> compiled;
    for (QDirIterator it(":/qss"); it.hasNext();)
        compiled << QFileInfo(it.next()).fileName();
    const QStringList sheets
        = QDir(QStringLiteral(VTL_SOURCE_DIR "/resources/qss")).entryList({ "*.qss" }, QDir::Files);
    // Two empty sets would be equal, so a wrong source directory must not get as far as the
    // comparison.
    ASSERT_FALSE(sheets.isEmpty());
    // Equality works in both directions: a sheet on disk that is not compiled in fails, and so
    // does a compiled one without a source file.
    EXPECT_EQ(compiled, QSet<QString>(sheets.begin(), sheets.end()));

    // The first group takes all but the last underscore and digit: task_detail_widget_1.qss gives
    // task_detail_widget and 1. A name without a skin number from 0 to 2 does not match and fails
    // the test.
    static const QRegularExpression sheetName("^(.+)_([012])\\.qss$");
    for (const QString& sheet : sheets) {
        const QRegularExpressionMatch match = sheetName.match(sheet);
        ASSERT_TRUE(match.hasMatch()) << sheet.toStdString();
        // One sheet of a base name is enough to demand all three, so a sheet added for a single
        // skin is caught here.
        for (int skin = 0; skin < 3; ++skin) {
            const QString sibling = QStringLiteral("%1_%2.qss").arg(match.captured(1)).arg(skin);
            EXPECT_TRUE(compiled.contains(sibling)) << sibling.toStdString();
        }
    }
}

TEST_F(StyleResources, NamedPicturesExistAtTheirSizes)
{
    for (const auto& picture : kPictures) {
        const QString path = QString(":/images/") + picture.name;
        SCOPED_TRACE(path.toStdString());
        // Stops the test at a missing picture, since its size would mean nothing.
        ASSERT_FALSE(QPixmap(path).isNull());
        const QSize size = pictureSize(path);
        if (picture.width) {
            EXPECT_EQ(size.width(), picture.width);
        }
        if (picture.height) {
            EXPECT_EQ(size.height(), picture.height);
        }
    }
}

TEST_F(StyleResources, SkinAndStateVariantsExist)
{
    const QStringList menuIcons { "underway", "completed", "model_conv", "toolbox", "3d_factory", "settings" };
    // Names are collected without folder and ending; the loop further down adds both. The menu
    // icons alone give 6 icons x 3 skins x 2 states = 36 names, with the skin before the state, as
    // in menu_icon_underway_dark_checked.
    QStringList names;
    for (const QString& icon : menuIcons)
        for (const QString skin : { "", "_dark", "_fresh" })
            for (const QString state : { "", "_checked" })
                names << "menu_icon_" + icon + skin + state;
    // The skin suffixes are the ones the task action look-ups of the loader return, so these files
    // back those paths.
    for (const QString op : { "detail", "copy_order", "more" })
        for (const QString skin : { "", "_dark", "_fresh" })
            names << "operator_" + op + skin;
    for (const QString skin : { "", "_dark", "_fresh" })
        names << "task_new_count_background" + skin;
    // Levels 1 to 5 are the ones that have pictures; the look-ups also build paths for other
    // levels, but no file stands behind them.
    for (int level = 1; level <= 5; ++level)
        names << QString("vip_level_%1").arg(level) << QString("vip_level_back_%1").arg(level);
    for (const QString state : { "wait", "compressing", "failure", "uploading", "downloading", "download_completed",
             "rendering", "completed", "cancelled", "env_prepare" })
        names << "status_" + state;
    for (const QString& name : names) {
        const QString path = ":/images/" + name + ".png";
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(QPixmap(path).isNull());
    }
    // Sizes are sampled with one picture from each of three groups; the loop above checks only
    // that the files load.
    EXPECT_EQ(pictureSize(":/images/menu_icon_underway_dark_checked.png"), QSize(20, 20));
    EXPECT_EQ(pictureSize(":/images/status_rendering.png"), QSize(32, 32));
    EXPECT_EQ(pictureSize(":/images/vip_level_back_3.png"), QSize(76, 20));
}

TEST_F(StyleResources, AnimationsPlayAtTheirSizes)
{
    for (const auto& animation : kAnimations) {
        const QString path = QString(":/gif/") + animation.name;
        SCOPED_TRACE(path.toStdString());
        QMovie movie(path);
        // An invalid movie has no frames to count, so the test stops here instead of reporting
        // follow-up failures.
        ASSERT_TRUE(movie.isValid());
        // A still picture saved as a GIF would load and have the right size, but it would not
        // move.
        EXPECT_GT(movie.frameCount(), 1);
        EXPECT_EQ(QImageReader(path).size(), QSize(animation.width, animation.height));
    }
}

TEST_F(StyleResources, EveryPictureASheetRefersToExists)
{
    // Captures the path between the brackets: url(:/images/error.png) gives :/images/error.png. It
    // matches unquoted resource paths that start with :/ and ends at the first closing bracket.
    const QRegularExpression url(QStringLiteral("url\\((:/[^)]+)\\)"));
    // Several sheets and skins can share a picture; the set has it loaded once.
    QSet<QString> referenced;
    for (QDirIterator it(":/qss"); it.hasNext();) {
        const QString text = resource(it.next());
        for (auto match = url.globalMatch(text); match.hasNext();)
            referenced.insert(match.next().captured(1));
    }
    // If the pattern or the listing stopped finding anything, the loop below would pass without
    // checking a picture. The lower bound rules that out.
    EXPECT_GT(referenced.size(), 60);
    for (const QString& path : referenced)
        EXPECT_FALSE(QPixmap(path).isNull()) << path.toStdString();
}

TEST_F(StyleResources, SheetsNameOnlyTheTwoBundledFontFamilies)
{
    // Blanks after the colon are optional, but the family must stand in double quotes to be found,
    // and just the first quoted name of a declaration is captured.
    const QRegularExpression family(QStringLiteral("font-family:\\s*\"([^\"]+)\""));
    QSet<QString> families;
    for (QDirIterator it(":/qss"); it.hasNext();) {
        const QString text = resource(it.next());
        for (auto match = family.globalMatch(text); match.hasNext();)
            families.insert(match.next().captured(1));
    }
    // A third family fails the comparison, and so does one of the two that no sheet uses any more.
    // The names are the same as those the font test expects from the bundle, so a change has to be
    // made in both places.
    EXPECT_EQ(families, QSet<QString>({ "Alibaba PuHuiTi 2.0 55 Regular", "Alibaba PuHuiTi 2.0 75 SemiBold" }));
}
