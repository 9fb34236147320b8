// Test pieces for the read calls of the object store's metadata: the user-metadata headers a
// file-metadata record and a CRC-32 travel in (written by hand, not by the library's writer),
// the records behind C handles, and callbacks that keep what the asynchronous calls hand over.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/object/qvdc_object_utils.h"
#include "core/qvo_file_status.h"
#include "core/qvo_path.h"
#include "qvo_api.h"

namespace objfs_test {

// The user metadata of an object carrying the record `json` (a JSON object text) and, when not
// empty, the CRC-32 text, under the header names of the dialect.
inline std::map<std::string, std::string> recordHeaders(bool vendor, const std::string& json,
                                                        const std::string& crc32 = "") {
  const std::string prefix = vendor ? "x-vos-meta-" : "x-amz-meta-";
  std::map<std::string, std::string> headers;
  if (!json.empty()) headers[prefix + "tarvo"] = QvdcObjectUtils::base64Encode(json);
  if (!crc32.empty()) headers[prefix + "hash-crc32ecma"] = crc32;
  return headers;
}

// The record behind a handle the C interface handed out.
template <typename T, typename H>
const std::shared_ptr<T>& recordOf(H handle) {
  return *reinterpret_cast<std::shared_ptr<T>*>(handle);
}

// A text the C interface allocated, freed here; "<null>" for null.
inline std::string takeText(char* s) {
  std::string out = s == nullptr ? "<null>" : s;
  qvo_free(s);
  return out;
}

inline std::string pathText(const std::shared_ptr<QvoPath>& p) {
  return p == nullptr ? "<null>" : p->toPrintable();
}

// What an asynchronous call handed to its callback, described by `describe`; the callback owns
// the handle context and the result and frees both.
template <typename Result>
struct Got {
  int calls = 0;
  int32_t code = -1;
  std::string message;
  std::string result;
  std::string (*describe)(Result) = nullptr;
  void (*release)(Result) = nullptr;

  static void callback(qvo_handle_ctx_t ctx, Result result, void* context) {
    auto* got = static_cast<Got*>(context);
    ++got->calls;
    got->code = qvo_getHandleCtxErrorCode(ctx);
    const char* m = qvo_getHandleCtxErrorMsg(ctx);
    got->message = m == nullptr ? "<null>" : m;
    got->result = result == nullptr ? "<null>" : got->describe(result);
    if (result != nullptr && got->release != nullptr) got->release(result);
    qvo_freeHandleCtx(ctx);
  }
};

// Runs an asynchronous call to its end on `ctx`.
inline void runToEnd(qvo_handle_ctx_t ctx, qvo_operation_call_t call) {
  ASSERT_NE(call, nullptr);
  qvo_perform(ctx, call);
  qvo_wait(ctx, call);
  qvo_freeOperationCall(call);
}

}  // namespace objfs_test
