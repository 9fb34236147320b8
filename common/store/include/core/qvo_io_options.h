// Options records of the stream operations and the range of a vectored read.
//
// Every record follows the fields of its base (QvoPathedOptions or QvoOperationOptions). A field
// with only a getter keeps its default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_options.h"
#include "core/qvo_str_util.h"

// One range of a vectored read: the caller's destination buffer, its length and the file offset
// of its first byte.
class QvoPreadRange {
 public:
  QvoPreadRange(char* buf, int64_t length, int64_t offset) : _buf(buf), _length(length), _offset(offset) {}

  char* getBuf() const { return _buf; }
  int64_t getLength() const { return _length; }
  int64_t getOffset() const { return _offset; }

  // By offset, then by length.
  bool operator<(const QvoPreadRange& other) const;
  // "[ off = <offset>, len = <length> ]".
  std::string toString() const;
  // Copies the bytes of a source block (srcLength bytes starting at file offset srcOffset) that
  // fall inside this range to their place in the range's buffer. Returns the number of bytes
  // copied; 0 when the block and the range do not overlap.
  int64_t copyFrom(const char* src, int64_t srcLength, int64_t srcOffset);

 private:
  char* _buf;
  int64_t _length;
  int64_t _offset;
};

using QvoPreadRangeList = std::vector<std::shared_ptr<QvoPreadRange>>;

// A field table lists a record's own fields in order:
//   GS(type, member, Name, init)  get<Name> and set<Name>
//   IS(member, Name, init)        boolean with is<Name> and set<Name>
//   G(type, member, Name, init)   get<Name> only
//   I(member, Name, init)         boolean with is<Name> only
//   S(type, member, Name, init)   set<Name> only
//   X(type, member, init)         accessors written by hand
#define QVO_IOOPT_ACCESS_GS(T, m, N, init) \
  T get##N() const { return m; }           \
  void set##N(T value) { m = std::move(value); }
#define QVO_IOOPT_ACCESS_IS(m, N, init) \
  bool is##N() const { return m; }      \
  void set##N(bool value) { m = value; }
#define QVO_IOOPT_ACCESS_G(T, m, N, init) \
  T get##N() const { return m; }
#define QVO_IOOPT_ACCESS_I(m, N, init) \
  bool is##N() const { return m; }
#define QVO_IOOPT_ACCESS_S(T, m, N, init) \
  void set##N(T value) { m = std::move(value); }
#define QVO_IOOPT_ACCESS_X(T, m, init)
#define QVO_IOOPT_MEMBER_4(T, m, N, init) T m = init;
#define QVO_IOOPT_MEMBER_3(m, N, init) bool m = init;
#define QVO_IOOPT_MEMBER_X(T, m, init) T m = init;
#define QVO_IOOPT_BODY(Class, TABLE)                                                                     \
 public:                                                                                                 \
  Class() = default;                                                                                     \
  Class(const Class& other) = default;                                                                   \
  Class& operator=(const Class& other) = default;                                                        \
  ~Class() override = default;                                                                           \
  TABLE(QVO_IOOPT_ACCESS_GS, QVO_IOOPT_ACCESS_IS, QVO_IOOPT_ACCESS_G, QVO_IOOPT_ACCESS_I,               \
        QVO_IOOPT_ACCESS_S, QVO_IOOPT_ACCESS_X)                                                          \
                                                                                                         \
 private:                                                                                                \
  TABLE(QVO_IOOPT_MEMBER_4, QVO_IOOPT_MEMBER_3, QVO_IOOPT_MEMBER_4, QVO_IOOPT_MEMBER_3, QVO_IOOPT_MEMBER_4, \
        QVO_IOOPT_MEMBER_X)                                                                              \
                                                                                                         \
 public:

#define QVO_OPEN_OPTIONS_FIELDS(GS, IS, G, I, S, X)   \
  GS(int32_t, _flags, Flags, 1)                       \
  GS(int16_t, _permission, Permission, 493)           \
  IS(_createParent, CreateParent, false)              \
  S(int64_t, _blockSize, BlockSize, 134217728)        \
  GS(int64_t, _replication, Replication, 1)           \
  I(_verifyChecksum, VerifyChecksum, false)

#define QVO_READ_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(char*, _buf, Buf, nullptr)                     \
  IS(_readFully, ReadFully, false)                  \
  GS(int64_t, _length, Length, 0)

#define QVO_PREAD_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(char*, _buf, Buf, nullptr)                      \
  GS(int64_t, _position, Position, 0)                \
  GS(int64_t, _length, Length, 0)

#define QVO_PREADV_OPTIONS_FIELDS(GS, IS, G, I, S, X) X(QvoPreadRangeList, _ranges, {})

