#include "window_scene.h"

#include "basic_settings_widget.h"
#include "customer_widget.h"
#include "main_page_widget.h"
#include "may_arrears_widget.h"
#include "model_convert_widget.h"
#include "plugin_install_error_widget.h"
#include "picture_fetcher.h"
#include "plugin_install_result_widget.h"
#include "settings.h"
#include "toolbox_widget.h"
#include "user_detail_widget.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHoverEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The settings store and the default result folder live in a folder of the
// renderer's own, never in the user's home.
void privateStore()
{
    static QTemporaryDir root;
    static bool done = false;
    if (done)
        return;
    done = true;
    if (qEnvironmentVariableIsEmpty("VTL_DATA_DIR"))
        qputenv("VTL_DATA_DIR", root.filePath("data").toLocal8Bit());
    QDir().mkpath(root.filePath("results"));
    Settings::instance()->setDefaultSavePath(root.filePath("results"));
}

// A stand-in for a downloaded QR code: a grid of squares.
QPixmap qrPicture()
{
    QPixmap picture(180, 180);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x)
            if ((x * 7 + y * 13 + x * y) % 3 == 0)
                painter.fillRect(x * 10, y * 10, 10, 10, Qt::black);
    return picture;
}

// hostile: the customer-service picture's answer was one no picture decodes from.
QWidget* settingsPage(bool hostile)
{
    privateStore();
    auto* page = new BasicSettingsWidget(nullptr);
    page->resize(1034, 658);
    auto* qr = page->findChild<QLabel*>("labQRCustomer");
    if (hostile)
        emit page->findChild<PictureFetcher*>()->sglFetched(
            QString(), decodedHostilePicture(HostilePicture::OversizedIco, qr->maximumSize()));
    else
        qr->setPixmap(qrPicture());
    return page;
}

QWidget* installResults()
{
    auto* dialog = new PluginInstallResultWidget(nullptr);
    PluginManager::InstallResult good{ true, QString(), "Autodesk 3ds Max 2020", "2020", "/opt/Autodesk/3ds Max 2020" };
    PluginManager::InstallResult bad{ false,
        QStringLiteral("插件文件拷贝失败: maxscript/vantrel_startup.mse -> /opt/Autodesk/3ds Max 2018/stdplugs/vtl，"
                       "请尝试以管理员身份重新运行Vantrel。"),
        "Autodesk 3ds Max 2018", "2018", "/opt/Autodesk/3ds Max 2018" };
    dialog->addResult(good);
    dialog->addResult(bad);
    dialog->resize(820, 560);
    return dialog;
}

QWidget* installError()
{
    auto* bubble = new PluginInstallErrorWidget(nullptr);
    bubble->findChild<QLabel*>("labContent")->setText(QStringLiteral("路径不正确，没有在路径下找到3dsMax.exe"));
    return bubble;
}

// A scene file whose name is far wider than the count bar.
const char* const kLongModelFile = "/home/user/scenes/别墅客厅_最终版_灯光调整_相机全部_第二十七次修改_"
                                   "living_room_final_lighting_revision_27_for_client_review.max";

QWidget* modelConvert(bool chosen)
{
    privateStore();
    auto* page = new ModelConvertWidget(nullptr);
    if (chosen)
        page->addModelFile({ "/home/user/scenes/living_room.max", "/home/user/scenes/kitchen.max" });
    page->resize(1080, 688);
    return page;
}

QWidget* modelConvertLongName()
{
    privateStore();
    auto* page = new ModelConvertWidget(nullptr);
    page->addModelFile({ QString::fromUtf8(kLongModelFile) });
    page->resize(1080, 688);
    return page;
}

// A picture of what the screen shows, as a window of its own.
class PictureWindow : public QWidget
{
public:
    explicit PictureWindow(const QPixmap& picture)
        : picture(picture)
    {
        resize(picture.size());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, picture); }

private:
    const QPixmap picture;
};

// The version list open over the page, one version chosen (the one the
// pointer moves along) and another under the pointer: the texts of every
// state stand in one column. The list is a window of its own, so the page and
// the list are painted together.
QWidget* modelConvertVersions()
{
    std::unique_ptr<QWidget> page(modelConvert(false));
    page->show();
    static_cast<void>(QTest::qWaitForWindowExposed(page.get()));
    auto* combo = page->findChild<QComboBox*>("comboBox");
    combo->setCurrentIndex(2);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QWidget* popup = view->window();
    static_cast<void>(QTest::qWaitForWindowExposed(popup));
    view->setCurrentIndex(view->model()->index(4, 0));
    const QPoint over = view->visualRect(view->model()->index(6, 0)).center();
    QHoverEvent hover(QEvent::HoverMove, over, over);
    QCoreApplication::sendEvent(view->viewport(), &hover);
    QTest::qWait(50);
    const QRect list = QRect(popup->mapToGlobal(QPoint()) - page->mapToGlobal(QPoint()), popup->size());
    QPixmap picture(page->rect().united(list).size());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    page->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.drawPixmap(list.topLeft(), popup->grab());
    painter.end();
    combo->hidePopup();
    return new PictureWindow(picture);
}

// The folder choice of the settings page, as the toolkit's own dialog shows it.
QWidget* folderDialog()
{
    static QTemporaryDir root;
    for (const char* folder : { "results", "效果图", "客厅_最终版" })
        QDir(root.path()).mkpath(QString::fromUtf8(folder));
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("请选择默认下载路径"), root.path());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->resize(720, 460);
    return dialog;
}

