// Parameters of archiving every object under a directory (changing their storage class).
#pragma once

#include <memory>
#include <string>

class QvdcArchiveDirInnerRequest {
 public:
  virtual ~QvdcArchiveDirInnerRequest() = default;

  void setPath(std::shared_ptr<std::string> path) { path_ = std::move(path); }
  const std::shared_ptr<std::string>& getPath() const { return path_; }
  void setBucket(std::shared_ptr<std::string> bucket) { bucket_ = std::move(bucket); }
  const std::shared_ptr<std::string>& getBucket() const { return bucket_; }
  void setStorageClass(std::shared_ptr<std::string> storageClass) { storageClass_ = std::move(storageClass); }
  const std::shared_ptr<std::string>& getStorageClass() const { return storageClass_; }
  // 2 lists with ListObjectsV2, any other value with ListObjects.
  void setListType(int listType) { listType_ = listType; }
  int getListType() const { return listType_; }

 private:
  std::shared_ptr<std::string> path_;
  std::shared_ptr<std::string> bucket_;
  std::shared_ptr<std::string> storageClass_;
  int listType_ = 1;
};
