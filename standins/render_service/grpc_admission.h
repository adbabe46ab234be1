#pragma once

#include "call_gate.h"
#include "fault_switches.h"
#include "proto_json.h"
#include "protocol.pb.h"
#include "response_head.h"

#include <grpcpp/grpcpp.h>

#include <optional>

namespace render_standin {

// Lets a gRPC call through the gate. Empty when the call is to be served;
// otherwise the status that ends it: a transport fault, a call held
// unanswered until its caller gave up, or OK after a refusal was written into
// head (and into reason, for answers that carry one).
inline std::optional<grpc::Status> admit(CallGate& gate, grpc::ServerContext* context, const char* method,
    const QJsonObject& fields, protocol::BasicResponse* head, std::string* reason = nullptr)
{
    const GateVerdict verdict = gate.enter("grpc", method, fields);
    switch (verdict.kind) {
    case GateVerdict::Serve:
        return std::nullopt;
    case GateVerdict::Hang:
        gate.faults().hold([context] { return context->IsCancelled(); });
        return grpc::Status(grpc::StatusCode::CANCELLED, "stand-in fault: never answered");
    case GateVerdict::Fail:
        return grpc::Status(grpc::StatusCode::UNAVAILABLE, "stand-in fault: transport failure");
    case GateVerdict::Drop:
        context->TryCancel();
        return grpc::Status(grpc::StatusCode::CANCELLED, "stand-in fault: connection dropped");
    case GateVerdict::Refuse:
        if (head != nullptr) {
            head->set_code(protocol::ErrorCode_InternalServerError);
            head->set_msg(verdict.refusal.toStdString());
        }
        if (reason != nullptr)
            *reason = verdict.refusal.toStdString();
        return grpc::Status::OK;
    }
    return std::nullopt;
}

inline std::optional<grpc::Status> admit(CallGate& gate, grpc::ServerContext* context, const char* method,
    const google::protobuf::Message& request, protocol::BasicResponse* head, std::string* reason = nullptr)
{
    return admit(gate, context, method, protoToJson(request), head, reason);
}

} // namespace render_standin
