// FlatBuffers helpers of the message wrappers: verification before any read, string copies,
// finished buffers as strings.
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <memory>
#include <string>
#include <vector>

namespace qvauth::fbutil {

// The root table of `data` when the whole buffer verifies as T (depth 64, 1,000,000 tables,
// alignment checked); null for null, empty or invalid bytes.
template <typename T>
const T* verifyRoot(const std::shared_ptr<std::string>& data) {
  if (!data || data->empty()) return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data->data());
  flatbuffers::Verifier verifier(bytes, data->size(), 64, 1000000, true);
  if (!verifier.VerifyBuffer<T>(nullptr)) return nullptr;
  return flatbuffers::GetRoot<T>(bytes);
}

inline std::shared_ptr<std::string> copyString(const flatbuffers::String* s) {
  if (s == nullptr) return nullptr;
  return std::make_shared<std::string>(s->data(), s->size());
}

inline std::shared_ptr<std::string> finishToString(flatbuffers::FlatBufferBuilder& b) {
  return std::make_shared<std::string>(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// Builders kept by a thread between builds, their buffers with them: a build allocates nothing
// but its result. A build inside another takes a builder of its own.
class ReusedBuilder {
 public:
  ReusedBuilder() {
    if (spare().empty()) {
      _b = std::make_unique<flatbuffers::FlatBufferBuilder>(1024);
    } else {
      _b = std::move(spare().back());
      spare().pop_back();
      _b->Clear();
    }
  }
  ~ReusedBuilder() {
    // A large request's buffer is not kept.
    if (spare().size() < kKept && _b->GetSize() <= kKeptSize) spare().push_back(std::move(_b));
  }
  ReusedBuilder(const ReusedBuilder&) = delete;
  ReusedBuilder& operator=(const ReusedBuilder&) = delete;
  flatbuffers::FlatBufferBuilder& get() { return *_b; }

 private:
  static constexpr std::size_t kKept = 4;
  static constexpr std::size_t kKeptSize = 32 * 1024;
  static std::vector<std::unique_ptr<flatbuffers::FlatBufferBuilder>>& spare() {
    thread_local std::vector<std::unique_ptr<flatbuffers::FlatBufferBuilder>> kept;
    return kept;
  }
  std::unique_ptr<flatbuffers::FlatBufferBuilder> _b;
};

// The wrapper's table built afresh: every scalar written, no identifier.
template <typename Proto>
std::shared_ptr<std::string> build(Proto& proto) {
  ReusedBuilder reused;
  flatbuffers::FlatBufferBuilder& b = reused.get();
  b.ForceDefaults(true);
  b.Finish(proto.toOffset(b));
  return finishToString(b);
}

// Adopts `data` (shared, not copied) when it verifies as T; false leaves the outputs as they were.
template <typename T>
bool adopt(const std::shared_ptr<std::string>& data, std::shared_ptr<std::string>* bytes, const T** root,
           bool* changed) {
  const T* verifiedRoot = verifyRoot<T>(data);
  if (verifiedRoot == nullptr) return false;
  *bytes = data;
  *root = verifiedRoot;
  *changed = false;
  return true;
}

// A new wrapper adopting `data`; null for null bytes or bytes that do not verify.
template <typename Proto>
std::shared_ptr<Proto> fromData(const std::shared_ptr<std::string>& data) {
  if (!data) return nullptr;
  auto proto = std::make_shared<Proto>();
  return proto->decode(data) ? proto : nullptr;
}

}  // namespace qvauth::fbutil

// A string getter of a message wrapper: the held value, else the adopted table's field (copied
// once and kept).
#define QVOX_LAZY_STRING(Class, Getter, member, field)                                \
  Class::StrPtr Class::Getter() {                                                     \
    if (!member && _root) member = qvauth::fbutil::copyString(_root->field());       \
    return member;                                                                    \
  }
