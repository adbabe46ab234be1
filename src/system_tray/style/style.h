#pragma once

#include "../logic/params.h"

#include <QHash>
#include <QMutex>
#include <QString>

class QWidget;

// The style loader: applies the current skin's style sheet ":/qss/<base>_<skin>.qss"
// to each window by its base name (the class name in lower snake case) and
// remembers the window so that a skin change reaches it; prepares the
// application at start; answers the small look-ups the windows share.
// The current skin is the stored one (StyleSettings), read at every call.
class Style
{
public:
    Style() = delete;

    // GUI thread. Sets the window title to the product name, applies the
    // sheet of `name` in the current skin and registers the widget until it
    // is destroyed. A second call re-applies the sheet and keeps the first name.
    static void setSkin(QWidget* widget, const QString& name);
    // GUI thread. Stores `skin` and re-applies every registered window's sheet
    // and the application sheet; nothing when `skin` is already current.
    static void refreshSkin(params::Skin skin);
    // Once at start, after the QApplication exists: name, icon, fonts and
    // the application sheet.
    static void initGlobal();
    // The font bundle "fonts.rcc" of the application folder and its two fonts;
    // each failure is logged at WARNING and start-up goes on.
    static void registerCustomFont();

    // The compiled-in sheets, pictures and animations. setSkin and initGlobal
    // call it; a program that shows pictures before any window calls it first.
    static void initResources();

    // The base name `widget` is registered with; empty when it is not.
    static QString registeredName(QWidget* widget);

    // Any thread.
    static QString getVipLevelDesc(int level);
    static QString getVipLevelLogo(int level);
    static QString getVipLevelBackIcon(int level);
    static QString getCheckBoxIcon(bool checked);
    static void setTaskShowMode(params::TaskShowMode mode);
    // 0 list, 1 table; 0 when nothing or no number is stored.
    static int getTaskShowMode();
    static QString getTaskDetailIcon();
    static QString getCopyOrderIcon();
    static QString getMoreOperatorIcon();

private:
    static QHash<QWidget*, QString> _wgtIdMap;
    static QMutex _qssMutex;
};
