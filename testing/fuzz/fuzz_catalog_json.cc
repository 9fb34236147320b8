// Catalog replies as the catalog client reads them: the body of each of the four replies, after a
// successful exchange or a failed one (the first byte picks which), through the client's reply path
// (the reader, then the status the envelope gives), then the reply's getters. Aborts when a body
// that was not read whole is reported as a result, and, for a body RapidJSON accepts as a
// document, when what the reader kept (envelope, records, entry count, RemainingEntries, token)
// differs from what the reading rules give for RapidJSON's reading of it: a member outside the
// table is skipped whatever it holds and changes no kept member.
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/marsk/marsk_http_client.h"
#include "core/marsk/marsk_http_request.h"
#include "core/marsk/marsk_http_response.h"
#include "core/marsk/response/marsk_inner_responses.h"
#include "core/marsk/response/marsk_json_reader.h"
#include "fuzz_input.h"
#include "fuzz_kept_tree.h"

namespace {

// ---- RapidJSON's reading of a body, kept to the depth the reading rules look at.

struct JNode {
  // kDeep equals none of the types readMember accepts, so a node of that type under a kept member
  // counts as a fault, while under a skipped member it is never looked at.
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject, kDeep } type = kNull;
  bool flag = false;
  std::string text;  // a number as written, a string decoded
  std::vector<JNode> items;      // an array's values, an object's member values
  std::vector<std::string> keys;  // an object's member names, one per value
};

// Receives RapidJSON's parse events and hands each value to KeptTree through add, open and close.
// A false from a handler ends the parse with an error, so run then treats the body as not
// accepted.
class TreeHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeHandler>,
                    public qvo::fuzz::KeptTree<JNode> {
 public:
  bool Null() { return add(JNode{}); }
  bool Bool(bool b) {
    JNode n;
    n.type = JNode::kBool;
    n.flag = b;
    return add(std::move(n));
  }
  // Called for numbers because run parses with kParseNumbersAsStringsFlag. Keeping the written
  // form lets keptInteger tell 1 from 1.0 or 1e0, which a converted value could not.
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) { return scalar(JNode::kNumber, s, len); }
  bool String(const char* s, rapidjson::SizeType len, bool) { return scalar(JNode::kString, s, len); }
  bool Key(const char* s, rapidjson::SizeType len, bool) { return memberName(std::string_view(s, len)); }
  bool StartObject() { return open(JNode::kObject); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(JNode::kArray); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  bool scalar(JNode::Type t, const char* s, rapidjson::SizeType len) {
    JNode n;
    n.type = t;
    n.text.assign(s, len);
    return add(std::move(n));
  }
};

// ---- The reading rules over that tree.

enum class Kind { kOptText, kText, kOptView, kView, kOptBool, kOptInt, kInt, kOptFile, kOptVolume, kOptFiles };

// Expected state of one plain member. The member's Kind decides whether text, number or flag
// carries the value; present is false both for a member that was null and for one whose value was
// a fault from the start.
struct Slot {
  bool present = false;
  std::string text;
  int64_t number = 0;
  bool flag = false;
};

// Expected plain members of one object by name. A slot may exist without being present, since
// readMember creates it before it looks at the value, so the comparisons test for both.
struct Record {
  std::map<std::string, Slot> slots;
};

// What a whole reply should have kept. Nested records live beside the slots of top, and their own
// optional tells whether they were kept: the slots named "Volume", "FileStatus" and "FileStatuses"
// are never marked present.
struct Expected {
  Record top;
  std::optional<Record> file, volume;
  std::optional<std::vector<Record>> files;
};

using Table = std::vector<std::pair<std::string, Kind>>;

// The kinds also decide what null does: for Path, Name and Type it is a fault that stops the
// reading, for the other members it clears the value.
const Table& fileTable() {
  static const Table t = {{"Path", Kind::kView},         {"Name", Kind::kView},       {"Type", Kind::kView},
                          {"Owner", Kind::kOptView},     {"Group", Kind::kOptView},   {"Permission", Kind::kOptView},
                          {"Md5Hash", Kind::kOptView},   {"ModificationTime", Kind::kOptInt},
                          {"AccessTime", Kind::kOptInt}, {"Length", Kind::kOptInt}};
  return t;
}

