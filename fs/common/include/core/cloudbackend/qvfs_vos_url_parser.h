// Splits a full object path "vos://" bucket [ "." endpoint ] "/" key into bucket and object key.
// Never fails on construction: a path it cannot use leaves code 23000 and a message in `status`.
// User information (which may hold keys) is checked but never shown: messages and log lines mask
// it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ccapi/qvfs_status.h"
#include "core/qvcom_fast_url.h"

class QvfsVosUrlParser {
 public:
  static constexpr int32_t kInvalidPathCode = 23000;

  explicit QvfsVosUrlParser(const std::string& path);

  bool isOk() const { return status->isOk(); }

  // "/" gives "", a leading "/" is removed once, anything else is copied.
  static std::shared_ptr<std::string> pathToVosPath(const std::shared_ptr<std::string>& path);
  // The pieces of pathToVosPath(path) between "/", trimmed, empty ones dropped.
  static std::shared_ptr<std::vector<std::shared_ptr<std::string>>> getComponents(
      const std::shared_ptr<std::string>& path);
  // The path with any user information shown as "***", for log lines and messages.
  static std::string printable(const std::string& path);

  QvcomFastUrl url;
  std::shared_ptr<std::string> rawPath;    // as written, trailing "/" kept
  std::shared_ptr<std::string> bucket;     // host text before its first "."
  std::shared_ptr<std::string> objectKey;  // rawPath without its leading "/"
  QvfsStatusPtr status;

 private:
  void fail(const std::string& message);
};
