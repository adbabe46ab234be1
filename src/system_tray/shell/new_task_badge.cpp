/*
 * Turns successive list sizes into a badge count: 2 stored and growth from 5 to 8 give 5.
 */
#include "new_task_badge.h"

int NewTaskBadge::next(int size)
{
    const int count = stored + (size - lastSize);
    lastSize = size;
    return count;
}

bool NewTaskBadge::apply(int count)
{
    if (count <= 0)
        return false;
    stored = count;
    return true;
}
