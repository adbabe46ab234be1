/*
 * Answers the two upload calls of the file server. Each one passes admit() first, then turns the
 * request's strings into Qt types, hands the work to _context.uploads and copies the outcome into
 * the response. rpcQNUploadConfig gives out a task id with the storage details;
 * rpcQNUploadSucceedNotify reports on a task id. Neither keeps anything between calls.
 */
#include "file_service_impl.h"

#include "grpc_admission.h"
#include "upload_desk.h"

namespace render_standin {

FileServiceImpl::FileServiceImpl(ServiceContext& context)
    : _context(context)
{
}

grpc::Status FileServiceImpl::rpcQNUploadConfig(grpc::ServerContext* context,
    const vantrelRPC::QNUploadConfigRequest* request, vantrelRPC::QNUploadConfigResponse* response)
{
    // A returned status is final. For a refusal it is OK, with the code and text already in the
    // head and errreason, so the code below must not run and overwrite them.
    if (auto ended = admit(_context.gate, context, "rpcQNUploadConfig", *request, response->mutable_basicresponse(),
            response->mutable_errreason()))
        return *ended;
    NewTask task;
    task.userId = request->userid();
    task.maxName = QString::fromStdString(request->maxname());
    task.maxFileSize = request->maxfilesize();
    task.zipSize = request->zipsize();
    task.zipMd5 = QString::fromStdString(request->zipmd5());
    task.resourceKey = QString::fromStdString(request->resourcekey());
    task.renderConfig = QString::fromStdString(request->renderconfig());
    task.targetMaxVersion = QString::fromStdString(request->targetmaxversion());
    const UploadConfigAnswer answer = _context.uploads.issue(QString::fromStdString(request->token()), task);

    setHead(response->mutable_basicresponse(), answer.code, answer.errReason);
    response->set_errreason(answer.errReason.toStdString());
    // A refusal by the desk travels in the head and errreason, not as a gRPC error. The task id,
    // bucket and keys stay unset then.
    if (answer.code != protocol::ErrorCode_Ok)
        return grpc::Status::OK;
    response->set_taskid(answer.taskId.toStdString());
    response->set_token(request->token());
    response->set_taskstoragetype(protocol::Storage_OSS);
    response->set_bucket(answer.bucket.toStdString());
    response->set_ossbucket(answer.bucket.toStdString());
    response->set_ossak(answer.accessKeyId.toStdString());
    response->set_osssk(answer.accessKeySecret.toStdString());
    response->set_ossendpoint(answer.endpoint.toStdString());
    response->set_region(answer.region.toStdString());
    return grpc::Status::OK;
}

grpc::Status FileServiceImpl::rpcQNUploadSucceedNotify(grpc::ServerContext* context,
    const vantrelRPC::QNUploadSucceedNotify* request, vantrelRPC::QNUploadSucceedNotifyACK* response)
{
    // No reason pointer is passed here, so a refusal is written into the head alone.
    if (auto ended
        = admit(_context.gate, context, "rpcQNUploadSucceedNotify", *request, response->mutable_basicresponse()))
        return *ended;
    QString msg;
    const int code = _context.uploads.report(
        request->userid(), QString::fromStdString(request->token()), QString::fromStdString(request->taskid()), msg);
    setHead(response->mutable_basicresponse(), code, msg);
    return grpc::Status::OK;
}

} // namespace render_standin
