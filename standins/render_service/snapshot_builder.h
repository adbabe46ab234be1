#pragma once

#include "protocol.pb.h"

#include <QtGlobal>

namespace render_standin {

class AccountRegistry;
class ChangeClock;
class TaskBook;
struct PublicAddresses;

// Builds the account snapshot: whole for a login, or the parts that changed
// after a stamp for a poll. The basic part always replaces the stored one
// (needCover), so that a balance can fall to 0; the task part lists the
// changed tasks for merging, or all of them (needCover) after a deletion.
class SnapshotBuilder
{
public:
    SnapshotBuilder(AccountRegistry& accounts, TaskBook& tasks, ChangeClock& clock, const PublicAddresses& addresses);

    // stamp receives the clock's value that the snapshot covers.
    protocol::Asset whole(int userId, qint64* stamp) const;
    protocol::Asset changes(int userId, qint64 since, qint64* stamp) const;

private:
    bool fillBasic(int userId, qint64 since, protocol::BasicAsset* basic) const;

    AccountRegistry& _accounts;
    TaskBook& _tasks;
    ChangeClock& _clock;
    const PublicAddresses& _addresses;
};

} // namespace render_standin
