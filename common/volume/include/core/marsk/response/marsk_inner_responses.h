// Replies of the four catalog calls. Each reads its JSON body into the envelope and its own
// members in parseJson, keeping what was read before a fault; parseJson tells whether the body
// was read whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/marsk/marsk_http_response.h"
#include "core/marsk/marsk_volume_file_info.h"
#include "core/marsk/marsk_volume_info.h"

namespace marsk_detail {
inline const std::vector<MarskVolumeFileInfo>& noFileStatuses() {
  static const std::vector<MarskVolumeFileInfo> empty;
  return empty;
}
}  // namespace marsk_detail

class MarskInitVolumeInnerResponse : public MarskHttpResponse {
 public:
  MarskInitVolumeInnerResponse() = default;
  ~MarskInitVolumeInnerResponse() override = default;
  bool parseJson(std::string& body) override;
  // A copy of the volume record, or a default record.
  MarskVolumeInfo getVolumeInfo() const { return Volume ? *Volume : MarskVolumeInfo(); }

 private:
  friend class MarskJsonReader;
  std::optional<MarskVolumeInfo> Volume;
};

class MarskGetVolumeFileInfoInnerResponse : public MarskHttpResponse {
 public:
  MarskGetVolumeFileInfoInnerResponse() = default;
  ~MarskGetVolumeFileInfoInnerResponse() override = default;
  bool parseJson(std::string& body) override;
  MarskVolumeFileInfo getFileStatus() const { return FileStatus ? *FileStatus : MarskVolumeFileInfo(); }
  bool hasFileStatus() const { return FileStatus.has_value(); }

 private:
  friend class MarskJsonReader;
  std::optional<MarskVolumeFileInfo> FileStatus;
};

class MarskListVolumeFilesInnerResponse : public MarskHttpResponse {
 public:
  MarskListVolumeFilesInnerResponse() = default;
  ~MarskListVolumeFilesInnerResponse() override = default;
  bool parseJson(std::string& body) override;
  // Empty when absent.
  const std::vector<MarskVolumeFileInfo>& getFileStatuses() const { return FileStatuses ? *FileStatuses : marsk_detail::noFileStatuses(); }

 private:
  friend class MarskJsonReader;
  std::optional<std::vector<MarskVolumeFileInfo>> FileStatuses;
};

class MarskListVolumeFilesBatchInnerResponse : public MarskHttpResponse {
 public:
  MarskListVolumeFilesBatchInnerResponse() = default;
  ~MarskListVolumeFilesBatchInnerResponse() override = default;
  bool parseJson(std::string& body) override;
  // Empty when absent.
  const std::vector<MarskVolumeFileInfo>& getFileStatuses() const { return FileStatuses ? *FileStatuses : marsk_detail::noFileStatuses(); }
  // Never null; "" when absent.
  StrPtr getNextContinuationToken() const {
    return std::make_shared<std::string>(NextContinuationToken.value_or(std::string()));
  }
  int64_t getRemainingEntries() const { return RemainingEntries; }

 private:
  friend class MarskJsonReader;
  std::optional<std::vector<MarskVolumeFileInfo>> FileStatuses;
  std::optional<std::string> NextContinuationToken;
  int64_t RemainingEntries = 0;
};
