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
    // A long text does not widen the window: it is cut instead.
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("…"));
    return QSize(qMin(sizeHint().width(), ellipsis), QLabel::minimumSizeHint().height());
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