#define QVO_WRITE_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  GS(const char*, _buf, Buf, nullptr)                \
  GS(int64_t, _length, Length, 0)

#define QVO_SEEK_OPTIONS_FIELDS(GS, IS, G, I, S, X) GS(int64_t, _position, Position, 0)

#define QVO_CLOSE_OPTIONS_FIELDS(GS, IS, G, I, S, X) IS(_completeFile, CompleteFile, true)

#define QVO_COPY_OPTIONS_FIELDS(GS, IS, G, I, S, X) \
  X(QvoSharedString, _oldPath, nullptr)             \
  GS(QvoSharedString, _newPath, NewPath, nullptr)   \
  G(int32_t, _batchSize, BatchSize, 0)

#define QVO_NO_OPTIONS_FIELDS(GS, IS, G, I, S, X)

class QvoOpenOptions : public QvoPathedOptions {
  QVO_IOOPT_BODY(QvoOpenOptions, QVO_OPEN_OPTIONS_FIELDS)
};

class QvoReadOptions : public QvoPathedOptions {
  QVO_IOOPT_BODY(QvoReadOptions, QVO_READ_OPTIONS_FIELDS)
};

class QvoPreadOptions : public QvoPathedOptions {
  QVO_IOOPT_BODY(QvoPreadOptions, QVO_PREAD_OPTIONS_FIELDS)
};

class QvoPreadvOptions : public QvoPathedOptions {
  QVO_IOOPT_BODY(QvoPreadvOptions, QVO_PREADV_OPTIONS_FIELDS)
  // Appends a new range; the ranges keep the order in which they were added.
  void addRange(char* buf, int64_t length, int64_t offset) {
    _ranges.push_back(std::make_shared<QvoPreadRange>(buf, length, offset));
  }
  QvoPreadRangeList& getRanges() { return _ranges; }
  const QvoPreadRangeList& getRanges() const { return _ranges; }
};

class QvoWriteOptions : public QvoPathedOptions {
  QVO_IOOPT_BODY(QvoWriteOptions, QVO_WRITE_OPTIONS_FIELDS)
};

class QvoFlushOptions : public QvoOperationOptions {
  QVO_IOOPT_BODY(QvoFlushOptions, QVO_NO_OPTIONS_FIELDS)
};

class QvoSeekOptions : public QvoOperationOptions {
  QVO_IOOPT_BODY(QvoSeekOptions, QVO_SEEK_OPTIONS_FIELDS)
};

class QvoTellOptions : public QvoOperationOptions {
  QVO_IOOPT_BODY(QvoTellOptions, QVO_NO_OPTIONS_FIELDS)
};

class QvoGetFileLengthOptions : public QvoOperationOptions {
  QVO_IOOPT_BODY(QvoGetFileLengthOptions, QVO_NO_OPTIONS_FIELDS)
};

class QvoCloseOptions : public QvoOperationOptions {
  QVO_IOOPT_BODY(QvoCloseOptions, QVO_CLOSE_OPTIONS_FIELDS)
};

class QvoCopyOptions : public QvoPathedOptions {
  QVO_IOOPT_BODY(QvoCopyOptions, QVO_COPY_OPTIONS_FIELDS)
  // The source path; also becomes the record's path.
  void setOldPath(QvoSharedString oldPath) {
    _oldPath = oldPath;
    setPath(std::move(oldPath));
  }
  QvoSharedString getOldPath() const { return _oldPath; }
};

class QvoGetFinalizeReplyOptions : public QvoOperationOptions {
  QVO_IOOPT_BODY(QvoGetFinalizeReplyOptions, QVO_NO_OPTIONS_FIELDS)
};

#undef QVO_NO_OPTIONS_FIELDS
#undef QVO_COPY_OPTIONS_FIELDS
#undef QVO_CLOSE_OPTIONS_FIELDS
#undef QVO_SEEK_OPTIONS_FIELDS
#undef QVO_WRITE_OPTIONS_FIELDS
#undef QVO_PREADV_OPTIONS_FIELDS
#undef QVO_PREAD_OPTIONS_FIELDS
#undef QVO_READ_OPTIONS_FIELDS
#undef QVO_OPEN_OPTIONS_FIELDS
#undef QVO_IOOPT_BODY
#undef QVO_IOOPT_MEMBER_X
#undef QVO_IOOPT_MEMBER_3
#undef QVO_IOOPT_MEMBER_4
#undef QVO_IOOPT_ACCESS_X
#undef QVO_IOOPT_ACCESS_S
#undef QVO_IOOPT_ACCESS_I
#undef QVO_IOOPT_ACCESS_G
#undef QVO_IOOPT_ACCESS_IS
#undef QVO_IOOPT_ACCESS_GS
