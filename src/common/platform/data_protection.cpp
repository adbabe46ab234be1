/*
 * Encrypts byte arrays with AES-256-GCM under a random key kept in a file of the current user.
 * protect and unprotect both get the key from userKey, which creates the file when there is none,
 * checks it and caches the key behind a mutex; then they hand it to runCipher. The sealed form is
 * cut apart again by the same fixed sizes it was joined with, so changing a size or the mark makes
 * data sealed earlier impossible to open.
 */
#include "data_protection.h"

#include "../filepath.h"
#include "app_paths.h"
#include "private_folder.h"

#include <QFile>
#include <QMutex>

#include <glog/logging.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sealed layout: mark, nonce, cipher text, tag. The mark is also bound into
// the tag as associated data, so a changed mark fails to open.
const QByteArray kMark = QByteArrayLiteral("VTLP1");
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

QMutex keyMutex;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Reads the key file, accepting only a regular file of the right size that
// belongs to this user and that nobody else may read or write.
bool readKey(const QString& path, QByteArray& key)
{
    // O_NOFOLLOW refuses a link as the key file, and the checks below use the open descriptor, so
    // the file checked is the file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    // The mask 077 covers group and others: mode 0600 passes, while 0640 leaves 040 and is
    // refused.
    bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0 && info.st_size == kKeySize;
    char buffer[kKeySize];
    if (usable)
        usable = ::read(fd, buffer, kKeySize) == kKeySize;
    ::close(fd);
    if (!usable) {
        LOG(ERROR) << "数据保护密钥文件不可用: " << path.toStdString();
        return false;
    }
    key = QByteArray(buffer, kKeySize);
    return true;
}

// Writes a new random key beside the final name and links it into place, so a
// concurrent first use in another process never reads a half-written key.
bool createKey(const QString& path)
{
    unsigned char key[kKeySize];
    if (RAND_bytes(key, kKeySize) != 1)
        return false;
    // The staged file lies in the same folder because a hard link cannot cross file systems.
    // mkstemp writes the real name over the X's, so link and unlink below use that name.
    QByteArray staged = QFile::encodeName(path + ".XXXXXX");
    const int fd = ::mkstemp(staged.data()); // 0600
    if (fd < 0) {
        LOG(ERROR) << "数据保护密钥文件创建失败: " << errnoText().toStdString();
        return false;
    }
    const bool written = ::write(fd, key, kKeySize) == kKeySize && ::fsync(fd) == 0;
    ::close(fd);
    // link never replaces an existing file. EEXIST means another process was first, which counts
    // as success because userKey then reads that process's key from the file.
    const bool linked
        = written && (::link(staged.constData(), QFile::encodeName(path).constData()) == 0 || errno == EEXIST);
    ::unlink(staged.constData());
    return linked;
}

bool userKey(QByteArray& key)
{
    // The lock also covers creating the file and both static variables, so threads of one process
    // share a single key.
    QMutexLocker lock(&keyMutex);
    static QString cachedPath;
    static QByteArray cachedKey;
    const QString path = DataProtection::keyFilePath();
    // The cached key counts only for the path it was read from; another data root leads to another
    // read.
    if (path == cachedPath && !cachedKey.isEmpty()) {
        key = cachedKey;
        return true;
    }
    if (!Filepath::exists(path)) {
        PrivateFolder::dataRoot();
        if (!createKey(path))
            return false;
    }
    if (!readKey(path, key))
        return false;
    cachedPath = path;
    cachedKey = key;
    return true;
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// AES-256-GCM in either direction, the mark bound as associated data. Sealing
// fills tag; opening checks it.
bool runCipher(bool seal, const QByteArray& key, const QByteArray& nonce, const QByteArray& input, QByteArray& output,
    QByteArray& tag)
{
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_CIPHER_CTX* c = context.get();
    const int direction = seal ? 1 : 0;
    QByteArray result(input.size(), Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    // The order matters: the nonce length is set before the nonce, and the tag is given before the
    // final step when opening but exists only after it when sealing.
    const bool ok = c && EVP_CipherInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, direction) == 1
        && EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_CipherInit_ex(c, nullptr, nullptr, bytes(key), bytes(nonce), direction) == 1
        && EVP_CipherUpdate(c, nullptr, &length, bytes(kMark), kMark.size()) == 1
        && EVP_CipherUpdate(c, bytes(result), &length, bytes(input), input.size()) == 1
        && (seal || EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1)
        && EVP_CipherFinal_ex(c, bytes(result) + length, &finalLength) == 1
        && (!seal || EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1);
    if (!ok)
        return false;
    // Output is set only once the final step has passed, so bytes whose tag did not match never
    // reach the caller.
    result.truncate(length + finalLength);
    output = result;
    return true;
}

} // namespace

QString DataProtection::keyFilePath()
{
    return Filepath::join({ AppPaths::dataRoot(), "protect_key" });
}

bool DataProtection::isSealed(const QByteArray& data)
{
    // The shortest sealed data is 5 + 12 + 16 = 33 bytes, for an empty plain text. unprotect
    // relies on this to cut without negative lengths.
    return data.startsWith(kMark) && data.size() >= kMark.size() + kNonceSize + kTagSize;
}

bool DataProtection::protect(const QByteArray& plain, QByteArray& sealed)
{
    QByteArray key;
    if (!userKey(key))
        return false;
    // GCM must not see the same nonce twice under one key, so each sealing draws a new one.
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1)
        return false;
    QByteArray cipher;
    QByteArray tag(kTagSize, Qt::Uninitialized);
    if (!runCipher(true, key, nonce, plain, cipher, tag))
        return false;
    sealed = kMark + nonce + cipher + tag;
    return true;
}

bool DataProtection::unprotect(const QByteArray& sealed, QByteArray& plain)
{
    if (!isSealed(sealed))
        return false;
    QByteArray key;
    if (!userKey(key))
        return false;
    const QByteArray nonce = sealed.mid(kMark.size(), kNonceSize);
    // For 43 sealed bytes the cipher text is 43 - 5 - 12 - 16 = 10 bytes long, starting at offset
    // 17.
    const QByteArray cipher
        = sealed.mid(kMark.size() + kNonceSize, sealed.size() - kMark.size() - kNonceSize - kTagSize);
    QByteArray tag = sealed.right(kTagSize);
    return runCipher(false, key, nonce, cipher, plain, tag);
}
