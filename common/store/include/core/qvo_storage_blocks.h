// Objects placed many at a time in storage blocks, each handed out as an aliasing pointer: a block
// goes when nothing points into it any more. For the many records of one listing: one allocation
// where there would be one per record, and the records of a block freed together.
//
// An object must never point into a block of its own kind (nor into a kind that points back): a
// block that one of its objects keeps alive never goes. Keep one QvoStorageBlocks per kind and
// let the kinds refer one way only (statuses to paths, paths to texts).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace qvo_storage {

inline constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

// A block of kBlockBytes, from the ones kept by the calling thread when it has one. A thread keeps
// the blocks freed on it for its next listings, up to a bound: a listing of many entries then
// reuses memory already in place instead of growing the heap again after the previous one went.
void* takeBlock();
void giveBlock(void* block) noexcept;

}  // namespace qvo_storage

template <class T>
class QvoStorageBlocks {
 public:
  template <class... Args>
  std::shared_ptr<T> emplace(Args&&... args) {
    if (_block == nullptr || _block->count == Block::kCapacity) {
      void* storage = qvo_storage::takeBlock();
      Block* block = new (storage) Block;
      _block = std::shared_ptr<Block>(block, [](Block* b) {
        b->~Block();
        qvo_storage::giveBlock(b);
      });
    }
    T* item = new (_block->items() + _block->count) T(std::forward<Args>(args)...);
    ++_block->count;
    return std::shared_ptr<T>(_block, item);
  }

 private:
  struct Block {
    static constexpr std::size_t kCapacity =
        (qvo_storage::kBlockBytes - alignof(T) - sizeof(std::size_t)) / sizeof(T);
    ~Block() {
      for (std::size_t i = count; i > 0; --i) items()[i - 1].~T();
    }
    T* items() { return std::launder(reinterpret_cast<T*>(storage)); }
    std::size_t count = 0;
    alignas(T) std::byte storage[kCapacity * sizeof(T)];
  };
  static_assert(sizeof(Block) <= qvo_storage::kBlockBytes);

  std::shared_ptr<Block> _block;
};
