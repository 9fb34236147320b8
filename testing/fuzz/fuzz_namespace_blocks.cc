// Block replies of the namespace service and the block map the read stream builds from them.
// Byte 0: bits 0-1 the number of replies - 1 (up to four), bits 2-3 their kind:
//   0  getBlockLocations: each reply, its 200 body as the namespace client reads it, checked as
//      the input stream checks it, is merged into the blocks known from those before it as the
//      stream merges them; the read-slice map of the stream's window is built over the reply
//      alone and over the merged blocks (base blocks, the last block, delta generations,
//      migrate-import chunks, zero fill);
//   1  addBlock and 2  append: the block the reply gives (the new block at its offset, or the
//      last block of the file appended to), placed in a map of a file of that one block;
//   3  deltaAddBlock, whose reply carries nothing: it reads as success whatever its body.
// Each reply: [ask offset: int64][ask length: int64][body length: uint16] then the body (the last
// reply's body runs to the end). The stream asks from a cursor that is never negative, for at
// most its read-ahead length; its window is the ask cut to the file's length (the bytes of a
// block being written included), as the stream cuts it.
// Aborts when a map that was built holds slices that overlap, are keyed off their offset, reach
// past the signed 64-bit range or past the block or delta object they read, leaves a byte of the
// window without a slice, or answers an offset with a slice that does not hold it; when a
// backend location the block readers accept joins into an object key that leaves the data
// directory, or a write reply is accepted with a block whose key would; and when a
// deltaAddBlock reply with a good envelope fails.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_util.h"
#include "core/io/qvfs_cloud_block.h"
#include "core/io/qvfs_delta_located_blocks.h"
#include "core/io/qvfs_read_slice.h"
#include "core/meta/qvfs_file_write_messages.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_located_blocks.h"
#include "fuzz_input.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A key the client would name an object by stays inside the data directory. The block readers
// refuse a location of a block-locations reply when they come to read the block, so only the
// locations they take are checked; the block of a write reply is `written` next, and a write
// reply that was read must not name a key outside at all.
void cleanKey(const std::shared_ptr<std::string>& location, int64_t blockId, bool written) {
  if (location == nullptr || location->empty()) return;
  if (!written && !qvfsCheckReplyKey(location, "backend location")->isOk()) return;
  const auto key = QvfsUtil::concatPath(location, std::make_shared<std::string>(std::to_string(blockId)));
  QVO_FUZZ_CHECK(key && !key->empty() && key->front() != '/');
  QVO_FUZZ_CHECK(key->find("//") == std::string::npos);
  for (size_t start = 0;;) {
    const size_t slash = key->find('/', start);
    const size_t end = slash == std::string::npos ? key->size() : slash;
    QVO_FUZZ_CHECK(key->compare(start, end - start, "..") != 0 || end - start != 2);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
}

// Zero fill: a delta slice of zeros that reads no object.
bool zeroFill(const QvfsReadSlice& s) {
  return s.isDeltaBlock() && s.getDataType() == QvfsDataType_ZERO && s.getBackendLocation() == nullptr &&
         s.getGeneration() == 0 && s.getSliceIndex() == 0 && s.getSliceType() == Normal;
}

void checkMap(int64_t offset, int64_t length, const std::shared_ptr<QvfsLocatedBlocksInfo>& info,
              bool written = false) {
  QvfsDeltaLocatedBlocks map(offset, length, info);
  if (!map.init()->isOk()) return;
  const auto& slices = map.getReadSlices();
  int64_t end = std::numeric_limits<int64_t>::min();
  for (const auto& [key, slice] : slices) {
    const QvfsReadSlice& s = *slice;
    QVO_FUZZ_CHECK(key == s.getFileOffset());
    QVO_FUZZ_CHECK(s.getFileOffset() >= 0 && s.getSize() >= 0 && s.getSize() <= kMax - s.getFileOffset());
    QVO_FUZZ_CHECK(s.getBlockOffset() >= 0 && s.getBlockOffset() <= kMax - s.getSize());
    if (s.getSize() > 0) {
      QVO_FUZZ_CHECK(end <= s.getFileOffset());  // slices do not overlap
      end = s.getEndPos();
    }
    const int64_t reach = s.getBlockOffset() + s.getSize();
    if (!s.isDeltaBlock()) {
      const auto block = map.findLocatedBlock(s.getBlockId());
      QVO_FUZZ_CHECK(block != nullptr);
      QVO_FUZZ_CHECK(reach <= block->getNumBytes());
      cleanKey(s.getBackendLocation(), s.getBlockId(), written);
    } else if (s.getSliceType() == MigrateImport) {
      QVO_FUZZ_CHECK(reach <= QvfsConstant::MIGRATE_IMPORT_BLOCK_SIZE);
    } else if (!zeroFill(s)) {
      const auto delta = map.findDeltaBlockInfo(s.getGeneration(), s.getSliceIndex());
      QVO_FUZZ_CHECK(delta != nullptr);
      QVO_FUZZ_CHECK(reach <= delta->getNumBytes());
      cleanKey(s.getBackendLocation(), 0, written);
    }
  }
  if (length <= 0) return;
  // Every byte of the window has its slice: its first and last byte, the slice boundaries inside
  // it and a few between them.
  std::vector<int64_t> at = {offset, offset + length - 1};
  for (int k = 1; k < 8; ++k) at.push_back(offset + length / 8 * k);
  for (const auto& [key, slice] : slices) {
    for (int64_t p : {key, key + std::max<int64_t>(slice->getSize(), 1) - 1}) {
      if (p >= offset && p - offset < length) at.push_back(p);
    }
  }
  for (int64_t p : at) {
    std::shared_ptr<QvfsReadSlice> found;
    if (!map.findSlice(p, found)->isOk()) {
      // Only past the end of a block being written (a last block of no bytes takes the key its
      // zero fill would have): the stream's window ends there when the reply is consistent.
      auto before = slices.upper_bound(p);
      QVO_FUZZ_CHECK(before != slices.begin() && std::prev(before)->second->getSize() == 0);
      continue;
    }
    QVO_FUZZ_CHECK(found != nullptr);
    // A block being written may end the file at p with a slice of no bytes.
    QVO_FUZZ_CHECK((found->getFileOffset() <= p && p < found->getEndPos()) ||
                 (found->getSize() == 0 && found->getFileOffset() == p));
  }
}

int64_t readInt64(const std::string& s, size_t& at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i, ++at) v |= uint64_t{at < s.size() ? static_cast<unsigned char>(s[at]) : 0u} << (8 * i);
  return static_cast<int64_t>(v);
}