// As in the file table, null is a fault for the kText members and clears the kOpt ones.
const Table& volumeTable() {
  static const Table t = {
      {"VolumeId", Kind::kText},          {"TenantId", Kind::kOptInt},
      {"CreateTime", Kind::kOptInt},      {"UpdateTime", Kind::kOptInt},
      {"CatalogId", Kind::kText},         {"VolumeName", Kind::kText},
      {"VolumeType", Kind::kText},        {"Description", Kind::kOptText},
      {"StorageLocation", Kind::kText},   {"KzmRule", Kind::kOptText},
      {"RefreshRule", Kind::kText},       {"LatestRefreshTime", Kind::kOptText},
      {"ObjectTableFullName", Kind::kText}, {"ObjectTableIdentifier", Kind::kText},
      {"ObjectTableLocation", Kind::kOptText}, {"Owner", Kind::kOptText},
      {"CreateBy", Kind::kOptText},       {"UpdateBy", Kind::kOptText}};
  return t;
}

// The order fixes which input byte leads to which reply, and kReplies must stay last because it is
// used as their count.
enum Reply { kInit, kFileInfo, kList, kBatch, kReplies };

// Builds the top-level table: the four envelope members, then those of the given reply, with
// kBatch taking the default branch. RemainingEntries is kInt, so leaving it out is allowed but
// null is a fault.
Table replyTable(int reply) {
  Table t = {{"Code", Kind::kOptText}, {"Message", Kind::kOptText}, {"Success", Kind::kOptBool},
             {"RequestId", Kind::kOptText}};
  switch (reply) {
    case kInit: t.emplace_back("Volume", Kind::kOptVolume); break;
    case kFileInfo: t.emplace_back("FileStatus", Kind::kOptFile); break;
    case kList: t.emplace_back("FileStatuses", Kind::kOptFiles); break;
    default:
      t.emplace_back("FileStatuses", Kind::kOptFiles);
      t.emplace_back("NextContinuationToken", Kind::kOptText);
      t.emplace_back("RemainingEntries", Kind::kInt);
  }
  return t;
}

// A JSON number as the reader keeps one: '-'? ('0' | [1-9][0-9]*) in the signed 64-bit range.
bool keptInteger(const std::string& s, int64_t& out) {
  // i is the index of the first digit. "-0" passes and gives 0, while "-" alone and "01" are
  // refused.
  size_t i = s[0] == '-' ? 1 : 0;
  if (i >= s.size() || (s[i] == '0' && s.size() > i + 1)) return false;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
  }
  // strtoll reports overflow through errno and never clears it, so a stale value would refuse a
  // good number. 9223372036854775807 is kept; 9223372036854775808 sets ERANGE and is refused.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end != s.c_str() + s.size()) return false;
  out = v;
  return true;
}

bool readObject(const JNode& object, const Table& table, Record& into, Expected* extra);

