// The small value types of peer-to-peer reading. A file is cut into objects of the object length
// from offset 0, and into blocklets of the blocklet length, also counted from offset 0.
//
// P2PObject names one object of one version of one file; copies share one immutable record.
// P2PUtil maps offsets onto object and blocklet boundaries. P2PDistTable lists, per blocklet
// offset, the peers that hold it (no lock: it belongs to one read). A read task is one piece of
// a caller's read inside one blocklet, writing into the caller's buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QvfsxInodeInfo;
class QvfsxP2PObjectContextProto;

class P2PObject {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  P2PObject() = default;
  // Path and inode must not be null.
  P2PObject(StrPtr path, int64_t offset, const std::shared_ptr<QvfsxInodeInfo>& inode);
  // The context and its path must not be null.
  explicit P2PObject(const std::shared_ptr<QvfsxP2PObjectContextProto>& context);
  P2PObject(const P2PObject&) = default;
  P2PObject(P2PObject&&) noexcept = default;
  P2PObject& operator=(const P2PObject&) = default;
  P2PObject& operator=(P2PObject&&) noexcept = default;

  // Path, offset, size, mtime and etag all equal (null strings equal only each other); two
  // objects without a record are equal.
  bool operator==(const P2PObject& other) const;
  bool operator!=(const P2PObject& other) const { return !(*this == other); }
  // The standard string hash of the key; 0 without a record.
  std::size_t hash() const;

  const StrPtr& getPath() const;
  int64_t getOffset() const;
  // "#<offset>#<file size>#<path>"; mtime and etag are not part of it.
  std::string getKey() const;
  std::shared_ptr<QvfsxP2PObjectContextProto> toProto() const;
  bool valid() const { return _record != nullptr; }

 private:
  struct Record;
  std::shared_ptr<const Record> _record;
};

template <>
struct std::hash<P2PObject> {
  std::size_t operator()(const P2PObject& o) const { return o.hash(); }
};

class P2PUtil {
 public:
  // Lengths must be positive; division truncates toward zero.
  static int64_t getObjectOffset(int64_t x, int64_t objectLen) { return (x / objectLen) * objectLen; }
  static int64_t getBlockletOffset(int64_t x, int64_t blockletLen) { return (x / blockletLen) * blockletLen; }
  static bool isObjectOffsetValid(int64_t x, int64_t objectLen) { return x >= 0 && x % objectLen == 0; }
  static bool isBlockletOffsetValid(int64_t x, int64_t blockletLen) { return x >= 0 && x % blockletLen == 0; }
  // True when the path, reduced to scheme://bucket/path (endpoint and port dropped), starts with
  // one of the non-null prefixes; false for a null path, no prefixes or a path without bucket.
  static bool isPathMatch(const std::shared_ptr<std::string>& path,
                          const std::shared_ptr<std::vector<std::shared_ptr<std::string>>>& prefixes);
};

class P2PDistTable {
 public:
  using AddressSet = std::unordered_set<std::string>;
  using Map = std::unordered_map<int64_t, AddressSet>;

  // Null or empty addresses change nothing.
  void add(int64_t offset, const std::shared_ptr<std::string>& address);
  // Afterwards the address is listed at exactly `offsets`.
  void update(const std::string& address, const std::unordered_set<int64_t>& offsets);
  void erase(int64_t offset, const std::shared_ptr<std::string>& address);
  void eraseAll(const std::shared_ptr<std::string>& address);
  // An offset without entry gives an empty set (and gets an empty entry).
  void getAddresses(int64_t offset, AddressSet& out);
  void getMap(Map& out) const { out = _map; }

 private:
  Map _map;
};

class QvfsxP2PReadContext {
 public:
  virtual ~QvfsxP2PReadContext() = default;

  int64_t getOffset() const { return _offset; }
  int64_t getLength() const { return _length; }
  char* getBuf() const { return _buf; }

 protected:
  QvfsxP2PReadContext(int64_t offset, int64_t length, char* buf) : _offset(offset), _length(length), _buf(buf) {}

  int64_t _offset;
  int64_t _length;
  char* _buf;  // not owned
};

class QvfsxP2PReadTask : public QvfsxP2PReadContext {
 public:
  QvfsxP2PReadTask(int64_t offset, int64_t length, char* buf)
      : QvfsxP2PReadContext(offset, length, buf), _id(reinterpret_cast<uintptr_t>(this)) {}
  ~QvfsxP2PReadTask() override = default;

  // The task's address: unique among live tasks.
  uint64_t getId() const { return _id; }
  // Atomic: another read of the same object may mark the task while its own read tests it.
  void setFail() { _fail.store(true); }
  bool isFail() const { return _fail.load(); }

 private:
  uint64_t _id;
  std::atomic<bool> _fail{false};
};

using QvfsxP2PReadTaskList = std::vector<std::shared_ptr<QvfsxP2PReadTask>>;