// on: an entitled account with the toolbox switched on; otherwise nobody is logged in.
QWidget* toolbox(bool on)
{
    privateStore();
    PluginManager::AccountSource account;
    if (on) {
        account = { [] { return 10001; }, [] { return 88.0f; }, [] { return qint64(1); }, {} };
        Settings::instance()->setMax3DFactoryClosed(false);
    }
    PluginManager::setAccountSource(account);
    auto* page = new ToolboxWidget(nullptr);
    page->resize(1028, 560);
    return page;
}

enum class Avatar { None, Undecoded, ChainedUseSvg };

QWidget* userDetail(Avatar avatar)
{
    auto* popup = new UserDetailWidget(nullptr);
    popup->setUserDetail({ "设计师小王", "1288.50", 2, 3, 0, std::string() });
    // The avatar's answer arrives as from the picture fetch, but not a picture.
    if (avatar == Avatar::Undecoded)
        emit popup->avatarPicture()->sglFetched(QString(), QImage());
    if (avatar == Avatar::ChainedUseSvg)
        emit popup->avatarPicture()->sglFetched(
            QString(), decodedHostilePicture(HostilePicture::ChainedUseSvg, QSize(56, 56)));
    return popup;
}

// The main page showing one of its pages; `fill` gives it its data first.
QWidget* mainPageAt(int index, const std::function<void(MainPageWidget*)>& fill = {})
{
    privateStore();
    auto* main = new MainPageWidget(nullptr);
    for (QStackedWidget* stack : main->findChildren<QStackedWidget*>()) {
        if (stack->findChild<ToolboxWidget*>()) // the main stack, not the toolbox's own
            stack->setCurrentIndex(index);
    }
    if (fill)
        fill(main);
    // The account reaches the page as a queued update.
    QCoreApplication::processEvents();
    main->showWindow();
    main->hide();
    return main;
}

// A long file name on the model page and a long nickname.
void fillLongTexts(MainPageWidget* main)
{
    main->findChild<ModelConvertWidget*>()->addModelFile({ QString::fromUtf8(kLongModelFile) });
    UserDetailWidget::UserDetail detail;
    detail.nickName = "别墅客厅效果图设计工作室_旗舰店";
    detail.balanceText = "1288.50";
    detail.vipLevel = 3;
    main->setUserDetail(detail);
}

// Maximised on a screen whose free area is `area`, with the arrears button
// shown and a model file chosen.
QWidget* mainPageMaximisedAt(const QSize& area)
{
    QWidget* main = mainPageAt(2, [](MainPageWidget* page) {
        fillLongTexts(page);
        page->setMayArrears(true);
    });
    main->setWindowState(Qt::WindowMaximized);
    main->resize(area);
    return main;
}

// On a screen of 1024 x 600 less a panel of 32 pixels the model page scrolls.
QWidget* mainPageOnASmallScreen()
{
    return mainPageMaximisedAt(QSize(1024, 568));
}

// The title bar at the window's own size with the arrears button shown and
// a nickname of four characters.
QWidget* mainPageInArrears()
{
    return mainPageAt(0, [](MainPageWidget* page) {
        page->setMayArrears(true);
        UserDetailWidget::UserDetail detail;
        detail.nickName = "测试用户";
        detail.balanceText = "-1288.50";
        detail.vipLevel = 3;
        page->setUserDetail(detail);
    });
}

// On a screen of 1366 x 768 less a panel of 32 pixels: square to its
// corners, the settings page after a model file was chosen.
QWidget* mainPageMaximised()
{
    QWidget* main = mainPageMaximisedAt(QSize(1366, 736));
    main->findChild<QListWidget*>("listWgtMainMenu")->setCurrentRow(5);
    return main;
}

} // namespace

static WindowSceneRegistrar registrar([] {
    return std::vector<WindowScene>{
        { "basic_settings_widget", [] { return settingsPage(false); } },
        { "basic_settings_widget_hostile_qr", [] { return settingsPage(true); } },
        { "plugin_install_result_widget", installResults, true },
        { "plugin_install_error_widget", installError },
        { "model_convert_widget_empty", [] { return modelConvert(false); } },
        { "model_convert_widget_chosen", [] { return modelConvert(true); } },
        { "model_convert_widget_long_name", modelConvertLongName },
        { "model_convert_widget_versions", modelConvertVersions },
        { "file_dialog_folder", folderDialog },
        { "toolbox_widget", [] { return toolbox(false); } },
        { "toolbox_widget_on", [] { return toolbox(true); } },
        { "user_detail_widget", [] { return userDetail(Avatar::None); } },
        { "user_detail_widget_undecoded_avatar", [] { return userDetail(Avatar::Undecoded); } },
        { "user_detail_widget_svg_avatar", [] { return userDetail(Avatar::ChainedUseSvg); } },
        { "customer_widget", [] { return static_cast<QWidget*>(new CustomerWidget(nullptr)); } },
        { "main_page_widget_model_convert", [] { return mainPageAt(2); } },
        { "main_page_widget_long_texts", [] { return mainPageAt(2, fillLongTexts); } },
        { "main_page_widget_small_screen", mainPageOnASmallScreen },
        { "main_page_widget_arrears", mainPageInArrears },
        { "main_page_widget_maximised", mainPageMaximised },
        { "main_page_widget_toolbox", [] { return mainPageAt(3); } },
        { "main_page_widget_basic_settings", [] { return mainPageAt(5); } },
        { "may_arrears_widget", [] { return static_cast<QWidget*>(new MayArrearsWidget(nullptr)); } },
    };
});
