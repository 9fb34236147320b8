// Shared helpers of the file-store tests: a private temporary directory and path builders.
#pragma once

#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <memory>
#include <string>

#include "core/qvo_handle_ctx.h"
#include "format/qvfsx_path.h"

namespace fstest {

// A fresh directory under the system's temporary directory, removed with its contents (links
// not followed) when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (boost::filesystem::temp_directory_path() / "qvfsx-fs-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    path_ = made != nullptr ? std::string(made) : std::string();
  }
  ~TempDir() {
    boost::system::error_code ec;
    if (!path_.empty()) {
      boost::filesystem::remove_all(path_, ec);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline std::shared_ptr<QvfsxPath> urlOf(const std::string& text) {
  return std::make_shared<QvfsxPath>(std::make_shared<std::string>(text));
}

inline std::shared_ptr<QvfsxPath> localOf(const std::string& localPath) { return urlOf("local://" + localPath); }

inline int32_t codeOf(const std::shared_ptr<QvoHandleCtx>& ctx) { return ctx ? ctx->getErrCode() : -1; }

inline std::string messageOf(const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto m = ctx ? ctx->getErrMsg() : nullptr;
  return m ? *m : std::string();
}

}  // namespace fstest