// The stream's read-ahead with its default block size and count: the longest it asks for.
constexpr int64_t kMaxAsk = int64_t{10} * (int64_t{64} << 20);

// The window the stream makes of an ask over a file of `fileLength` bytes: a window starting past
// the end is empty.
int64_t streamWindow(int64_t offset, int64_t length, int64_t fileLength) {
  return offset > fileLength || length > fileLength - offset ? std::max<int64_t>(fileLength - offset, 0) : length;
}

// The bytes of the block being written that a reply adds to its file length (as the stream takes
// them), or -1 when the stream refuses the reply's lengths.
int64_t bytesBeingWritten(const QvfsLocatedBlocksInfo& info) {
  const auto& last = info.getLastLocatedBlock();
  const int64_t writing = info.isLastBlockComplete() || !last ? 0 : last->getNumBytes();
  if (info.getFileLength() < 0 || writing < 0 || writing > kMax - info.getFileLength()) return -1;
  return writing;
}

enum Kind { kLocations, kAddBlock, kAppend, kDeltaAddBlock };

// The block a write reply gives, placed at its offset in a map of a file of that block alone.
void checkWriteBlock(int64_t offset, int64_t asked, const std::shared_ptr<QvfsLocatedBlock>& block) {
  if (block == nullptr || block->getBlock() == nullptr) return;
  cleanKey(block->getBackendLocation(), block->getBlockId(), true);
  const int64_t start = block->getStartOffset();
  const int64_t size = block->getNumBytes();
  if (start < 0 || size < 0 || size > kMax - start) return;
  auto blocks = std::make_shared<QvfsLocatedBlocksInfo::Blocks>(1, block);
  auto info = std::make_shared<QvfsLocatedBlocksInfo>(start + size, false, blocks, nullptr, true, nullptr, -1, nullptr);
  checkMap(offset, streamWindow(offset, asked, start + size), info, true);
}

