/*
 * Gives every line edit below a window the skin's placeholder colour and puts it back whenever Qt
 * replaces the palette. The sweep in apply attaches one event filter per edit and sets the colour
 * at once; later events on the edit lead back to enforce. Edits added after the sweep are reached
 * only by the next one.
 */
#include "placeholder_colour.h"

#include "skin_palette.h"

#include <QEvent>
#include <QLineEdit>
#include <QVariant>

namespace {
const char* const kWatched = "vtlPlaceholderWatched";
}

PlaceholderColour::PlaceholderColour(QObject* parent)
    : QObject(parent)
{
}

void PlaceholderColour::apply(QWidget* window)
{
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        // The mark on the edit keeps a repeated sweep, as after a skin change, from adding a
        // second filter.
        if (!edit->property(kWatched).toBool()) {
            edit->setProperty(kWatched, true);
            // The edit owns its filter, so both go together.
            edit->installEventFilter(new PlaceholderColour(edit));
        }
        enforce(edit);
    }
}

void PlaceholderColour::enforce(QWidget* edit)
{
    const QColor wanted = SkinPalette::current().placeholder;
    QPalette palette = edit->palette();
    // setPalette sends a PaletteChange that comes back here through eventFilter; returning on an
    // equal colour ends that recursion.
    if (palette.color(QPalette::Active, QPalette::PlaceholderText) == wanted
        && palette.color(QPalette::Inactive, QPalette::PlaceholderText) == wanted)
        return;
    palette.setColor(QPalette::PlaceholderText, wanted);
    edit->setPalette(palette);
}

// A style sheet sets the palette again whenever it polishes the edit (at the
// first show, after a sheet changes).
bool PlaceholderColour::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::Show:
        enforce(static_cast<QWidget*>(watched));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
