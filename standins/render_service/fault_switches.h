#pragma once

#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace render_standin {

// Faults the client must survive, switchable while the stand-in runs. A method
// is named like the gRPC method ("rpcSyncAssert") or by the HTTP path
// ("/client/v2/uploadConfigure"). The JSON form:
//   "refuse": {method: msg}    answer with a refusal carrying msg
//   "fail":   {method: n}      the next n calls fail in transport (-1: all)
//   "drop":   {method: n}      the next n calls lose their connection mid-answer (-1: all)
//   "stall":  {method: ms}     wait ms before answering
//   "hang":   {method: n}      the next n gRPC calls are taken and never answered (-1: all):
//                              each is held until its caller gives up or the faults change
//   "pollCode": code, "pollCodeAfter": n   after n more good polls, answer polls with code
//   "wrongMd5": true           serve wrong MD5 texts for update packages
//   "emptyKey": true           the key exchange succeeds with an empty server key
//   "noticesCodeZero": true    the notices answer carries code 0 instead of the success code
//   "previewUrl": url          preview answers name this address for the render picture
//   "progressUrl": url         preview answers name this address for the progress picture
class FaultSwitches
{
public:
    void replace(const QJsonObject& faults);
    void merge(const QJsonObject& faults);
    QJsonObject toJson() const;

    QString refusal(const QString& method) const;
    bool takeFailure(const QString& method);
    bool takeDrop(const QString& method);
    int stallMs(const QString& method) const;
    bool takeHang(const QString& method);
    // Holds a hung call until gaveUp() (asked every few milliseconds) or the
    // faults change.
    void hold(const std::function<bool()>& gaveUp);
    // Asked once per poll that would succeed: the code to answer instead, or 0.
    int takePollCode();
    bool wrongMd5() const;
    bool emptyKey() const;
    bool noticesCodeZero() const;
    // Empty unless set.
    QString previewUrl() const;
    QString progressUrl() const;

private:
    bool takeCount(const char* group, const QString& method);
    bool flag(const char* name) const;

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    quint64 _changes = 0;
    QJsonObject _faults;
};

} // namespace render_standin
