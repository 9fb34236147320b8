// Common state of the cache protocol's table wrappers (the generated Qvfsx<Table>Proto classes).
//
// A wrapper holds the encoded bytes of its table, the decoded root inside them, a dirty flag and
// one cached value per field:
// - getters are lazy: a scalar still at its default is read from the root, a string or list is
//   read once and kept; strings read from a buffer are copied; string and list getters return a
//   reference to the kept shared pointer, valid until that field is set again;
// - a scalar setter writes the buffer in place when the field is stored there (or is absent and
//   the value is its default); otherwise the wrapper becomes dirty;
// - string, list and nested-bytes setters make the wrapper dirty;
// - encode() rebuilds the bytes only when dirty, and returns the same bytes object until the
//   next change;
// - decode() verifies every buffer, whatever its size, before anything is read from it.
//
// Bytes are shared, never written where others read them: bytes handed to decode() by a caller,
// or handed out by encode(), are copied on the wrapper's first in-place change. An element of a
// decoded list reads its parent's bytes and never writes them: its changes stay in its cached
// values and mark the parent (and the parent's parents) changed, so the parent's next encode()
// rebuilds with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace flatbuffers {
class FlatBufferBuilder;
class Verifier;
template <typename T>
struct Offset;
}  // namespace flatbuffers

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

  // Change mark of a parent, shared with the elements made from its bytes.
  struct ChangeMark {
    bool changed = false;
    std::shared_ptr<ChangeMark> up;
  };

 protected:

  QvfsxFbWrapper() = default;
  // An element of a decoded list: reads `element` inside its parent's bytes; starts dirty.
  QvfsxFbWrapper(const void* element, Bytes parentBytes, std::shared_ptr<ChangeMark> parent);

  using VerifyFn = bool (*)(flatbuffers::Verifier&);
  // Verifies `bytes` as the table `verify` checks; on success keeps them (shared with the caller)
  // and points the root at their table.
  bool decodeBytes(const Bytes& bytes, VerifyFn verify);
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
  bool lazyString(Bytes& member, uint16_t vt);

  const uint8_t* root() const { return _root; }
  const Bytes& bytes() const { return _bytes; }

  static uint32_t stringOffset(flatbuffers::FlatBufferBuilder& builder, const Bytes& s);

 private:
  void makeExclusive();

  Bytes _bytes;
  uint8_t* _root = nullptr;
  bool _dirty = true;
  // The bytes are this wrapper's own copy: nobody else reads them.
  bool _exclusive = false;
  // The root lies in a parent's bytes: never written in place.
  bool _inParent = false;
  // Scalars set to a value the root does not hold (their cached value is final).
  uint64_t _overridden = 0;
  std::shared_ptr<ChangeMark> _parent;
  std::shared_ptr<ChangeMark> _children;
};
