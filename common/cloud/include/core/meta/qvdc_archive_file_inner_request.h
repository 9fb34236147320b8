// Parameters of archiving one object (changing its storage class).
#pragma once

#include <memory>
#include <string>

// Carries three string pointers from setter to getter unchecked and without copying the text, so a
// caller that keeps its pointer shares the string with the request.
class QvdcArchiveFileInnerRequest {
 public:
  virtual ~QvdcArchiveFileInnerRequest() = default;

  void setPath(std::shared_ptr<std::string> path) { path_ = std::move(path); }
  const std::shared_ptr<std::string>& getPath() const { return path_; }
  void setBucket(std::shared_ptr<std::string> bucket) { bucket_ = std::move(bucket); }
  const std::shared_ptr<std::string>& getBucket() const { return bucket_; }
  void setStorageClass(std::shared_ptr<std::string> storageClass) { storageClass_ = std::move(storageClass); }
  const std::shared_ptr<std::string>& getStorageClass() const { return storageClass_; }

 private:
  // Null until its setter runs, unlike an empty string, so readers must test the pointer before
  // dereferencing it.
  std::shared_ptr<std::string> path_;
  std::shared_ptr<std::string> bucket_;
  std::shared_ptr<std::string> storageClass_;
};
