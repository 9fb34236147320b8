// Parameters of copying a directory inside one bucket: source and destination key prefixes (each
// ending with "/"), the bucket, the batch size (above 0: batch tasks of that many pairs; otherwise
// one copy task per object) and the list type (2: ListObjectsV2, otherwise ListObjects).
#pragma once

#include <memory>
#include <string>

class QvdcCopyDirInnerRequest {
 public:
  virtual ~QvdcCopyDirInnerRequest() = default;

  void setSrcPath(std::shared_ptr<std::string> srcDir) { srcDir_ = std::move(srcDir); }
  const std::shared_ptr<std::string>& getSrcDir() const { return srcDir_; }
  void setDstPath(std::shared_ptr<std::string> dstDir) { dstDir_ = std::move(dstDir); }
  const std::shared_ptr<std::string>& getDstDir() const { return dstDir_; }
  void setBucket(std::shared_ptr<std::string> bucket) { bucket_ = std::move(bucket); }
  const std::shared_ptr<std::string>& getBucket() const { return bucket_; }
  void setBatchSize(int batchSize) { batchSize_ = batchSize; }
  int getBatchSize() const { return batchSize_; }
  void setListType(int listType) { listType_ = listType; }
  int getListType() const { return listType_; }

 private:
  std::shared_ptr<std::string> srcDir_ = std::make_shared<std::string>();
  std::shared_ptr<std::string> dstDir_ = std::make_shared<std::string>();
  std::shared_ptr<std::string> bucket_ = std::make_shared<std::string>();
  int batchSize_ = 0;
  int listType_ = 1;
};
