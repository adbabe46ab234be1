#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Empties the client's temporary folders: the entries that carry the
// client's own names ("vantrel_preview" and "vantrel_" with eight hexadecimal
// digits), each a real folder of this user, in the private temporary folder
// where the client keeps them, and in the shared one where earlier versions
// left them. Links, other users' folders and anything else are left alone.
class CacheCleaner
{
public:
    CacheCleaner() = delete;

    // The folders it would remove now.
    static QStringList entries();
    // Removes them; each failure is one line of failures ("<path>: <reason>").
    // True when every removal succeeded (also when there was nothing to do).
    static bool clean(QStringList& failures);
    static bool isOwnName(const QString& name);
    // Tests put a removal that can fail in place of Filepath::remove; empty restores it.
    static void setRemover(std::function<bool(const QString&)> remover);
};
