#pragma once

#include <QString>

// How the views show a state: the status word and its colour, a longer
// description, the status icon, and whether the row waits or has failed.
struct StatusDisplayEntry
{
    QString text;
    QString colour; // "#" and six hexadecimal digits
    QString detail;
    QString icon; // resource path
    bool waiting = false;
    bool failed = false;
};
