#pragma once

#include <QString>

#include <memory>

class HeldFolder;

// The render preview's pictures: "vantrel_preview" in the user's private
// temporary root. It holds up to four pictures of the preview's cap, so it
// goes whenever the preview does: when the dialog closes, when the client
// is ended by a signal, and at the next start after a kill. It is made,
// emptied and removed without following a link: on a disk that keeps no
// modes anyone may put one at its name or inside it, and what a link leads
// to is never the client's to remove.
class PreviewFolder
{
public:
    PreviewFolder() = delete;

    // Its path; empty when the temporary root cannot be had.
    static QString path();
    // The folder of one opening, made private where missing and held open,
    // so that the opening's files go into this very folder whatever its name
    // comes to lead to. Whatever else has its name (a link, a file) goes
    // first, never what it leads to. Null when it cannot be had (the reason
    // goes to the log).
    static std::shared_ptr<HeldFolder> make();
    // Removes what is at path: a folder with everything in it, anything
    // else as the entry itself; safe on any thread.
    static void clear(const QString& path);
};
