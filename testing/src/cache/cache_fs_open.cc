/*
 * Wraps an already encoded filelet status in the reply to an open, or answers 13001 when the
 * caller found no filelet; the filelet itself is only tested for null.
 */
#include "cache_fs_open.h"

#include <flatbuffers/flatbuffers.h>

#include "fbs/cache_fs_wire_generated.h"

namespace qvtest::cachewire {

namespace {

constexpr int kNotFound = 13001;

}  // namespace

CacheReply openReply(const std::string& url, const CacheFilelet* filelet, const std::string& status) {
  if (filelet == nullptr) return CacheReply{kNotFound, "File does not exist: " + url};
  flatbuffers::FlatBufferBuilder b(1024);
  // Created before the table builder, which allows no string while open.
  auto s = b.CreateString(status);
  qvtest::fsw::QvfsxNssCacheFileletOpenReplyBuilder rb(b);
  rb.add_status(s);
  b.Finish(rb.Finish());
  return CacheReply{0, {}, std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize())};
}

}  // namespace qvtest::cachewire
