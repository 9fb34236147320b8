// Additional body checksums: CRC-32, CRC-32C and the vendor's CRC-64 by isa-l, CRC-64/NVME by
// slicing by eight, SHA-1 and SHA-256 by OpenSSL.
#include "testing/object_checksums.h"

#include <isa-l/crc.h>
#include <isa-l/crc64.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "testing/object_signature_verifier.h"

namespace qvo::testing {
namespace {

// Computes body checksums incrementally or in one shot, and maps each algorithm to its names and
// digest size. A checksum object runs in one of two modes fixed at construction: the SHA
// algorithms keep an OpenSSL context, while the CRCs keep a single integer that every update
// replaces with the CRC of all bytes so far. Updates must come in body order, and the digest is
// taken last, as raw bytes rather than hex or base64.
constexpr std::uint64_t reflect64(std::uint64_t v) {
  std::uint64_t r = 0;
  for (int i = 0; i < 64; ++i, v >>= 1) r = (r << 1) | (v & 1);
  return r;
}

// A reflected CRC-64 of polynomial `Poly` (as written, unreflected) with all-ones initial value
// and final xor. Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so eight
// bytes are folded per step.
template <std::uint64_t Poly>
std::uint64_t reflectedCrc64(std::string_view data, std::uint64_t previous) {
  // Built on the first call for each polynomial and reused afterwards, so only that call pays for
  // the 2048 entries.
  static const auto tables = [] {
    constexpr std::uint64_t poly = reflect64(Poly);
    std::array<std::array<std::uint64_t, 256>, 8> t{};
    for (std::uint64_t i = 0; i < 256; ++i) {
      std::uint64_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
      t[0][i] = c;
    }
    // Each table advances the previous one by one more zero byte, so table k - 1 must be complete
    // before table k.
    for (std::size_t k = 1; k < 8; ++k)
      for (std::size_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xff] ^ (t[k - 1][i] >> 8);
    return t;
  }();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  // Undoes the final inversion of an earlier result, so calls can be chained; a previous value of
  // 0 gives the all-ones start. Empty data returns the previous value unchanged.
  std::uint64_t crc = ~previous;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = (word << 8) | p[k];  // little-endian load, any host
    crc ^= word;
    // The lowest byte came first in the data and has seven bytes after it, hence table 7; the top
    // byte came last and uses table 0.
    crc = tables[7][crc & 0xff] ^ tables[6][(crc >> 8) & 0xff] ^ tables[5][(crc >> 16) & 0xff] ^
          tables[4][(crc >> 24) & 0xff] ^ tables[3][(crc >> 32) & 0xff] ^ tables[2][(crc >> 40) & 0xff] ^
          tables[1][(crc >> 48) & 0xff] ^ tables[0][crc >> 56];
  }
  // Handles the zero to seven bytes left over: 19 bytes take two folds above and three steps here.
  for (; n > 0; ++p, --n) crc = tables[0][(crc ^ *p) & 0xff] ^ (crc >> 8);
  return ~crc;
}

struct AlgorithmInfo {
  std::string_view name, display;
  std::size_t size;
};

AlgorithmInfo info(ChecksumAlgorithm a) {
  switch (a) {
    case ChecksumAlgorithm::kCrc32: return {"crc32", "CRC32", 4};
    case ChecksumAlgorithm::kCrc32c: return {"crc32c", "CRC32C", 4};
    case ChecksumAlgorithm::kCrc64Nvme: return {"crc64nvme", "CRC64NVME", 8};
    case ChecksumAlgorithm::kSha1: return {"sha1", "SHA1", 20};
    case ChecksumAlgorithm::kSha256: return {"sha256", "SHA256", 32};
  }
  return {"", "", 0};
}

// Null marks a CRC algorithm, for which the constructor creates no context.
const EVP_MD* shaOf(ChecksumAlgorithm a) {
  if (a == ChecksumAlgorithm::kSha1) return EVP_sha1();
  if (a == ChecksumAlgorithm::kSha256) return EVP_sha256();
  return nullptr;
}

}  // namespace

std::string_view checksumName(ChecksumAlgorithm algorithm) { return info(algorithm).name; }
std::string_view checksumDisplayName(ChecksumAlgorithm algorithm) { return info(algorithm).display; }
std::size_t checksumSize(ChecksumAlgorithm algorithm) { return info(algorithm).size; }

// Matching ignores case, so display names such as "CRC32C" are found too; an unknown name gives
// nullopt.
std::optional<ChecksumAlgorithm> checksumAlgorithmNamed(std::string_view name) {
  std::string lowered(name);
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (ChecksumAlgorithm a : kChecksumAlgorithms)
    if (info(a).name == lowered) return a;
  return std::nullopt;
}

BodyChecksum::BodyChecksum(ChecksumAlgorithm algorithm) : algorithm_(algorithm) {
  if (const EVP_MD* type = shaOf(algorithm)) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, type, nullptr) != 1) {
      // The destructor does not run when a constructor throws, so the context is released here;
      // freeing null is harmless.
      EVP_MD_CTX_free(ctx);
      throw std::runtime_error("digest initialisation failed");
    }
    md_ = ctx;
  }
}

BodyChecksum::~BodyChecksum() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(md_)); }

void BodyChecksum::update(const char* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  switch (algorithm_) {
    case ChecksumAlgorithm::kCrc32:
      crc_ = crc32_gzip_refl(static_cast<std::uint32_t>(crc_), bytes, size);
      break;
    case ChecksumAlgorithm::kCrc32c: {  // isa-l's CRC-32C neither inverts first nor last; int lengths
      // Keeps each length within int: a 2.5 GiB update runs as pieces of 1, 1 and 0.5 GiB.
      constexpr std::size_t kPiece = std::size_t{1} << 30;
      // Turns the stored, finished CRC back into the raw register, which then passes between
      // pieces without further inversion.
      std::uint32_t crc = ~static_cast<std::uint32_t>(crc_);
      for (std::size_t at = 0; at < size; at += kPiece)
        crc = crc32_iscsi(const_cast<unsigned char*>(bytes + at), static_cast<int>(std::min(kPiece, size - at)), crc);
      crc_ = ~crc;
      break;
    }
    case ChecksumAlgorithm::kCrc64Nvme:
      crc_ = crc64Nvme(std::string_view(data, size), crc_);
      break;
    default:
      if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(md_), data, size) != 1)
        throw std::runtime_error("digest update failed");
  }
}

// For SHA this finalises the context, so call it once and add no data afterwards; the CRC path
// only reads its state.
std::string BodyChecksum::digest() {
  if (md_ != nullptr) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(md_), md, &len) != 1)
      throw std::runtime_error("digest failed");
    return std::string(reinterpret_cast<const char*>(md), len);
  }
  std::size_t size = checksumSize(algorithm_);
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>((crc_ >> (8 * (size - 1 - i))) & 0xff);
  return out;
}

std::string checksumOf(ChecksumAlgorithm algorithm, std::string_view data) {
  BodyChecksum sum(algorithm);
  sum.update(data.data(), data.size());
  return sum.digest();
}

// To continue over split data, pass the result for the earlier part as the previous value.
std::uint64_t crc64Nvme(std::string_view data, std::uint64_t previous) {
  return reflectedCrc64<0xad93d23594c93659ull>(data, previous);
}

// ECMA-182 reflected, all-ones initial value and final xor, as isa-l takes and gives it.
std::uint64_t crc64(std::string_view data, std::uint64_t previous) {
  return crc64_ecma_refl(previous, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

}  // namespace qvo::testing
