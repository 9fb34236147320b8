#include "core/qvo_file_checksum.h"

#include <string>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr size_t kMd5Size = 16;

// The unsigned bit pattern of the value as `width` lower-case hex digits, zero-padded.
std::string toHex(uint64_t value, int width) {
  std::string out(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kHexDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

const char* crcName(int32_t crcType) { return crcType == kQvoCrcTypeCrc32C ? "CRC32C" : "CRC32"; }

}  // namespace

QvoFileChecksum::~QvoFileChecksum() = default;

QvoCompositeCrcFileChecksum::QvoCompositeCrcFileChecksum(int64_t length, int32_t crc, int32_t crcType,
                                                         int32_t bytesPerCrc)
    : QvoFileChecksum(length), crc_(crc), crcType_(crcType), bytesPerCrc_(bytesPerCrc) {}

QvoCompositeCrcFileChecksum::~QvoCompositeCrcFileChecksum() = default;

int32_t QvoCompositeCrcFileChecksum::getMode() const { return QVO_FILE_CHECKSUM_COMPOSITE_CRC; }

QvoSharedString QvoCompositeCrcFileChecksum::getAlgorithmName() const {
  return QvoStrUtil::toPtr(std::string("COMPOSITE-") + crcName(crcType_));
}

QvoSharedString QvoCompositeCrcFileChecksum::getBytes() const {
  return QvoStrUtil::moveToPtr(toHex(static_cast<uint32_t>(crc_), 8));
}

QvoSharedString QvoCompositeCrcFileChecksum::toString() const {
  auto text = getAlgorithmName();
  text->append(":0x").append(*getBytes());
  return text;
}

QvoMD5MD5CRC32FileChecksum::QvoMD5MD5CRC32FileChecksum(int64_t length, QvoSharedString md5, int32_t crcType,
                                                       int32_t bytesPerCrc, int64_t crcPerBlock)
    : QvoFileChecksum(length),
      md5_(std::move(md5)),
      crcType_(crcType),
      bytesPerCrc_(bytesPerCrc),
      crcPerBlock_(crcPerBlock) {}

QvoMD5MD5CRC32FileChecksum::~QvoMD5MD5CRC32FileChecksum() = default;

int32_t QvoMD5MD5CRC32FileChecksum::getMode() const { return QVO_FILE_CHECKSUM_MD5MD5CRC32; }

std::string QvoMD5MD5CRC32FileChecksum::md52Str(const QvoSharedString& md5) {
  std::string out;
  if (!md5) return out;
  size_t n = md5->size() < kMd5Size ? md5->size() : kMd5Size;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    auto byte = static_cast<unsigned char>((*md5)[i]);
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0xF]);
  }
  return out;
}

QvoSharedString QvoMD5MD5CRC32FileChecksum::getAlgorithmName() const {
  return QvoStrUtil::moveToPtr("MD5-of-" + std::to_string(crcPerBlock_) + "MD5-of-" + std::to_string(bytesPerCrc_) +
                               crcName(crcType_));
}

QvoSharedString QvoMD5MD5CRC32FileChecksum::toString() const {
  auto text = getAlgorithmName();
  text->append(":").append(md52Str(md5_));
  return text;
}

QvoSharedString QvoMD5MD5CRC32FileChecksum::getBytes() const {
  return QvoStrUtil::moveToPtr(toHex(static_cast<uint32_t>(bytesPerCrc_), 8) +
                               toHex(static_cast<uint64_t>(crcPerBlock_), 16) + md52Str(md5_));
}

QvoObjectChecksum::QvoObjectChecksum(int64_t length, int32_t mode, QvoSharedString checksum)
    : QvoFileChecksum(length), checksum_(std::move(checksum)), mode_(mode) {}

QvoObjectChecksum::~QvoObjectChecksum() = default;

int32_t QvoObjectChecksum::getMode() const { return mode_; }

QvoSharedString QvoObjectChecksum::toString() const { return checksum_; }

QvoSharedString QvoObjectChecksum::getAlgorithmName() const { return QvoStrUtil::toPtr("CRC64ECMA"); }

QvoSharedString QvoObjectChecksum::getBytes() const { return QvoStrUtil::toPtr(checksum_); }
