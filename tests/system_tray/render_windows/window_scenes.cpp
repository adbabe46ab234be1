/*
 * Collects the window scenes of the whole renderer and supplies those of the style's own windows,
 * along with the decoded form of two hostile picture answers. Registrars add their group functions
 * to one shared list during static initialisation; windowScenes() later runs them and appends
 * their scenes to the style's. A scene carries only a function, so no widget exists until its make
 * is called, which needs a running QApplication. Each builder returns a new window without a
 * parent, left to the caller to delete.
 */
#include "window_scene.h"

#include "context_menu.h"
#include "image_view_widget.h"
#include "interrupted_unpacks.h"
#include "message_dialog.h"
#include "picture_decoder.h"
#include "question_dialog.h"
#include "shadow_dialog.h"
#include "shadow_widget.h"
#include "skin_change_widget.h"
#include "spin_picture_widget.h"
#include "style_settings.h"
#include "test_pictures.h"
#include "tool_tip.h"
#include "tool_widget.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QWidgetAction>

QImage decodedHostilePicture(HostilePicture which, const QSize& fit)
{
    // Both answers are small to send but costly to take at face value: 20000 x 20000 is 400
    // million pixels, about 1.6 GB at four bytes each, behind an icon entry that says 16.
    QByteArray answer = which == HostilePicture::ChainedUseSvg
        ? TestPictures::chainedUseSvg(100000)
        : TestPictures::icoAround(TestPictures::blankPng(20000, 20000), 16);
    // The buffer reads the byte array in place, so the array has to outlive it.
    QBuffer buffer(&answer);
    buffer.open(QIODevice::ReadOnly);
    // The decoder's message is dropped; the caller gets the image alone and has to test it for
    // null.
    QString error;
    return PictureDecoder::decode(&buffer, { fit, Qt::KeepAspectRatio, Qt::SmoothTransformation }, error);
}

