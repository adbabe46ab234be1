/*
 * Keeps one replaceable function that finds the main window and calls it afresh for each request.
 */
#include "main_widget_locator.h"

namespace {
std::function<QWidget*()>& locatorFunction()
{
    // Made at the first call, so it exists however early it is used.
    static std::function<QWidget*()> locator;
    return locator;
}
} // namespace

void MainWidgetLocator::setLocator(std::function<QWidget*()> locator)
{
    locatorFunction() = std::move(locator);
}

QWidget* MainWidgetLocator::currentMainWidget()
{
    const auto& locator = locatorFunction();
    return locator ? locator() : nullptr;
}
