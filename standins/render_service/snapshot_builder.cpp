/*
 * Assembles the account snapshot a client receives from the account registry and the task book.
 * Both public methods read the clock first and then ask the two sources for what is newer than a
 * stamp, whole with -1 and changes with the caller's since. fillBasic serves both and adds the
 * picture addresses.
 */
#include "snapshot_builder.h"

#include "account_registry.h"
#include "change_clock.h"
#include "public_addresses.h"
#include "task_book.h"

#include <QDateTime>

namespace render_standin {

SnapshotBuilder::SnapshotBuilder(
    AccountRegistry& accounts, TaskBook& tasks, ChangeClock& clock, const PublicAddresses& addresses)
    : _accounts(accounts)
    , _tasks(tasks)
    , _clock(clock)
    , _addresses(addresses)
{
}

bool SnapshotBuilder::fillBasic(int userId, qint64 since, protocol::BasicAsset* basic) const
{
    qint64 stamp = 0;
    // The defaults first: an account whose pictures a test has set overrides them.
    basic->set_avatar((_addresses.webBase() + "/images/avatar.png").toStdString());
    basic->set_customerwximgurl((_addresses.webBase() + "/images/customer.png").toStdString());
    if (!_accounts.fillBasic(userId, basic, &stamp) || stamp <= since)
        return false;
    basic->set_isdirty(true);
    basic->set_needcover(true);
    return true;
}

protocol::Asset SnapshotBuilder::whole(int userId, qint64* stamp) const
{
    *stamp = _clock.now();
    protocol::Asset asset;
    fillBasic(userId, -1, asset.mutable_basicasset());
    _tasks.collect(userId, -1, true, asset.mutable_taskasset());

    protocol::PushMessageAsset* messages = asset.mutable_messageasset();
    messages->set_isdirty(true);
    messages->set_needcover(true);
    protocol::PushMessage* welcome = messages->add_pushmessage();
    welcome->set_id(1);
    welcome->set_type(protocol::PushMessageType_System);
    welcome->set_timestamp(QDateTime::currentMSecsSinceEpoch());
    welcome->set_title("Vantrel");
    welcome->set_text(u8"欢迎使用Vantrel云渲染");

    protocol::TicketAsset* tickets = asset.mutable_ticketasset();
    tickets->set_isdirty(true);
    tickets->set_needcover(true);
    // The count is read back from the basic part, so fillBasic has to run first. A count of 3
    // gives the ids 1, 2 and 3.
    for (int i = 0; i < asset.basicasset().renderticketcnt(); ++i) {
        protocol::TicketEntity* ticket = tickets->add_ticketentity();
        ticket->set_ticketid(i + 1);
        ticket->set_title(u8"渲染券");
    }
    asset.set_isdirty(true);
    return asset;
}

protocol::Asset SnapshotBuilder::changes(int userId, qint64 since, qint64* stamp) const
{
    *stamp = _clock.now();
    protocol::Asset asset;
    // Filled aside, because fillBasic writes the picture addresses before it knows whether
    // anything changed. Copying on true alone keeps an unchanged part out of the answer.
    protocol::BasicAsset basic;
    const bool basicChanged = fillBasic(userId, since, &basic);
    if (basicChanged)
        *asset.mutable_basicasset() = basic;
    protocol::TaskAsset tasks;
    const bool tasksChanged = _tasks.collect(userId, since, false, &tasks);
    if (tasksChanged)
        *asset.mutable_taskasset() = tasks;
    asset.set_isdirty(basicChanged || tasksChanged);
    return asset;
}

} // namespace render_standin
