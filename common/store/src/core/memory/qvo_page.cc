#include "core/qvo_page.h"

#include <algorithm>
#include <vector>

#include "core/qvo_options.h"

namespace {

// Blocks of pages that ended, kept for the next pages of the same size: a new page then reuses
// memory already mapped instead of faulting in fresh memory on the thread that asked for it (and
// unmapping it again when the page ends). Small blocks are left to the allocator.
class SpareBlocks {
 public:
  static constexpr size_t kMinBlock = size_t{256} << 10;
  static constexpr size_t kMaxBytes = size_t{64} << 20;

  std::shared_ptr<std::string> take(size_t size) {
    if (size < kMinBlock) return nullptr;
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = _blocks.begin(); it != _blocks.end(); ++it) {
      if ((*it)->size() == size) {
        auto block = std::move(*it);
        _blocks.erase(it);
        _bytes -= size;
        return block;
      }
    }
    return nullptr;
  }

  void give(std::shared_ptr<std::string> block) {
    const size_t size = block->size();
    if (size < kMinBlock) return;
    std::lock_guard<std::mutex> lock(_mutex);
    if (_bytes + size > kMaxBytes) return;
    _bytes += size;
    _blocks.push_back(std::move(block));
  }

 private:
  std::mutex _mutex;
  std::vector<std::shared_ptr<std::string>> _blocks;
  size_t _bytes = 0;
};

SpareBlocks& spareBlocks() {
  static auto* blocks = new SpareBlocks();  // pages may still end while the process exits
  return *blocks;
}

// A zero-filled block of `size` bytes.
std::shared_ptr<std::string> newBlock(int64_t size) {
  const auto n = static_cast<size_t>(size);
  if (auto block = spareBlocks().take(n)) {
    std::fill(block->begin(), block->end(), '\0');
    return block;
  }
  return std::make_shared<std::string>(n, '\0');
}

}  // namespace

QvoPage::QvoPage(uint64_t pageId, int64_t size, std::shared_ptr<QvoOptions> options)
    : _pageId(pageId), _size(size), _data(newBlock(size)), _options(std::move(options)) {
  if (_options) {
    int32_t code = _options->getInt32(QVO_IO_BUFFER_INIT_STATE, -1);
    if (code > 0) _state = covertInt8ToState(static_cast<int8_t>(code));
  }
}

QvoPage::~QvoPage() {
  // Only the page holds the block: nobody can take a copy of it any more.
  if (_data && _data.use_count() == 1) spareBlocks().give(std::move(_data));
}

QvoPage::STATE QvoPage::covertInt8ToState(int8_t code) {
  if (code >= 1 && code <= 10) return static_cast<STATE>(code);
  return RELEASED;
}

int8_t QvoPage::covertStateToInt8(STATE state) {
  auto code = static_cast<int8_t>(state);
  return code >= 1 && code <= 10 ? code : 0;
}