// One kept member's value; false at a fault (the member then keeps its state).
bool readMember(const JNode& v, Kind kind, const std::string& name, Record& owner, Expected* extra) {
  // A repeated member reaches the same slot, so the last good value wins: "Code":"A" followed by
  // "Code":"B" leaves B. A fault returns before the slot is written, so "Code":"A" followed by
  // "Code":1 leaves A.
  Slot& slot = owner.slots[name];
  const bool nullable = kind != Kind::kText && kind != Kind::kView && kind != Kind::kInt;
  if (v.type == JNode::kNull) {
    if (!nullable) return false;
    // extra is null while a file or volume record is read, which holds because only replyTable
    // lists the three nested kinds. Adding one of them to fileTable or volumeTable would
    // dereference null here.
    if (kind == Kind::kOptFile) extra->file.reset();
    if (kind == Kind::kOptVolume) extra->volume.reset();
    if (kind == Kind::kOptFiles) extra->files.reset();
    slot = Slot{};
    return true;
  }
  switch (kind) {
    case Kind::kOptText:
    case Kind::kText:
    case Kind::kOptView:
    case Kind::kView:
      if (v.type != JNode::kString) return false;
      slot.present = true;
      slot.text = v.text;
      return true;
    case Kind::kOptBool:
      if (v.type != JNode::kBool) return false;
      slot.present = true;
      slot.flag = v.flag;
      return true;
    case Kind::kOptInt:
    case Kind::kInt: {
      int64_t n = 0;
      // A fraction, an exponent or a value outside 64 bits is a fault of the whole reply, not a
      // missing member.
      if (v.type != JNode::kNumber || !keptInteger(v.text, n)) return false;
      slot.present = true;
      slot.number = n;
      return true;
    }
    case Kind::kOptFile:
    case Kind::kOptVolume: {
      if (v.type != JNode::kObject) return false;
      // The record is filled aside and moved in only when read to its end, so a fault inside it
      // leaves the record of an earlier duplicate, or none, in place.
      Record r;
      if (!readObject(v, kind == Kind::kOptFile ? fileTable() : volumeTable(), r, nullptr)) return false;
      (kind == Kind::kOptFile ? extra->file : extra->volume) = std::move(r);
      return true;
    }
    case Kind::kOptFiles: {
      if (v.type != JNode::kArray) return false;
      // The list is kept whole or not at all: in [{"Path":"/a"},{"Path":1}] the second entry is a
      // fault, so the first is dropped too and extra->files stays as it was.
      std::vector<Record> records;
      for (const JNode& item : v.items) {
        if (item.type != JNode::kObject) return false;
        records.emplace_back();
        if (!readObject(item, fileTable(), records.back(), nullptr)) return false;
      }
      extra->files = std::move(records);
      return true;
    }
  }
  return false;
}

// Applies the members in document order and stops at the first fault, leaving earlier ones in
// place. With the reply table, {"Code":"A","Success":1,"Message":"m"} keeps Code, fails at Success
// and never reaches Message.
bool readObject(const JNode& object, const Table& table, Record& into, Expected* extra) {
  for (size_t i = 0; i < object.items.size(); ++i) {
    const std::string& key = object.keys[i];
    const JNode& value = object.items[i];
    const Kind* kind = nullptr;
    for (const auto& [name, k] : table) {
      if (name == key) kind = &k;
    }
    if (kind == nullptr) continue;  // skipped whatever it holds
    if (!readMember(value, *kind, key, into, extra)) return false;
  }
  return true;
}

// ---- What the reader kept, against that.

std::string decoded(std::string_view raw) { return MarskJsonReader::decodeText(raw); }

// For members the reader holds as a plain string: absent and empty look alike there, so an absent
// slot is expected as "".
void sameText(std::string_view got, const Record& r, const char* name) {
  auto it = r.slots.find(name);
  const bool present = it != r.slots.end() && it->second.present;
  QVO_FUZZ_CHECK(std::string(got) == (present ? it->second.text : std::string()));
}

// Here absent and empty differ, so presence is compared first. The view holds the raw text of the
// body with its escapes, and must be decoded before it can equal RapidJSON's decoded string.
void sameView(const std::optional<std::string_view>& got, const Record& r, const char* name) {
  auto it = r.slots.find(name);
  const bool present = it != r.slots.end() && it->second.present;
  QVO_FUZZ_CHECK(got.has_value() == present);
  if (present) QVO_FUZZ_CHECK(decoded(*got) == it->second.text);
}

// Like sameView, but the reader's value is already decoded and is compared as it stands.
void sameOptText(const std::optional<std::string>& got, const Record& r, const char* name) {
  auto it = r.slots.find(name);
  const bool present = it != r.slots.end() && it->second.present;
  QVO_FUZZ_CHECK(got.has_value() == present);
  if (present) QVO_FUZZ_CHECK(*got == it->second.text);
}

void sameInt(const std::optional<int64_t>& got, const Record& r, const char* name) {
  auto it = r.slots.find(name);
  const bool present = it != r.slots.end() && it->second.present;
  QVO_FUZZ_CHECK(got.has_value() == present);
  if (present) QVO_FUZZ_CHECK(*got == it->second.number);
}

