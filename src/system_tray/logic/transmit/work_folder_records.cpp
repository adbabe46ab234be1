/*
 * Keeps one JSON record per work folder, so that a later run can tell which leftover folders the
 * client made and how far their unpacking got. Adding a record puts a random token both in the
 * folder and in the record, and the two are compared later to recognise the folder. When the move
 * starts, the list of staged folders is added to the same record. Reading the records back for one
 * save folder also drops those that are unreadable or stale.
 */
#include "work_folder_records.h"

#include "platform/held_folder.h"
#include "platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

#include <glog/logging.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace transmit {

namespace {

// The file in a work folder that carries its record's token.
const QString kMark = QStringLiteral(".vantrel-mark");
// Counted before hex encoding: 16 bytes become the 32 characters that are stored and compared.
constexpr int kTokenBytes = 16;

QString recordsDir(QString& error)
{
    const QString dir = PrivateFolder::dataRoot() + QStringLiteral("/unpacking");
    // A record names a folder the client may remove: none is kept where
    // another user could write one.
    return PrivateFolder::ensureModeHolds(dir, error) ? dir : QString();
}

QString fileOf(const QString& dir, const FileIdentity& folder)
{
    // Device 5 and inode 42 give 5-42.json, so a record is found again from the folder's identity
    // alone, without its name or path.
    return dir + QStringLiteral("/%1-%2.json").arg(folder.device).arg(folder.inode);
}

// A rename or a removal in the folder lasts only once the folder is synced.
void syncFolder(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

bool identityFrom(const QJsonValue& value, FileIdentity& identity)
{
    return value.isString() && FileIdentity::parse(value.toString().toStdString(), identity);
}

// What a record file holds; empty when it cannot be read. A record of
// many staged folders may be long; it is the client's own private file.
QJsonObject objectOf(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QJsonObject();
    // Broken JSON, or a document that is not an object, also comes out as an empty object.
    return QJsonDocument::fromJson(in.read(64 * 1024 * 1024)).object();
}

bool write(const QString& file, const QJsonObject& object, QString& error)
{
    // The earlier file stays in place until commit succeeds, so a failed update leaves the old
    // record readable.
    QSaveFile out(file);
    // QSaveFile syncs the file before it takes the name.
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(object).toJson()) < 0 || !out.commit()) {
        error = out.errorString();
        return false;
    }
    syncFolder(QFileInfo(file).absolutePath());
    return true;
}

bool read(const QString& file, WorkFolderRecords::Record& record)
{
    const QJsonObject object = objectOf(file);
    record.file = file;
    record.name = object.value("name").toString();
    record.parentPath = object.value("parent").toString();
    record.token = object.value("token").toString().toLatin1();
    // A missing target key is kept apart from an empty target, which is what gets recorded when
    // the result goes straight into the save folder.
    record.knowsTarget = object.contains("target");
    record.target = object.value("target").toString();
    record.knowsTargetIdentity = object.contains("target_identity");
    if (record.knowsTargetIdentity && !identityFrom(object.value("target_identity"), record.targetIdentity))
        return false;
    // The key alone tells that the move began, so an empty list of staged folders still counts as
    // begun.
    record.moveBegan = object.contains("staged_folders");
    for (const QJsonValue& folder : object.value("staged_folders").toArray())
        record.stagedFolders.insert(folder.toString());
    // Name, folder identity and parent identity are required; a record without one of them counts
    // as unreadable, and madeIn deletes it.
    return !record.name.isEmpty() && identityFrom(object.value("identity"), record.folder)
        && identityFrom(object.value("parent_identity"), record.parent);
}

void removeFile(const QString& file)
{
    // Removing a record that is already gone returns false and skips the sync, so forgetting twice
    // does no harm.
    if (QFile::remove(file))
        syncFolder(QFileInfo(file).absolutePath());
}

