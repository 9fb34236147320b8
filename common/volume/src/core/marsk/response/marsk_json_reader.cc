#include "core/marsk/response/marsk_json_reader.h"

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/marsk/response/marsk_inner_responses.h"

namespace {

enum class Kind : uint8_t {
  kOptText,    // optional owned text, decoded; null clears
  kText,       // owned text, decoded; null is a fault
  kOptView,    // optional view of the raw text in the body; null clears
  kView,       // view of the raw text; null is a fault
  kOptBool,
  kOptInt,     // optional signed 64-bit; null clears
  kInt,        // signed 64-bit; null is a fault
  kOptFile,    // optional MarskVolumeFileInfo
  kOptVolume,  // optional MarskVolumeInfo
  kOptFiles,   // optional array of MarskVolumeFileInfo
};

struct Member {
  std::string_view key;
  Kind kind;
  void* (*field)(void* owner);
};

using Table = std::span<const Member>;

// Members are listed in the order the service writes them: the look-up tries the member after the
// one found last, then every member.
const Member* lookup(Table table, std::string_view key, size_t& next) {
  auto matches = [key](const Member& m) {
    return m.key.size() == key.size() && m.key.front() == key.front() && m.key == key;
  };
  if (next < table.size() && matches(table[next])) return &table[next++];
  for (size_t i = 0; i < table.size(); ++i) {
    if (matches(table[i])) {
      next = i + 1;
      return &table[i];
    }
  }
  return nullptr;
}

#define QVO_MARSK_FIELD(Type, name) [](void* o) -> void* { return &static_cast<Type*>(o)->name; }

Table fileTable() {
  using F = MarskVolumeFileInfo;
  static const std::vector<Member> table = {
      {"Path", Kind::kView, QVO_MARSK_FIELD(F, Path)},
      {"Name", Kind::kView, QVO_MARSK_FIELD(F, Name)},
      {"Type", Kind::kView, QVO_MARSK_FIELD(F, Type)},
      {"Owner", Kind::kOptView, QVO_MARSK_FIELD(F, Owner)},
      {"Group", Kind::kOptView, QVO_MARSK_FIELD(F, Group)},
      {"Permission", Kind::kOptView, QVO_MARSK_FIELD(F, Permission)},
      {"Md5Hash", Kind::kOptView, QVO_MARSK_FIELD(F, Md5Hash)},
      {"ModificationTime", Kind::kOptInt, QVO_MARSK_FIELD(F, ModificationTime)},
      {"AccessTime", Kind::kOptInt, QVO_MARSK_FIELD(F, AccessTime)},
      {"Length", Kind::kOptInt, QVO_MARSK_FIELD(F, Length)},
  };
  return table;
}

Table volumeTable() {
  using V = MarskVolumeInfo;
  static const std::vector<Member> table = {
      {"VolumeId", Kind::kText, QVO_MARSK_FIELD(V, VolumeId)},
      {"TenantId", Kind::kOptInt, QVO_MARSK_FIELD(V, TenantId)},
      {"CreateTime", Kind::kOptInt, QVO_MARSK_FIELD(V, CreateTime)},
      {"UpdateTime", Kind::kOptInt, QVO_MARSK_FIELD(V, UpdateTime)},
      {"CatalogId", Kind::kText, QVO_MARSK_FIELD(V, CatalogId)},
      {"VolumeName", Kind::kText, QVO_MARSK_FIELD(V, VolumeName)},
      {"VolumeType", Kind::kText, QVO_MARSK_FIELD(V, VolumeType)},
      {"Description", Kind::kOptText, QVO_MARSK_FIELD(V, Description)},
      {"StorageLocation", Kind::kText, QVO_MARSK_FIELD(V, StorageLocation)},
      {"KzmRule", Kind::kOptText, QVO_MARSK_FIELD(V, KzmRule)},
      {"RefreshRule", Kind::kText, QVO_MARSK_FIELD(V, RefreshRule)},
      {"LatestRefreshTime", Kind::kOptText, QVO_MARSK_FIELD(V, LatestRefreshTime)},
      {"ObjectTableFullName", Kind::kText, QVO_MARSK_FIELD(V, ObjectTableFullName)},
      {"ObjectTableIdentifier", Kind::kText, QVO_MARSK_FIELD(V, ObjectTableIdentifier)},
      {"ObjectTableLocation", Kind::kOptText, QVO_MARSK_FIELD(V, ObjectTableLocation)},
      {"Owner", Kind::kOptText, QVO_MARSK_FIELD(V, Owner)},
      {"CreateBy", Kind::kOptText, QVO_MARSK_FIELD(V, CreateBy)},
      {"UpdateBy", Kind::kOptText, QVO_MARSK_FIELD(V, UpdateBy)},
  };
  return table;
}

// In-situ input over a scratch copy of the body: strings are decoded in place, and the position
// is live, so a string's raw extent in the body is known when the reader reports it.
struct ScratchStream {
  using Ch = char;
  explicit ScratchStream(char* begin) : src(begin), head(begin) {}
  Ch Peek() const { return *src; }
  Ch Take() { return *src++; }
  size_t Tell() const { return static_cast<size_t>(src - head); }
  Ch* PutBegin() { return dst = src; }
  void Put(Ch c) { *dst++ = c; }
  size_t PutEnd(Ch* begin) { return static_cast<size_t>(dst - begin); }
  void Flush() {}

