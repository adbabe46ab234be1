#pragma once

#include <QByteArray>
#include <QString>

// Stand-in for the per-user data protection of Windows (CryptProtectData):
// data sealed here can be opened again only by the same user. The secret is a
// random key that the first use creates in a file under the data root that
// only the user may read; the data is sealed with AES-256-GCM.
class DataProtection
{
public:
    DataProtection() = delete;

    // Seals plain; false (and sealed untouched) when the user's key cannot be
    // read or made.
    static bool protect(const QByteArray& plain, QByteArray& sealed);
    // Opens what protect sealed; false when data is not sealed by us, was
    // altered, or the key is missing or not ours.
    static bool unprotect(const QByteArray& sealed, QByteArray& plain);
    // Whether data carries the mark of sealed data (it may still fail to open).
    static bool isSealed(const QByteArray& data);

    static QString keyFilePath();
};
