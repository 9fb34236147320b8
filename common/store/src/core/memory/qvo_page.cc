#include "core/qvo_page.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "core/qvcom_unfilled_string.h"
#include "core/qvo_options.h"

namespace {

// Blocks of pages that ended, kept for the next pages: a new page then reuses memory already
// mapped instead of faulting in fresh memory on the thread that asked for it (and unmapping it again
// when the page ends). A page takes the smallest kept block that holds it, up to twice its size, and
// sets the block's length to its own within the block's capacity: read-ahead pieces differ in size,
// and a block kept only for its exact size would sit unused while a fresh one is mapped beside it.
// A page that finds none maps a fresh block; kept blocks that could serve neither it nor an earlier
// page that had to map one go, oldest first and at least as many bytes as it maps: blocks of the
// pieces the streams read in before are not held beside those of the pieces they read in now,
// while one page of another size leaves them be. Small blocks are left to the allocator.
class SpareBlocks {
 public:
  static constexpr size_t kMinBlock = size_t{256} << 10;
  static constexpr size_t kMaxBytes = size_t{64} << 20;

  std::shared_ptr<std::string> take(size_t size) {
    if (size < kMinBlock) return nullptr;
    std::vector<std::shared_ptr<std::string>> released;  // freed after the lock
    std::lock_guard<std::mutex> lock(_mutex);
    auto best = _blocks.end();
    for (auto it = _blocks.begin(); it != _blocks.end(); ++it) {
      const size_t room = it->block->capacity();
      if (room >= size && room / 2 <= size && (best == _blocks.end() || room < best->block->capacity())) best = it;
    }
    if (best == _blocks.end()) {
      releasePassedOver(size, &released);
      return nullptr;
    }
    auto block = std::move(best->block);
    _blocks.erase(best);
    _bytes -= block->capacity();
    qvcomResizeUnfilled(*block, size);  // within the capacity: neither moved nor filled
    return block;
  }

  void give(std::shared_ptr<std::string> block) {
    const size_t room = block->capacity();
    if (room < kMinBlock) return;
    std::lock_guard<std::mutex> lock(_mutex);
    if (_bytes + room > kMaxBytes) return;
    _bytes += room;
    _blocks.push_back({std::move(block), 0});
  }

  size_t bytes() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytes;
  }

 private:
  struct Kept {
    std::shared_ptr<std::string> block;
    int passedOver;  // pages that mapped a fresh block while this one was kept
  };

  // A page of `size` takes none of the kept blocks: those passed over before go, oldest first,
  // until they hold `size` bytes.
  void releasePassedOver(size_t size, std::vector<std::shared_ptr<std::string>>* released) {
    size_t bytes = 0;
    for (auto it = _blocks.begin(); it != _blocks.end();) {
      if (++it->passedOver > 1 && bytes < size) {
        bytes += it->block->capacity();
        released->push_back(std::move(it->block));
        it = _blocks.erase(it);
      } else {
        ++it;
      }
    }
    _bytes -= bytes;
  }

  std::mutex _mutex;
  std::vector<Kept> _blocks;  // oldest first
  size_t _bytes = 0;
};

SpareBlocks& spareBlocks() {
  static auto* blocks = new SpareBlocks();  // pages may still end while the process exits
  return *blocks;
}

// Asks for huge pages under the whole 2 MiB spans of a fresh block, so its first touch faults a
// few times instead of once per 4 KiB page. Advice only: the block is the same either way.
void adviseHugePages(char* data, size_t n) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (n < kHuge) return;
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + n) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A block of `size` bytes, zero-filled unless its holder overwrites every byte before any is read:
// such a block keeps the bytes of the page it came from, or is new memory nobody touched yet.
std::shared_ptr<std::string> newBlock(int64_t size, bool zeroed) {
  const auto n = static_cast<size_t>(size);
  if (auto block = spareBlocks().take(n)) {
    if (zeroed) std::fill(block->begin(), block->end(), '\0');
    return block;
  }
  if (!zeroed) {
    auto block = std::make_shared<std::string>(qvcomUnfilledString(n));
    adviseHugePages(block->data(), n);
    return block;
  }
  return std::make_shared<std::string>(n, '\0');
}

bool overwrittenWhole(const std::shared_ptr<QvoOptions>& options) {
  return options && options->getBool(QVO_IO_BUFFER_OVERWRITTEN_WHOLE, false);
}

}  // namespace

QvoPage::QvoPage(uint64_t pageId, int64_t size, std::shared_ptr<QvoOptions> options)
    : _pageId(pageId), _size(size), _options(std::move(options)) {
  if (overwrittenWhole(_options)) {
    _blockPending = true;
  } else {
    _data = newBlock(size, true);
  }
  if (_options) {
    int32_t code = _options->getInt32(QVO_IO_BUFFER_INIT_STATE, -1);
    if (code > 0) _state = covertInt8ToState(static_cast<int8_t>(code));
  }
}

QvoPage::~QvoPage() {
  // Only the page holds the block: nobody can take a copy of it any more.
  if (_data && _data.use_count() == 1) spareBlocks().give(std::move(_data));
}

std::shared_ptr<std::string> QvoPage::getData() const {
  if (_blockPending) {
    _blockPending = false;
    try {
      _data = newBlock(_size, false);
    } catch (const std::bad_alloc&) {
      _data = nullptr;
    }
  }
  return _data;
}

std::shared_ptr<std::string> QvoPage::releaseData() {
  if (_blockPending) _blockPending = false;  // no write for a page made with its block
  return std::move(_data);
}

int64_t QvoPage::keptBlockBytes() { return static_cast<int64_t>(spareBlocks().bytes()); }

int64_t QvoPage::heldBytes() const {
  if (_data) return static_cast<int64_t>(_data->size());
  return _blockPending ? _size : 0;
}

QvoPage::STATE QvoPage::covertInt8ToState(int8_t code) {
  if (code >= 1 && code <= 10) return static_cast<STATE>(code);
  return RELEASED;
}

int8_t QvoPage::covertStateToInt8(STATE state) {
  auto code = static_cast<int8_t>(state);
  return code >= 1 && code <= 10 ? code : 0;
}
