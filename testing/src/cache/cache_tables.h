// Reading and writing the cache services' tables in the fake cluster: verification as the services
// verify, roots, nested buffers, finished builders, and the check of a request table that carries
// a request header naming a user. Internal to testing/src/cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <flatbuffers/flatbuffers.h>

#include "cache_wire.h"

namespace qvtest::cachetables {

template <typename T>
bool verifies(std::string_view bytes) {
  if (bytes.empty()) return false;
  flatbuffers::Verifier v(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 64, 1000000, true);
  return v.VerifyBuffer<T>(nullptr);
}

template <typename T>
const T* rootOf(std::string_view bytes) {
  return flatbuffers::GetRoot<T>(bytes.data());
}

// A nested buffer copied out of its string field: tables are read only from aligned bytes.
inline std::string nested(const flatbuffers::String* s) { return s == nullptr ? std::string() : s->str(); }

inline std::string finish(flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// The bytes verify as a T whose request header names a user (in `user`); else false with why.
template <typename T>
bool checkTable(std::string_view bytes, const char* name, std::string* user, std::string* error) {
  if (bytes.empty()) {
    *error = std::string("request has no attachment; expected a ") + name;
    return false;
  }
  if (!verifies<T>(bytes)) {
    *error = std::string("attachment is not a valid ") + name;
    return false;
  }
  const auto* r = rootOf<T>(bytes);
  if (r->requestHeader() == nullptr) {
    *error = "request has no request header";
    return false;
  }
  return cachewire::headerUser(nested(r->requestHeader()), user, error);
}

}  // namespace qvtest::cachetables
