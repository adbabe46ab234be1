/*
 * Supplies the default configuration and lays JSON documents over it. The constructor adds one
 * account, a notice and three adverts; apply then changes what a document names, so a later
 * document overrides an earlier one. apply stops at the first bad value it detects and puts a text
 * into error; keys read before that point keep their new values.
 */
#include "standin_config.h"

namespace render_standin {

namespace {

// A missing key leaves port as it is and counts as success. A value that is not a whole number,
// such as the string "80" or 80.5, turns into -1 and is refused along with numbers out of range.
// port is written after the check, so a refusal leaves it unchanged.
bool readPort(const QJsonObject& ports, const char* key, int& port, QString& error)
{
    if (!ports.contains(key))
        return true;
    const int value = ports.value(key).toInt(-1);
    if (value < 0 || value > 65535) {
        error = QStringLiteral("port %1 is not between 0 and 65535").arg(key);
        return false;
    }
    port = value;
    return true;
}

// A key that is present with something other than a string empties target, because toString then
// returns an empty text.
void readString(const QJsonObject& json, const char* key, QString& target)
{
    if (json.contains(key))
        target = json.value(key).toString();
}

// Unlike readString, this keeps the old value when the key holds the wrong type or a fraction,
// since target is its own fallback.
void readInt(const QJsonObject& json, const char* key, int& target)
{
    if (json.contains(key))
        target = json.value(key).toInt(target);
}

// Fields left out take the initial values of AccountConfig, for example a balance of 100 and 3
// draw chances, and the nickname falls back to the phone. A missing userId becomes 0, which apply
// refuses.
AccountConfig accountFromJson(const QJsonObject& json)
{
    AccountConfig account;
    account.phone = json.value("phone").toString();
    account.password = json.value("password").toString();
    account.userId = json.value("userId").toInt();
    account.nickName = json.value("nickName").toString(account.phone);
    account.balance = float(json.value("balance").toDouble(account.balance));
    account.memberRole = json.value("memberRole").toInt(account.memberRole);
    account.vipLevel = json.value("vipLevel").toInt(int(account.vipLevel));
    account.renderTicketCnt = json.value("renderTicketCnt").toInt(account.renderTicketCnt);
    account.payTicketCnt = json.value("payTicketCnt").toInt(account.payTicketCnt);
    account.luckyDrawChances = json.value("luckyDrawChances").toInt(account.luckyDrawChances);
    account.completedTasks = json.value("completedTasks").toInt(account.completedTasks);
    return account;
}

} // namespace

StandinConfig::StandinConfig()
{
    AccountConfig account;
    account.phone = "13800000000";
    account.password = "vantrel-test";
    account.userId = 10001;
    account.nickName = QString::fromUtf8("测试用户");
    accounts.push_back(account);
    notices = QJsonArray { QJsonObject {
        { "content", QString::fromUtf8("欢迎使用Vantrel云渲染") }, { "goUrl", "/index/index/activity" } } };
    // Two pictures of their own and one address that answers with a page.
    adverts = QJsonArray {
        QJsonObject { { "imgUrl", "/images/adverts/spring.png" }, { "goUrl", "/index/index/activity" } },
        QJsonObject { { "imgUrl", "/images/adverts/not-a-picture" }, { "goUrl", "" } },
        QJsonObject { { "imgUrl", "/images/adverts/summer.png" }, { "goUrl", "/index/index/price" } },
    };
}

bool StandinConfig::apply(const QJsonObject& json, QString& error)
{
    readString(json, "host", host);
    readString(json, "publicHost", publicHost);
    const QJsonObject portJson = json.value("ports").toObject();
    // Without a "ports" object portJson is empty and every port keeps its value. The chain ends at
    // the first bad port, so error names that one.
    if (!readPort(portJson, "business", ports.business, error) || !readPort(portJson, "file", ports.file, error)
        || !readPort(portJson, "uploadConfig", ports.uploadConfig, error)
        || !readPort(portJson, "mail", ports.mail, error) || !readPort(portJson, "luckyDraw", ports.luckyDraw, error)
        || !readPort(portJson, "web", ports.web, error))
        return false;

    if (json.contains("accounts")) {
        // The list replaces the earlier one instead of being merged with it: naming one account
        // drops the default account, and an empty array leaves none.
        accounts.clear();
        for (const QJsonValue& value : json.value("accounts").toArray()) {
            const AccountConfig account = accountFromJson(value.toObject());
            if (account.phone.isEmpty() || account.userId <= 0) {
                error = "every account needs a phone and a positive userId";
                return false;
            }
            if (account.completedTasks < 0 || account.completedTasks > 999999) {
                error = "completedTasks must be between 0 and 999999";
                return false;
            }
            accounts.push_back(account);
        }
    }

    const QJsonObject storageJson = json.value("storage").toObject();
    readString(storageJson, "endpoint", storage.endpoint);
    readString(storageJson, "region", storage.region);
    readString(storageJson, "uploadBucket", storage.uploadBucket);
    readString(storageJson, "resultBucket", storage.resultBucket);
    readString(storageJson, "accessKeyId", storage.accessKeyId);
    readString(storageJson, "accessKeySecret", storage.accessKeySecret);
    if (storageJson.contains("verifyUpload"))
        storage.verifyUpload = storageJson.value("verifyUpload").toBool();
    // Several trailing slashes are removed as well, and an empty endpoint ends the loop at once.
    while (storage.endpoint.endsWith('/'))
        storage.endpoint.chop(1);

    const QJsonObject render = json.value("render").toObject();
    readInt(render, "pollSeconds", pollSeconds);
    readInt(render, "stepMs", stepMs);
    readInt(render, "queuedSteps", queuedSteps);
    readInt(render, "renderSteps", renderSteps);
    readInt(render, "extraResultFiles", extraResultFiles);
    readInt(render, "extraResultBytes", extraResultBytes);
    // renderSteps must not be 0 because TaskBook::advance divides by it. queuedSteps may be 0; as
    // advance counts the tick before comparing, 0 and 1 both start rendering on the first tick.
    if (stepMs < 1 || queuedSteps < 0 || renderSteps < 1 || extraResultFiles < 0 || extraResultBytes < 0) {
        error = "render.stepMs and render.renderSteps must be positive, render.queuedSteps and the extra result "
                "files and bytes not negative";
        return false;
    }

    if (json.contains("notices"))
        notices = json.value("notices").toArray();
    if (json.contains("adverts"))
        adverts = json.value("adverts").toArray();
    if (json.contains("script"))
        script = json.value("script").toObject();
    readInt(json, "luckyDrawWinEvery", luckyDrawWinEvery);
    if (luckyDrawWinEvery < 1) {
        error = "luckyDrawWinEvery must be positive";
        return false;
    }
    // Prizes are replaced as a whole, and an entry that is not a number becomes 0, the code of a
    // draw without a prize. The list must not end up empty because the draws cycle through it.
    if (json.contains("luckyDrawPrizes")) {
        luckyDrawPrizes.clear();
        for (const QJsonValue& code : json.value("luckyDrawPrizes").toArray())
            luckyDrawPrizes.push_back(code.toInt());
        if (luckyDrawPrizes.empty()) {
            error = "luckyDrawPrizes must name at least one code";
            return false;
        }
    }
    readString(json, "filesDir", filesDir);
    readString(json, "archiver", archiver);
    readString(json, "record", recordFile);
    readString(json, "readyFile", readyFile);
    if (json.contains("faults"))
        faults = json.value("faults").toObject();
    return true;
}

} // namespace render_standin
