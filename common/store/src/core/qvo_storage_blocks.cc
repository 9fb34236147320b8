/*
 * Keeps up to 128 returned blocks per thread for reuse, and falls back to global new and delete
 * when the list is empty, full or already destroyed.
 */
#include "core/qvo_storage_blocks.h"

#include <vector>

namespace qvo_storage {

namespace {

constexpr std::size_t kKeptBlocks = 128;

// A plain bool has no destructor, so it can still be read when other thread-local destructors
// return blocks after the list is gone.
thread_local bool keptBlocksGone = false;

struct KeptBlocks {
  std::vector<void*> blocks;
  ~KeptBlocks() {
    keptBlocksGone = true;
    for (void* block : blocks) ::operator delete(block);
  }
};

KeptBlocks& keptBlocks() {
  thread_local KeptBlocks kept;
  return kept;
}

}  // namespace

void* takeBlock() {
  if (!keptBlocksGone) {
    auto& blocks = keptBlocks().blocks;
    if (!blocks.empty()) {
      void* block = blocks.back();
      blocks.pop_back();
      return block;
    }
  }
  return ::operator new(kBlockBytes);
}

void giveBlock(void* block) noexcept {
  if (!keptBlocksGone) {
    auto& blocks = keptBlocks().blocks;
    if (blocks.size() < kKeptBlocks) {
      // Growing the vector can throw; the block is then deleted below, since nothing may leave a
      // noexcept function.
      try {
        blocks.push_back(block);
        return;
      } catch (...) {
      }
    }
  }
  ::operator delete(block);
}

}  // namespace qvo_storage
