/*
 * Keeps the block map of one file as a list sorted by start offset, together with file-level state
 * and a list of delta blocks. Lookups search that list by binary search, so its order must hold. A
 * later, possibly partial, fetch is folded in by merge, which overwrites the file-level state,
 * splices in the new blocks through insertRange and then adds the deltas one by one.
 */
#include "core/storage/qvfs_located_blocks.h"

#include <algorithm>

#include "core/vev2_glog.h"

namespace {

using BlockPtr = std::shared_ptr<QvfsLocatedBlock>;

bool startsBefore(const BlockPtr& block, int64_t offset) { return block->getStartOffset() < offset; }

}  // namespace

// Null lists become empty ones, so the methods below can use them unchecked. Lists that are given
// are shared with the caller, not copied.
QvfsLocatedBlocksInfo::QvfsLocatedBlocksInfo(int64_t fileLength, bool underConstruction,
                                             const std::shared_ptr<Blocks>& blocks,
                                             const std::shared_ptr<QvfsLocatedBlock>& lastLocatedBlock,
                                             bool isLastBlockComplete,
                                             const std::shared_ptr<QvfsFileEncryptionInfo>& fileEncryptionInfo,
                                             int64_t fileId, const std::shared_ptr<Deltas>& deltaBlocks)
    : _fileLength(fileLength),
      _blocks(blocks ? blocks : std::make_shared<Blocks>()),
      _underConstruction(underConstruction),
      _lastLocatedBlock(lastLocatedBlock),
      _isLastBlockComplete(isLastBlockComplete),
      _fileEncryptionInfo(fileEncryptionInfo),
      _deltaBlocks(deltaBlocks ? deltaBlocks : std::make_shared<Deltas>()),
      _fileId(fileId) {}

QvfsLocatedBlocksInfo::~QvfsLocatedBlocksInfo() = default;

std::shared_ptr<QvfsLocatedBlock> QvfsLocatedBlocksInfo::get(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= _blocks->size()) {
    return nullptr;
  }
  return (*_blocks)[static_cast<size_t>(index)];
}

bool QvfsLocatedBlocksInfo::locatedBlockComp(const std::shared_ptr<QvfsLocatedBlock>& a,
                                             const std::shared_ptr<QvfsLocatedBlock>& b) {
  return a->getStartOffset() < b->getStartOffset();
}

// An offset at or past the file length yields the last located block, which may be null. Other
// offsets yield the block that covers them, or null when they fall before the first block or into
// a gap.
std::shared_ptr<QvfsLocatedBlock> QvfsLocatedBlocksInfo::findBlock(int64_t offset) const {
  if (offset >= _fileLength) {
    return _lastLocatedBlock;
  }
  if (_blocks->empty() || offset < _blocks->front()->getStartOffset()) {
    return nullptr;
  }
  // The search finds the first block starting at or after the offset. With 128-byte blocks at 0
  // and 128, offset 50 lands on the second and steps back to the first, while offset 130 reaches
  // the end and takes the last. Stepping back is valid because the first block is known to start
  // no later than the offset.
  auto it = std::lower_bound(_blocks->begin(), _blocks->end(), offset, startsBefore);
  BlockPtr candidate;
  if (it == _blocks->end()) {
    candidate = _blocks->back();
  } else if ((*it)->getStartOffset() > offset) {
    candidate = *(it - 1);
  } else {
    candidate = *it;
  }
  const int64_t start = candidate->getStartOffset();
  if (offset >= start && offset < start + candidate->getNumBytes()) {
    return candidate;
  }
  return nullptr;
}

