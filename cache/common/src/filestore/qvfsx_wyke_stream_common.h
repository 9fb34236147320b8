// What the two data-lake streams share: the SDK handle context of one operation and the carrying
// of its status into the caller's context.
#pragma once

#include <memory>
#include <string>

#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_context.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_store.h"
#include "core/qvo_store_handle_ctx.h"
#include "filestore/qvfsx_file_store.h"
#include "format/qvfsx_path.h"

namespace qvfsx_wyke {

// The SDK store, the opened file's I/O context and the stream-operation group of one stream.
struct StreamBase {
  StreamBase(const QvfsxPathPtr& p, std::shared_ptr<QvoStore> s, std::shared_ptr<QvoIOContext> io)
      : path(p), ioContext(std::move(io)), store(std::move(s)) {}

  std::string text() const { return path != nullptr ? path->toString() : std::string("<null>"); }

  // Takes the store's stream-operation group; 13008 when the store offers none.
  bool takeOperation(QvfsxCtxRef ctx) {
    ioOperation = store != nullptr ? std::dynamic_pointer_cast<QvoIOOperation>(store->getStoreOperation(2)) : nullptr;
    if (ioOperation != nullptr) return true;
    ctx->setError(QvfsxErrorCode::kNotInitialized, "Wyke stream has no stream operations.");
    return false;
  }

  // False (13008 in ctx) before a successful init.
  bool ready(QvfsxCtxRef ctx) const {
    if (ioOperation != nullptr) return true;
    if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
    ctx->setError(QvfsxErrorCode::kNotInitialized, "Wyke stream is not initialized.");
    return false;
  }

  std::shared_ptr<QvoStoreHandleCtx> createContext() const { return store->createStoreHandleCtx(ioContext); }

  // The caller's context (made when empty) cleared and given the SDK code + 10000 and message.
  static void toHandleCtx(QvfsxCtxRef ctx, const std::shared_ptr<QvoStoreHandleCtx>& svc) {
    if (ctx == nullptr) ctx = std::make_shared<QvoHandleCtx>();
    ctx->clear();
    ctx->setError(QvfsxErrorCodeParser::fromDeps(svc->getErrCode()), svc->getErrMsg());
  }

  QvfsxPathPtr path;
  std::shared_ptr<QvoIOContext> ioContext;
  std::shared_ptr<QvoIOOperation> ioOperation;
  std::shared_ptr<QvoStore> store;
};

}  // namespace qvfsx_wyke
