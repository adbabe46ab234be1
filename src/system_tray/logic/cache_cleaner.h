#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Empties the client's temporary folders: the entries that carry the
// client's own names ("vantrel_preview" and "vantrel_" with eight hexadecimal
// digits) or the name of the plug-in's scene copies ("vantrel_" and a time
// "yyyyMMddHHmmss"), each a real folder of this user, in the private
// temporary folder where the client keeps them, and in the shared one where
// earlier versions and the plug-in leave them. Links, other users' folders, a
// scene folder that a job under way holds, and anything else are left alone.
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
    // "vantrel_" and a valid time "yyyyMMddHHmmss": a scene copy of the plug-in.
    static bool isSceneCopyName(const QString& name);
    // Tests put a removal that can fail in place of Filepath::remove; empty restores it.
    static void setRemover(std::function<bool(const QString&)> remover);
};
