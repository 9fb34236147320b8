// Block and file checksums from chunk CRCs: MD5 of MD5 of CRC-32C and composite CRC-32C.
//
// CRCs are composed as polynomials over GF(2) in the reflected representation: bit 31 is the
// coefficient of x^0, so 0x80000000 is the polynomial 1 and 0x00800000 is x^8. For CRC-32C,
// CRC(A followed by B) = CRC(A) * x^(8 * |B|) + CRC(B) modulo the polynomial 0x82F63B78.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvfsCrcUtil {
 public:
  QvfsCrcUtil() = delete;

  static constexpr uint32_t CRC32C_POLYNOMIAL = 0x82F63B78u;

  // p * q modulo m.
  static uint32_t galoisFieldMultiply(uint32_t p, uint32_t q, uint32_t m);
  // x^(8 * lengthBytes) modulo m. A negative length gives 0 (never a monomial) and, when asked,
  // the error "lengthBytes must be positive, got <length>".
  static uint32_t getMonomial(int64_t lengthBytes, uint32_t m, std::string* error = nullptr);
  static uint32_t composeWithMonomial(uint32_t crcA, uint32_t crcB, uint32_t monomial, uint32_t m);
  // The CRC of A followed by B (lengthB bytes); a negative length fails like getMonomial.
  static bool compose(uint32_t crcA, uint32_t crcB, int64_t lengthB, uint32_t m, uint32_t& out,
                      std::string* error = nullptr);
  // The CRC of A followed by B; lengthB must not be negative.
  static uint32_t compose(uint32_t crcA, uint32_t crcB, int64_t lengthB, uint32_t m);
  static uint32_t readInt(const uint8_t* buffer, int64_t offset);
  // Four bytes, big-endian.
  static std::string intToBytes(uint32_t value);
  // name + ".meta." + index.
  static std::shared_ptr<std::string> getChecksumFileName(const std::shared_ptr<std::string>& name, int32_t index);
};

// Composes a sequence of CRCs, each over a known number of bytes, into one.
class QvfsCrcComposer {
 public:
  // For CRC-32C; null for a negative hint.
  static std::shared_ptr<QvfsCrcComposer> newCrcComposer(int64_t bytesPerCrcHint);
  static std::shared_ptr<QvfsCrcComposer> newCrcComposer(uint32_t polynomial, int64_t bytesPerCrcHint);

  QvfsCrcComposer(uint32_t polynomial, uint32_t defaultMonomial, int64_t defaultBytesPerCrc, int64_t stripeLength);

  // One big-endian CRC every 4 bytes of buffer[offset, offset + length), each over bytesPerCrc
  // bytes; 0, or -1 (with a warning) when length is no multiple of 4 or an update fails.
  int32_t update(const uint8_t* buffer, int32_t offset, int32_t length, int64_t bytesPerCrc);
  // Appends one CRC over bytesPerCrc bytes; 0, or -1 with a warning for a negative count or a
  // stripe overrun.
  int32_t update(uint32_t crc, int64_t bytesPerCrc);
  // Emits the CRC in progress and returns every CRC emitted, 4 bytes each, big-endian.
  std::shared_ptr<std::string> digest();

 private:
  uint32_t _polynomial;
  uint32_t _defaultMonomial;
  int64_t _defaultBytesPerCrc;
  int64_t _stripeLength;
  uint32_t _currentCrc = 0;
  int64_t _positionInStripe = 0;
  std::string _digestBytes;
};

class QvfsBlockChecksum {
 public:
  QvfsBlockChecksum(int32_t bytesPerCrc, int32_t secondValue);

  // Bytes of chunk CRCs of a block of that length, in 512-byte chunks.
  static int64_t getChecksumSize(int64_t blockLength);

  // MD5 of `length` bytes of chunk CRCs.
  int32_t computeMd5Crc(const uint8_t* crcBytes, int64_t length, std::shared_ptr<std::string>& digest) const;
  // MD5 of the block digests written to the stream, after zero padding to 32 bytes or else to
  // the next power of two. The stream keeps the padding.
  int32_t makeMd5CrcResult(std::string& digestStream, std::shared_ptr<std::string>& digest) const;
  // The CRC-32C of a block's data from its chunk CRCs (crcLength bytes): 4 bytes big-endian
  // (empty for a block of length 0). -1, with crc unchanged, when the CRCs do not cover the
  // block or a composition fails.
  int32_t computeCompositeCrc(const uint8_t* crcBytes, int64_t crcLength, int64_t blockLength,
                              std::shared_ptr<std::string>& crc) const;
  // The CRC-32C of a file from its blocks' CRCs and lengths; the last block counts only up to
  // fileLength. -1, with crc unchanged, when the CRCs do not match the lengths or a
  // composition fails (a negative length).
  int32_t makeCompositeCrcResult(int64_t fileLength, const std::string& blockCrcs,
                                 const std::shared_ptr<std::vector<int64_t>>& blockLengths, int32_t& crc) const;

 private:
  int32_t _bytesPerCrc;
  int32_t _secondValue;
};
