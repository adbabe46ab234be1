#pragma once

namespace render_standin {

class AccountRegistry;
class CallGate;
class SnapshotBuilder;
class TaskBook;
class UploadDesk;
struct PublicAddresses;
struct StandinConfig;

// The parts of the service that its gRPC servers and its web host answer from.
struct ServiceContext
{
    const StandinConfig& config;
    const PublicAddresses& addresses;
    CallGate& gate;
    AccountRegistry& accounts;
    TaskBook& tasks;
    SnapshotBuilder& snapshots;
    UploadDesk& uploads;
};

} // namespace render_standin
