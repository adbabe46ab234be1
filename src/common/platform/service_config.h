#pragma once

#include <QString>

// Addresses and accounts of the service that the client is given rather than
// built into its code. Each value is looked up, in order, in the environment
// variable "VTL_CFG_" + the key in upper case, then in the group "service"
// of the INI file named by VTL_SERVICE_CONFIG (default: "service.ini" under
// the data root), and falls back to the system's default.
class ServiceConfig
{
public:
    ServiceConfig() = delete;

    enum Key {
        WebHost,            // DNS name of the service's web host
        WebScheme,          // scheme of the web pages ("http")
        DiscoveryUrl1,      // first "/service/addr.json"
        DiscoveryUrl2,      // second copy of the same document
        BusinessPort,       // business server port joined to the web host
        FilePort,           // file server port joined to the web host
        LuckyDrawPort,
        UploadConfigPort,   // upload-configuration fall-back and preview information
        MailPort,           // result e-mail
        WebPort,            // link pages and the script update query
        WalkthroughHost,    // the walk-through product's web host
        CustomerChatHost,   // host of the customer-service chat link
        CustomerChatId,     // chat identifier
        SupportAccount,     // support account number shown to the user
        SpeedTestUrl,       // public network speed-test page
        EndpointDomain,     // storage provider's endpoint domain
        LogOssAccessKeyId,  // log storage account
        LogOssAccessKeySecret,
        LogOssBucket,
        LogOssEndpoint,
        LogOssRegion,
        UpdateBaseUrl,      // HTTPS address at which update files are served
        KeyCount
    };

    static QString value(Key key);
    static int intValue(Key key);
    static QString keyName(Key key);
    static QString defaultValue(Key key);
};
