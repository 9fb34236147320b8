#include "cache_upload_ids.h"

#include <flatbuffers/flatbuffers.h>

#include "cache_tables.h"
#include "fbs/cache_fs_wire_generated.h"

namespace qvtest::cacheuploads {

namespace w = qvtest::fsw;

bool verifyRegisterRequest(std::string_view bytes, std::string* user, std::string* error) {
  return cachetables::checkTable<w::QvfsxNssCacheRegisterUploadIdRequest>(bytes, "QvfsxNssCacheRegisterUploadIdRequest",
                                                                          user, error);
}

CacheFsRequest readRegisterRequest(const std::string& bytes) {
  CacheFsRequest r;
  r.method_id = kRegisterUploadIdMethod;
  r.attachment = bytes;
  if (!cachetables::verifies<w::QvfsxNssCacheRegisterUploadIdRequest>(bytes)) return r;
  const auto* t = cachetables::rootOf<w::QvfsxNssCacheRegisterUploadIdRequest>(bytes);
  if (t->inodeId() != nullptr) r.fields["inodeId"] = t->inodeId()->str();
  if (t->uploadId() != nullptr) r.fields["uploadId"] = t->uploadId()->str();
  return r;
}

CacheReply Registry::serve(const CacheFsRequest& r) {
  std::lock_guard<std::mutex> lock(mu_);
  if (answer_ == CacheUploadIdAnswer::kNoAttachment) return CacheReply{};
  flatbuffers::FlatBufferBuilder b(1024);
  b.ForceDefaults(answer_ == CacheUploadIdAnswer::kRefused);
  w::QvfsxNssCacheRegisterUploadIdReplyBuilder rb(b);
  if (answer_ == CacheUploadIdAnswer::kRegistered) {
    rb.add_retCode(1);
    const auto inode = r.fields.find("inodeId");
    const auto upload = r.fields.find("uploadId");
    if (inode != r.fields.end() && upload != r.fields.end()) registered_[inode->second] = upload->second;
  } else if (answer_ == CacheUploadIdAnswer::kRefused) {
    rb.add_retCode(0);
  }
  b.Finish(rb.Finish());
  return CacheReply{0, {}, cachetables::finish(b)};
}

void Registry::setAnswer(CacheUploadIdAnswer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  answer_ = answer;
}

std::map<std::string, std::string> Registry::registered() const {
  std::lock_guard<std::mutex> lock(mu_);
  return registered_;
}

}  // namespace qvtest::cacheuploads
