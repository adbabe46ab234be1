#pragma once

#include <QString>

// One column header of the task table.
struct HeaderEntry
{
    QString text;
    int centered = 0; // non-zero: the title is centred; zero: left-aligned, 10 px in
    bool checkable = false; // the section carries the check-all box
};