  char* src;
  char* head;
  char* dst = nullptr;
};

struct Scalar {
  enum class Type { kNull, kBool, kInt, kString } type = Type::kNull;
  bool b = false;
  int64_t i = 0;
  std::string_view decoded;
  std::string_view raw;
};

struct Frame {
  enum class Type { kObject, kArray, kSkip } type = Type::kObject;
  Table table;
  void* owner = nullptr;
  const Member* pending = nullptr;  // member whose value comes next
  bool skipNext = false;            // the value that comes next is outside the table
  int depth = 0;                    // kSkip: open brackets
  size_t next = 0;                  // where the look-up of the next key starts
  // The parent's member that receives this object or array when it closes (null: an element).
  const Member* target = nullptr;
  void* targetOwner = nullptr;
  // The record a nested object is read into; elements of an array are read in place.
  std::unique_ptr<MarskVolumeFileInfo> file;
  std::unique_ptr<MarskVolumeInfo> volume;
  std::vector<MarskVolumeFileInfo> items;
};

template <class T>
T& at(const Member& m, void* owner) {
  return *static_cast<T*>(m.field(owner));
}

bool assign(const Member& m, void* owner, const Scalar& v) {
  using T = Scalar::Type;
  switch (m.kind) {
    case Kind::kOptText:
      if (v.type == T::kNull) return at<std::optional<std::string>>(m, owner).reset(), true;
      if (v.type != T::kString) return false;
      at<std::optional<std::string>>(m, owner) = std::string(v.decoded);
      return true;
    case Kind::kText:
      if (v.type != T::kString) return false;
      at<std::string>(m, owner) = std::string(v.decoded);
      return true;
    case Kind::kOptView:
      if (v.type == T::kNull) return at<std::optional<std::string_view>>(m, owner).reset(), true;
      if (v.type != T::kString) return false;
      at<std::optional<std::string_view>>(m, owner) = v.raw;
      return true;
    case Kind::kView:
      if (v.type != T::kString) return false;
      at<std::string_view>(m, owner) = v.raw;
      return true;
    case Kind::kOptBool:
      if (v.type == T::kNull) return at<std::optional<bool>>(m, owner).reset(), true;
      if (v.type != T::kBool) return false;
      at<std::optional<bool>>(m, owner) = v.b;
      return true;
    case Kind::kOptInt:
      if (v.type == T::kNull) return at<std::optional<int64_t>>(m, owner).reset(), true;
      if (v.type != T::kInt) return false;
      at<std::optional<int64_t>>(m, owner) = v.i;
      return true;
    case Kind::kInt:
      if (v.type != T::kInt) return false;
      at<int64_t>(m, owner) = v.i;
      return true;
    case Kind::kOptFile:
      if (v.type != T::kNull) return false;
      at<std::optional<MarskVolumeFileInfo>>(m, owner).reset();
      return true;
    case Kind::kOptVolume:
      if (v.type != T::kNull) return false;
      at<std::optional<MarskVolumeInfo>>(m, owner).reset();
      return true;
    case Kind::kOptFiles:
      if (v.type != T::kNull) return false;
      at<std::optional<std::vector<MarskVolumeFileInfo>>>(m, owner).reset();
      return true;
  }
  return false;
}

class Handler {
 public:
  using Ch = char;

  Handler(std::string_view body, const char* scratch, const ScratchStream& stream, Table rootTable, void* root)
      : body_(body), scratch_(scratch), stream_(stream), rootTable_(rootTable), root_(root) {}

