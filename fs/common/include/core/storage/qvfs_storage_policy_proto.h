// Wrapper of the encoded storage-policy options (see qvfs_fb_wrapper.h for its rules).
#pragma once

#include "core/storage/qvfs_fb_wrapper.h"
#include "fbs/qvfs_records_generated.h"

class QvfsStoragePolicyOptionsProto : public QvfsFbWrapper<QvfsStoragePolicyOptions> {
 public:
  QvfsStoragePolicyOptionsProto() = default;

  static std::shared_ptr<QvfsStoragePolicyOptionsProto> fromData(const Bytes& bytes);
  bool decode(const Bytes& bytes) { return decodeBytes(bytes); }
  const Bytes& encode() { return encodeSelf(*this); }
  flatbuffers::Offset<QvfsStoragePolicyOptions> toOffset(flatbuffers::FlatBufferBuilder& builder);

  int32_t getRestoreDays();
  void setRestoreDays(int32_t days);

 private:
  int32_t _restoreDays = 1;
};