namespace {

// The message and question dialogs take the full size of the window they lie over, not just that
// of their text.
const QSize kOwnerSize(820, 520);

// An empty operation is passed by every scene here but the download warning, which names a retry.
QWidget* messageDialog(const QString& icon, const QString& title, const QString& text, const QString& operation)
{
    auto* dialog = new MessageDialog(nullptr);
    dialog->setText(title, text);
    dialog->setImage(icon);
    dialog->setOperationText(operation);
    dialog->resize(kOwnerSize);
    return dialog;
}

// A null tipTitle is passed on as it is; the plain scene uses that to show the message without a
// tip title.
QWidget* questionDialog(
    const QString& tipTitle, const QString& message = "退出后正在上传的任务将会中断，确定要退出吗？")
{
    auto* dialog = new QuestionDialog(nullptr);
    dialog->setText("退出", tipTitle, message);
    dialog->resize(kOwnerSize);
    return dialog;
}

// A download's failure: paragraphs that wrap at one width.
const char* const kParagraphs
    = "1、请检查网络连接是否正常，可点【基本设置 - 重置网络】后重新尝试下载；\n"
      "2、平台为加密传输，请查看电脑时间是否与北京时间一致，若不一致，请改为北京时间再下载；\n"
      "3、建议关闭翻墙软件后下载；\n\n错误代码:\n创建请求失败: invalid URL: Bad scheme";

// A text that a plain wrap would leave with one character on its last line.
const char* const kWrappedText
    = "重置网络是Windows的系统功能，如遇安全软件拦截，请选择允许程序所有操作，否则将重置失败。";

QWidget* skinPicker()
{
    auto* picker = new SkinChangeWidget(nullptr);
    // The checked button follows the skin in force when the scene is made, so the skin has to be
    // set before make runs. Any value other than 1 or 2 checks btnNormal.
    switch (StyleSettings::skin()) {
    case 1:
        picker->findChild<QRadioButton*>("btnDark")->setChecked(true);
        break;
    case 2:
        picker->findChild<QRadioButton*>("btnFresh")->setChecked(true);
        break;
    default:
        picker->findChild<QRadioButton*>("btnNormal")->setChecked(true);
    }
    return picker;
}

QWidget* toolTip()
{
    auto* tip = new ToolTip;
    // The size is worked out from the same string that is set next; change both together or the
    // tip is measured for another text.
    tip->resize(ToolTip::sizeForText("一键换肤"));
    tip->setText("一键换肤");
    return tip;
}

QWidget* contextMenu()
{
    auto* menu = new ContextMenu(nullptr);
    for (const char* entry : { "任务详情", "下载结果", "发送至邮箱", "删除任务" })
        menu->appendItem(QString::fromUtf8(entry));
    // Done after the last entry, so that the size takes in all four.
    menu->adjustSize();
    return menu;
}

// The turning ring with the product mark in its middle, as the login window
// and the render preview show it.
QWidget* spinner()
{
    auto* spin = new SpinPictureWidget(nullptr);
    spin->setAttribute(Qt::WA_TranslucentBackground);
    spin->setWindowFlags(Qt::FramelessWindowHint);
    spin->setFixedSize(100, 100);
    spin->spinPicture(QPixmap(":/images/logo_tamsel.png"));
    auto* layout = new QHBoxLayout(spin);
    auto* mark = new QLabel(spin);
    mark->setFixedSize(40, 20);
    mark->setPixmap(QPixmap(":/images/vtl.png"));
    // The mark has a fixed size and is alone in the layout, so it is centred: with equal margins,
    // 30 pixels are left on either side of its 40, and 40 above and below its 20.
    layout->addWidget(mark);
    return spin;
}

QWidget* imageViewer()
{
    auto* viewer = new ImageViewWidget(nullptr);
    viewer->resize(480, 300);
    viewer->setImage(":/images/luck_draw_background.png");
    return viewer;
}

// A bare frame of a window base: its outline rings alone.
template <class Frame> QWidget* bareFrame()
{
    auto* frame = new Frame(nullptr);
    // This replaces whatever flags the constructor set, window type included; having no parent,
    // the frame is still a top-level window.
    frame->setWindowFlags(Qt::FramelessWindowHint);
    frame->setAttribute(Qt::WA_TranslucentBackground);
    frame->resize(320, 200);
    return frame;
}

QWidget* bareToolWidget()
{
    // Unlike bareFrame, no flags or attributes are set here, so the popup keeps those its own
    // constructor gives it.
    auto* popup = new ToolWidget(nullptr, 16);
    popup->resize(240, 160);
    return popup;
}

std::vector<std::function<std::vector<WindowScene>()>>& registeredGroups()
{
    // Local to the function so that it is constructed on first use. Registrars in other source
    // files run in no fixed order during static initialisation, and a list at namespace scope
    // could be used before it was constructed.
    static std::vector<std::function<std::vector<WindowScene>()>> groups;
    return groups;
}

std::vector<WindowScene> styleScenes()
{
    return {
        { "skin_change_widget", skinPicker },
        { "tool_tip", toolTip },
        { "context_menu", contextMenu },
        { "message_dialog_info",
            [] { return messageDialog(":/images/info_tip.png", "复制成功", "订单号已复制到剪贴板", QString()); },
            true },
        { "message_dialog_warning",
            [] {
                return messageDialog(":/images/warning_tip.png", "下载失败",
                    "结果文件下载失败，请检查网络后重新下载，或直接联系客服处理", "重新下载");
            },
            true },
        { "message_dialog_error",
            [] { return messageDialog(":/images/error_tip.png", "登录异常", "网络未连接", QString()); }, true },
        { "message_dialog_wrapped",
            [] { return messageDialog(":/images/info_tip.png", "重置网络", kWrappedText, QString()); }, true },
        { "message_dialog_paragraphs",
            [] { return messageDialog(":/images/error_tip.png", "下载失败", kParagraphs, QString()); }, true },
        { "message_dialog_disk_full",
            [] {
                // The figures are 700 MiB needed and 50 MiB free, written out in bytes to give the
                // line long numbers.
                return messageDialog(":/images/error_tip.png", "下载失败",
                    "保存文件夹所在磁盘的空间不足，结果没有下载。\n请清理磁盘或更改保存路径后重新下载；\n\n错误代码:\n"
                    "磁盘空间不足: 下载需要 734003200 字节, 可用 52428800 字节",
                    QString());
            },
            true },
        { "message_dialog_update_refused",
            [] {
                return messageDialog(
                    ":/images/error_tip.png", "检查更新失败", "下载的更新包未通过校验，未予安装。", QString());
            },
            true },
        { "message_dialog_files_kept",
            [] {
                // Title and text come from InterruptedUnpacks, so these pictures follow its
                // wording. This scene and the next leave the moment at its default; the two after
                // them name one.
                return messageDialog(":/images/warning_tip.png", transmit::InterruptedUnpacks::noticeTitle(),
                    transmit::InterruptedUnpacks::noticeText(
                        "/home/user/Vantrel/.20261216000001.unpacking-Ab3dEf6hIj9k"),
                    QString());
            },
            true },
        { "message_dialog_files_kept_long",
            [] {
                // The path mixes long Chinese and Latin folder names, one of them without
                // separators, to show how the notice lays out a path with few places to break.
                return messageDialog(":/images/warning_tip.png", transmit::InterruptedUnpacks::noticeTitle(),
                    transmit::InterruptedUnpacks::noticeText(
                        "/media/user/渲染结果盘/Client_Residential_Villa_Project_Phase_Three/"
                        "AnotherVeryLongFolderNameWithoutAnySeparatorsForTheClientArchive2024/"
                        "2026年冬季广告片最终版本渲染输出/.20261216000001.unpacking-Ab3dEf6hIj9k"),
                    QString());
            },
            true },
        { "message_dialog_files_kept_result_gone",
            [] {
                return messageDialog(":/images/warning_tip.png", transmit::InterruptedUnpacks::noticeTitle(),
                    transmit::InterruptedUnpacks::noticeText(
                        "/home/user/Vantrel/.20261216000001.unpacking-Ab3dEf6hIj9k",
                        transmit::InterruptedUnpacks::Moment::ResultFolderGone),
                    QString());
            },
            true },
        { "message_dialog_files_kept_this_session",
            [] {
                return messageDialog(":/images/warning_tip.png", transmit::InterruptedUnpacks::noticeTitle(),
                    transmit::InterruptedUnpacks::noticeText(
                        "/home/user/Vantrel/.20261216000001.unpacking-Ab3dEf6hIj9k",
                        transmit::InterruptedUnpacks::Moment::ThisSession),
                    QString());
            },
            true },
        { "question_dialog", [] { return questionDialog("有任务正在上传"); }, true },
        { "question_dialog_wrapped", [] { return questionDialog("确定要重置网络吗？", kWrappedText); }, true },
        { "question_dialog_plain", [] { return questionDialog(QString()); }, true },
        { "spin_picture_widget", spinner },
        { "image_view_widget", imageViewer },
        { "shadow_widget", bareFrame<ShadowWidget> },
        { "shadow_dialog", bareFrame<ShadowDialog> },
        { "tool_widget", bareToolWidget },
    };
}

} // namespace

WindowSceneRegistrar::WindowSceneRegistrar(std::function<std::vector<WindowScene>()> scenes)
{
    // Only the function is stored. Calling it here would run scene code during static
    // initialisation, perhaps before the statics it relies on exist.
    registeredGroups().push_back(std::move(scenes));
}

std::vector<WindowScene> windowScenes()
{
    // Style scenes come first, then the groups in the order they registered, which between source
    // files is not fixed; look scenes up by name, not by position.
    auto scenes = styleScenes();
    for (const auto& group : registeredGroups()) {
        // Groups run again on every call and nothing is cached. Names are not compared, so two
        // scenes of one name would both be returned.
        auto more = group();
        scenes.insert(scenes.end(), more.begin(), more.end());
    }
    return scenes;
}
