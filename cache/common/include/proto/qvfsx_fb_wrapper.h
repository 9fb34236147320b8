// Common state of the cache protocol's table wrappers (the generated Qvfsx<Table>Proto classes).
//
// A wrapper holds the encoded bytes of its table, the decoded root inside them, a dirty flag and
// one cached value per field:
// - getters are lazy: a scalar still at its default is read from the root, a string or list is
//   read once and kept; strings read from a buffer are copied (the copies of one wrapper share
//   one allocation, and a copy once handed out is never written); string and list getters
//   return a reference to the kept shared pointer, valid until that field is set again;
// - the elements of a decoded list are made in one allocation, which each of them shares; so are
//   their copies of strings and their nested wrappers (with their strings), made on first use in
//   cells of one allocation per list;
// - a scalar setter writes the buffer in place when the field is stored there (or is absent and
//   the value is its default); otherwise the wrapper becomes dirty;
// - string, list and nested-bytes setters make the wrapper dirty;
// - encode() rebuilds the bytes only when dirty, and returns the same bytes object until the
//   next change;
// - decode() verifies every buffer, whatever its size, before anything is read from it;
// - a nested table (a field holding an encoded table) is verified and read where it lies in its
//   parent's bytes: it is copied out only when its encode() hands it out or when it is changed
//   in place.
//
// Bytes are shared, never written where others read them: bytes handed to decode() by a caller,
// handed out by encode(), or shared with a copy of the wrapper, are copied on the wrapper's first
// in-place change (the copy's and the original's alike). An element of a decoded list reads its
// parent's bytes and never writes them: its changes stay in its cached values and mark the parent
// (and the parent's parents) changed, so the parent's next encode() rebuilds with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace flatbuffers {
class FlatBufferBuilder;
class Verifier;
template <typename T>
struct Offset;
}  // namespace flatbuffers

// Storage for `count` cells of `perCell` objects of T, each cell made on first use and destroyed
// with the storage: one allocation where there would be one per cell. A cell is made and used
// through one owner only (element i of a decoded list owns cell i of the list's storage), so
// owners used on different threads share no cell.
template <typename T>
class QvfsxCells {
 public:
  explicit QvfsxCells(std::size_t count, std::size_t perCell = 1)
      : _made(new bool[count]()),
        _items(static_cast<T*>(::operator new(count * perCell * sizeof(T)))),
        _count(count),
        _perCell(perCell) {}
  ~QvfsxCells() {
    unmake(0, _count);
    ::operator delete(_items);
  }
  QvfsxCells(const QvfsxCells&) = delete;
  QvfsxCells& operator=(const QvfsxCells&) = delete;

  // The first object of cell `i`, each of its objects made now from `args`; null when the cell
  // was made before.
  template <typename... Args>
  T* make(std::size_t i, const Args&... args) {
    if (_made[i]) {
      return nullptr;
    }
    T* first = at(i);
    std::size_t k = 0;
    try {
      for (; k < _perCell; ++k) {
        new (first + k) T(args...);
      }
    } catch (...) {
      std::destroy_n(first, k);
      throw;
    }
    _made[i] = true;
    return first;
  }
  // Destroys the cells made among [begin, end).
  void unmake(std::size_t begin, std::size_t end) noexcept {
    for (std::size_t i = begin; i < end; ++i) {
      if (_made[i]) {
        std::destroy_n(at(i), _perCell);
        _made[i] = false;
      }
    }
  }
  T* at(std::size_t i) { return _items + i * _perCell; }
  std::size_t size() const { return _count; }

 private:
  std::unique_ptr<bool[]> _made;
  T* _items;
  std::size_t _count;
  std::size_t _perCell;
};

// The copies of strings of the elements of one decoded list (a cell per element).
using QvfsxStringCells = QvfsxCells<std::string>;

// A reference to cells that a copy of its holder does not take over (the copy would make cells
// its original may make too).
template <typename Cells>
struct QvfsxCellsRef {
  std::shared_ptr<Cells> cells;
  QvfsxCellsRef() = default;
  QvfsxCellsRef(const QvfsxCellsRef&) {}
  QvfsxCellsRef& operator=(const QvfsxCellsRef&) {
    cells.reset();
    return *this;
  }
};

template <typename W>
class QvfsxNestedCells;

class QvfsxFbWrapper {
 public:
  using Bytes = std::shared_ptr<std::string>;

  virtual ~QvfsxFbWrapper() = default;

  // True when the cached values may differ from the bytes (the next encode() rebuilds).
  bool isDirty() const;

  // Verifier limits: depth 64, at least 1,000,000 tables, more for large buffers so that a valid
  // buffer of any size verifies.
  static constexpr unsigned kMaxDepth = 64;
  static constexpr unsigned kMinMaxTables = 1000000;
  static unsigned maxTablesFor(std::size_t size);

  // Reads `bytes`, which a FlatBuffers builder of this process finished as this wrapper's table,
  // without verifying them: they are held as bytes the wrapper built. False for null or empty bytes.
  bool adoptBuilt(const Bytes& bytes);

  // Change mark of a parent, shared with the elements made from its bytes.
  struct ChangeMark {
    bool changed = false;
    std::shared_ptr<ChangeMark> up;
  };

 protected:
  template <typename W>
  friend class QvfsxNestedCells;

  QvfsxFbWrapper() = default;
  // An element of a decoded list: reads `element` inside its parent's bytes; starts dirty.
  QvfsxFbWrapper(const void* element, Bytes parentBytes, std::shared_ptr<ChangeMark> parent);
  // Makes a new wrapper such an element (for elements made together in one allocation).
  void attach(const void* element, const Bytes& parentBytes, const std::shared_ptr<ChangeMark>& parent);
  // Takes the copies of its strings from cell `cell` of `cells` (the element's index in its list).
  void useStringCells(const std::shared_ptr<QvfsxStringCells>& cells, std::size_t cell);
  std::size_t cell() const { return _cell; }

