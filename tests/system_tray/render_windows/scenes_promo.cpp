/*
 * Registers scenes for the lucky draw, advert, horn and 3D factory widgets, which the render
 * program turns into pictures. Each factory builds a widget without a parent, puts sample content
 * into it through its setters or its named children, and returns it unshown; the caller owns it
 * and deletes it after the picture is taken. The adverts need the most setup, as their pictures
 * are first painted and saved to a temporary folder.
 */
#include "window_scene.h"

#include "adv_picture_batch.h"
#include "adv_widget.h"
#include "factory_3d_widget.h"
#include "horn_widget.h"
#include "luck_draw_dialog.h"
#include "luck_draw_result_dialog.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// The dimming dialogs take this as their own size, and the renderer draws the owner at the size of
// the window, so dialog and owner cover the same area.
const QSize kMainSize(1161, 872);

QWidget* luckDraw()
{
    auto* dialog = new LuckDrawDialog(nullptr);
    dialog->findChild<QLabel*>("labRemainingCount")->setText(QStringLiteral("（3）"));
    dialog->resize(kMainSize);
    return dialog;
}

QWidget* luckDrawResult(int code)
{
    auto* dialog = new LuckDrawResultDialog(nullptr);
    dialog->setCode(code);
    return dialog;
}

// Advert pictures as the service might send them: a gradient with a headline.
QString advertPicture(const QString& dir, int position, const QColor& from, const QColor& to, const QString& text)
{
    QImage picture(880, 550, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 880, 550);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(picture.rect(), gradient);
    QFont font(QStringLiteral("Alibaba PuHuiTi 2.0 75 SemiBold"));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, text);
    // The file name has no suffix to tell the format, so save() must be given "PNG" explicitly.
    const QString path = QStringLiteral("%1/adv_%2").arg(dir).arg(position);
    picture.save(path, "PNG");
    return path;
}

enum class SecondAdvert { Picture, Undecoded, ChainedUseSvg };

// The second advert's answer, unless a picture, is on show.
QWidget* adverts(SecondAdvert second)
{
    const bool undecoded = second != SecondAdvert::Picture;
    // Static, so the folder outlives the widgets that were given its paths and goes at program
    // exit. Later calls write the same three files again.
    static QTemporaryDir dir;
    auto* carousel = new AdvWidget(nullptr);
    // The pictures arrive as from the picture fetch: decoded at the shown size.
    QList<AdvPictureBatch::Picture> pictures;
    const QStringList files = {
        advertPicture(dir.path(), 0, "#3E8EF7", "#7A2BC0", QStringLiteral("充值送渲染券")),
        advertPicture(dir.path(), 1, "#FDB553", "#FD727A", QStringLiteral("新用户首单五折")),
        advertPicture(dir.path(), 2, "#5FBB73", "#53C4DD", QStringLiteral("三维工场上线")),
    };
    for (const QString& file : files)
        pictures.append({ file, QString(), QImage(file) });
    // Only index 1, the second advert, is changed: a null image here, while its file path stays
    // valid.
    if (second == SecondAdvert::Undecoded)
        pictures[1].image = QImage();
    if (second == SecondAdvert::ChainedUseSvg)
        pictures[1].image = decodedHostilePicture(HostilePicture::ChainedUseSvg, QSize(880, 550));
    // Emitting the batch's own signal stands in for a finished fetch.
    emit carousel->findChild<AdvPictureBatch*>()->sglDone(pictures);
    carousel->resize(kMainSize);
    carousel->startRotatePicture();
    if (undecoded)
        carousel->next();
    return carousel;
}

QWidget* horn(const QString& text)
{
    auto* line = new HornWidget(nullptr);
    // A null text is also empty, so isNull() has to be asked first. Null passes empty data, empty
    // but not null leaves the widget as constructed, and other text goes straight onto the button.
    if (text.isNull())
        line->setData({});
    else if (!text.isEmpty())
        line->findChild<QPushButton*>("btnHornMsg")->setText(text);
    return line;
}

QWidget* factory3d()
{
    auto* page = new Factory3DWidget(nullptr);
    page->resize(1034, 658);
    return page;
}

} // namespace

static WindowSceneRegistrar registrar([] {
    return std::vector<WindowScene> {
        { "luck_draw_dialog", luckDraw, true },
        { "luck_draw_result_dialog_prize", [] { return luckDrawResult(2003); }, true },
        { "luck_draw_result_dialog_none", [] { return luckDrawResult(0); }, true },
        { "luck_draw_result_dialog_unknown", [] { return luckDrawResult(4242); }, true },
        { "adv_widget", [] { return adverts(SecondAdvert::Picture); }, true },
        { "adv_widget_undecoded", [] { return adverts(SecondAdvert::Undecoded); }, true },
        { "adv_widget_svg", [] { return adverts(SecondAdvert::ChainedUseSvg); }, true },
        { "horn_widget", [] { return horn(QString("")); } },
        { "horn_widget_reminder", [] { return horn(QString()); } },
        { "horn_widget_notice", [] { return horn(QStringLiteral("Vantrel云渲染新版上线，渲染速度提升30%")); } },
        { "factory_3d_widget", factory3d },
    };
});
