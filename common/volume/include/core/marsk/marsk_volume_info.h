// The catalog's record of one volume; owns its (decoded) text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// In a default record, which getVolumeInfo returns when the reply held no volume, the plain
// strings are empty and the optional members hold nothing; so only an optional member can tell an
// absent value from an empty one.
struct MarskVolumeInfo {
  std::string VolumeId;
  std::optional<int64_t> CreateTime;
  std::optional<int64_t> UpdateTime;
  std::optional<int64_t> TenantId;
  std::string CatalogId;
  std::string VolumeName;
  std::string VolumeType;
  std::optional<std::string> Description;
  std::string StorageLocation;
  std::optional<std::string> KzmRule;
  std::string RefreshRule;
  std::optional<std::string> LatestRefreshTime;
  std::string ObjectTableFullName;
  std::string ObjectTableIdentifier;
  std::optional<std::string> ObjectTableLocation;
  std::optional<std::string> Owner;
  std::optional<std::string> CreateBy;
  std::optional<std::string> UpdateBy;
};