  using VerifyFn = bool (*)(flatbuffers::Verifier&);
  // Verifies `bytes` as the table `verify` checks; on success keeps them (shared with the caller)
  // and points the root at their table.
  bool decodeBytes(const Bytes& bytes, VerifyFn verify);
  // Verifies the `size` bytes at `data`, which lie inside `owner`, as a buffer of the table
  // `verify` checks; on success reads them in place (sharing `owner`).
  bool decodeNested(const Bytes& owner, const void* data, std::size_t size, VerifyFn verify);
  // encode(): rebuilds through buildInto() when dirty; the bytes returned are handed out.
  Bytes encodeBytes();
  // Writes the table into `builder`; returns its offset.
  virtual uint32_t buildInto(flatbuffers::FlatBufferBuilder& builder) = 0;

  // Mark handed to elements made from this wrapper's bytes.
  const std::shared_ptr<ChangeMark>& childMark();

  void markDirty();

  template <typename T>
  T lazyScalar(T& member, T def, uint16_t vt, unsigned slot);
  template <typename T>
  void setScalar(T& member, T value, T def, uint16_t vt, unsigned slot);
  bool lazyBool(bool& member, uint16_t vt, unsigned slot);
  void setBool(bool& member, bool value, uint16_t vt, unsigned slot);
  // Reads a string field once into `member` (absent stays null); true when it read the root now.
  // `slot` (below `slots`, the wrapper's number of string fields) places the copy in the
  // wrapper's block of strings, made once for all of them.
  bool lazyString(Bytes& member, uint16_t vt, unsigned slot, unsigned slots);

  const uint8_t* root() const { return _root; }
  const Bytes& bytes() const { return _bytes; }

  static uint32_t stringOffset(flatbuffers::FlatBufferBuilder& builder, const Bytes& s);

 private:
  static bool verified(const uint8_t* data, std::size_t size, VerifyFn verify);
  // In-place changes of received bytes. The verifier lets a table's field share bytes with its
  // vtable or other data, which a change would rewrite (moving fields, breaking offsets): the
  // `size` bytes at `at` must lie clear of the table's vtable and its vtable offset, and the bytes
  // must still verify after the change.
  bool clearOfTableHead(const uint8_t* at, std::size_t size) const;
  bool stillVerified() const;
  // Points the root at `root` (the table of the held bytes), clean, with nothing overridden.
  void readRoot(uint8_t* root);
  // Gives a nested table read in place a copy of its own buffer.
  void copyNested();
  void makeExclusive();

  Bytes _bytes;
  uint8_t* _root = nullptr;
  bool _dirty = true;
  // The bytes are this wrapper's own copy: nobody else reads them. A copy of the wrapper reads
  // the same bytes, so after copying neither the copy nor its original owns them: each copies
  // them on its own next in-place change.
  struct Ownership {
    mutable bool own = false;
    Ownership() = default;
    Ownership(const Ownership& from) { from.release(); }
    Ownership& operator=(const Ownership& from) {
      own = false;
      from.release();
      return *this;
    }
    void release() const {
      if (own) {
        own = false;
      }
    }
  };
  Ownership _exclusive;
  // The root lies in a parent's bytes: never written in place.
  bool _inParent = false;
  // How the held bytes were verified when they were received (null for bytes this wrapper
  // built): an in-place change of them is checked with it.
  VerifyFn _verify = nullptr;
  // A nested table read in place: its own buffer is the `_nestedSize` bytes at `_nested`, inside
  // `_bytes`; copied out before it is handed out or written.
  const uint8_t* _nested = nullptr;
  std::size_t _nestedSize = 0;
  // Scalars set to a value the root does not hold (their cached value is final).
  uint64_t _overridden = 0;
  std::shared_ptr<ChangeMark> _parent;
  std::shared_ptr<ChangeMark> _children;

  // The strings read from the bytes, one allocation for all of a wrapper's string fields; each
  // slot is filled once (a copy of the wrapper starts without it: the copies would share slots).
  // The block is a cell of the list's string cells for an element made by its list.
  struct StringSlots {
    std::shared_ptr<std::string[]> block;
    uint64_t filled = 0;
    QvfsxCellsRef<QvfsxStringCells> cells;
    StringSlots() = default;
    StringSlots(const StringSlots&) {}
    StringSlots& operator=(const StringSlots&) {
      block.reset();
      filled = 0;
      cells = QvfsxCellsRef<QvfsxStringCells>();
      return *this;
    }
  };
  StringSlots _strings;
  // Index of an element in its list (its cells).
  std::size_t _cell = 0;
};

// The nested wrappers (a table held encoded in a field) of the elements of one decoded list, and
// their strings: one allocation for each instead of two per element.
template <typename W>
class QvfsxNestedCells {
 public:
  explicit QvfsxNestedCells(std::size_t count)
      : _strings(W::kStringSlots > 0 ? std::make_shared<QvfsxStringCells>(count, W::kStringSlots) : nullptr),
        _wrappers(count) {}

  // A new wrapper in cell `i`; null when it was made before.
  W* make(std::size_t i) {
    W* w = _wrappers.make(i);
    if (w != nullptr && _strings) {
      w->useStringCells(_strings, i);
    }
    return w;
  }

 private:
  std::shared_ptr<QvfsxStringCells> _strings;
  QvfsxCells<W> _wrappers;
};
