#pragma once

#include <QString>

// The render preview's pictures: "vantrel_preview" in the user's private
// temporary root. It holds up to four pictures of the preview's cap, so it
// goes whenever the preview does: when the dialog closes, when the client
// is ended by a signal, and at the next start after a kill.
class PreviewFolder
{
public:
    PreviewFolder() = delete;

    // Its path; empty when the temporary root cannot be had.
    static QString path();
    // Makes it private if need be; empty when it cannot be.
    static QString make();
    // Removes the folder at path with everything in it; safe on any thread.
    static void clear(const QString& path);
};