  bool Null() { return value(Scalar{}); }
  bool Bool(bool b) {
    Scalar v;
    v.type = Scalar::Type::kBool;
    v.b = b;
    return value(v);
  }
  bool Int(int i) { return integer(i); }
  bool Uint(unsigned u) { return integer(u); }
  bool Int64(int64_t i) { return integer(i); }
  bool Uint64(uint64_t u) {
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    return integer(static_cast<int64_t>(u));
  }
  bool Double(double) { return false; }
  bool RawNumber(const Ch*, rapidjson::SizeType, bool) { return false; }
  bool String(const Ch* str, rapidjson::SizeType length, bool) {
    Scalar v;
    v.type = Scalar::Type::kString;
    v.decoded = std::string_view(str, length);
    // In place: the decoded text starts where the raw text starts; the raw text ends before the
    // closing quote, which the stream has just passed.
    size_t begin = static_cast<size_t>(str - scratch_);
    size_t end = stream_.Tell() - 1;
    if (begin > end || end > body_.size()) return false;
    v.raw = body_.substr(begin, end - begin);
    return value(v);
  }
  bool Key(const Ch* str, rapidjson::SizeType length, bool) {
    if (frames_.empty()) return false;
    Frame& f = frames_.back();
    if (f.type == Frame::Type::kSkip) return true;
    if (f.type != Frame::Type::kObject) return false;
    f.pending = lookup(f.table, std::string_view(str, length), f.next);
    f.skipNext = f.pending == nullptr;
    return true;
  }
  bool StartObject() {
    if (frames_.empty()) {
      if (done_) return false;
      Frame& root = frames_.emplace_back();
      root.table = rootTable_;
      root.owner = root_;
      return true;
    }
    Frame& f = frames_.back();
    switch (f.type) {
      case Frame::Type::kSkip:
        ++f.depth;
        return true;
      case Frame::Type::kArray: {
        f.items.emplace_back();
        void* element = &f.items.back();
        Frame& child = frames_.emplace_back();
        child.table = fileTable();
        child.owner = element;
        return true;
      }
      case Frame::Type::kObject: {
        if (f.skipNext) return startSkip(f);
        const Member* m = f.pending;
        f.pending = nullptr;
        if (m == nullptr || (m->kind != Kind::kOptFile && m->kind != Kind::kOptVolume)) return false;
        void* parent = f.owner;
        Frame& child = frames_.emplace_back();
        child.target = m;
        child.targetOwner = parent;
        if (m->kind == Kind::kOptFile) {
          child.file = std::make_unique<MarskVolumeFileInfo>();
          child.table = fileTable();
          child.owner = child.file.get();
        } else {
          child.volume = std::make_unique<MarskVolumeInfo>();
          child.table = volumeTable();
          child.owner = child.volume.get();
        }
        return true;
      }
    }
    return false;
  }
  bool EndObject(rapidjson::SizeType) {
    if (frames_.empty()) return false;
    Frame& f = frames_.back();
    if (f.type == Frame::Type::kSkip) return endSkip(f);
    if (f.type != Frame::Type::kObject) return false;
    if (f.target != nullptr) {
      if (f.target->kind == Kind::kOptFile) {
        at<std::optional<MarskVolumeFileInfo>>(*f.target, f.targetOwner) = *f.file;
      } else {
        at<std::optional<MarskVolumeInfo>>(*f.target, f.targetOwner) = std::move(*f.volume);
      }
    }
    frames_.pop_back();
    if (frames_.empty()) done_ = true;
    return true;
  }
  bool StartArray() {
    if (frames_.empty()) return false;
    Frame& f = frames_.back();
    if (f.type == Frame::Type::kSkip) {
      ++f.depth;
      return true;
    }
    if (f.type != Frame::Type::kObject) return false;
    if (f.skipNext) return startSkip(f);
    const Member* m = f.pending;
    f.pending = nullptr;
    if (m == nullptr || m->kind != Kind::kOptFiles) return false;
    void* parent = f.owner;
    Frame& child = frames_.emplace_back();
    child.type = Frame::Type::kArray;
    child.target = m;
    child.targetOwner = parent;
    child.items.reserve(objectsAhead());
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    if (frames_.empty()) return false;
    Frame& f = frames_.back();
    if (f.type == Frame::Type::kSkip) return endSkip(f);
    if (f.type != Frame::Type::kArray) return false;
    at<std::optional<std::vector<MarskVolumeFileInfo>>>(*f.target, f.targetOwner) = std::move(f.items);
    frames_.pop_back();
    return true;
  }

  bool done() const { return done_; }

 private:
  bool integer(int64_t i) {
    Scalar v;
    v.type = Scalar::Type::kInt;
    v.i = i;
    return value(v);
  }

  bool value(const Scalar& v) {
    if (frames_.empty()) return false;  // the document must be an object
    Frame& f = frames_.back();
    if (f.type == Frame::Type::kSkip) return true;
    if (f.type == Frame::Type::kArray) return false;  // elements must be objects
    if (f.skipNext) {
      f.skipNext = false;
      return true;
    }
    const Member* m = f.pending;
    f.pending = nullptr;
    return m != nullptr && assign(*m, f.owner, v);
  }

