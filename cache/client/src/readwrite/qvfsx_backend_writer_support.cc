/*
 * Shared steps of the backend writers: turning a write context into an open output stream, and
 * completing client calls with the outcome. open resolves the path, then the file store, then the
 * stream, and stops at the first failure with the reason in the handle context. WriterState::init
 * runs it and keeps the results for the writer's later calls.
 */
#include "qvfsx_backend_writer_support.h"

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_call_base.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "core/vev2_glog.h"
#include "format/qvfsx_path.h"
#include "readwrite/qvfsx_write_context.h"

namespace qvfsx_backend_writer {

namespace {

constexpr const char* kNoContext = "Failed to convert context to cache context";

}  // namespace

std::shared_ptr<CreateFSOptions> createOptions(QvfsxWriteContext& context, Kind kind) {
  auto options = std::make_shared<CreateFSOptions>(context.getCreateFlag(), context.getPermission(),
                                                   context.isCreateParent(), context.getReplication(),
                                                   context.getBlockSize());
  // The kinds build on each other: local takes the five basic options, the others add the
  // operation context, and only object adds the checksum and magic fields.
  if (kind == Kind::kLocal) return options;
  options->opContext = context.getObjectContext();
  if (kind == Kind::kObject) {
    options->checksum = context.getChecksumInfo();
    options->magicRealPath = context.getMagicWriterRealPath();
    options->magicDestinationKey = context.getMagicWriterDestinationKey();
    options->magicUri = context.getMagicWriterUri();
  }
  return options;
}

int open(const std::shared_ptr<QvfsxClientMain>& runtime, const std::shared_ptr<QvfsxWriteContext>& context, Kind kind,
         std::shared_ptr<QvoHandleCtx>& ctx, Opened& out) {
  // A context that arrives failed is replaced, so that only this initialisation's outcome counts.
  if (!ctx || !ctx->isOk()) ctx = std::make_shared<QvoHandleCtx>();
  if (!context) {
    LOG(WARNING) << kNoContext;
    ctx->setError(QvfsxErrorCode::kParseError, kNoContext);
    return -1;
  }
  const auto& inode = context->getFileletStatus();
  // Set before any check, so a failed open still gives the caller the path. A missing inode yields
  // a path from a null name, which the validity check decides on.
  out.path = std::make_shared<QvfsxPath>(inode ? inode->getName() : nullptr);
  if (!out.path->isValid()) {
    ctx->setError(QvfsxErrorCode::kInvalidPath, "Invalid path.");
    return -1;
  }
  auto backend = runtime ? runtime->getBackendService() : nullptr;
  if (!backend) {
    ctx->setError(QvfsxErrorCode::kNotInitialized, "Backend service is not initialized.");
    return -1;
  }
  out.store = backend->getFileStore(ctx, out.path);
  // The context is passed by reference and may come back null. A missing store under an OK context
  // gets an error of its own, so -1 never comes with an OK context.
  if (!ctx || !ctx->isOk() || !out.store) {
    if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
    if (ctx->isOk()) ctx->setError(QvfsxErrorCode::kNotInitialized, "No file store for the path.");
    return -1;
  }
  out.store->create(ctx, out.path, out.stream, createOptions(*context, kind));
  if (!ctx || !ctx->isOk() || !out.stream) {
    if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
    if (ctx->isOk()) ctx->setError(QvfsxErrorCode::kIoError, "No output stream created.");
    // A stream that came with a failed status is dropped, so out.stream is set only when open
    // returns 0.
    out.stream = nullptr;
    return -1;
  }
  return 0;
}

int WriterState::init(std::shared_ptr<QvfsxWriteContext> context, Kind kind, std::shared_ptr<QvoHandleCtx>& ctx) {
  writeContext = std::move(context);
  Opened opened;
  const int rc = open(runtime, writeContext, kind, ctx, opened);
  path = opened.path;
  store = opened.store;
  if (rc == 0) stream = opened.stream;
  return rc;
}

bool complete(QvfsxClientCallBase& call, const std::shared_ptr<QvoHandleCtx>& fresh) {
  // A null context counts as success, since the operation was given the pointer by reference and
  // may have cleared it.
  if (fresh == nullptr || fresh->isOk()) {
    call.processReply(nullptr);
    return true;
  }
  auto message = fresh->getErrMsg();
  call.processError(fresh->getErrCode(), message ? message : std::make_shared<std::string>());
  return false;
}

void refuse(QvfsxClientCallBase& call, int32_t code, const char* message) {
  call.processError(code, std::make_shared<std::string>(message));
}

bool bufferOf(QvfsxClientCallBase& call, char** data, int64_t* length) {
  const auto& request = call.getRequestObject();
  // Leaves data and length as the caller set them; write presets them to null and 0.
  if (!request) return false;
  *length = request->getWriteBuffer(data);
  return true;
}

}  // namespace qvfsx_backend_writer
