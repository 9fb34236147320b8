// Buffers decoded by flatc with the schema, independently of the wrappers.
#pragma once

#include <string>

#include "testing/flatc_json.h"

namespace {

// The buffer as flatc prints it with the schema (root type given), whitespace outside strings
// removed; "<flatc failed>" when flatc refuses it.
inline std::string flatcJson(const std::string& bytes, const char* rootType) {
  return qvtest::flatcJson(QVFS_FLATC, QVFS_RECORDS_FBS, bytes, rootType);
}

}  // namespace
