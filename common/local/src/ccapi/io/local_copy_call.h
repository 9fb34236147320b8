// Copy of a local file or directory tree to another local path. Existing files are never
// overwritten, and symbolic links are copied as links.
#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "core/qvo_io_calls.h"

class LocalCopyCall : public QvoCopyCall {
 public:
  explicit LocalCopyCall(std::shared_ptr<QvoCopyOptions> options) : QvoCopyCall(std::move(options)) {}
  ~LocalCopyCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;

  // The tree copy: a regular file to `to` (or into `to` when it is a directory), a directory with
  // its whole content, a symbolic link as a link. No existing file is replaced, and a directory
  // is never copied into itself.
  static std::error_code copyTree(const std::string& from, const std::string& to);
};