// Path, Name and Type are raw views without an optional, so they are decoded here before sameText
// compares them.
void sameFile(const MarskVolumeFileInfo& f, const Record& r) {
  sameText(decoded(f.Path), r, "Path");
  sameText(decoded(f.Name), r, "Name");
  sameText(decoded(f.Type), r, "Type");
  sameView(f.Owner, r, "Owner");
  sameView(f.Group, r, "Group");
  sameView(f.Permission, r, "Permission");
  sameView(f.Md5Hash, r, "Md5Hash");
  sameInt(f.ModificationTime, r, "ModificationTime");
  sameInt(f.AccessTime, r, "AccessTime");
  sameInt(f.Length, r, "Length");
}

void sameVolume(const MarskVolumeInfo& v, const Record& r) {
  sameText(v.VolumeId, r, "VolumeId");
  sameInt(v.TenantId, r, "TenantId");
  sameInt(v.CreateTime, r, "CreateTime");
  sameInt(v.UpdateTime, r, "UpdateTime");
  sameText(v.CatalogId, r, "CatalogId");
  sameText(v.VolumeName, r, "VolumeName");
  sameText(v.VolumeType, r, "VolumeType");
  sameOptText(v.Description, r, "Description");
  sameText(v.StorageLocation, r, "StorageLocation");
  sameOptText(v.KzmRule, r, "KzmRule");
  sameText(v.RefreshRule, r, "RefreshRule");
  sameOptText(v.LatestRefreshTime, r, "LatestRefreshTime");
  sameText(v.ObjectTableFullName, r, "ObjectTableFullName");
  sameText(v.ObjectTableIdentifier, r, "ObjectTableIdentifier");
  sameOptText(v.ObjectTableLocation, r, "ObjectTableLocation");
  sameOptText(v.Owner, r, "Owner");
  sameOptText(v.CreateBy, r, "CreateBy");
  sameOptText(v.UpdateBy, r, "UpdateBy");
}

// A Success that is missing, null or faulty must read as false, as an explicit false does.
void sameEnvelope(MarskHttpResponse& reply, const Record& top) {
  sameText(*reply.getCode(), top, "Code");
  sameText(*reply.getMessage(), top, "Message");
  sameText(*reply.getRequestId(), top, "RequestId");
  auto it = top.slots.find("Success");
  QVO_FUZZ_CHECK(reply.isSuccess() == (it != top.slots.end() && it->second.present && it->second.flag));
}

// Views of the entries lie inside the body they were read from.
void inBody(const std::vector<MarskVolumeFileInfo>& files, const std::string& body) {
  // Empty views are let through because a default one has a null data pointer and points into no
  // body.
  auto inside = [&body](std::string_view v) {
    if (v.empty()) return;
    QVO_FUZZ_CHECK(v.data() >= body.data() && v.data() + v.size() <= body.data() + body.size());
  };
  for (const auto& f : files) {
    inside(f.Path);
    inside(f.Name);
    inside(f.Type);
    for (const auto* o : {&f.Owner, &f.Group, &f.Permission, &f.Md5Hash}) {
      if (*o) inside(**o);
    }
  }
}

