// Block data and crc objects written into the fake object store.
#include "testing/block_crc_objects.h"

#include <stdexcept>

#include "testing/fake_object_store.h"

namespace qvo::testing {

namespace {

// crcObjectSize in the closed file check counts with the same 512 bytes, so the two must change
// together.
constexpr std::size_t kBytesPerChecksum = 512;

void appendBigEndian(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::string joinKey(const std::vector<std::string>& parts) {
  std::string out;
  // Each part is taken by value so that its outer slashes can be trimmed; a part left empty adds
  // no separator: {"/a/", "", "7"} gives "a/7".
  for (std::string p : parts) {
    while (!p.empty() && p.front() == '/') p.erase(0, 1);
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (p.empty()) continue;
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

}  // namespace

std::uint32_t testCrc32c(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string blockCrcObject(std::string_view data) {
  // The explicit length is needed because the header holds zero bytes, at which a plain C string
  // would end.
  std::string out("\x00\x01\x02\x00\x00\x02\x00", 7);
  // A short last chunk gets a checksum of its own: 513 bytes give two, so the object is 7 + 8 = 15
  // bytes. Empty data leaves the header alone.
  for (std::size_t at = 0; at < data.size(); at += kBytesPerChecksum)
    appendBigEndian(out, testCrc32c(data.substr(at, kBytesPerChecksum)));
  return out;
}

std::string blockObjectKey(const BlockObjectLayout& layout) {
  return joinKey({layout.dataDir, layout.backendLocation, std::to_string(layout.block.blockId)});
}

std::vector<std::string> putBlockObjects(FakeObjectStore& store, const std::string& bucket,
                                         const BlockObjectLayout& layout, std::string_view data) {
  std::string key = blockObjectKey(layout);
  std::string meta = "_" + std::to_string(layout.block.generationStamp) + ".meta";
  std::vector<std::pair<std::string, std::string_view>> pieces;  // (data key, bytes)
  std::vector<std::string> crcKeys;
  if (layout.slices.empty()) {
    pieces.emplace_back(key, data);
    crcKeys.push_back(key + meta);
  } else {
    std::uint64_t total = 0;
    for (std::uint64_t s : layout.slices) total += s;
    // Checked before the first put, so a bad layout writes nothing: slices {4, 5} for 10 bytes
    // throw.
    if (total != data.size())
      throw std::invalid_argument("putBlockObjects: slice sizes add up to " + std::to_string(total) + ", not " +
                                  std::to_string(data.size()));
    std::size_t at = 0;
    for (std::size_t i = 0; i < layout.slices.size(); ++i) {
      pieces.emplace_back(key + "/" + std::to_string(i), data.substr(at, layout.slices[i]));
      crcKeys.push_back(key + "/" + std::to_string(i) + meta);
      at += layout.slices[i];
    }
  }
  // The returned keys are in write order: the data objects first, then, when withCrc is set, their
  // crc objects in the same order.
  std::vector<std::string> written;
  for (const auto& [k, bytes] : pieces) {
    store.putObject(bucket, k, std::string(bytes));
    written.push_back(k);
  }
  if (layout.withCrc)
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      store.putObject(bucket, crcKeys[i], blockCrcObject(pieces[i].second));
      written.push_back(crcKeys[i]);
    }
  return written;
}

}  // namespace qvo::testing
