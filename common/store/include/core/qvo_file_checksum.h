// Checksum records returned by getFileChecksum: which checksum (mode and algorithm name), its text
// and byte forms, and the file length. Immutable after construction.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_class_export.h"
#include "core/qvo_str_util.h"

enum QvoFileChecksumMode : int32_t {
  QVO_FILE_CHECKSUM_COMPOSITE_CRC = 0,
  QVO_FILE_CHECKSUM_MD5MD5CRC32 = 1,
};

// CRC type 1 is CRC-32C; any other value CRC-32.
constexpr int32_t kQvoCrcTypeCrc32C = 1;

class QVO_CLASS_EXPORT QvoFileChecksum {
 public:
  explicit QvoFileChecksum(int64_t length) : length_(length) {}
  virtual ~QvoFileChecksum();

  virtual int32_t getMode() const = 0;
  virtual QvoSharedString toString() const = 0;
  virtual QvoSharedString getAlgorithmName() const = 0;
  virtual QvoSharedString getBytes() const = 0;

  int64_t getLength() const { return length_; }

 private:
  int64_t length_;
};

class QVO_CLASS_EXPORT QvoCompositeCrcFileChecksum : public QvoFileChecksum {
 public:
  QvoCompositeCrcFileChecksum(int64_t length, int32_t crc, int32_t crcType, int32_t bytesPerCrc);
  ~QvoCompositeCrcFileChecksum() override;

  int32_t getMode() const override;
  // "COMPOSITE-CRC32C:0x00001a2b"
  QvoSharedString toString() const override;
  // "COMPOSITE-CRC32C" or "COMPOSITE-CRC32"
  QvoSharedString getAlgorithmName() const override;
  // The crc as eight lower-case hex digits.
  QvoSharedString getBytes() const override;

  int32_t getCrc() const { return crc_; }
  int32_t getCrcType() const { return crcType_; }
  int32_t getBytesPerCrc() const { return bytesPerCrc_; }

 private:
  int32_t crc_;
  int32_t crcType_;
  int32_t bytesPerCrc_;
};

class QVO_CLASS_EXPORT QvoMD5MD5CRC32FileChecksum : public QvoFileChecksum {
 public:
  // `md5` holds the 16 raw digest bytes.
  QvoMD5MD5CRC32FileChecksum(int64_t length, QvoSharedString md5, int32_t crcType, int32_t bytesPerCrc,
                             int64_t crcPerBlock);
  ~QvoMD5MD5CRC32FileChecksum() override;

  int32_t getMode() const override;
  // Algorithm name, ":" and the digest as 32 hex digits.
  QvoSharedString toString() const override;
  // "MD5-of-<crcPerBlock>MD5-of-<bytesPerCrc>CRC32C" (or CRC32)
  QvoSharedString getAlgorithmName() const override;
  // bytesPerCrc (8 hex digits), crcPerBlock (16 hex digits), digest (32 hex digits).
  QvoSharedString getBytes() const override;

  // Hex digits of the first 16 bytes of the digest, high nibble first; a shorter digest gives
  // two digits per byte it has.
  static std::string md52Str(const QvoSharedString& md5);

  QvoSharedString getMd5() const { return md5_; }
  int32_t getCrcType() const { return crcType_; }
  int32_t getBytesPerCrc() const { return bytesPerCrc_; }
  int64_t getCrcPerBlock() const { return crcPerBlock_; }

 private:
  QvoSharedString md5_;
  int32_t crcType_;
  int32_t bytesPerCrc_;
  int64_t crcPerBlock_;
};

// The checksum text an object store returned, with the checksum type that was asked for.
class QVO_CLASS_EXPORT QvoObjectChecksum : public QvoFileChecksum {
 public:
  QvoObjectChecksum(int64_t length, int32_t mode, QvoSharedString checksum);
  ~QvoObjectChecksum() override;

  int32_t getMode() const override;
  // The stored checksum pointer itself (may be null).
  QvoSharedString toString() const override;
  // "CRC64ECMA" for every mode.
  QvoSharedString getAlgorithmName() const override;
  // A copy of the checksum text (empty when null).
  QvoSharedString getBytes() const override;

 private:
  QvoSharedString checksum_;
  int32_t mode_;
};
