// The namespace's register-upload-id requests (3047): their check and fields as the service reads
// them, the uploads it registered, and the reply the test asks for. Internal to testing/src/cache.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"

namespace qvtest::cacheuploads {

inline constexpr int kRegisterUploadIdMethod = 3047;

// The table verifies and its request header names a user (then in `user`); false with the reason.
bool verifyRegisterRequest(std::string_view bytes, std::string* user, std::string* error);
// The fields present ("inodeId", "uploadId") of a verified request.
CacheFsRequest readRegisterRequest(const std::string& bytes);

class Registry {
 public:
  // The reply to `r` as `answer` says; kRegistered also records the upload under its inode id.
  CacheReply serve(const CacheFsRequest& r);
  void setAnswer(CacheUploadIdAnswer answer);
  // Inode id -> upload id of every registration answered kRegistered.
  std::map<std::string, std::string> registered() const;

 private:
  mutable std::mutex mu_;
  CacheUploadIdAnswer answer_ = CacheUploadIdAnswer::kRegistered;
  std::map<std::string, std::string> registered_;
};

}  // namespace qvtest::cacheuploads
