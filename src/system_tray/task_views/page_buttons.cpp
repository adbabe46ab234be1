/*
 * Connects the page buttons to callbacks, so list and table can keep their page numbers in their
 * own way. The lambdas hold copies of the callbacks, and the connections end when the context
 * object is destroyed.
 */
#include "page_buttons.h"

#include <QToolButton>

namespace PageButtons {

void wire(const Buttons& buttons, QObject* context, std::function<int()> current, std::function<int()> count,
    std::function<void(int)> goTo)
{
    QObject::connect(buttons.first, &QToolButton::clicked, context, [=] {
        if (count() > 1 && current() != 1)
            goTo(1);
    });
    QObject::connect(buttons.previous, &QToolButton::clicked, context, [=] {
        if (current() > 1)
            goTo(current() - 1);
    });
    QObject::connect(buttons.next, &QToolButton::clicked, context, [=] {
        // With no pages both numbers are 0, so nothing happens.
        if (current() != count())
            goTo(current() + 1);
    });
    QObject::connect(buttons.last, &QToolButton::clicked, context, [=] {
        if (current() != count())
            goTo(count());
    });
}

} // namespace PageButtons
