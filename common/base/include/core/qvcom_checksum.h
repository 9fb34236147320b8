// Running 32-bit checksums behind one interface: CRC-32 (zlib) and CRC-32C (Castagnoli).
// Updates go through isa-l, which uses the processor's CRC and carry-less multiply instructions
// where present; the table-driven `extend` functions are the portable form of each CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class QvcomChecksum {
 public:
  // Current sum.
  virtual uint32_t getValue() = 0;
  // Back to the initial state.
  virtual void reset() = 0;
  // Adds `length` bytes; `length` must not be negative.
  virtual void update(const uint8_t* data, int32_t length) = 0;
  virtual ~QvcomChecksum() = default;

  // CRC-32C: the processor's instructions when usable, else the table-driven form.
  static std::shared_ptr<QvcomChecksum> newCrc32c();
  static std::shared_ptr<QvcomChecksum> newCrc32();
};

// CRC-32/ISO-HDLC, the zlib CRC.
class QvcomCrc32 : public QvcomChecksum {
 public:
  uint32_t getValue() override;
  void reset() override;
  // A null pointer is ignored.
  void update(const uint8_t* data, int32_t length) override;

  // Table-driven register update without the initial and final complement.
  static uint32_t extend(uint32_t reg, const uint8_t* data, size_t length);

 private:
  uint32_t _crc = 0xFFFFFFFFu;
};

// CRC-32C (CRC-32/ISCSI).
class QvcomSwCrc32c : public QvcomChecksum {
 public:
  uint32_t getValue() override;
  void reset() override;
  void update(const uint8_t* data, int32_t length) override;

  // Register update without the initial and final complement, one table look-up per byte.
  static uint32_t extend(uint32_t reg, const uint8_t* data, size_t length);

 private:
  uint32_t _crc = 0xFFFFFFFFu;
};

// CRC-32C for processors with the SSE4.2 crc32 instruction (see available()).
class QvcomHwCrc32c : public QvcomChecksum {
 public:
  uint32_t getValue() override;
  void reset() override;
  void update(const uint8_t* data, int32_t length) override;
  // Same as update.
  void updateInt64(const uint8_t* data, int32_t length);

  // Whether this processor has the CRC-32C instructions (checked once).
  static bool available();
  // Register update without the initial and final complement, at the fastest speed this
  // processor allows.
  static uint32_t extend(uint32_t reg, const uint8_t* data, size_t length);

 private:
  uint32_t _crc = 0xFFFFFFFFu;
};
