// Checksums over fixed-size chunks of block data, in the manner of HDFS block metadata: the
// 5-byte checksum header, chunk sums and their verification. The crc file beside a block in the
// object store is the 7-byte QvfsConstant::CHECKSUM_HEADER_DEFAULT followed by one big-endian
// CRC-32C per 512-byte chunk (the last one over the bytes of a final partial chunk).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "core/qvcom_checksum.h"
#include "core/vev2_glog.h"

enum QvfsChecksumTypeEnum : int32_t {
  QvfsChecksumType_NULL = 0,
  QvfsChecksumType_CRC32 = 1,
  QvfsChecksumType_CRC32C = 2,
  QvfsChecksumType_DEFAULT = 3,
  QvfsChecksumType_MIXED = 4,
  QvfsChecksumType_MAX = QvfsChecksumType_MIXED,
};

// Indexed by the type value: the id written into a header, the bytes of one checksum, the name.
extern const int32_t ChecksumTypeIds[QvfsChecksumType_MAX + 1];
extern const int32_t ChecksumTypeSizes[QvfsChecksumType_MAX + 1];
const char* const* EnumNamesQvfsChecksumType();
// The name of a type value; "" outside the table.
const char* EnumNameQvfsChecksumType(int32_t type);

// The running checksum of the type NULL: always 0.
class QvfsChecksumNull : public QvcomChecksum {
 public:
  uint32_t getValue() override { return 0; }
  void reset() override {}
  void update(const uint8_t*, int32_t) override {}
  ~QvfsChecksumNull() override = default;
  virtual void update(int32_t) {}
};

class QvfsDataChecksum : public QvcomChecksum {
 public:
  // Null when bytesPerChecksum <= 0 or the type is not NULL, CRC32 or CRC32C.
  static std::shared_ptr<QvfsDataChecksum> newDataChecksum(int32_t type, int32_t bytesPerChecksum);
  // From a 5-byte header at `offset`; null when the bytes do not hold one there.
  static std::shared_ptr<QvfsDataChecksum> newDataChecksum(const uint8_t* bytes, uint64_t length, int32_t offset);
  // From a header read off a stream (one byte of type, four of chunk size, big-endian). A header
  // that gives no checksum is status 30044.
  template <typename InputStream>
  static QvfsStatusPtr newDataChecksum(InputStream& in, std::shared_ptr<QvfsDataChecksum>& checksum);
  static int32_t getChecksumHeaderSize() { return 5; }

  QvfsDataChecksum(QvfsChecksumTypeEnum type, std::shared_ptr<QvcomChecksum> running, int32_t bytesPerChecksum);
  ~QvfsDataChecksum() override;

  // The running checksum.
  uint32_t getValue() override;
  // Also sets the summed bytes to 0.
  void reset() override;
  // A length <= 0 is ignored.
  void update(const uint8_t* data, int32_t length) override;

  // Writes the 5-byte header to a stream with write(const char*, size).
  template <typename OutputStream>
  void writeHeader(OutputStream& out) const;
  std::string getHeader() const;

  QvfsChecksumTypeEnum getChecksumType() const { return _type; }
  int32_t getBytesPerChecksum() const { return _bytesPerChecksum; }
  int32_t getSummedBytes() const { return _summedBytes; }
  // Bytes of one checksum value (4 for the CRCs, 0 for NULL).
  int32_t getChecksumSize() const;
  // Bytes of checksums for dataSize bytes of data.
  int32_t getChecksumSize(int32_t dataSize) const;

  // One checksum per chunk of data[dataOffset, dataOffset + dataLength), big-endian, at
  // sums[sumsOffset], 4 bytes each.
  void calculateChunkedSums(const uint8_t* data, int32_t dataOffset, int32_t dataLength, uint8_t* sums,
                            int32_t sumsOffset);
  // Checks every chunk of the data, the final partial one included, against the stored sums.
  // The first mismatch is status 30045 "Checksum <type> not matched for file <name> at position
  // <offset of the chunk>"; sums shorter than the data needs are status 30044 and nothing is read.
  QvfsStatusPtr verifyChunkedSums(const uint8_t* data, int64_t dataLength, const uint8_t* checksums,
                                  int64_t checksumsLength, const std::string& fileName, int64_t basePos);
  // True when the big-endian value at buffer[offset] equals the running value (always for
  // the types without a value).
  bool compare(const uint8_t* buffer, int32_t offset);
  // Writes the running value big-endian at buffer[offset] (nothing for NULL), resetting after
  // when asked; `written` gets the byte count.
  QvfsStatusPtr writeValue(uint8_t* buffer, int32_t offset, bool reset, int32_t& written);
  bool equals(const std::shared_ptr<QvfsDataChecksum>& other) const;

 private:
  // The CRC of one chunk: through the running checksum's register function when it has one (no
  // virtual calls per chunk), else through its interface.
  uint32_t chunkValue(const uint8_t* data, int32_t length);
  // Leaves the running checksum holding the sum of one chunk (the failing chunk of a verification).
  void keepChunkState(const uint8_t* data, int32_t length);

  QvfsChecksumTypeEnum _type;
  std::shared_ptr<QvcomChecksum> _running;
  uint32_t (*_extend)(uint32_t, const uint8_t*, size_t) = nullptr;
  // The running checksum is the hardware CRC-32C: chunk sums go straight to isa-l.
  bool _hwCrc32c = false;
  int32_t _bytesPerChecksum;
  int32_t _summedBytes = 0;
};

template <typename InputStream>
QvfsStatusPtr QvfsDataChecksum::newDataChecksum(InputStream& in, std::shared_ptr<QvfsDataChecksum>& checksum) {
  char header[5] = {0, 0, 0, 0, 0};
  in.read(header, 1);
  in.read(header + 1, 4);
  const int32_t type = static_cast<signed char>(header[0]);
  const auto* p = reinterpret_cast<const uint8_t*>(header + 1);
  const auto bytesPerChecksum = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) |
                                                     (static_cast<uint32_t>(p[1]) << 16) |
                                                     (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
  LOG(INFO) << "bpc " << bytesPerChecksum << "type " << type;
  checksum = newDataChecksum(type, bytesPerChecksum);
  if (!checksum) {
    return QvfsStatus::InvalidChecksumSizeException("Could not create QvfsDataChecksum of type " +
                                                        std::to_string(type) + " with bytesPerChecksum " +
                                                        std::to_string(bytesPerChecksum),
                                                    "");
  }
  return QvfsStatus::OK();
}

template <typename OutputStream>
void QvfsDataChecksum::writeHeader(OutputStream& out) const {
  const std::string header = getHeader();
  LOG(INFO) << "QvfsBlockMetadataHeader::writeHeader type " << ChecksumTypeIds[_type];
  out.write(header.data(), 1);
  LOG(INFO) << "QvfsBlockMetadataHeader::writeHeader bytesPerChecksum " << _bytesPerChecksum;
  out.write(header.data() + 1, 4);
}
