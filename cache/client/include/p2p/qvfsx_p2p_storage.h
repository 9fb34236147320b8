// The client's in-memory store of blocklets obtained by peer-to-peer reading, bounded by a number
// of objects: it keeps the blocklets of the most recently used objects and drops an object with
// all its blocklets when room is needed. Blocklet bytes are shared, never copied in; a read copies
// at most up to the end of the blocklet that holds its first byte.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "client/qvfsx_lru_cache.h"
#include "core/qvcom_safe_map.h"
#include "p2p/qvfsx_p2p_object.h"

class QvfsxP2POptions;

class QvfsxP2PStorage {
 public:
  using Offsets = std::unordered_set<int64_t>;
  using ContextList = std::vector<std::shared_ptr<QvfsxP2PReadContext>>;

  explicit QvfsxP2PStorage(std::shared_ptr<QvfsxP2POptions> options) : _options(std::move(options)) {}
  virtual ~QvfsxP2PStorage() = default;

  // The offsets held for the object (a consistent snapshot); never null.
  virtual std::shared_ptr<Offsets> getBlocklets(const P2PObject& object) = 0;
  // Bytes copied into the context's buffer, or -1.
  virtual int64_t readBlocklet(const P2PObject& object, const std::shared_ptr<QvfsxP2PReadContext>& context) = 0;
  // One count per context, in order.
  virtual void readBlocklets(const P2PObject& object, const std::shared_ptr<ContextList>& contexts,
                             std::vector<int64_t>& results) = 0;
  // False when the object already holds a blocklet at the offset (the held bytes stay).
  virtual bool registerBlocklet(const P2PObject& object, int64_t offset, const std::shared_ptr<std::string>& data) = 0;

 protected:
  std::shared_ptr<QvfsxP2POptions> _options;
};

class QvfsxP2PStorageMemoryImpl : public QvfsxP2PStorage {
 public:
  using Blocklets = QvcomSafeHashMap<int64_t, std::shared_ptr<const std::string>>;

  explicit QvfsxP2PStorageMemoryImpl(std::shared_ptr<QvfsxP2POptions> options);
  ~QvfsxP2PStorageMemoryImpl() override;

  std::shared_ptr<Offsets> getBlocklets(const P2PObject& object) override;
  int64_t readBlocklet(const P2PObject& object, const std::shared_ptr<QvfsxP2PReadContext>& context) override;
  void readBlocklets(const P2PObject& object, const std::shared_ptr<ContextList>& contexts,
                     std::vector<int64_t>& results) override;
  bool registerBlocklet(const P2PObject& object, int64_t offset, const std::shared_ptr<std::string>& data) override;

 private:
  using ObjectCache = QvfsxLruCache<P2PObject, std::shared_ptr<Blocklets>>;

  std::shared_ptr<Blocklets> find(const P2PObject& object);
  int64_t readInternal(const std::shared_ptr<Blocklets>& map, char* buffer, int64_t offset, int64_t length) const;

  std::shared_ptr<ObjectCache> _objectCache;
  std::mutex _mutex;
};
