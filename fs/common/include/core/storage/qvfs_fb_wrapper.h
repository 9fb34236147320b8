// Common state of the read/write wrappers of FlatBuffers tables (the *Proto classes).
//
// A wrapper holds field values set by the program, or a decoded buffer, or both:
// - getters read a field from the buffer once, when the member still holds the field's default
//   (scalars) or is absent (strings, lists), and keep it;
// - a scalar setter writes into the buffer in place when it can (the field is present, or absent
//   and the value is its default); otherwise the wrapper is marked modified;
// - string, list and nested-buffer setters always mark it modified;
// - encode() builds a new buffer only when modified; the wrapper then reads from the new buffer.
// The bytes handed to decode() are shared, not copied, so in-place writes reach their owner.
// Child wrappers of vector elements share their parent's bytes, which keeps their views valid.
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <memory>
#include <string>
#include <vector>

template <typename Table>
class QvfsFbWrapper {
 public:
  using Bytes = std::shared_ptr<std::string>;

  bool isModified() const { return _modified; }

 protected:
  QvfsFbWrapper() = default;
  // A wrapper of one element of a decoded vector: reads `view` inside its parent's bytes.
  QvfsFbWrapper(Table* view, Bytes parentBytes) : _bytes(std::move(parentBytes)), _view(view) {}

  bool decodeBytes(const Bytes& bytes) {
    if (!bytes || bytes->empty()) {
      return false;
    }
    flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), 64, 1000000, true);
    if (!verifier.VerifyBuffer<Table>(nullptr)) {
      return false;
    }
    _bytes = bytes;
    _view = flatbuffers::GetMutableRoot<Table>(bytes->data());
    _modified = false;
    return true;
  }

  template <typename Self>
  const Bytes& encodeSelf(Self& self) {
    if (_modified) {
      flatbuffers::FlatBufferBuilder builder(1024);
      const flatbuffers::Offset<Table> root = self.toOffset(builder);
      builder.Finish(root);
      _bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                                             builder.GetSize());
      _view = flatbuffers::GetMutableRoot<Table>(_bytes->data());
      _modified = false;
    }
    return _bytes;
  }

  template <typename T, typename Read>
  T& lazyScalar(T& member, T def, Read read) {
    if (member == def && _view != nullptr) {
      member = static_cast<T>(read(_view));
    }
    return member;
  }

  template <typename T, typename Mutate>
  void setScalar(T& member, T value, Mutate mutate) {
    member = value;
    if (_view == nullptr || !mutate(_view, value)) {
      _modified = true;
    }
  }

  // True when the member was read from the buffer now.
  template <typename Read>
  bool lazyString(Bytes& member, Read read) {
    if (member || _view == nullptr) {
      return false;
    }
    const flatbuffers::String* s = read(_view);
    if (s != nullptr) {
      member = std::make_shared<std::string>(s->data(), s->size());
    }
    return true;
  }

  template <typename Child, typename ChildTable>
  void lazyList(std::shared_ptr<std::vector<std::shared_ptr<Child>>>& member,
                flatbuffers::Vector<flatbuffers::Offset<ChildTable>>* vector) {
    if (member || vector == nullptr) {
      return;
    }
    member = std::make_shared<std::vector<std::shared_ptr<Child>>>();
    member->reserve(vector->size());
    for (flatbuffers::uoffset_t i = 0; i < vector->size(); ++i) {
      member->push_back(std::make_shared<Child>(vector->GetMutableObject(i), _bytes));
    }
  }

  template <typename Child, typename ChildTable>
  static flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<ChildTable>>> listOffset(
      flatbuffers::FlatBufferBuilder& builder, const std::vector<std::shared_ptr<Child>>& list) {
    std::vector<flatbuffers::Offset<ChildTable>> offsets;
    offsets.reserve(list.size());
    for (const auto& child : list) {
      offsets.push_back(child ? child->toOffset(builder) : Child().toOffset(builder));
    }
    return builder.CreateVector(offsets);
  }

  static flatbuffers::Offset<flatbuffers::String> stringOffset(flatbuffers::FlatBufferBuilder& builder,
                                                              const Bytes& s) {
    return s ? builder.CreateString(s->data(), s->size()) : flatbuffers::Offset<flatbuffers::String>();
  }

  Bytes _bytes;
  Table* _view = nullptr;
  bool _modified = true;
};
