// A private temporary directory removed with its contents at the end of a test, and small file
// helpers for the volume tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/qvo_handle_ctx.h"

namespace volume_test {

// Owns the directory. Copying is off because the first copy destroyed would delete it under the
// other.
class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the X's in place, so it needs a writable array. If it fails, the path stays
    // empty and the destructor removes nothing.
    char dir[] = "/tmp/qvfsx_volume_XXXXXX";
    if (::mkdtemp(dir) != nullptr) _path = dir;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

inline std::shared_ptr<std::string> sp(const std::string& s) { return std::make_shared<std::string>(s); }

inline void writeWhole(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened yields an empty string, just like an empty file.
inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool exists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// Deterministic, position-dependent bytes: a byte off shows up anywhere.
inline std::string patternBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps, so runs repeat exactly. The byte comes from bits 16 to 23, since
    // the low bits of such a generator have short cycles.
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

inline std::shared_ptr<QvoHandleCtx> freshCtx() { return std::make_shared<QvoHandleCtx>(); }

inline std::string msgOf(const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string();
}

}  // namespace volume_test
