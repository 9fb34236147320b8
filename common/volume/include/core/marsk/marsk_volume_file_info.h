// One file entry of the catalog. Its text members view the reply body that was parsed (undecoded,
// as the body writes them): a record is valid only while that reply lives and was not reset.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct MarskVolumeFileInfo {
  std::string_view Path;
  std::string_view Name;
  std::string_view Type;
  std::optional<std::string_view> Owner;
  std::optional<std::string_view> Group;
  std::optional<std::string_view> Permission;
  std::optional<std::string_view> Md5Hash;
  std::optional<int64_t> ModificationTime;
  std::optional<int64_t> AccessTime;
  std::optional<int64_t> Length;
};