  // At most as many objects as opening braces follow: the records of a listing are placed once,
  // not moved at each growth of a large array. Capped: a reply full of braces reserves no more.
  size_t objectsAhead() const {
    constexpr size_t kMaxReserved = size_t{1} << 16;
    size_t count = 0;
    const char* end = body_.data() + body_.size();
    const char* p = body_.data() + std::min(stream_.Tell(), body_.size());
    while (count < kMaxReserved &&
           (p = static_cast<const char*>(std::memchr(p, '{', static_cast<size_t>(end - p)))) != nullptr) {
      ++count;
      ++p;
    }
    return count;
  }

  bool startSkip(Frame& f) {
    f.skipNext = false;
    Frame& skip = frames_.emplace_back();
    skip.type = Frame::Type::kSkip;
    skip.depth = 1;
    return true;
  }

  bool endSkip(Frame& f) {
    if (--f.depth == 0) frames_.pop_back();
    return true;
  }

  std::string_view body_;
  const char* scratch_;
  const ScratchStream& stream_;
  Table rootTable_;
  void* root_;
  // A deque: frames keep their addresses while children are pushed.
  std::deque<Frame> frames_;
  bool done_ = false;
};

// Larger bodies are refused unread: the reader copies the body once.
constexpr size_t kMaxBodyBytes = size_t{256} << 20;
constexpr size_t kKeptScratchBytes = size_t{1} << 20;

bool readDocument(std::string& body, Table table, void* root) {
  if (body.size() > kMaxBodyBytes) return false;
  try {
    // The scratch copy takes the in-place decoding; the body itself stays as it came.
    thread_local std::string scratch;
    scratch.assign(body);
    ScratchStream stream(scratch.data());
    Handler handler(body, scratch.data(), stream, table, root);
    rapidjson::Reader reader;
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseStopWhenDoneFlag |
                                rapidjson::kParseIterativeFlag;
    rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
    bool ok = !result.IsError() && handler.done();
    // Kept for the next reply of this thread unless unusually large.
    if (scratch.capacity() > kKeptScratchBytes) std::string().swap(scratch);
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

#define QVO_MARSK_ENVELOPE(R)                                          \
  {"Code", Kind::kOptText, QVO_MARSK_FIELD(R, Code)},                   \
      {"Message", Kind::kOptText, QVO_MARSK_FIELD(R, Message)},         \
      {"Success", Kind::kOptBool, QVO_MARSK_FIELD(R, Success)},         \
      {"RequestId", Kind::kOptText, QVO_MARSK_FIELD(R, RequestId)}

bool MarskJsonReader::read(std::string& body, MarskInitVolumeInnerResponse& reply) {
  using R = MarskInitVolumeInnerResponse;
  static const std::vector<Member> table = {QVO_MARSK_ENVELOPE(R), {"Volume", Kind::kOptVolume, QVO_MARSK_FIELD(R, Volume)}};
  return readDocument(body, table, &reply);
}

bool MarskJsonReader::read(std::string& body, MarskGetVolumeFileInfoInnerResponse& reply) {
  using R = MarskGetVolumeFileInfoInnerResponse;
  static const std::vector<Member> table = {QVO_MARSK_ENVELOPE(R),
                                            {"FileStatus", Kind::kOptFile, QVO_MARSK_FIELD(R, FileStatus)}};
  return readDocument(body, table, &reply);
}

bool MarskJsonReader::read(std::string& body, MarskListVolumeFilesInnerResponse& reply) {
  using R = MarskListVolumeFilesInnerResponse;
  static const std::vector<Member> table = {QVO_MARSK_ENVELOPE(R),
                                            {"FileStatuses", Kind::kOptFiles, QVO_MARSK_FIELD(R, FileStatuses)}};
  return readDocument(body, table, &reply);
}

bool MarskJsonReader::read(std::string& body, MarskListVolumeFilesBatchInnerResponse& reply) {
  using R = MarskListVolumeFilesBatchInnerResponse;
  static const std::vector<Member> table = {
      QVO_MARSK_ENVELOPE(R),
      {"FileStatuses", Kind::kOptFiles, QVO_MARSK_FIELD(R, FileStatuses)},
      {"NextContinuationToken", Kind::kOptText, QVO_MARSK_FIELD(R, NextContinuationToken)},
      {"RemainingEntries", Kind::kInt, QVO_MARSK_FIELD(R, RemainingEntries)},
  };
  return readDocument(body, table, &reply);
}

std::string MarskJsonReader::decodeText(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string quoted;
  quoted.reserve(raw.size() + 2);
  quoted.append("\"").append(raw).append("\"");
  rapidjson::Document doc;
  doc.Parse(quoted.data(), quoted.size());
  if (doc.HasParseError() || !doc.IsString()) return std::string(raw);
  return std::string(doc.GetString(), doc.GetStringLength());
}
