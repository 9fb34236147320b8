// A FlatBuffers buffer as flatc prints it with a schema, independently of any wrapper code.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qvtest {

// The buffer decoded by `flatc` with `fbs` (root type given), whitespace outside strings removed;
// "<flatc failed>" when flatc refuses it.
inline std::string flatcJson(const std::string& flatc, const std::string& fbs, const std::string& bytes,
                             const std::string& rootType) {
  char dir[] = "/tmp/qvo_flatc_XXXXXX";
  if (mkdtemp(dir) == nullptr) return "<no temp dir>";
  const std::string base = std::string(dir) + "/buf";
  {
    std::ofstream out(base + ".bin", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string cmd = flatc + " --json --strict-json --raw-binary --allow-non-utf8 --root-type " + rootType +
                          " -o " + dir + " " + fbs + " -- " + base + ".bin 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(base + ".json");
  std::stringstream text;
  text << in.rdbuf();
  std::remove((base + ".bin").c_str());
  std::remove((base + ".json").c_str());
  rmdir(dir);
  if (rc != 0) return "<flatc failed>";
  const std::string all = text.str();
  std::string compact;
  bool inString = false;
  for (size_t i = 0; i < all.size(); ++i) {
    const char c = all[i];
    if (c == '"' && (i == 0 || all[i - 1] != '\\')) inString = !inString;
    if (!inString && (c == ' ' || c == '\n')) continue;
    compact.push_back(c);
  }
  return compact;
}

}  // namespace qvtest