QByteArray newToken()
{
    quint32 words[kTokenBytes / 4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

// Whether the folder is still there, under the recorded name, as recorded.
bool stillThere(const WorkFolderRecords::Record& record)
{
    FileIdentity found;
    const QByteArray path = QFile::encodeName(record.parentPath + "/" + record.name);
    // The name alone is not enough, since another folder may have taken it; the identity must
    // match too.
    return FileIdentity::at(AT_FDCWD, path.constData(), 0, found) && found.sameFile(record.folder);
}

} // namespace

bool WorkFolderRecords::add(const HeldFolder& parent, const HeldFolder& folder, const QString& name,
    const QString& target, const HeldFolder& targetFolder, FileIdentity& made, QString& error)
{
    const QString dir = recordsDir(error);
    FileIdentity madeIn;
    FileIdentity into;
    // Fills made, which the caller keeps as the key for moveBegins and forget. The generic text is
    // used only when recordsDir left no reason of its own.
    if (dir.isEmpty() || !folder.identity(made) || !parent.identity(madeIn) || !targetFolder.identity(into)) {
        error = error.isEmpty() ? QStringLiteral("无法读取文件夹信息") : error;
        return false;
    }
    const QByteArray token = newToken();
    // The mark is written before the record, so a record added here names a folder that already
    // carries its token. On failure errno is read at once, before another call can change it.
    if (!folder.writeNewFile(kMark, token)) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QJsonObject object {
        { "name", name },
        { "identity", QString::fromStdString(made.text()) },
        { "parent", parent.path() },
        { "parent_identity", QString::fromStdString(madeIn.text()) },
        { "token", QString::fromLatin1(token) },
        { "target", target },
        { "target_identity", QString::fromStdString(into.text()) },
    };
    return write(fileOf(dir, made), object, error);
}

bool WorkFolderRecords::moveBegins(const FileIdentity& made, const QStringList& stagedFolders)
{
    QString error;
    const QString dir = recordsDir(error);
    if (dir.isEmpty())
        return false;
    const QString file = fileOf(dir, made);
    // The whole object is read and written back so that the keys stored by add survive. An empty
    // one means there is no readable record to extend.
    QJsonObject object = objectOf(file);
    if (object.isEmpty())
        return false;
    object.insert("staged_folders", QJsonArray::fromStringList(stagedFolders));
    if (write(file, object, error))
        return true;
    LOG(WARNING) << "无法更新解压目录记录: " << file.toStdString() << " " << error.toStdString();
    return false;
}

void WorkFolderRecords::forget(const FileIdentity& made)
{
    QString error;
    const QString dir = recordsDir(error);
    if (!dir.isEmpty())
        removeFile(fileOf(dir, made));
}

void WorkFolderRecords::forget(const Record& record)
{
    removeFile(record.file);
}

QList<WorkFolderRecords::Record> WorkFolderRecords::madeIn(const HeldFolder& parent)
{
    QList<Record> found;
    QString error;
    const QString dir = recordsDir(error);
    FileIdentity here;
    if (dir.isEmpty() || !parent.identity(here))
        return found;
    // The names are collected before the loop starts, so records can be deleted while it runs.
    for (const QString& name : QDir(dir).entryList({ "*.json" }, QDir::Files)) {
        Record record;
        if (!read(dir + "/" + name, record)) {
            LOG(WARNING) << "解压目录记录无法读取, 已删除: " << name.toStdString();
            removeFile(dir + "/" + name);
        } else if (record.parent.sameFile(here)) {
            found << record;
        } else if (record.parentPath == parent.path() || !stillThere(record)) {
            // Reached for a record of another parent. It is dropped when its parent's path now
            // leads to this different folder, or when its work folder is no longer found as
            // recorded; otherwise it stays for a call on its own parent.
            forget(record);
        }
    }
    return found;
}

QStringList WorkFolderRecords::saveFolders()
{
    QStringList paths;
    QString error;
    const QString dir = recordsDir(error);
    if (dir.isEmpty())
        return paths;
    for (const QString& name : QDir(dir).entryList({ "*.json" }, QDir::Files)) {
        Record record;
        // Unreadable records are skipped here but not deleted, and several records in one save
        // folder give a single path.
        if (read(dir + "/" + name, record) && !paths.contains(record.parentPath))
            paths << record.parentPath;
    }
    return paths;
}

bool WorkFolderRecords::isMarked(const HeldFolder& folder, const Record& record)
{
    QByteArray mark;
    // The size test keeps an empty token from matching an empty mark. The limit of 33 leaves room
    // for one byte beyond the token, so a longer file is not taken for a match by its first 32
    // characters.
    return record.token.size() == 2 * kTokenBytes && folder.readFile(kMark, 2 * kTokenBytes + 1, mark)
        && mark == record.token;
}

} // namespace transmit
