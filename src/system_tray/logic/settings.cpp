#include "settings.h"

#include "filepath.h"
#include "platform/app_paths.h"
#include "platform/data_protection.h"
#include "platform/private_file.h"
#include "platform/private_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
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
};

const QString kWriteSetting = QStringLiteral("INSERT OR REPLACE INTO basic_settings (s_key, s_val) VALUES (?, ?)");
const QString kReadSetting = QStringLiteral("SELECT s_val FROM basic_settings WHERE s_key = ?");
const QString kWriteRecord
    = QStringLiteral("INSERT OR REPLACE INTO task_download_record (task_id, save_path) VALUES (?, ?)");
const QString kReadRecord = QStringLiteral("SELECT save_path FROM task_download_record WHERE task_id = ?");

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

void logSqlError(const QString& statement, const QSqlQuery& query)
{
    LOG(ERROR) << "SQL Error: " << statement.toStdString() << " " << query.lastError().text().toStdString();
}

} // namespace

// The helpers run with the mutex held.
struct Settings::Private
{
    QString path;
    quint64 serial = 0;
    QMap<QString, QString> settingsCache;
    QMap<QString, QString> downloadCache;
    QMutex mutex;
    QStringList connectionNames;

    QSqlDatabase connection();
    // A replacing insert of key and value; the cache learns the value.
    bool writeRow(const QString& statement, QMap<QString, QString>& cache, const QString& key, const QString& value);
    // The cached value, else the statement's first column for key; an absent
    // row is not cached, so the next read asks the file again.
    bool readRow(const QString& statement, QMap<QString, QString>& cache, const QString& key, QString& value);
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

bool Settings::Private::writeRow(
    const QString& statement, QMap<QString, QString>& cache, const QString& key, const QString& value)
{
    QSqlQuery query(connection());
    query.prepare(statement);
    query.addBindValue(key);
    query.addBindValue(value);
    if (!query.exec()) {
        logSqlError(statement, query);
        return false;
    }
    cache.insert(key, value);
    return true;
}

bool Settings::Private::readRow(
    const QString& statement, QMap<QString, QString>& cache, const QString& key, QString& value)
{
    const auto cached = cache.constFind(key);
    if (cached != cache.cend()) {
        value = cached.value();
        return true;
    }
    QSqlQuery query(connection());
    query.prepare(statement);
    query.addBindValue(key);
    if (!query.exec()) {
        logSqlError(statement, query);
        return false;
    }
    if (!query.next())
        return false;
    value = query.value(0).toString();
    cache.insert(key, value);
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
    return true;
}

bool Settings::set(const QString& key, const QString& value)
{
    QMutexLocker lock(&d->mutex);
    return d->writeRow(kWriteSetting, d->settingsCache, key, value);
}

QString Settings::get(const QString& key)
{
    QMutexLocker lock(&d->mutex);
    QString value;
    return d->readRow(kReadSetting, d->settingsCache, key, value) ? value : QString();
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
    QMutexLocker lock(&d->mutex);
    return d->writeRow(kWriteRecord, d->downloadCache, taskId, savePath);
}

// savePath stays untouched when there is no record.
bool Settings::getDownloadRecord(const QString& taskId, QString& savePath)
{
    QMutexLocker lock(&d->mutex);
    return d->readRow(kReadRecord, d->downloadCache, taskId, savePath);
}

bool Settings::taskIsDownloaded(const QString& taskId)
{
    QString scratch;
    return getDownloadRecord(taskId, scratch);
}

QString Settings::getRenderResultDirName(const QString& taskId, const QString& taskName, const QString& camera)
{
    if (!autoCreateResultDir())
        return QString();
    QString name = QStringLiteral("[%1-%2-%3]").arg(taskName, camera, taskId.right(6));
    for (const QChar forbidden : QStringLiteral("\\/:*?\"<>|"))
        name.replace(forbidden, QLatin1Char('_'));
    return name;
}