template <typename Response>
bool readReply(Response& response, const std::shared_ptr<std::string>& body) {
  response.setBody(body);
  auto error = response.parseErrorXml(body);
  if (error != nullptr && !error->isOk()) return false;
  response.parseResponse();
  const auto status = response.getQvfsStatus();
  return status == nullptr || status->isOk();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 4);
  const auto kind = static_cast<Kind>(size > 0 ? (data[0] >> 2) & 3 : 0);
  const std::string& b = in.body;
  std::shared_ptr<QvfsLocatedBlocksInfo> known;
  size_t at = 0;
  for (unsigned reply = 0; reply <= in.pick && at < b.size(); ++reply) {
    const int64_t offset = readInt64(b, at);
    // As much as the stream asks for at most; from a negative cursor it asks nothing.
    const int64_t asked = static_cast<int64_t>(static_cast<uint64_t>(readInt64(b, at)) % (kMaxAsk + 1));
    size_t n = at + 1 < b.size() ? static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 : 0;
    at += 2;
    if (at > b.size()) break;
    if (reply == in.pick || n > b.size() - at) n = b.size() - at;
    auto body = std::make_shared<std::string>(b.substr(at, n));
    at += n;

    switch (kind) {
      case kLocations: {
        QvfsGetBlockLocationsResponse response;
        if (!readReply(response, body)) continue;
        const auto& received = response.getBlocks();
        if (received == nullptr) continue;
        const int64_t writing = bytesBeingWritten(*received);
        if (writing < 0) continue;  // the stream refuses the reply
        const int64_t fileLength = received->getFileLength() + writing;
        if (offset >= 0) checkMap(offset, streamWindow(offset, asked, fileLength), received);
        // Merged as the stream merges a reply into the blocks it knows: the merged map takes the
        // later reply's length and last block.
        if (!known) {
          known = received;
        } else {
          known->merge(*received);
        }
        if (offset >= 0) checkMap(offset, streamWindow(offset, asked, fileLength), known);
        break;
      }
      case kAddBlock: {
        QvfsAddBlockResponse response;
        if (!readReply(response, body) || offset < 0) continue;
        // As the output stream takes the reply.
        if (!response.getExtendedBlock()) continue;
        auto block = std::make_shared<QvfsLocatedBlock>(response.getExtendedBlock(), nullptr);
        block->setStartOffset(response.getStartOffset());
        block->setToken(response.getBlockToken());
        checkWriteBlock(offset, asked, block);
        break;
      }
      case kAppend: {
        QvfsAppendFileResponse response;
        if (!readReply(response, body) || offset < 0) continue;
        checkWriteBlock(offset, asked, response.getLastBlock());
        break;
      }
      case kDeltaAddBlock: {
        QvfsDeltaAddBlockResponse response;
        response.setBody(body);
        auto error = response.parseErrorXml(body);
        if (error != nullptr && !error->isOk()) continue;
        response.parseResponse();
        QVO_FUZZ_CHECK(response.getQvfsStatus() == nullptr || response.getQvfsStatus()->isOk());
        break;
      }
    }
  }
  return 0;
}
