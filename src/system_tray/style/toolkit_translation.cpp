#include "toolkit_translation.h"

#include <glog/logging.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool ToolkitTranslation::install()
{
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // The application owns the catalogue: it lives as long as the texts it translates.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qt_zh_CN" names the toolkit's modules' catalogues; "qtbase_zh_CN" is the
    // one that holds the dialogs and menus, for an installation without the other.
    if (translator->load(QStringLiteral("qt_zh_CN"), folder)
        || translator->load(QStringLiteral("qtbase_zh_CN"), folder))
        return QCoreApplication::installTranslator(translator);
    LOG(WARNING) << "加载Qt中文翻译失败: " << folder.toStdString();
    delete translator;
    return false;
}
