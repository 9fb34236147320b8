// What the cloud block's sources share: the crc file geometry and how object names appear in
// messages and log lines (control characters escaped; they come from listings).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/qvfs_constant.h"
#include "core/object/qvdc_object_http_response.h"

namespace qvfs_block {

constexpr int64_t kHeader = QvfsConstant::CHECKSUM_HEADER_SIZE;
constexpr int64_t kChunk = QvfsConstant::BYTES_PER_CHECKSUM_DEFAULT;
constexpr int64_t kValue = 4;

inline std::string shown(const std::shared_ptr<std::string>& text) {
  return text ? QvdcObjectHttpResponse::escapeControl(*text) : std::string("<null>");
}

}  // namespace qvfs_block