// Reads the input once through finishReply and once through parseJson on a fresh reply, then
// builds the expected records from RapidJSON's tree and compares. kind must name the reply that R
// is, since it picks the member table while R picks the getters.
template <class R>
void run(int kind, bool exchangeFailed, const std::string& input) {
  auto request = std::make_shared<MarskHttpRequest>();
  request->setEndpoint(std::make_shared<std::string>("catalog.fuzz.invalid"));
  R reply;
  reply.setBody(std::make_shared<std::string>(input));
  // Set before finishReply so that it meets a reply that has already failed. The kept members are
  // compared below for this case too, so the body must be read even after a failed exchange.
  if (exchangeFailed) reply.setStatus(6502, std::make_shared<std::string>("bad gateway"));
  MarskHttpClient::finishReply(*request, reply);
  const std::string& body = *reply.getBody();
  QVO_FUZZ_CHECK(body == input);

  // What the reader decided, read again on a fresh reply of the same body.
  R again;
  std::string copy = input;
  const bool whole = again.parseJson(copy);
  const auto status = reply.getStatus();
  // A failed exchange must keep a nonzero status whatever the body holds, so it is tested first. A
  // body read whole that carries a nonempty Code falls through all three branches, with its status
  // unchecked.
  if (exchangeFailed) {
    QVO_FUZZ_CHECK(status->code() != 0);
  } else if (!whole) {
    QVO_FUZZ_CHECK(status->code() == 3005);
    QVO_FUZZ_CHECK(status->toString().rfind("catalog reply cannot be read: ", 0) == 0);
  } else if (reply.getCode()->empty()) {
    QVO_FUZZ_CHECK(status->code() == 0);
  }

  rapidjson::Reader reader;
  TreeHandler tree;
  // The stream ends at the first NUL, so a NUL inside the document makes RapidJSON refuse the body
  // and the comparison is left out.
  rapidjson::StringStream stream(input.c_str());
  // The iterative parser keeps deeply nested input from exhausting the stack. Stopping when done
  // accepts text after the document, so for a body such as "{} x" the reader must also report a
  // whole read.
  constexpr unsigned kFlags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag;
  const bool accepted = !reader.Parse<kFlags>(stream, tree).IsError();

  // Done before the return below, so that the views are checked also for bodies RapidJSON refuses.
  if constexpr (std::is_same_v<R, MarskListVolumeFilesInnerResponse> ||
                std::is_same_v<R, MarskListVolumeFilesBatchInnerResponse>) {
    inBody(reply.getFileStatuses(), body);
  }
  if (!accepted) return;
  Expected want;
  // A root that is not an object, such as [1], leaves want empty: the reader must then report a
  // failed read and have kept nothing.
  const bool read = tree.root.type == JNode::kObject && readObject(tree.root, replyTable(kind), want.top, &want);
  // The comparison goes on when both are false, because the members kept before the fault must
  // agree as well.
  QVO_FUZZ_CHECK(whole == read);
  sameEnvelope(reply, want.top);
  if constexpr (std::is_same_v<R, MarskInitVolumeInnerResponse>) {
    // Without a kept volume the empty record stands in, which requires every text to be empty and
    // every optional to be unset.
    sameVolume(reply.getVolumeInfo(), want.volume.value_or(Record{}));
  } else if constexpr (std::is_same_v<R, MarskGetVolumeFileInfoInnerResponse>) {
    QVO_FUZZ_CHECK(reply.hasFileStatus() == want.file.has_value());
    if (want.file) sameFile(reply.getFileStatus(), *want.file);
  } else {
    const auto& files = reply.getFileStatuses();
    // A missing, null or faulty list is expected as no entries, the same as [].
    const size_t count = want.files ? want.files->size() : 0;
    QVO_FUZZ_CHECK(files.size() == count);
    for (size_t i = 0; i < count; ++i) sameFile(files[i], (*want.files)[i]);
    if constexpr (std::is_same_v<R, MarskListVolumeFilesBatchInnerResponse>) {
      sameText(*reply.getNextContinuationToken(), want.top, "NextContinuationToken");
      auto it = want.top.slots.find("RemainingEntries");
      QVO_FUZZ_CHECK(reply.getRemainingEntries() ==
                    (it != want.top.slots.end() && it->second.present ? it->second.number : 0));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Eight choices: the remainder by kReplies picks the reply and the upper half means a failed
  // exchange. Pick 6 gives 6 % 4 = 2, the plain list, after a failure.
  const auto in = qvo::fuzz::split(data, size, 2 * kReplies);
  const int kind = static_cast<int>(in.pick % kReplies);
  const bool failed = in.pick >= kReplies;
  switch (kind) {
    case kInit: run<MarskInitVolumeInnerResponse>(kind, failed, in.body); break;
    case kFileInfo: run<MarskGetVolumeFileInfoInnerResponse>(kind, failed, in.body); break;
    case kList: run<MarskListVolumeFilesInnerResponse>(kind, failed, in.body); break;
    default: run<MarskListVolumeFilesBatchInnerResponse>(kind, failed, in.body); break;
  }
  return 0;
}
