// Whole-file writes and reads through the C interface for the cache store's tests, each a stream
// opened, used and closed, with gtest failures that name the status.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qvo_api.h"

namespace cachestore_capi_io {

// Bytes that differ at every offset a blocklet boundary or a buffer could fall on.
inline std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

inline std::string statusText(qvo_handle_ctx_t ctx) {
  const char* m = qvo_getHandleCtxErrorMsg(ctx);
  return "code " + std::to_string(qvo_getHandleCtxErrorCode(ctx)) + " message " + (m ? m : "<null>");
}

// Creates or replaces `path` with `data`.
inline void writeFile(qvo_store_t store, const std::string& path, const std::string& data) {
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_io_context_t io =
      qvo_open(ctx, path.c_str(), QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, 0644, nullptr);
  ASSERT_NE(io, nullptr) << path << ": " << statusText(ctx);
  ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << path << ": " << statusText(ctx);
  qvo_handle_ctx_t s = qvo_createHandleCtx2(store, io);
  qvo_freeIOContext(io);
  EXPECT_EQ(qvo_write(s, data.data(), static_cast<int64_t>(data.size()), nullptr), static_cast<int64_t>(data.size()))
      << statusText(s);
  EXPECT_TRUE(qvo_close(s, nullptr)) << path << ": " << statusText(s);
  qvo_freeHandleCtx(s);
  qvo_freeHandleCtx(ctx);
}

// The bytes of `path`, read to its end; empty after a failed open (a failure is added).
inline std::string readFile(qvo_store_t store, const std::string& path) {
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_io_context_t io = qvo_open(ctx, path.c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
  std::string out;
  if (io == nullptr || qvo_getHandleCtxErrorCode(ctx) != 0) {
    ADD_FAILURE() << "open " << path << ": " << statusText(ctx);
    qvo_freeHandleCtx(ctx);
    return out;
  }
  qvo_handle_ctx_t s = qvo_createHandleCtx2(store, io);
  qvo_freeIOContext(io);
  std::string buf(64 * 1024, '\0');
  for (;;) {
    const int64_t n = qvo_read(s, buf.data(), static_cast<int64_t>(buf.size()), nullptr);
    if (n <= 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(qvo_getHandleCtxErrorCode(s), 0) << statusText(s);
  EXPECT_TRUE(qvo_close(s, nullptr)) << statusText(s);
  qvo_freeHandleCtx(s);
  qvo_freeHandleCtx(ctx);
  return out;
}

}  // namespace cachestore_capi_io
