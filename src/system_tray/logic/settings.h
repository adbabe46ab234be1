#pragma once

#include "params.h"

#include <QString>

#include <memory>

// The client's persistent local state: key-value settings, the seven-day
// record of where downloaded results were unpacked, the folders handed over
// with submitted tasks and the result archives the client made, in one SQLite file
// ("settings" under the data root). A cache sits in front of each table and
// one mutex serializes every access. Callable from any thread; each thread
// talks to the file through a connection of its own.
class Settings
{
public:
    // The process's store. The first call opens it; when it cannot be opened
    // the process exits with code -1.
    static Settings* instance();
    // Opens the process's store; false (logged) when the SQLite driver is
    // missing, the file cannot be opened or the schema cannot be made.
    // main() calls it first and turns false into exit code -1.
    static bool init();

    // A store over another database file (tools and tests); call open()
    // before anything else.
    explicit Settings(const QString& databasePath);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    bool open();
    QString databasePath() const;

    bool set(const QString& key, const QString& value);
    QString get(const QString& key);

    params::Skin getSkin();
    void setSkin(params::Skin skin);
    params::SavePathMode getSavePathMode();
    void setSavePathMode(params::SavePathMode mode);
    QString getDefaultSavePath();
    void setDefaultSavePath(const QString& path);
    bool isAutoDownload();
    void setAutoDownload(bool on);
    bool isAutoOpenDir();
    void setAutoOpenDir(bool on);
    bool max3DFactoryClosed();
    void setMax3DFactoryClosed(bool closed);
    QString getLastUsePath();
    void setLastUsePath(const QString& path);
    bool autoCreateResultDir();
    void setAutoCreateResultDir(bool on);
    QString getLoginNumber();
    void setLoginNumber(const QString& number);
    QString getPassword();
    void setPassword(const QString& password);
    bool isAutoLogin();
    void setAutoLogin(bool on);
    bool isRememberPassword();
    void setRememberPassword(bool on);

    bool addDownloadRecord(const QString& taskId, const QString& savePath);
    bool getDownloadRecord(const QString& taskId, QString& savePath);
    bool taskIsDownloaded(const QString& taskId);

    // The folder this client handed over with a task it submitted (the
    // render configuration's "SavePath"), kept for 90 days; folder stays
    // untouched when there is none.
    bool addTaskSavedDir(const QString& taskId, const QString& folder);
    bool getTaskSavedDir(const QString& taskId, QString& folder);

    // The result archive this client made for a task and has not removed,
    // with the identity (FileIdentity::text) it had when the client last
    // saw it: only that file may be replaced by the task's next download. A
    // record of an earlier client has an empty identity. Both stay untouched
    // when there is no record.
    bool addResultArchive(const QString& taskId, const QString& archive, const QString& identity);
    bool getResultArchive(const QString& taskId, QString& archive, QString& identity);
    bool removeResultArchive(const QString& taskId);

    // "[task-camera-last six of id]" with the characters Windows forbids in
    // names turned into "_"; empty when automatic result folders are off.
    // A name longer than a file name may be (255 bytes) loses the end of the
    // task name, then of the camera, at a character boundary; the id stays.
    QString getRenderResultDirName(const QString& taskId, const QString& taskName, const QString& camera);

private:
    struct Private;

    int readInt(const QString& key);
    void setFlag(const QString& key, bool on, bool inverted);

    std::unique_ptr<Private> d;
};
