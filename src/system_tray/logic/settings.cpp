#include "settings.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "platform/data_protection.h"
#include "platform/private_file.h"
#include "platform/private_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QVariant>

#include <glog/logging.h>

#include <atomic>
#include <cstdlib>

namespace {

const QString SettingsDatabaseName = QStringLiteral("settings");
const QString kDriver = QStringLiteral("QSQLITE");

// Each object only when missing; whatever else a file of an earlier client
// holds (it may have a table of refused archives) is left as it is.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS basic_settings (s_key TEXT PRIMARY KEY, s_val TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS unique_index ON basic_settings (s_key)",
    "CREATE TABLE IF NOT EXISTS task_download_record (task_id TEXT PRIMARY KEY, save_path TEXT, "
    "timestamp DATETIME DEFAULT (DATETIME('now', 'localtime')))",
    // Both sides have the same fixed text layout, so "<" compares dates.
    "CREATE TRIGGER IF NOT EXISTS delete_old_data_trigger AFTER INSERT ON task_download_record BEGIN "
    "DELETE FROM task_download_record WHERE timestamp < DATETIME('now', 'localtime', '-7 day'); END",
    // The folder this client handed over with each task it submitted. A task
    // is rendered and fetched within days; after a quarter of a year its
    // results go to the default folder.
    "CREATE TABLE IF NOT EXISTS task_saved_dir (task_id TEXT PRIMARY KEY, saved_dir TEXT, "
    "timestamp DATETIME DEFAULT (DATETIME('now', 'localtime')))",
    "CREATE TRIGGER IF NOT EXISTS delete_old_saved_dir_trigger AFTER INSERT ON task_saved_dir BEGIN "
    "DELETE FROM task_saved_dir WHERE timestamp < DATETIME('now', 'localtime', '-90 day'); END",
    // The result archive the client made for a task, until it is gone again.
    "CREATE TABLE IF NOT EXISTS task_result_archive (task_id TEXT PRIMARY KEY, archive_path TEXT, "
    "archive_identity TEXT)",
};

// Columns that later clients added to a table of an earlier one's file: added
// when missing, the rows kept (their new column NULL).
const struct
{
    const char* table;
    const char* column;
    const char* type;
} kAddedColumns[] = {
    { "task_result_archive", "archive_identity", "TEXT" },
};

// One keyed table of the file: its statements (every value a bound
// parameter) and the cache in front of it.
struct Table
{
    const QString write; // a replacing insert of key and its values
    const QString read; // the values of key, in the order write takes them
    const QString remove; // the row of key; empty where rows are never removed
    QMap<QString, QStringList> cache;
};

const QString kSkin = QStringLiteral("skin");
const QString kSavePathMode = QStringLiteral("save_path_mode");
const QString kDefaultSavePath = QStringLiteral("default_save_path");
const QString kAutoDownload = QStringLiteral("auto_download");
const QString kAutoOpenDir = QStringLiteral("auto_open_dir");
const QString kMax3DFactoryClosed = QStringLiteral("max_3d_factory_closed");
const QString kLastUsePath = QStringLiteral("last_use_path");
const QString kAutoCreateResultDir = QStringLiteral("auto_create_result_dir");
const QString kLoginNumber = QStringLiteral("login_number");
const QString kPassword = QStringLiteral("password");
const QString kAutoLogin = QStringLiteral("auto_login");
const QString kRememberPassword = QStringLiteral("remember_password");

// Qt lets a connection be used only by the thread that made it, so every
// thread gets its own, named per store and thread, and gives it back when the
// thread ends. At process exit (no application object left) nothing is given
// back: the process is going away.
struct ThreadConnections
{
    QHash<quint64, QString> byStore;

    ~ThreadConnections()
    {
        if (!QCoreApplication::instance())
            return;
        for (auto it = byStore.cbegin(); it != byStore.cend(); ++it)
            QSqlDatabase::removeDatabase(it.value());
    }
};

thread_local ThreadConnections threadConnections;
std::atomic<quint64> storeSerial { 0 };
std::atomic<quint64> connectionSerial { 0 };

Settings* processStore = nullptr;

// The longest file name the file systems take, in bytes of the name's encoding.
constexpr int kMaxNameBytes = 255;

int nameBytes(const QString& name)
{
    return QFile::encodeName(name).size();
}

QString withoutForbidden(QString text)
{
    for (const QChar forbidden : QStringLiteral("\\/:*?\"<>|"))
        text.replace(forbidden, QLatin1Char('_'));
    return text;
}

