// The empty-path test every storage volume operation starts with.
#pragma once

#include <memory>
#include <string>

#include "common/qvfsx_error_code_parser.h"
#include "core/qvo_handle_ctx.h"

// Sets 14112 "path is empty." for a missing or empty path and returns true.
inline bool qvfsxRefuseEmptyPath(std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<std::string>& path) {
  if (!path || path->empty()) {
    ctx->setError(QvfsxErrorCode::kInvalidPath, "path is empty.");
    return true;
  }
  return false;
}
