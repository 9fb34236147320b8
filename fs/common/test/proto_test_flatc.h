// Buffers decoded by flatc with the schema, independently of the wrappers.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The buffer as flatc prints it with the schema (root type given), whitespace outside strings
// removed; "<flatc failed>" when flatc refuses it.
inline std::string flatcJson(const std::string& bytes, const char* rootType) {
  char dir[] = "/tmp/qvfs_flatc_XXXXXX";
  if (mkdtemp(dir) == nullptr) return "<no temp dir>";
  const std::string base = std::string(dir) + "/buf";
  {
    std::ofstream out(base + ".bin", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string cmd = std::string(QVFS_FLATC) + " --json --strict-json --raw-binary --allow-non-utf8 --root-type " +
                          rootType + " -o " + dir + " " + QVFS_RECORDS_FBS + " -- " + base + ".bin 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(base + ".json");
  std::stringstream text;
  text << in.rdbuf();
  std::remove((base + ".bin").c_str());
  std::remove((base + ".json").c_str());
  rmdir(dir);
  if (rc != 0) return "<flatc failed>";
  std::string compact;
  bool inString = false;
  for (size_t i = 0; i < text.str().size(); ++i) {
    const char c = text.str()[i];
    if (c == '"' && (i == 0 || text.str()[i - 1] != '\\')) inString = !inString;
    if (!inString && (c == ' ' || c == '\n')) continue;
    compact.push_back(c);
  }
  return compact;
}

}  // namespace
