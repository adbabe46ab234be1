#pragma once

#include <functional>

class QWidget;

// The window that dialogs without a parent lie over: the main window when
// logged in, the login window otherwise. The application object sets the
// locator when it has made its windows; until then there is none. GUI thread.
class MainWidgetLocator
{
public:
    MainWidgetLocator() = delete;

    static void setLocator(std::function<QWidget*()> locator);
    // Null while no locator is set or the locator knows no window.
    static QWidget* currentMainWidget();
};
