/*
 * Resolves service settings by key, taking the first source that has one: an environment variable,
 * the INI file, then the built-in table. Nothing is kept between calls, so each look-up consults
 * the sources afresh. The table's names also form the variable and INI names, so renaming one
 * orphans existing overrides.
 */
#include "service_config.h"

#include "../filepath.h"
#include "app_paths.h"

#include <QSettings>

namespace {

struct Entry
{
    const char* name;
    const char* fallback;
};

// Indexed by ServiceConfig::Key.
const Entry kEntries[ServiceConfig::KeyCount] = {
    {"web_host", "www.vantrel.com"},
    {"web_scheme", "http"},
    {"discovery_url_1", "https://vantrel-conf-a.oss.vantrel.com/service/addr.json"},
    {"discovery_url_2", "https://vantrel-conf-b.oss.vantrel.com/service/addr.json"},
    {"business_port", "48750"},
    {"file_port", "8070"},
    {"lucky_draw_port", "12000"},
    {"upload_config_port", "8089"},
    {"mail_port", "8081"},
    {"web_port", "80"},
    {"walkthrough_host", "www.orvisa.vantrel.com"},
    {"customer_chat_host", "wpa.chat.vantrel.com"},
    {"customer_chat_id", "2885010001"},
    {"support_account", "2885010001"},
    {"speed_test_url", "https://speedtest.vantrel.com/"},
    {"endpoint_domain", "oss.vantrel.com"},
    {"log_oss_access_key_id", "VTHSH8uBuVk8Sx5Eh5Lg6Cg1"},
    {"log_oss_access_key_secret", "Qm4Ty8Rb2Wk6Hn0Vc5Xz9Lp3Sd7Fg1"},
    {"log_oss_bucket", "vantrel-client-log"},
    {"log_oss_endpoint", "log.oss.vantrel.com"},
    {"log_oss_region", "cn-east-1"},
    {"update_base_url", "https://vantrel-update.oss.vantrel.com"},
};

QString configFile()
{
    // A redirected path replaces the data root's file entirely; if it does not exist, value() goes
    // on to the defaults.
    const QByteArray redirected = qgetenv("VTL_SERVICE_CONFIG");
    if (!redirected.isEmpty())
        return QString::fromLocal8Bit(redirected);
    return Filepath::join({AppPaths::dataRoot(), "service.ini"});
}

} // namespace

// The key indexes the table unchecked, so it must be below KeyCount.
QString ServiceConfig::keyName(Key key)
{
    return QString::fromLatin1(kEntries[key].name);
}

QString ServiceConfig::defaultValue(Key key)
{
    return QString::fromUtf8(kEntries[key].fallback);
}

QString ServiceConfig::value(Key key)
{
    // For example, web_port is looked up as VTL_CFG_WEB_PORT; an empty variable counts as unset.
    const QByteArray env = qgetenv(("VTL_CFG_" + keyName(key).toUpper()).toLatin1().constData());
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    const QString file = configFile();
    if (Filepath::exists(file)) {
        QSettings settings(file, QSettings::IniFormat);
        const QVariant stored = settings.value("service/" + keyName(key));
        // Tests presence, not content: an empty entry in the file still overrides the default.
        if (stored.isValid())
            return stored.toString();
    }
    return defaultValue(key);
}

int ServiceConfig::intValue(Key key)
{
    // Text that is not a whole number gives 0, with no fallback to the default.
    return value(key).toInt();
}
