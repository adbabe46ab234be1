#pragma once

#include "standin_config.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <mutex>
#include <vector>

namespace protocol {
class BasicAsset;
}

namespace render_standin {

class ChangeClock;

struct LoginOutcome
{
    int code = 0;
    QString msg;
    int userId = -1;
    QString phone; // the unmasked phone number
};

enum class SessionStatus { Unknown, KeyOnly, Active, Superseded };

struct SessionView
{
    SessionStatus status = SessionStatus::Unknown;
    int userId = -1;
    qint64 seenStamp = 0;
};

// The accounts, the sessions of the key exchange and the logins. A user has one
// valid login: logging in again supersedes the session logged in before.
class AccountRegistry
{
public:
    AccountRegistry(const std::vector<AccountConfig>& accounts, ChangeClock& clock);

    struct Keys
    {
        QString sessionKey; // 32 lower-case hex digits
        QByteArray serverKey; // random bytes, never empty
    };
    Keys exchangeKeys();

    // Unmasks the credentials with the session's server key and checks them.
    LoginOutcome login(const QString& sessionKey, const QByteArray& maskedPhone, const QByteArray& maskedPassword);
    SessionView session(const QString& sessionKey) const;
    void markSeen(const QString& sessionKey, qint64 stamp);

    // Whether userId is logged in now under token.
    bool tokenValid(int userId, const QString& token) const;
    // The user's basic data with the stamp of its last change; false: no such user.
    bool fillBasic(int userId, protocol::BasicAsset* basic, qint64* stamp) const;
    QString token(int userId) const;
    void charge(int userId, float amount);
    // A change of the basic data made by a test mid-run; the next poll carries it.
    struct BasicChange
    {
        std::optional<float> balance;
        std::optional<qint64> vipLevel;
        std::optional<QString> avatar;
        std::optional<QString> customerImage;
    };
    bool amend(int userId, const BasicChange& change);
    // -1 for an unknown user.
    int luckyDrawChances(int userId) const;
    bool takeLuckyDrawChance(int userId);

    static QByteArray xorMask(const QByteArray& data, const QByteArray& key);

private:
    struct Account
    {
        AccountConfig config;
        float balance = 0;
        QString token;
        QString activeSession;
        qint64 basicStamp = 0;
        qint64 lastLoginMs = 0;
        int luckyDrawChances = 0;
        // Unset: the snapshot's default picture addresses.
        std::optional<QString> avatar;
        std::optional<QString> customerImage;
    };
    struct Session
    {
        QByteArray serverKey;
        int userId = -1;
        qint64 seenStamp = 0;
    };

    Account* findByPhone(const QString& phone);

    ChangeClock& _clock;
    mutable std::mutex _mutex;
    std::map<int, Account> _accounts;
    std::map<QString, Session> _sessions;
};

} // namespace render_standin
