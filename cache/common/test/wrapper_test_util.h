// flatc as the oracle of the wrapper tests: buffers built from JSON, buffers printed as JSON.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "helpers/run_program.h"

namespace wrappertest {

using Bytes = std::shared_ptr<std::string>;

inline Bytes bytesOf(std::string s) { return std::make_shared<std::string>(std::move(s)); }

inline std::string schemaFor(const std::string& rootType) {
  const std::string dir = QVO_CACHE_FBS_DIR;
  if (rootType == "QvfsxRequestHeader" || rootType == "QvfsxUserRequestHeader") {
    return dir + "/qvfsx_request_header.fbs";
  }
  return dir + "/qvfsx_records.fbs";
}

// flatc -b of a JSON text, with `rootType` of the records or request-header schema.
inline std::string flatcBuild(const std::string& json, const std::string& rootType) {
  qvo::testing::TempDir dir;
  qvo::testing::writeFile(dir.file("in.json"), json);
  const auto r = qvo::testing::runProgram({QVO_FLATC, "-b", "--no-warnings", "--allow-non-utf8", "--root-type",
                                           "qvfsx.fb." + rootType, "-o", dir.path(), schemaFor(rootType),
                                           dir.file("in.json")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return qvo::testing::readFile(dir.file("in.bin"));
}

// flatc's JSON of a buffer without whitespace outside strings; "<refused>" when flatc refuses it.
inline std::string flatcJson(const std::string& bytes, const std::string& rootType) {
  qvo::testing::TempDir dir;
  qvo::testing::writeFile(dir.file("buf.bin"), bytes);
  const auto r = qvo::testing::runProgram({QVO_FLATC, "--json", "--no-warnings", "--strict-json", "--raw-binary",
                                           "--allow-non-utf8", "--root-type", "qvfsx.fb." + rootType, "-o",
                                           dir.path(), schemaFor(rootType), "--", dir.file("buf.bin")});
  if (r.exitCode != 0) {
    return "<refused>";
  }
  const std::string text = qvo::testing::readFile(dir.file("buf.json"));
  std::string compact;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) {
      inString = !inString;
    }
    if (!inString && (c == ' ' || c == '\n')) {
      continue;
    }
    compact.push_back(c);
  }
  return compact;
}

}  // namespace wrappertest
