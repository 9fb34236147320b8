/*
 * Keeps downloaded blocklets in memory in two levels: a bounded cache of objects, each with a map
 * from blocklet start offset to bytes. Reads copy out of one blocklet and report a miss as -1.
 */
#include "p2p/qvfsx_p2p_storage.h"

#include <cstring>

#include "p2p/qvfsx_p2p_options.h"

QvfsxP2PStorageMemoryImpl::QvfsxP2PStorageMemoryImpl(std::shared_ptr<QvfsxP2POptions> options)
    : QvfsxP2PStorage(std::move(options)),
      _objectCache(std::make_shared<ObjectCache>(
          static_cast<uint64_t>(_options && _options->_cacheObjectLimit > 0 ? _options->_cacheObjectLimit : 1))) {}

QvfsxP2PStorageMemoryImpl::~QvfsxP2PStorageMemoryImpl() = default;

std::shared_ptr<QvfsxP2PStorageMemoryImpl::Blocklets> QvfsxP2PStorageMemoryImpl::find(const P2PObject& object) {
  auto found = _objectCache->get2(object);
  return found ? *found : nullptr;
}

std::shared_ptr<QvfsxP2PStorage::Offsets> QvfsxP2PStorageMemoryImpl::getBlocklets(const P2PObject& object) {
  auto out = std::make_shared<Offsets>();
  const auto map = find(object);
  if (!map) return out;
  std::lock_guard<std::mutex> lock(_mutex);
  for (const auto& entry : map->cloneMap()) out->insert(entry.first);
  return out;
}

// Returns the bytes copied, or -1 when the blocklet is absent or ends at or before the offset. A
// short blocklet clips the read: with key 8, 3 bytes held, offset 9 and length 3, pos is 1 and n
// is 2.
int64_t QvfsxP2PStorageMemoryImpl::readInternal(const std::shared_ptr<Blocklets>& map, char* buffer, int64_t offset,
                                                int64_t length) const {
  const int64_t key = P2PUtil::getBlockletOffset(offset, _options->getBlockletLen());
  const auto held = map->get2(key);
  const std::shared_ptr<const std::string> data = held ? *held : nullptr;
  if (!data || data->empty()) return -1;
  const int64_t pos = offset - key;
  const auto size = static_cast<uint64_t>(data->size());
  int64_t n = length;
  if (size < static_cast<uint64_t>(pos) + static_cast<uint64_t>(length)) n = static_cast<int64_t>(size) - pos;
  if (n <= 0) return -1;
  std::memcpy(buffer, data->data() + pos, static_cast<std::size_t>(n));
  return n;
}

int64_t QvfsxP2PStorageMemoryImpl::readBlocklet(const P2PObject& object,
                                                const std::shared_ptr<QvfsxP2PReadContext>& context) {
  if (!context) return -1;
  const auto map = find(object);
  if (!map) return -1;
  return readInternal(map, context->getBuf(), context->getOffset(), context->getLength());
}

void QvfsxP2PStorageMemoryImpl::readBlocklets(const P2PObject& object, const std::shared_ptr<ContextList>& contexts,
                                              std::vector<int64_t>& results) {
  results.clear();
  if (!contexts || contexts->empty()) return;
  results.reserve(contexts->size());
  const auto map = find(object);
  for (const auto& c : *contexts) {
    // Pushes one result for each context, null ones included, because callers match results by
    // index.
    results.push_back(map && c ? readInternal(map, c->getBuf(), c->getOffset(), c->getLength()) : -1);
  }
}

bool QvfsxP2PStorageMemoryImpl::registerBlocklet(const P2PObject& object, int64_t offset,
                                                 const std::shared_ptr<std::string>& data) {
  auto map = find(object);
  if (!map) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Looked up again under the lock: two threads registering the first blocklets of an object
    // would otherwise each put a map, and the second would replace the first with its data.
    map = find(object);
    if (!map) {
      map = std::make_shared<Blocklets>();
      _objectCache->put(object, map);
    }
  }
  return map->insertIfNotExist(offset, data);
}
