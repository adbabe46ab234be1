#include "main_page_painter.h"

#include "params.h"
#include "skin_palette.h"

#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QWidget>

namespace MainPagePainter {

namespace {

// The menu panel wgtMainMenu's fixed width.
const int kMenuWidth = 200;

// Clips to a rectangle with corners of `radius` and draws `picture` scaled
// into it, keeping its aspect ratio.
void drawClipped(QPainter& painter, const QRect& clip, int radius, const QString& picture, const QRect& target)
{
    QPainterPath path;
    path.addRoundedRect(clip, radius, radius);
    painter.setClipPath(path);
    // Loaded and scaled once per size rather than on every repaint of the page.
    const QString key = QStringLiteral("main_page:%1@%2x%3").arg(picture).arg(target.width()).arg(target.height());
    QPixmap scaled;
    if (!QPixmapCache::find(key, &scaled)) {
        scaled = QPixmap(picture).scaled(target.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmapCache::insert(key, scaled);
    }
    painter.drawPixmap(target, scaled, scaled.rect());
}

} // namespace

void paintBackground(QWidget* page, int skin, int radius)
{
    QPainter painter(page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int height = page->height();
    if (skin == params::Skin_Default) {
        drawClipped(painter, QRect(0, 0, 300, height), radius, QStringLiteral(":/images/main_menu_back.png"),
            QRect(0, 0, 202, height));
    } else if (skin == params::Skin_Fresh) {
        drawClipped(painter, page->rect(), radius, QStringLiteral(":/images/big_background_fresh.png"), page->rect());
        // The menu card ends where the content area begins, so that the selected
        // row's pill runs into the content as in the other skins.
        drawClipped(painter, QRect(0, 0, kMenuWidth, height), radius,
            QStringLiteral(":/images/main_menu_back_fresh.png"), QRect(0, 0, kMenuWidth, height));
    }
}

void paintMenuGlow(QWidget* panel, const QListWidget* list)
{
    const QListWidgetItem* item = list->currentItem();
    if (item == nullptr)
        return;
    const QRect row = list->visualItemRect(item);
    const QPoint origin = list->pos();
    const int x0 = origin.x() + row.width();
    const int cy = origin.y() + row.top() + row.height() / 2;
    QLinearGradient gradient(0, cy - 140, 0, cy + 140);
    gradient.setColorAt(0, QColor(255, 255, 255, 0));
    gradient.setColorAt(0.5, QColor(255, 255, 255, 255));
    gradient.setColorAt(1, QColor(255, 255, 255, 0));
    QPainter painter(panel);
    painter.fillRect(QRect(QPoint(x0 - 3, cy - 140), QPoint(x0 - 1, cy + 139)), gradient);
}

void paintCountBadge(QWidget* container, const QWidget* button, int count)
{
    const QPoint corner = button->mapTo(container, QPoint(button->width(), 0));
    const QRect circle(QPoint(corner.x() - 6, corner.y() - 6), QPoint(corner.x() + 5, corner.y() + 5));
    QPainter painter(container);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SkinPalette::current().warning);
    painter.drawEllipse(circle);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setFamily(QStringLiteral("Alibaba PuHuiTi 2.0 55 Regular"));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, QString::number(count));
}

} // namespace MainPagePainter
