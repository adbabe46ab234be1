#include "account_registry.h"

#include "change_clock.h"
#include "protocol.pb.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace render_standin {

namespace {

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    // bounded() excludes its limit, so a byte takes any value from 0 to 255.
    for (char& byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

} // namespace

AccountRegistry::AccountRegistry(const std::vector<AccountConfig>& accounts, ChangeClock& clock)
    : _clock(clock)
{
    for (const AccountConfig& config : accounts) {
        Account account;
        account.config = config;
        // Balance and draw chances change while the service runs, so the account works on its own
        // copies and leaves these two config values as they were.
        account.balance = config.balance;
        account.luckyDrawChances = config.luckyDrawChances;
        account.basicStamp = _clock.next();
        // When two configs share a user id, the later one replaces the earlier.
        _accounts[config.userId] = account;
    }
}

AccountRegistry::Keys AccountRegistry::exchangeKeys()
{
    Keys keys;
    // The session key is 16 random bytes written as 32 hex characters, so it can travel as text;
    // the server key stays 16 raw bytes.
    keys.sessionKey = QString::fromLatin1(randomBytes(16).toHex());
    keys.serverKey = randomBytes(16);
    std::lock_guard<std::mutex> lock(_mutex);
    // The lookup creates the session. It belongs to no user until login() sets userId.
    _sessions[keys.sessionKey].serverKey = keys.serverKey;
    return keys;
}

// XOR undoes itself, so the same call masks and unmasks: 0x41 with key byte 0x0F gives 0x4E, and
// 0x4E gives 0x41 again. The key repeats, so with 16 key bytes data byte 16 meets key byte 0.
QByteArray AccountRegistry::xorMask(const QByteArray& data, const QByteArray& key)
{
    // Without this return an empty key would mean a modulo by zero below.
    if (key.isEmpty())
        return data;
    QByteArray result(data.size(), '\0');
    for (int i = 0; i < data.size(); ++i)
        result[i] = char(data[i] ^ key[i % key.size()]);
    return result;
}

// The map is ordered for lookup by user id, so a phone number needs a walk through it. The pointer
// leads into _accounts: hold _mutex for as long as it is used.
AccountRegistry::Account* AccountRegistry::findByPhone(const QString& phone)
{
    for (auto& [id, account] : _accounts) {
        if (account.config.phone == phone)
            return &account;
    }
    return nullptr;
}

LoginOutcome AccountRegistry::login(
    const QString& sessionKey, const QByteArray& maskedPhone, const QByteArray& maskedPassword)
{
    LoginOutcome outcome;
    std::lock_guard<std::mutex> lock(_mutex);
    auto session = _sessions.find(sessionKey);
    // Without the session there is no key to unmask with, so the outcome carries no phone here.
    if (session == _sessions.end()) {
        outcome.code = 6;
        outcome.msg = QString::fromUtf8("会话已失效，请重新登录");
        return outcome;
    }
    // Set before the credentials are checked, so a refused login still reports the phone that was
    // tried.
    outcome.phone = QString::fromUtf8(xorMask(maskedPhone, session->second.serverKey));
    const QString password = QString::fromUtf8(xorMask(maskedPassword, session->second.serverKey));
    Account* account = findByPhone(outcome.phone);
    // The null test must come first. An unknown phone and a wrong password get the same answer.
    if (account == nullptr || account->config.password != password) {
        outcome.code = 8;
        outcome.msg = QString::fromUtf8("账号或密码错误");
        return outcome;
    }
    // An account has one active session: overwriting it makes session() report the previous one as
    // Superseded. The new token likewise ends the validity of the old one.
    account->activeSession = sessionKey;
    account->token = QString::fromLatin1(randomBytes(16).toHex());
    account->lastLoginMs = QDateTime::currentMSecsSinceEpoch();
    account->basicStamp = _clock.next();
    session->second.userId = account->config.userId;
    outcome.code = 1;
    outcome.userId = account->config.userId;
    return outcome;
}

SessionView AccountRegistry::session(const QString& sessionKey) const
{
    SessionView view;
    std::lock_guard<std::mutex> lock(_mutex);
    const auto session = _sessions.find(sessionKey);
    if (session == _sessions.end())
        return view;
    view.userId = session->second.userId;
    view.seenStamp = session->second.seenStamp;
    // A negative user id marks a session that has exchanged keys but not logged in.
    if (view.userId < 0) {
        view.status = SessionStatus::KeyOnly;
        return view;
    }
    const auto account = _accounts.find(view.userId);
    const bool active = account != _accounts.end() && account->second.activeSession == sessionKey;
    view.status = active ? SessionStatus::Active : SessionStatus::Superseded;
    return view;
}

void AccountRegistry::markSeen(const QString& sessionKey, qint64 stamp)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto session = _sessions.find(sessionKey);
    // An unknown session is ignored; operator[] would have created it.
    if (session != _sessions.end())
        session->second.seenStamp = stamp;
}

