/*
 * Keeps QLabel's own text whole and cuts it only for painting, so the size hints, the tool tip and
 * the painted text all start from the full string. The cut is worked out afresh from the current
 * font, width and mode at each use; nothing is cached.
 */
#include "elided_label.h"

#include "elided_text.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::sizeHint() const
{
    const QSize whole = QLabel::sizeHint();
    return QSize(qMin(whole.width(), maximumWidth()), whole.height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A long text does not widen the window: it is cut instead, but never
    // shorter than the longest text that must show whole.
    const QFontMetrics metrics = fontMetrics();
    // With longestWhole 80 pixels wide and a frame of 4, a text whose hint is 200 may shrink to
    // 84, while one whose hint is 54 keeps 54. Without longestWhole, room for the "…" remains.
    const int kept = qMax(metrics.horizontalAdvance(QStringLiteral("…")), metrics.horizontalAdvance(longestWhole));
    const QMargins margins = contentsMargins();
    const int frame = margins.left() + margins.right() + 2 * margin();
    return QSize(qMin(sizeHint().width(), kept + frame), QLabel::minimumSizeHint().height());
}

void ElidedLabel::setLongestWhole(const QString& text)
{
    longestWhole = text;
    updateGeometry();
}

QString ElidedLabel::shownText() const
{
    return ElidedText::shown(fontMetrics(), text(), contentsRect().width(), elideMode);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    elideMode = mode;
    update();
}

bool ElidedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        ElidedText::showWhole(
            help->globalPos(), fontMetrics(), text(), contentsRect().width(), this, rect(), elideMode);
        // Handled even when the text fits, since showWhole has then hidden any older tip.
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), alignment(), palette(), isEnabled(), shown, foregroundRole());
}