// The longest beginning of text that ends at a character boundary (never
// inside a surrogate pair or between a letter and its marks) and takes at
// most maxBytes.
QString prefixWithin(const QString& text, int maxBytes)
{
    if (nameBytes(text) <= maxBytes)
        return text;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    int fits = 0;
    int bytes = 0;
    for (int end = boundaries.toNextBoundary(); end > 0; end = boundaries.toNextBoundary()) {
        bytes += nameBytes(text.mid(fits, end - fits));
        if (bytes > maxBytes)
            break;
        fits = end;
    }
    return text.left(fits);
}

void logSqlError(const QString& statement, const QSqlQuery& query)
{
    LOG(ERROR) << "SQL Error: " << statement.toStdString() << " " << query.lastError().text().toStdString();
}

bool addColumnWhenMissing(const QSqlDatabase& db, const char* table, const char* column, const char* type)
{
    if (db.record(QString::fromLatin1(table)).contains(QString::fromLatin1(column)))
        return true;
    const QString statement = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type);
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    // Another client opening the same file may have added it meanwhile.
    if (db.record(QString::fromLatin1(table)).contains(QString::fromLatin1(column)))
        return true;
    logSqlError(statement, query);
    return false;
}

} // namespace

// The row operations hold the mutex for their cache lookup, statement and
// cache update.
struct Settings::Private
{
    QString path;
    quint64 serial = 0;
    Table settings { QStringLiteral("INSERT OR REPLACE INTO basic_settings (s_key, s_val) VALUES (?, ?)"),
        QStringLiteral("SELECT s_val FROM basic_settings WHERE s_key = ?"), QString(), {} };
    Table downloads { QStringLiteral("INSERT OR REPLACE INTO task_download_record (task_id, save_path) VALUES (?, ?)"),
        QStringLiteral("SELECT save_path FROM task_download_record WHERE task_id = ?"), QString(), {} };
    Table savedDirs { QStringLiteral("INSERT OR REPLACE INTO task_saved_dir (task_id, saved_dir) VALUES (?, ?)"),
        QStringLiteral("SELECT saved_dir FROM task_saved_dir WHERE task_id = ?"), QString(), {} };
    Table archives { QStringLiteral("INSERT OR REPLACE INTO task_result_archive (task_id, archive_path, "
                                    "archive_identity) VALUES (?, ?, ?)"),
        QStringLiteral("SELECT archive_path, archive_identity FROM task_result_archive WHERE task_id = ?"),
        QStringLiteral("DELETE FROM task_result_archive WHERE task_id = ?"), {} };
    QMutex mutex;
    QStringList connectionNames;

    QSqlDatabase connection();
    // The statement with the values bound, run on this thread's connection;
    // a failure is logged.
    bool run(QSqlQuery& query, const QString& statement, const QStringList& values);
    // A replacing insert of key and values; the cache learns the values.
    bool writeRow(Table& table, const QString& key, const QStringList& values);
    // The cached values, else the statement's columns for key (a NULL reads
    // as empty); an absent row is not cached, so the next read asks the file
    // again.
    bool readRow(Table& table, const QString& key, QStringList& values);
    // The same for a table of one value.
    bool writeRow(Table& table, const QString& key, const QString& value)
    {
        return writeRow(table, key, QStringList { value });
    }
    bool readRow(Table& table, const QString& key, QString& value);
    // Deletes the row of key; the cache forgets it.
    bool deleteRow(Table& table, const QString& key);
};

bool Settings::init()
{
    static const bool opened = [] {
        auto* store = new Settings(Filepath::join({ PrivateFolder::dataRoot(), SettingsDatabaseName }));
        if (!store->open()) {
            delete store;
            return false;
        }
        processStore = store;
        return true;
    }();
    return opened;
}

Settings* Settings::instance()
{
    if (!init())
        std::exit(-1);
    return processStore;
}

Settings::Settings(const QString& databasePath)
    : d(new Private)
{
    d->path = databasePath;
    d->serial = ++storeSerial;
}

Settings::~Settings()
{
    threadConnections.byStore.remove(d->serial);
    for (const QString& name : qAsConst(d->connectionNames))
        QSqlDatabase::removeDatabase(name);
}

QString Settings::databasePath() const
{
    return d->path;
}

QSqlDatabase Settings::Private::connection()
{
    QString& name = threadConnections.byStore[serial];
    if (name.isEmpty()) {
        name = QStringLiteral("vtl_settings_%1_%2").arg(serial).arg(++connectionSerial);
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        connectionNames << name;
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen() && !db.open())
        LOG(ERROR) << "配置文件打开失败 " << path.toStdString() << " " << db.lastError().text().toStdString();
    return db;
}