bool AccountRegistry::tokenValid(int userId, const QString& token) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto account = _accounts.find(userId);
    // An account has an empty token until its first login, and without this test an empty argument
    // would match it.
    return account != _accounts.end() && !account->second.token.isEmpty() && account->second.token == token;
}

QString AccountRegistry::token(int userId) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto account = _accounts.find(userId);
    // An unknown user and one who has not logged in yet both give an empty string.
    return account == _accounts.end() ? QString() : account->second.token;
}

bool AccountRegistry::fillBasic(int userId, protocol::BasicAsset* basic, qint64* stamp) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _accounts.find(userId);
    // On false neither basic nor stamp has been touched.
    if (found == _accounts.end())
        return false;
    const Account& account = found->second;
    basic->set_userid(userId);
    basic->set_viplevel(account.config.vipLevel);
    basic->set_nickname(account.config.nickName.toStdString());
    basic->set_balance(account.balance);
    basic->set_token(account.token.toStdString());
    basic->set_lastlogintimestamp(account.lastLoginMs);
    basic->set_renderticketcnt(account.config.renderTicketCnt);
    basic->set_payticketcnt(account.config.payTicketCnt);
    basic->set_memberrole(protocol::MemberRole(account.config.memberRole));
    // The two images are filled in only once amend() has supplied them; until then the message
    // fields stay unset.
    if (account.avatar)
        basic->set_avatar(account.avatar->toStdString());
    if (account.customerImage)
        basic->set_customerwximgurl(account.customerImage->toStdString());
    *stamp = account.basicStamp;
    return true;
}

void AccountRegistry::charge(int userId, float amount)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto account = _accounts.find(userId);
    if (account == _accounts.end())
        return;
    // There is no lower bound: charging 12.5 to a balance of 10 leaves -2.5.
    account->second.balance -= amount;
    account->second.basicStamp = _clock.next();
}

bool AccountRegistry::amend(int userId, const BasicChange& change)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _accounts.find(userId);
    if (found == _accounts.end())
        return false;
    Account& account = found->second;
    // Only the fields set in change are replaced, but the stamp below is renewed even when none
    // is.
    if (change.balance)
        account.balance = *change.balance;
    if (change.vipLevel)
        account.config.vipLevel = *change.vipLevel;
    if (change.avatar)
        account.avatar = change.avatar;
    if (change.customerImage)
        account.customerImage = change.customerImage;
    account.basicStamp = _clock.next();
    return true;
}

int AccountRegistry::luckyDrawChances(int userId) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto account = _accounts.find(userId);
    // -1 tells an unknown user from one with 0 chances left.
    return account == _accounts.end() ? -1 : account->second.luckyDrawChances;
}

bool AccountRegistry::takeLuckyDrawChance(int userId)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto account = _accounts.find(userId);
    // Test and decrement share one lock, so two callers cannot both take the last chance.
    if (account == _accounts.end() || account->second.luckyDrawChances <= 0)
        return false;
    --account->second.luckyDrawChances;
    return true;
}

} // namespace render_standin
