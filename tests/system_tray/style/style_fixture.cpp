/*
 * Gives the style tests a reset before each test and helpers to load a sheet, paint a widget, wait
 * and compare colours.
 */
#include "style_fixture.h"

#include "style.h"
#include "style_settings.h"

#include <QFile>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cstdlib>

void StyleTest::SetUp()
{
    StyleSettings::useMemory();
    Style::initResources();
}

QString sheetText(const QString& base, int skin)
{
    QFile file(QStringLiteral(":/qss/%1_%2.qss").arg(base).arg(skin));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QImage paintedImage(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the window's default background out, so
    // pixels that nothing paints stay transparent, as filled above.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    // The tolerance is inclusive and alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}
