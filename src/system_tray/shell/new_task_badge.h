#pragma once

#include <atomic>

// The number of tasks that appeared in one task list since its menu row was
// last opened. The list sizes come from the snapshot thread, one call at a
// time; the stored count is written on the GUI thread.
class NewTaskBadge
{
public:
    // Remembers `size` and returns the count to show for it: the stored count
    // plus the growth since the previous size. The previous size starts at
    // 10000, so the first list after start shows no badge.
    int next(int size);
    // A positive count is stored; zero or less hides the badge and keeps the
    // stored count. Returns whether the badge shows.
    bool apply(int count);
    // The row was opened.
    void clear() { stored = 0; }
    int count() const { return stored; }

private:
    std::atomic<int> stored { 0 };
    int lastSize = 10000;
};
