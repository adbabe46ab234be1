#pragma once

#include <functional>

class QObject;
class QToolButton;

// The four page buttons of the paged list and the table: first, previous, next
// and last page, each doing nothing where there is no such page.
namespace PageButtons {

struct Buttons
{
    QToolButton* first;
    QToolButton* previous;
    QToolButton* next;
    QToolButton* last;
};

void wire(const Buttons& buttons, QObject* context, std::function<int()> current, std::function<int()> count,
    std::function<void(int)> goTo);

} // namespace PageButtons
