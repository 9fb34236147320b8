// Helpers of the generated wrapper checks (fb_wrapper_checks.py): comparisons of wrapper values
// with FlatBuffers' own reader and with each other, and the verifier the wrappers are held to.
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz_input.h"
#include "proto/qvfsx_fb_wrapper.h"


namespace fbcheck {

using Bytes = QvfsxFbWrapper::Bytes;

struct Table {
  const char* name;
  void (*check)(const std::string& input, unsigned choice);
};

// Equal values; a NaN equals the same NaN. (A -0.0 comes back from a rebuild as 0.0: FlatBuffers
// leaves out a field equal to its default, and -0.0 equals the default 0.0.)
template <typename T>
bool sameScalar(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a == b || (a != a && b != b && std::memcmp(&a, &b, sizeof(T)) == 0);
  } else {
    return a == b;
  }
}

// Another value of the field's type, chosen by `choice`.
template <typename T>
T otherValue(T v, unsigned choice) {
  if constexpr (std::is_floating_point_v<T>) {
    return v == T(choice) ? T(choice) + T(1) : T(choice);
  } else {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(v) ^ static_cast<U>(choice % 255 + 1));
  }
}

inline bool sameString(const Bytes& got, const flatbuffers::String* want) {
  if (want == nullptr) return got == nullptr;
  return got != nullptr && *got == std::string(want->data(), want->size());
}

inline bool sameStrings(const std::shared_ptr<std::vector<Bytes>>& got,
                        const flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>* want) {
  if (want == nullptr) return got == nullptr;
  if (got == nullptr || got->size() != want->size()) return false;
  for (flatbuffers::uoffset_t i = 0; i < want->size(); ++i) {
    if (!sameString((*got)[i], want->Get(i))) return false;
  }
  return true;
}

inline bool sameBytes(const Bytes& a, const Bytes& b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

inline bool sameByteLists(const std::shared_ptr<std::vector<Bytes>>& a, const std::shared_ptr<std::vector<Bytes>>& b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (!sameBytes((*a)[i], (*b)[i])) return false;
  }
  return true;
}

// The buffer verifies as T under the wrappers' limits.
template <typename T>
bool verifies(const std::string& bytes) {
  if (bytes.empty()) return false;
  flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 QvfsxFbWrapper::kMaxDepth, QvfsxFbWrapper::maxTablesFor(bytes.size()), true);
  return verifier.VerifyBuffer<T>(nullptr);
}

}  // namespace fbcheck
