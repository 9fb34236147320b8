// A small persistent key-value store on the local disk over an embedded RocksDB database with a
// fixed tuning, a merge operator supplied by its owner, prefix and range listings, batched writes
// and the latency metric "qvfs_rocksdb_update" (microseconds of every put, delete and batch).
// Copies share one database. Operations other than init and destroyDb need an open database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rocksdb {
class AssociativeMergeOperator;
class DB;
}  // namespace rocksdb

namespace qvrt::metric {
class Summary;
}

class QvauthRocksdb {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  struct TextHash {
    size_t operator()(const StrPtr& s) const { return std::hash<std::string>{}(s ? *s : std::string()); }
  };
  struct TextEqual {
    bool operator()(const StrPtr& a, const StrPtr& b) const {
      return (a ? *a : std::string()) == (b ? *b : std::string());
    }
  };
  using List = std::vector<StrPtr>;
  using Map = std::unordered_map<StrPtr, StrPtr, TextHash, TextEqual>;

  // Opens nothing. A null name is the empty name.
  QvauthRocksdb(StrPtr dir, const char* name, uint64_t cacheCapacity, bool serverProfile);

  // Opens (creating when missing) the database "<dir>/<name>"; 0, or -1 with a warning. The
  // store takes the merge operator over.
  int32_t init(std::shared_ptr<rocksdb::AssociativeMergeOperator> mergeOperator = nullptr);
  bool put(const StrPtr& key, const StrPtr& value);
  // 0 with the value (null when the key is missing), or 13000 on a read failure.
  int32_t get(const StrPtr& key, StrPtr& value);
  bool merge(const StrPtr& key, const StrPtr& value);
  bool exist(const StrPtr& key);
  // A missing key counts as removed.
  bool rmkey(const StrPtr& key);
  // Removes [begin, end).
  bool rmKeys(const StrPtr& begin, const StrPtr& end);
  // Puts, then deletes, then merges, atomically; any part may be null.
  bool writeBatch(const std::shared_ptr<List>& deletes, const std::shared_ptr<Map>& puts,
                  const std::shared_ptr<Map>& merges);
  // Keys with the prefix (from startKey when given) until the lists hold maxCount keys; nextKey
  // is where the next call starts, null at the end.
  void list(const StrPtr& prefix, List& keys, List& values, uint32_t maxCount);
  void list(const StrPtr& prefix, List& keys, List& values, uint32_t maxCount, const StrPtr& startKey,
            StrPtr& nextKey);
  int32_t count(const StrPtr& prefix);
  // RocksDB's estimate; 0 when it has none.
  uint64_t count();
  void listAll(List& keys, List& values);
  // [start, end) into out (an entry already there keeps its value); an empty end admits nothing.
  bool listKeys(const StrPtr& start, const StrPtr& end, const std::shared_ptr<Map>& out);
  // As listKeys with open bounds for empty texts, until out holds batchSize entries: then the
  // next key goes to nextKey and hasMore becomes true.
  void listKeysWithBatch(const StrPtr& start, const StrPtr& end, const std::shared_ptr<Map>& out, uint32_t batchSize,
                         StrPtr& nextKey, bool& hasMore);
  bool compaction();
  // Closes the database and deletes its files; true when none is open.
  bool destroyDb();
  std::shared_ptr<rocksdb::DB> getDb() const;

  // The process-wide latency metric of the writes.
  static std::shared_ptr<qvrt::metric::Summary> updateLatency();

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
