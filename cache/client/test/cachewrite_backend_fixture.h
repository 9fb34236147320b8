// What the backend-writer tests share: a started client runtime on given settings (its backend
// service hands out the file stores), write contexts, the in-process calls a writer completes and
// their outcomes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "client/qvfsx_client_main.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_config.h"
#include "corecall/qvfsx_blocklet_writer_finalize_call.h"
#include "corecall/qvfsx_blocklet_writer_flush_call.h"
#include "corecall/qvfsx_blocklet_writer_seek_call.h"
#include "corecall/qvfsx_blocklet_writer_write_call.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "p2p/qvfsx_p2p_start.h"
#include "readwrite/qvfsx_write_context.h"

namespace cachewrite_backend {

using Settings = std::map<std::string, std::string>;
using Ctx = std::shared_ptr<QvoHandleCtx>;
using StrPtr = std::shared_ptr<std::string>;

inline StrPtr wbStr(const std::string& s) { return std::make_shared<std::string>(s); }
inline int wbCode(const Ctx& c) { return c ? c->getErrCode() : -1; }
inline std::string wbMsg(const Ctx& c) { return c && c->getErrMsg() ? *c->getErrMsg() : std::string(); }

// A started runtime whose backend service reads `settings`; no cache cluster behind it.
inline std::shared_ptr<QvfsxClientMain> backendRuntime(const Settings& settings) {
  auto config = std::make_shared<QvoStoreConfig>();
  config->setString("vozedevo.tmp.data.cleaner.enable", "false");
  for (const auto& [k, v] : settings) config->setString(k, v);
  auto runtime = std::make_shared<QvfsxClientMain>(config, QvfsxP2PStart::engineMaker());
  runtime->init(wbStr("alice"));
  auto ctx = std::make_shared<QvoHandleCtx>();
  runtime->start(ctx);
  EXPECT_TRUE(ctx->isOk()) << wbMsg(ctx);
  return runtime;
}

struct WriteSetup {
  std::string url;
  int32_t flags = 1;
  int16_t permission = 0644;
  bool createParent = false;
  int32_t replication = 3;
  int64_t blockSize = 134217728;
  std::string inodeId = "inode-7";
};

// The write context an open for writing makes for `setup.url`.
inline std::shared_ptr<QvfsxWriteContext> writeContextOf(const WriteSetup& setup) {
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setName(wbStr(setup.url));
  inode->setId(wbStr(setup.inodeId));
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(wbStr("alice"));
  return std::make_shared<QvfsxWriteContext>(wbStr(setup.url), inode, nullptr, header, setup.flags, setup.permission,
                                             setup.createParent, setup.replication, setup.blockSize, wbStr(setup.inodeId),
                                             QvfsxWritePolicy::WRITE_AROUND, 1);
}

// The outcome a writer left on a call: completed, and its code and message (0 and "" for success).
struct Outcome {
  bool completed = false;
  int32_t code = -1;
  std::string message;
};

template <typename Call>
Outcome outcomeOf(const std::shared_ptr<Call>& call) {
  Outcome o;
  o.completed = call->isCompleted();
  const auto& r = call->getRequestObject();
  o.code = r->getErrorCode();
  o.message = r->getErrorMessage() ? *r->getErrorMessage() : std::string();
  return o;
}

// The in-process calls have no runtime.
inline const std::shared_ptr<QvfsxClientMain>& noRuntime() {
  static const std::shared_ptr<QvfsxClientMain> none;
  return none;
}

// A write of `data` (kept alive by the caller) at the position, or at `offset` for randomWrite.
inline std::shared_ptr<QvfsxBlockletWriterWriteCall> writeCall(const std::string& data, int64_t offset = -1) {
  auto request = std::make_shared<QvfsxSimpleRequest>();
  request->setBuffer(const_cast<char*>(data.data()), static_cast<int64_t>(data.size()));
  auto call = std::make_shared<QvfsxBlockletWriterWriteCall>(noRuntime(), request);
  call->setOffset(offset);
  return call;
}

inline std::shared_ptr<QvfsxBlockletWriterSeekCall> seekCall(int64_t position) {
  auto call = std::make_shared<QvfsxBlockletWriterSeekCall>(noRuntime(), std::make_shared<QvfsxSimpleRequest>());
  call->setPosition(position);
  return call;
}

inline std::shared_ptr<QvfsxBlockletWriterFlushCall> flushCall() {
  return std::make_shared<QvfsxBlockletWriterFlushCall>(noRuntime(), std::make_shared<QvfsxSimpleRequest>());
}

inline std::shared_ptr<QvfsxBlockletWriterFinalizeCall> finalizeCall() {
  return std::make_shared<QvfsxBlockletWriterFinalizeCall>(noRuntime(), std::make_shared<QvfsxSimpleRequest>());
}

// Success of a completed call, with its outcome in the failure message.
template <typename Call>
::testing::AssertionResult succeeded(const std::shared_ptr<Call>& call) {
  const Outcome o = outcomeOf(call);
  if (o.completed && o.code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "completed " << o.completed << " code " << o.code << " " << o.message;
}

}  // namespace cachewrite_backend