bool Settings::Private::run(QSqlQuery& query, const QString& statement, const QStringList& values)
{
    query.prepare(statement);
    for (const QString& value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    logSqlError(statement, query);
    return false;
}

bool Settings::Private::writeRow(Table& table, const QString& key, const QStringList& values)
{
    QMutexLocker lock(&mutex);
    QSqlQuery query(connection());
    if (!run(query, table.write, QStringList { key } + values))
        return false;
    table.cache.insert(key, values);
    return true;
}

bool Settings::Private::readRow(Table& table, const QString& key, QStringList& values)
{
    QMutexLocker lock(&mutex);
    const auto cached = table.cache.constFind(key);
    if (cached != table.cache.cend()) {
        values = cached.value();
        return true;
    }
    QSqlQuery query(connection());
    if (!run(query, table.read, { key }) || !query.next())
        return false;
    values.clear();
    for (int column = 0; column < query.record().count(); ++column)
        values << query.value(column).toString();
    table.cache.insert(key, values);
    return true;
}

bool Settings::Private::readRow(Table& table, const QString& key, QString& value)
{
    QStringList values;
    if (!readRow(table, key, values) || values.isEmpty())
        return false;
    value = values.first();
    return true;
}

bool Settings::Private::deleteRow(Table& table, const QString& key)
{
    QMutexLocker lock(&mutex);
    QSqlQuery query(connection());
    if (!run(query, table.remove, { key }))
        return false;
    table.cache.remove(key);
    return true;
}

bool Settings::open()
{
    QMutexLocker lock(&d->mutex);
    const QStringList drivers = QSqlDatabase::drivers();
    if (!drivers.contains(kDriver)) {
        LOG(ERROR) << "SQLITE驱动不存在 " << drivers.join(' ').toStdString();
        return false;
    }
    Filepath::createDir(Filepath::dir(d->path));
    // The file holds the login number and the download records: made (or
    // found) private before SQLite opens it; its journals take its mode.
    PrivateFile::ensure(d->path);
    QSqlDatabase db = d->connection();
    if (!db.isOpen())
        return false;
    for (const char* statement : kSchema) {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(statement))) {
            logSqlError(QString::fromLatin1(statement), query);
            return false;
        }
    }
    for (const auto& added : kAddedColumns) {
        if (!addColumnWhenMissing(db, added.table, added.column, added.type))
            return false;
    }
    return true;
}

bool Settings::set(const QString& key, const QString& value)
{
    return d->writeRow(d->settings, key, value);
}

QString Settings::get(const QString& key)
{
    QString value;
    return d->readRow(d->settings, key, value) ? value : QString();
}

// Any text that is not a decimal integer, the empty text included, reads as 0.
int Settings::readInt(const QString& key)
{
    return get(key).toInt();
}

// Some flags are stored inverted ("0" for on), so that an absent key reads as on.
void Settings::setFlag(const QString& key, bool on, bool inverted)
{
    set(key, on != inverted ? QStringLiteral("1") : QStringLiteral("0"));
}

params::Skin Settings::getSkin()
{
    return static_cast<params::Skin>(readInt(kSkin));
}

void Settings::setSkin(params::Skin skin)
{
    set(kSkin, QString::number(int(skin)));
}

params::SavePathMode Settings::getSavePathMode()
{
    return static_cast<params::SavePathMode>(readInt(kSavePathMode));
}

void Settings::setSavePathMode(params::SavePathMode mode)
{
    set(kSavePathMode, QString::number(int(mode)));
}

QString Settings::getDefaultSavePath()
{
    const QString stored = get(kDefaultSavePath);
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    const QString fallback
        = Filepath::join({ QStandardPaths::writableLocation(QStandardPaths::HomeLocation), QStringLiteral("Vantrel") });
    Filepath::createDir(fallback);
    return fallback;
}

void Settings::setDefaultSavePath(const QString& path)
{
    set(kDefaultSavePath, path);
}

bool Settings::isAutoDownload()
{
    return readInt(kAutoDownload) == 1;
}

void Settings::setAutoDownload(bool on)
{
    setFlag(kAutoDownload, on, false);
}

bool Settings::isAutoOpenDir()
{
    return readInt(kAutoOpenDir) == 0;
}

void Settings::setAutoOpenDir(bool on)
{
    setFlag(kAutoOpenDir, on, true);
}

bool Settings::max3DFactoryClosed()
{
    return readInt(kMax3DFactoryClosed) == 1;
}