// Both lists must be sorted by start offset. Old blocks [0, 100, 400] with new [100, 200, 300,
// 400] become [0, 100, 200, 300, 400], where 100 and 400 are the new objects.
bool QvfsLocatedBlocksInfo::insertRange(const std::shared_ptr<Blocks>& newBlocks) {
  if (!newBlocks || newBlocks->empty()) {
    return true;
  }
  Blocks& old = *_blocks;
  const Blocks& added = *newBlocks;
  size_t p = static_cast<size_t>(
      std::lower_bound(old.begin(), old.end(), added.front()->getStartOffset(), startsBefore) - old.begin());
  size_t s = 0;
  size_t e = 0;
  // The range from s to e holds new blocks waiting to go in before old[p].
  for (size_t i = 0; i < added.size() && p < old.size(); ++i) {
    const int64_t newOffset = added[i]->getStartOffset();
    const int64_t oldOffset = old[p]->getStartOffset();
    if (newOffset < oldOffset) {
      e = e + 1;
    } else if (newOffset == oldOffset) {
      old[p] = added[i];
      if (s < e) {
        old.insert(old.begin() + static_cast<std::ptrdiff_t>(p), added.begin() + static_cast<std::ptrdiff_t>(s),
                   added.begin() + static_cast<std::ptrdiff_t>(e));
        // The insertion pushed the block just replaced to the right, so p must move by the same
        // amount to keep pointing at it.
        p += e - s;
      }
      s = e = i + 1;
      ++p;
    } else {
      // The new range skipped an old block, for example 250 arriving while 200 is next.
      // Replacements and insertions made before this point stay.
      return false;
    }
  }
  e = added.size();
  if (s < e) {
    old.insert(old.begin() + static_cast<std::ptrdiff_t>(p), added.begin() + static_cast<std::ptrdiff_t>(s),
               added.end());
  }
  return true;
}

// File-level state and deltas are taken over even when the block ranges do not fit; the result
// reports only on the ranges.
bool QvfsLocatedBlocksInfo::merge(const QvfsLocatedBlocksInfo& later) {
  _fileLength = later._fileLength;
  _underConstruction = later._underConstruction;
  _lastLocatedBlock = later._lastLocatedBlock;
  _isLastBlockComplete = later._isLastBlockComplete;
  const bool merged = insertRange(later._blocks);
  addDeltaBlocks(later._deltaBlocks);
  return merged;
}

void QvfsLocatedBlocksInfo::addDeltaBlock(const std::shared_ptr<QvfsDeltaBlocksInfo>& deltaBlock) {
  if (!deltaBlock) {
    return;
  }
  // A delta generation is unique in the list. The newcomer goes to the end instead of taking the
  // old slot, and the loop must stop after erase because the iterator is then invalid.
  for (auto it = _deltaBlocks->begin(); it != _deltaBlocks->end(); ++it) {
    if (*it && (*it)->getDeltaGeneration() == deltaBlock->getDeltaGeneration()) {
      LOG(INFO) << "Replace duplicate deltaBlock " << *(*it)->toString() << " with " << *deltaBlock->toString();
      _deltaBlocks->erase(it);
      break;
    }
  }
  _deltaBlocks->push_back(deltaBlock);
}

void QvfsLocatedBlocksInfo::addDeltaBlocks(const std::shared_ptr<Deltas>& deltaBlocks) {
  if (!deltaBlocks) {
    return;
  }
  // Adding erases from and appends to the member list, which would invalidate a loop over that
  // same list, so a copy is walked instead.
  if (deltaBlocks.get() == _deltaBlocks.get()) {
    const Deltas copy = *deltaBlocks;
    for (const auto& d : copy) addDeltaBlock(d);
    return;
  }
  for (const auto& d : *deltaBlocks) addDeltaBlock(d);
}

std::shared_ptr<std::string> QvfsLocatedBlocksInfo::toString() const {
  auto s = std::make_shared<std::string>();
  s->reserve(4000);
  s->append("File size ").append(std::to_string(_fileLength));
  s->append(" UC ").append(_underConstruction ? "1" : "0");
  s->append(" isLastBlockComplete ").append(_isLastBlockComplete ? "1" : "0");
  if (!_blocks->empty()) {
    s->append(" blocks: ");
    for (const auto& block : *_blocks) s->append(block ? block->toString() : std::string("<null>"));
  }
  if (!_deltaBlocks->empty()) {
    s->append(" deltas: ");
    for (const auto& d : *_deltaBlocks) s->append(d ? *d->toString() : std::string("<null>"));
  }
  if (_lastLocatedBlock) {
    s->append(" lastBlock: ").append(_lastLocatedBlock->toString());
  }
  return s;
}
