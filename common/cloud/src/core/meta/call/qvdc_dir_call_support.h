// Small helpers shared by the directory calls.
#pragma once

#include <memory>
#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_http_base_call.h"
#include "core/qvo_status.h"

namespace qvdc_dir {

inline constexpr const char* kNoClientService =
    "Failed to get QvdcObjectClientService, please check your configuration.";
inline constexpr const char* kDirPathNoSlash = "directory path should endswith /";

// False, with 1001 on the context, when the call has no HTTP client service.
inline bool hasClientService(const QvdcObjectHttpBaseCall& call, const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  if (call.getClientService() != nullptr) return true;
  ctx->setError(QvoStatusCode::INVALID_ARGUMENT, kNoClientService);
  return false;
}

// An object or marker probe that found nothing: not found, or the vendor's 400 of GetObjectMeta.
inline bool isAbsent(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  const int32_t code = ctx->getErrCode();
  return code == QvoStatusCode::NOT_FOUND || code == 6400;
}

// A listing probe that found nothing to list: no such bucket, or a prefix-link mismatch.
inline bool isMissingListing(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  const int32_t code = ctx->getErrCode();
  if (code == 6404) return true;
  auto message = ctx->getErrMsg();
  return code == 6400 && message != nullptr && message->find("ObjectDoesNotMatchPrefixLink") != std::string::npos;
}

inline std::shared_ptr<std::string> text(std::string s) { return std::make_shared<std::string>(std::move(s)); }

}  // namespace qvdc_dir