void Settings::setMax3DFactoryClosed(bool closed)
{
    setFlag(kMax3DFactoryClosed, closed, false);
}

// Without a stored folder the pickers start in the home folder.
QString Settings::getLastUsePath()
{
    const QString stored = get(kLastUsePath);
    return stored.isEmpty() ? QDir::homePath() : stored;
}

void Settings::setLastUsePath(const QString& path)
{
    set(kLastUsePath, path);
}

bool Settings::autoCreateResultDir()
{
    return readInt(kAutoCreateResultDir) == 0;
}

void Settings::setAutoCreateResultDir(bool on)
{
    setFlag(kAutoCreateResultDir, on, true);
}

QString Settings::getLoginNumber()
{
    return get(kLoginNumber);
}

void Settings::setLoginNumber(const QString& number)
{
    set(kLoginNumber, number);
}

// The password rests sealed for this user, as Base64 text. A value that does
// not open and carries no seal is clear text from an earlier client: it is
// handed back once and sealed in its place.
QString Settings::getPassword()
{
    const QString stored = get(kPassword);
    if (stored.isEmpty())
        return QString();
    const auto decoded = QByteArray::fromBase64Encoding(stored.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    QByteArray plain;
    if (decoded && DataProtection::unprotect(*decoded, plain))
        return QString::fromUtf8(plain);
    if (decoded && DataProtection::isSealed(*decoded)) {
        LOG(WARNING) << "保存的密码无法解密, 需要重新输入";
        return QString();
    }
    setPassword(stored);
    return stored;
}

void Settings::setPassword(const QString& password)
{
    if (password.isEmpty()) {
        set(kPassword, QString());
        return;
    }
    QByteArray sealed;
    if (!DataProtection::protect(password.toUtf8(), sealed)) {
        // Never leave a password at rest unprotected: forget it instead.
        LOG(ERROR) << "密码加密失败, 不保存密码";
        set(kPassword, QString());
        return;
    }
    set(kPassword, QString::fromLatin1(sealed.toBase64()));
}

bool Settings::isAutoLogin()
{
    return readInt(kAutoLogin) == 0;
}

void Settings::setAutoLogin(bool on)
{
    setFlag(kAutoLogin, on, true);
}

bool Settings::isRememberPassword()
{
    return readInt(kRememberPassword) == 0;
}

void Settings::setRememberPassword(bool on)
{
    setFlag(kRememberPassword, on, true);
}

bool Settings::addDownloadRecord(const QString& taskId, const QString& savePath)
{
    return d->writeRow(d->downloads, taskId, savePath);
}

// savePath stays untouched when there is no record.
bool Settings::getDownloadRecord(const QString& taskId, QString& savePath)
{
    return d->readRow(d->downloads, taskId, savePath);
}

bool Settings::taskIsDownloaded(const QString& taskId)
{
    QString scratch;
    return getDownloadRecord(taskId, scratch);
}

bool Settings::addTaskSavedDir(const QString& taskId, const QString& folder)
{
    return d->writeRow(d->savedDirs, taskId, folder);
}

bool Settings::getTaskSavedDir(const QString& taskId, QString& folder)
{
    return d->readRow(d->savedDirs, taskId, folder);
}

bool Settings::addResultArchive(const QString& taskId, const QString& archive, const QString& identity)
{
    return d->writeRow(d->archives, taskId, QStringList { archive, identity });
}

bool Settings::getResultArchive(const QString& taskId, QString& archive, QString& identity)
{
    QStringList values;
    if (!d->readRow(d->archives, taskId, values) || values.size() != 2)
        return false;
    archive = values.at(0);
    identity = values.at(1);
    return true;
}

bool Settings::removeResultArchive(const QString& taskId)
{
    return d->deleteRow(d->archives, taskId);
}

QString Settings::getRenderResultDirName(const QString& taskId, const QString& taskName, const QString& camera)
{
    if (!autoCreateResultDir())
        return QString();
    const QString id = withoutForbidden(taskId.right(6));
    // A scene name of some eighty Chinese characters already fills a file
    // name: the camera and the id are what tell results apart, so the scene
    // name gives way first.
    int room = kMaxNameBytes - nameBytes(QStringLiteral("[--]") + id);
    const QString shownCamera = prefixWithin(withoutForbidden(camera), room);
    room -= nameBytes(shownCamera);
    const QString shownTask = prefixWithin(withoutForbidden(taskName), room);
    return QStringLiteral("[%1-%2-%3]").arg(shownTask, shownCamera, id);
}
