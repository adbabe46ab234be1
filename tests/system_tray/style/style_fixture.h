#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

class QWidget;

// Each test starts from a fresh in-memory skin store at skin 0.
class StyleTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

// The text of a compiled-in style sheet; empty when there is none.
QString sheetText(const QString& base, int skin);

// The widget as painted on a transparent canvas, without un-premultiplied colours.
QImage paintedImage(QWidget* widget);

// Runs the event loop until `done` holds or `ms` pass; true when it held.
bool waitFor(const std::function<bool()>& done, int ms = 3000);

// Colour distance per channel.
bool near(const QColor& a, const QColor& b, int tolerance);
