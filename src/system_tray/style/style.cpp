/*
 * Loads style sheets by base name and skin number and keeps a map of the styled windows, so that
 * one skin change can restyle them all. A window enters the map through setSkin and leaves it when
 * destroyed; refreshSkin stores the new skin, then walks the map and finally updates the
 * application sheet. The mutex covers registration, refresh and name look-up. The remaining
 * functions build texts and picture paths or read and write a stored setting.
 */
#include "style.h"

#include "placeholder_colour.h"
#include "style_settings.h"

#include "platform/app_paths.h"
#include "utils.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QResource>
#include <QWidget>

#include <glog/logging.h>

#include <mutex>

// Outside any namespace, as the resource initialisers require.
static void initStyleResources()
{
    // When resources are built into a static library, the linker can drop their initialisers, so
    // they are called explicitly.
    Q_INIT_RESOURCE(qss);
    Q_INIT_RESOURCE(images);
    Q_INIT_RESOURCE(gif);
}

// The keys are plain pointers; the destroyed handler connected in setSkin keeps stale ones out.
QHash<QWidget*, QString> Style::_wgtIdMap;
QMutex Style::_qssMutex;

namespace {

const char* const kProductName = "Vantrel";
const char* const kTaskShowModeKey = "task_show_mode";

QString sheetPath(const QString& name, int skin)
{
    // For example, "application" with skin 1 gives ":/qss/application_1.qss".
    return QStringLiteral(":/qss/%1_%2.qss").arg(name).arg(skin);
}

// A sheet that cannot be read leaves the widget as it is; nothing is reported.
bool readSheet(const QString& name, int skin, QString& sheet)
{
    QString error;
    return Utils::readSimpleFile(sheetPath(name, skin), error, sheet);
}

// In the dark skin "operator_more" becomes ":/images/operator_more_dark.png". The path is fixed at
// the call, so callers must ask again after a skin change.
QString skinIcon(const char* base)
{
    switch (StyleSettings::skin()) {
    case params::Skin_Dark:
        return QStringLiteral(":/images/%1_dark.png").arg(QLatin1String(base));
    case params::Skin_Fresh:
        return QStringLiteral(":/images/%1_fresh.png").arg(QLatin1String(base));
    default:
        return QStringLiteral(":/images/%1.png").arg(QLatin1String(base));
    }
}

} // namespace

void Style::initResources()
{
    static std::once_flag once;
    std::call_once(once, initStyleResources);
}

// The widget's children must exist already, because the placeholder sweep covers only the line
// edits it finds now.
void Style::setSkin(QWidget* widget, const QString& name)
{
    initResources();
    widget->setWindowTitle(QLatin1String(kProductName));
    // Held while the sheet is applied, and not recursive: code that setStyleSheet triggers must
    // not call setSkin, refreshSkin or registeredName.
    QMutexLocker locker(&_qssMutex);
    QString sheet;
    if (readSheet(name, StyleSettings::skin(), sheet))
        widget->setStyleSheet(sheet);
    // Runs after the sheet, whose text colour would otherwise replace the placeholder colour.
    PlaceholderColour::apply(widget);
    // Besides keeping the first name, this avoids connecting a second destroyed handler.
    if (_wgtIdMap.contains(widget))
        return;
    _wgtIdMap.insert(widget, name);
    // Windows are made and destroyed on the GUI thread only, so the removal
    // runs there without the mutex.
    QObject::connect(
        widget, &QObject::destroyed, widget, [widget] { _wgtIdMap.remove(widget); }, Qt::DirectConnection);
}

void Style::refreshSkin(params::Skin skin)
{
    QMutexLocker locker(&_qssMutex);
    if (skin == StyleSettings::skin())
        return;
    // Stored before the loop, because PlaceholderColour and the hand-painted outlines read the
    // stored skin, not the argument.
    StyleSettings::storeSkin(skin);
    // No registered widget may be destroyed during this walk: its destroyed handler would remove
    // an entry from the map being iterated.
    for (auto it = _wgtIdMap.cbegin(); it != _wgtIdMap.cend(); ++it) {
        QString sheet;
        if (it.key() && readSheet(it.value(), skin, sheet))
            it.key()->setStyleSheet(sheet);
        if (it.key())
            PlaceholderColour::apply(it.key());
    }
    QString sheet;
    if (readSheet(QStringLiteral("application"), skin, sheet))
        qApp->setStyleSheet(sheet);
}

void Style::initGlobal()
{
    // Comes first because the icon and the application sheet are read from these resources.
    initResources();
    QApplication::setApplicationName(QLatin1String(kProductName));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app.ico")));
    // The fonts are registered before the sheet is applied, so their families are known by then.
    registerCustomFont();
    QString sheet;
    if (readSheet(QStringLiteral("application"), StyleSettings::skin(), sheet))
        qApp->setStyleSheet(sheet);
}

void Style::registerCustomFont()
{
    // The bundle is mounted before the fonts are looked up in the resource tree. If that fails,
    // both fonts are still tried and each failure is logged.
    if (!QResource::registerResource(AppPaths::appDir() + QStringLiteral("/fonts.rcc")))
        LOG(WARNING) << "注册资源文件失败";
    if (QFontDatabase::addApplicationFont(QStringLiteral("://Alibaba_PuHuiTi_2.0_55_Regular_55_Regular.ttf")) == -1)
        LOG(WARNING) << "注册regular字体失败";
    if (QFontDatabase::addApplicationFont(QStringLiteral("://Alibaba_PuHuiTi_2.0_75_SemiBold_75_SemiBold.ttf")) == -1)
        LOG(WARNING) << "注册bold字体失败";
}

QString Style::registeredName(QWidget* widget)
{
    QMutexLocker locker(&_qssMutex);
    return _wgtIdMap.value(widget);
}

QString Style::getVipLevelDesc(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("普通会员");
    case 2:
        return QStringLiteral("黄金会员");
    case 3:
        return QStringLiteral("铂金会员");
    case 4:
        return QStringLiteral("钻石会员");
    case 5:
        return QStringLiteral("皇冠会员");
    default:
        return QString();
    }
}

QString Style::getVipLevelLogo(int level)
{
    // There is no range check: a level outside 1 to 5 still gives a path, where getVipLevelDesc
    // gives an empty text.
    return QStringLiteral(":/images/vip_level_%1.png").arg(level);
}

QString Style::getVipLevelBackIcon(int level)
{
    return QStringLiteral(":/images/vip_level_back_%1.png").arg(level);
}

QString Style::getCheckBoxIcon(bool checked)
{
    return checked ? QStringLiteral(":/images/check_box_checked.png")
                   : QStringLiteral(":/images/check_box_unchecked.png");
}

void Style::setTaskShowMode(params::TaskShowMode mode)
{
    // The enum's number is stored as decimal text, so renumbering the enum would change what
    // stored settings mean.
    StyleSettings::setValue(QLatin1String(kTaskShowModeKey), QString::number(int(mode)));
}

int Style::getTaskShowMode()
{
    return StyleSettings::value(QLatin1String(kTaskShowModeKey)).toInt();
}

QString Style::getTaskDetailIcon()
{
    return skinIcon("operator_detail");
}

QString Style::getCopyOrderIcon()
{
    return skinIcon("operator_copy_order");
}

QString Style::getMoreOperatorIcon()
{
    return skinIcon("operator_more");
}
