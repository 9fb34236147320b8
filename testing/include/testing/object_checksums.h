// The additional checksums an S3 client may declare for a body ("x-amz-checksum-<name>"): the
// digests, their names and an incremental digest over a body received in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvo::testing {

enum class ChecksumAlgorithm { kCrc32, kCrc32c, kCrc64Nvme, kSha1, kSha256 };

inline constexpr ChecksumAlgorithm kChecksumAlgorithms[] = {
    ChecksumAlgorithm::kCrc32, ChecksumAlgorithm::kCrc32c, ChecksumAlgorithm::kCrc64Nvme,
    ChecksumAlgorithm::kSha1, ChecksumAlgorithm::kSha256};

// "crc32", "crc32c", "crc64nvme", "sha1", "sha256": the suffix of "x-amz-checksum-".
std::string_view checksumName(ChecksumAlgorithm algorithm);
// "CRC32", ..., "SHA256": as error messages and "x-amz-sdk-checksum-algorithm" spell it.
std::string_view checksumDisplayName(ChecksumAlgorithm algorithm);
// The digest's size in bytes.
std::size_t checksumSize(ChecksumAlgorithm algorithm);
// The algorithm of a name in either spelling, any case.
std::optional<ChecksumAlgorithm> checksumAlgorithmNamed(std::string_view name);

// A digest over bytes given in pieces; `digest` is the big-endian value (raw bytes).
class BodyChecksum {
 public:
  explicit BodyChecksum(ChecksumAlgorithm algorithm);
  ~BodyChecksum();
  BodyChecksum(const BodyChecksum&) = delete;
  BodyChecksum& operator=(const BodyChecksum&) = delete;

  ChecksumAlgorithm algorithm() const { return algorithm_; }
  void update(const char* data, std::size_t size);
  std::string digest();

 private:
  ChecksumAlgorithm algorithm_;
  std::uint64_t crc_ = 0;
  void* md_ = nullptr;  // EVP_MD_CTX of the SHA digests
};

// The raw digest of `data`.
std::string checksumOf(ChecksumAlgorithm algorithm, std::string_view data);

// CRC-64/NVME (polynomial 0xad93d23594c93659, reflected, initial value and final xor all ones).
std::uint64_t crc64Nvme(std::string_view data, std::uint64_t previous = 0);

}  // namespace qvo::testing
