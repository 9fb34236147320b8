// Namespace-service replies as the client reads them: the reply reader with every structured
// reader run over the response element and its children, and each call's reply message as the
// HTTP client hands it a 200 body (the error document first, then the call's own reader).
//
// Every reading is held to expat's reading of the same body (fuzz_xml_tree.h) under the reader's
// rules: the first top-level element `response` is the reply (none: 30002 "Missing response
// key"; no XML or nesting past 128: 30002 "Bad Rest Response"), a child is found by its exact
// name (the first of that name), a value is its first text as RapidXML gives it, a number reads
// as strtoll / strtoull read it (leading blanks and a sign taken, the text after the digits
// ignored) within the getter's range, a flag is "true" or "false" in any case, a path is
// percent-decoded ("+" a blank, a bad escape 30004) and cut at a decoded NUL, a required child
// that is missing fails with "Not Found required value : " and its name, and a structured reader
// stops at its first failing step. Each reader's status (code and text) must be the rules', and
// on success every value it handed out. A body expat does not accept is not judged.
#include <rapidxml/rapidxml.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_namespace_records.h"
#include "ccapi/qvfs_status.h"
#include "ccapi/qvfs_storage_type.h"
#include "core/meta/qvfs_file_write_messages.h"
#include "core/meta/qvfs_message_bases.h"
#include "core/meta/qvfs_namespace_messages.h"
#include "core/meta/qvfs_policy_batch_messages.h"
#include "core/meta/qvfs_snapshot_acl_messages.h"
#include "core/qvo_acl.h"
#include "core/qvo_batch.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_storage_policy.h"
#include "core/qvo_xattr.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_delta_proto.h"
#include "core/storage/qvfs_located_block.h"
#include "core/storage/qvfs_located_blocks.h"
#include "core/xml/qvfs_response_xml.h"
#include "fuzz_fields.h"
#include "fuzz_input.h"
#include "fuzz_text_rules.h"
#include "fuzz_xml_tree.h"

namespace {

using qvo::fuzz::Fields;
using qvo::fuzz::got;
using qvo::fuzz::putText;
using qvo::fuzz::sameFields;
using Doc = qvo::fuzz::xml::Document;
using XNode = qvo::fuzz::xml::Node;
using Text = std::optional<std::string>;
using Node = QvfsResponseXml::Node;
// The shape in which the reply reader hands out its lists. Both the vector and each element are
// pointers, so the library-side writers below check a list that may be null before they count it.
template <class T>
using List = std::shared_ptr<std::vector<std::shared_ptr<T>>>;
// Gives a list that exists but is empty. The readers that fill a list in place are handed one of
// these, because readAll looks at the list's size before it knows whether the reading succeeded.
template <class T>
List<T> newList() {
  return std::make_shared<std::vector<std::shared_ptr<T>>>();
}


using qvo::fuzz::percentDecoded;

// The form in which reply text appears inside an error message. The flag is handed on to
// escapedControls; only the service error text built in judgeMessage sets it, and every other
// message uses the default. Messages are compared letter by letter, so a caller must pick the form
// the library uses at that place.
std::string escaped(std::string_view text, bool lower = false) { return qvo::fuzz::escapedControls(text, lower); }

// ---- The rules over expat's tree

struct St {
  // Success is the default, so returning an empty St means the step went well. The text counts
  // only on a failure; putStatus blanks it for QVFS_OK.
  int code = QVFS_OK;
  std::string text;
  bool ok() const { return code == QVFS_OK; }
};
// The outcome for a reply whose structure or values do not fit: a missing element, a number or
// flag that does not read, a listing entry with a bad name. The text is part of what is compared
// with the library, so its wording, blanks and capitals must stay exactly as they are.
St corruption(std::string text) { return {QVFS_CORRUPTION, std::move(text)}; }
// The outcome for a value that was found but is refused for what it says: a path that does not
// decode, an unknown diff type, a negative server default, an unsupported job type. Mixing it up
// with corruption changes the expected code and makes the comparison fail.
St invalid(std::string text) { return {QVFS_INVALID_ARGUMENT, std::move(text)}; }

// Evaluates the step once and leaves the enclosing function at the first failure, which is how the
// order of steps in a rule decides which fault is expected. It needs a function that returns St.
// In a lambda it fixes the deduced return type as St, so such lambdas must end with "return St{}"
// and not with a bare pair of braces.
#define NS_TRY(expr)      \
  do {                    \
    St ns_st_ = (expr);   \
    if (!ns_st_.ok()) return ns_st_; \
  } while (0)

// Writes the expected status under the same two names as the overload for the library's status, so
// that the two can be compared line by line. The text is blank on success, which keeps any text
// left in a successful status out of the comparison.
void putStatus(Fields& f, const std::string& at, const St& s) {
  f.number(at + ".code", s.code);
  f.text(at + ".text", std::string_view(s.code == QVFS_OK ? std::string() : s.text));
}
// The library's side of the same two lines. The pointer is followed without a check, so each
// reader that is judged has to return a status object on success as well.
void putStatus(Fields& f, const std::string& at, const QvfsStatusPtr& s) {
  f.number(at + ".code", s->code());
  f.text(at + ".text", std::string_view(s->code() == QVFS_OK ? std::string() : s->text()));
}

// A file status as both sides write it (the service form's members).
struct FileStatus {
  // The reply's number is read as a signed 64-bit value and then kept as unsigned, so "-1" in the
  // reply is expected as 18446744073709551615 here.
  uint64_t fileId = 0;
  int64_t length = 0, mtime = 0, atime = 0, blockSize = 0, deltaGeneration = 0;
  // Optional, so that a value that is absent and one that is an empty string stay apart. It
  // matters for the symlink: a status that is no directory and whose symlink holds even an empty
  // string is written as a symlink by putSdkStatus.
  Text path, owner, group, symlink, backendLocation;
  // The rules mask this to 0 through 01777. The library's side writes -1 when the status has no
  // permission object, a value the rules cannot produce, so a missing permission shows up as a
  // difference.
  int32_t mode = 0;
  bool acl = false, isDir = false;
  int32_t storagePolicy = 0, fsState = 0, storageState = 0, childNum = 0;
  int16_t replication = 0;
  // These two tell whether the optional records were there. The conversion time and the restore
  // days are written only under their flag, and the policy record can be set only inside an
  // extended one.
  bool extended = false, policyInfo = false;
  int64_t convertTime = 0;
  int32_t restoreDays = 0;
};

// Both sides are written by this one function, so names and order agree by construction. A new
// member has to be filled in two places, in the rules' status reading and in gotFileStatus; filled
// in one only, it differs as soon as a reply carries it.
void putFileStatus(Fields& f, const std::string& at, const FileStatus& s) {
  f.unsignedNumber(at + ".fileId", s.fileId);
  f.number(at + ".length", s.length);
  putText(f, at + ".path", s.path);
  f.number(at + ".mode", s.mode);
  f.flag(at + ".acl", s.acl);
  putText(f, at + ".owner", s.owner);
  putText(f, at + ".group", s.group);
  f.number(at + ".mtime", s.mtime);
  f.number(at + ".atime", s.atime);
  putText(f, at + ".symlink", s.symlink);
  f.flag(at + ".isDir", s.isDir);
  f.number(at + ".storagePolicy", s.storagePolicy);
  f.number(at + ".fsState", s.fsState);
  f.number(at + ".storageState", s.storageState);
  f.number(at + ".childNum", s.childNum);
  f.number(at + ".blockSize", s.blockSize);
  f.number(at + ".deltaGeneration", s.deltaGeneration);
  putText(f, at + ".backendLocation", s.backendLocation);
  f.number(at + ".replication", s.replication);
  f.flag(at + ".extended", s.extended);
  if (s.extended) f.number(at + ".convertTime", s.convertTime);
  f.flag(at + ".policyInfo", s.policyInfo);
  if (s.policyInfo) f.number(at + ".restoreDays", s.restoreDays);
}

// Copies the library's status into the common form. It follows the pointers to the permission, the
// extended information and the policy only where they are set, because readAll calls it on the
// status of a failed reading too.
FileStatus gotFileStatus(const QvfsFileStatus& s) {
  FileStatus r;
  r.fileId = s.getFileId();
  r.length = s.getLen();
  r.path = got(s.getPath());
  r.mode = s.getPermission() ? s.getPermission()->toShort() : -1;
  r.acl = s.getPermission() && s.getPermission()->getAclBit();
  r.owner = got(s.getOwner());
  r.group = got(s.getGroup());
  r.mtime = s.getModificationTime();
  r.atime = s.getAccessTime();
  r.symlink = got(s.getSymlinklink());
  r.isDir = s.isDir();
  r.storagePolicy = s.getStoragePolicy();
  r.fsState = s.getFsState();
  r.storageState = s.getStorageState();
  r.childNum = s.getChildrenNum();
  r.blockSize = s.getBlockSize();
  r.deltaGeneration = s.getDeltaGeneration();
  r.backendLocation = got(s.getBackendLocation());
  r.replication = s.getReplication();
  // The two levels are tested one inside the other: extended information without a policy record
  // sets the first flag only, just as serviceStatus does on the rules' side.
  if (const auto& e = s.getExtendedInfo()) {
    r.extended = true;
    r.convertTime = e->storageConvertTime;
    if (e->storagePolicyInfo) {
      r.policyInfo = true;
      r.restoreDays = e->storagePolicyInfo->restoreDays;
    }
  }
  return r;
}

// The SDK form keeps the same values in its own members (the path as a parsed path).
void putSdkStatus(Fields& f, const std::string& at, const FileStatus& s) {
  // The SDK form holds the identifier as text. The unsigned value is turned back into a signed one
  // before printing, so a reply's "-5", kept here as 18446744073709551611, is expected as "-5"
  // again.
  f.text(at + ".fileId", std::to_string(static_cast<int64_t>(s.fileId)));
  f.number(at + ".length", s.length);
  f.number(at + ".mode", s.mode);
  putText(f, at + ".owner", s.owner);
  putText(f, at + ".group", s.group);
  f.number(at + ".mtime", s.mtime);
  f.number(at + ".atime", s.atime);
  // A directory wins over a symlink: a status that says isDir and also has a symlink is expected
  // as a directory. Only a status with neither is a plain file.
  f.number(at + ".type", s.isDir ? QVO_FILE_TYPE_DIRECTORY : s.symlink ? QVO_FILE_TYPE_SYMLINK : QVO_FILE_TYPE_FILE);
  f.number(at + ".storagePolicy", s.storagePolicy);
  f.number(at + ".childNum", s.childNum);
  f.number(at + ".blockSize", s.blockSize);
  putText(f, at + ".backendLocation", s.backendLocation);
  f.number(at + ".replication", s.replication);
}

// The library's side of the SDK form, with the same line names as the overload above. A missing
// identifier is written as "(null)", which no printed number can equal, and a missing permission
// as -1, which no masked mode can equal.
void putSdkStatus(Fields& f, const std::string& at, const QvoFileStatus& s) {
  f.text(at + ".fileId", s.fileId ? std::string_view(*s.fileId) : std::string_view("(null)"));
  f.number(at + ".length", s.length);
  f.number(at + ".mode", s.permission ? s.permission->toShort() : -1);
  putText(f, at + ".owner", got(s.owner));
  putText(f, at + ".group", got(s.group));
  f.number(at + ".mtime", s.mtime);
  f.number(at + ".atime", s.atime);
  f.number(at + ".type", s.type);
  f.number(at + ".storagePolicy", s.storagePolicy);
  f.number(at + ".childNum", s.childNum);
  f.number(at + ".blockSize", s.blockSize);
  putText(f, at + ".backendLocation", got(s.backendLocation));
  f.number(at + ".replication", s.replication);
}

struct Block {
  // The four token texts mean something only when the token flag is set; putBlock leaves them out
  // otherwise.
  Text poolId, location, tokenId, tokenPassword, tokenKind, tokenService;
  int64_t blockId = 0, stamp = 0, numBytes = 0, offset = 0;
  int32_t type = 0;
  bool corrupt = false, token = false;
};

// Takes the starting values from a default-constructed library block instead of repeating them
// here. A reply without an extendedBlock, or with a backend type that is neither local nor cloud,
// leaves members at these values, and the expectation follows the library's defaults if they
// change.
Block defaultBlock() {
  const QvfsLocatedBlock b;
  Block r;
  r.poolId = got(b.getPoolId());
  r.location = got(b.getBackendLocation());
  r.blockId = b.getBlockId();
  r.stamp = b.getGenerationStamp();
  r.numBytes = b.getNumBytes();
  r.type = b.getBackendType();
  r.offset = b.getStartOffset();
  r.corrupt = b.isCorrupt();
  return r;
}

// Writes a block for both sides. The token's own lines appear only with a token, so a token found
// by one side alone differs in the flag and in the number of lines.
void putBlock(Fields& f, const std::string& at, const Block& b) {
  putText(f, at + ".poolId", b.poolId);
  f.number(at + ".blockId", b.blockId);
  f.number(at + ".stamp", b.stamp);
  f.number(at + ".numBytes", b.numBytes);
  f.number(at + ".type", b.type);
  putText(f, at + ".location", b.location);
  f.flag(at + ".token", b.token);
  if (b.token) {
    putText(f, at + ".token.identifier", b.tokenId);
    putText(f, at + ".token.password", b.tokenPassword);
    putText(f, at + ".token.kind", b.tokenKind);
    putText(f, at + ".token.service", b.tokenService);
  }
  f.number(at + ".offset", b.offset);
  f.flag(at + ".corrupt", b.corrupt);
}

// The library's block in the common form. The token flag comes from the token pointer being set,
// whatever texts the token holds.
Block gotBlock(const QvfsLocatedBlock& b) {
  Block r;
  r.poolId = got(b.getPoolId());
  r.location = got(b.getBackendLocation());
  r.blockId = b.getBlockId();
  r.stamp = b.getGenerationStamp();
  r.numBytes = b.getNumBytes();
  r.type = b.getBackendType();
  r.offset = b.getStartOffset();
  r.corrupt = b.isCorrupt();
  if (const auto& t = b.getToken()) {
    r.token = true;
    r.tokenId = got(t->getIdentifier());
    r.tokenPassword = got(t->getPassword());
    r.tokenKind = got(t->getKind());
    r.tokenService = got(t->getService());
  }
  return r;
}

// Written straight from the library's object; the rules write the same names by hand in
// deltaBlock, so the two lists of names must be changed together.
void putDeltaBlock(Fields& f, const std::string& at, const QvfsDeltaBlockInfo& b) {
  f.number(at + ".offset", b.getFileOffset());
  f.number(at + ".numBytes", b.getNumBytes());
  f.number(at + ".type", b.getBackendType());
  f.number(at + ".dataType", b.getDataType());
  putText(f, at + ".location", got(b.getBackendLocation()));
  // The marker "(none)" stands for a block without the record at all, so that a record with an
  // empty value is not taken for a missing one. deltaBlock starts its two texts with the same
  // marker.
  putText(f, at + ".migrateInode",
          b.getMigrateImportBlock() ? got(b.getMigrateImportBlock()->getInodeId()) : Text("(none)"));
  putText(f, at + ".objMd5", b.getObjImportBlock() ? got(b.getObjImportBlock()->getMd5()) : Text("(none)"));
}

// Lines are named by position, such as "deltas[0].generation" for a delta and
// "deltas[0][2].offset" for its third block. A null block list is written as -1, a count the rules
// cannot give, since for them a delta without its "blocks" element is a failure.
void putDeltas(Fields& f, const std::string& at, const std::vector<std::shared_ptr<QvfsDeltaBlocksInfo>>& deltas) {
  f.number(at + ".count", static_cast<int64_t>(deltas.size()));
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    const std::string d = at + "[" + std::to_string(i) + "]";
    f.number(d + ".generation", deltas[i]->getDeltaGeneration());
    f.number(d + ".op", deltas[i]->getDeltaOp());
    const auto& blocks = deltas[i]->getDeltaBlocks();
    f.number(d + ".blocks", blocks ? static_cast<int64_t>(blocks->size()) : -1);
    if (!blocks) continue;
    for (std::size_t k = 0; k < blocks->size(); ++k) putDeltaBlock(f, d + "[" + std::to_string(k) + "]", *(*blocks)[k]);
  }
}

class Rules {
 public:
  // Keeps a reference, so the document must outlive the rules; both users declare the document
  // first in the same scope. The reply element stays null until parse has succeeded, and parse has
  // to run before any other rule, since they refuse to read without that element.
  explicit Rules(const Doc& d) : d_(d) {}

  // parseResponse.
  St parse(const std::string& body) {
    // The empty body is settled before the tree is touched, because it is judged even though it
    // gives no root element to look at. The depth comes before the name, so a body that is both
    // too deep and wrongly named is expected as "Bad Rest Response". A depth of exactly MAX_DEPTH
    // still passes.
    if (body.empty()) return corruption("Bad Rest Response");
    if (d_.depth > QvfsResponseXml::MAX_DEPTH) return corruption("Bad Rest Response");
    if (d_.root()->name != "response") return corruption("Missing response key");
    response_ = d_.root();
    return {};
  }
  const XNode* response() const { return response_; }
  const XNode* child(const XNode* n, const char* name) const { return d_.child(n, name); }
  std::vector<const XNode*> children(const XNode* n, const char* name) const { return d_.children(n, name); }

  St str(const XNode* n, const char* name, Text& out, const Text& def, bool required) const {
    // An element that a caller looked up and did not find arrives here as null. That is how an
    // addBlock reply without its extendedBlock comes to expect "Bad Rest Response" and not a
    // message naming the first member.
    if (response_ == nullptr || n == nullptr) return corruption("Bad Rest Response");
    if (const XNode* c = d_.child(n, name)) {
      // The default is for an absent element only. An element that is there gives its own value
      // even when that is empty; number and boolean then treat the empty text as no value, while
      // str hands it on as it is.
      out = c->value;
      return {};
    }
    if (required) return corruption(std::string("Not Found required value : ") + name);
    // Reached only when the element is absent and may be; the default can itself be "no value",
    // which is not the same as an empty string.
    out = def;
    return {};
  }
  // The base of all integer getters. It fetches the text through str, reports through "present"
  // whether there was any, and leaves the default to the caller. "Required" asks for the element,
  // not for digits: an empty required element succeeds and yields the caller's default. The two
  // limits apply to signed readings only.
  St number(const XNode* n, const char* name, const char* kind, bool isUnsigned, int64_t min, int64_t max,
            uint64_t& out, bool& present, bool required) const {
    Text text;
    NS_TRY(str(n, name, text, std::nullopt, required));
    present = text && !text->empty();
    if (!present) return {};
    const char* begin = text->c_str();
    char* end = nullptr;
    // The C conversions set errno on a failure but do not clear it on success, so an ERANGE left
    // by an earlier call would make a good number look out of range.
    errno = 0;
    bool ok = true;
    if (isUnsigned) {
      // strtoull accepts a minus sign and negates in the unsigned type, so "-1" reads as
      // 18446744073709551615 and is no range error.
      out = std::strtoull(begin, &end, 10);
    } else {
      const long long v = std::strtoll(begin, &end, 10);
      // Narrows the result to the getter's type: "2147483648" fits a 64-bit reading but fails for
      // an int. With 64-bit limits this test cannot fail, and an overflow is caught through errno
      // below.
      ok = v >= min && v <= max;
      out = static_cast<uint64_t>(v);
    }
    // No digits, a value outside the limits and an overflow share one message. Its leading blank
    // and the missing gap before the quoted text belong to it: "x" read as an int gives " Invalid
    // int valuex". Text after the digits is no fault, so "42abc" reads as 42.
    if (!ok || end == begin || errno == ERANGE) return corruption(std::string(" Invalid ") + kind + " value" + escaped(*text));
    return {};
  }
  // Derives the limits from the size of the type: 8 bytes take the full 64-bit range, anything
  // smaller the 32-bit one. The 16-bit and the uint32 getters do not go through here, because they
  // read a wider range and cut the result.
  template <class T>
  St typed(const XNode* n, const char* name, const char* kind, T& out, T def, bool required) const {
    uint64_t v = 0;
    bool present = false;
    const bool isUnsigned = std::is_unsigned_v<T>;
    const int64_t min = sizeof(T) == 8 ? INT64_MIN : INT32_MIN;
    const int64_t max = sizeof(T) == 8 ? INT64_MAX : INT32_MAX;
    NS_TRY(number(n, name, kind, isUnsigned, min, max, v, present, required));
    out = present ? static_cast<T>(v) : def;
    return {};
  }
  // Accepts the whole 32-bit range and keeps the low 16 bits, so "65537" gives 1 and "40000" gives
  // -25536, while "2147483648" is refused. The kind named in the message is still "short".
  St i16(const XNode* n, const char* name, int16_t& out, int16_t def, bool required) const {
    uint64_t v = 0;
    bool present = false;
    NS_TRY(number(n, name, "short", false, INT32_MIN, INT32_MAX, v, present, required));
    out = present ? static_cast<int16_t>(static_cast<uint16_t>(v)) : def;
    return {};
  }
  St i32(const XNode* n, const char* name, int32_t& out, int32_t def, bool required) const {
    return typed<int32_t>(n, name, "int", out, def, required);
  }
  St i64(const XNode* n, const char* name, int64_t& out, int64_t def, bool required) const {
    return typed<int64_t>(n, name, "long", out, def, required);
  }
  // Reads a full unsigned 64-bit number and keeps the low 32 bits: "4294967297" gives 1 and "-1"
  // gives 4294967295. The two zeros are the limits, which number ignores for unsigned readings.
  St u32(const XNode* n, const char* name, uint32_t& out, uint32_t def, bool required) const {
    uint64_t v = 0;
    bool present = false;
    NS_TRY(number(n, name, "uint32", true, 0, 0, v, present, required));
    out = present ? static_cast<uint32_t>(v) : def;
    return {};
  }
  St u64(const XNode* n, const char* name, uint64_t& out, uint64_t def, bool required) const {
    return typed<uint64_t>(n, name, "uint64", out, def, required);
  }
  // Takes the two words in any case, but nothing around them: "TRUE" is true, " true" is refused.
  // The length is compared too because strcasecmp stops at a NUL byte and would otherwise accept a
  // longer text that begins with the word. Empty text gives the default, even for a required
  // element.
  St boolean(const XNode* n, const char* name, bool& out, bool def, bool required) const {
    Text text;
    NS_TRY(str(n, name, text, std::nullopt, required));
    if (!text || text->empty()) {
      out = def;
    } else if (::strcasecmp(text->c_str(), "true") == 0 && text->size() == 4) {
      out = true;
    } else if (::strcasecmp(text->c_str(), "false") == 0 && text->size() == 5) {
      out = false;
    } else {
      return corruption(" Invalid bool value" + escaped(*text));
    }
    return {};
  }
  // Fetches the text, then decodes it. For example "a%2Fb+c" becomes "a/b c", and "a%00b" becomes
  // "a", since everything from a decoded NUL on is dropped. An empty or absent value is handed on
  // undecoded. A default would be decoded as well; the callers here pass only an empty one or
  // none.
  St path(const XNode* n, const char* name, Text& out, const Text& def, bool required) const {
    Text text;
    NS_TRY(str(n, name, text, def, required));
    if (!text || text->empty()) {
      out = text;
      return {};
    }
    auto decoded = percentDecoded(*text);
    // The text quoted is the value as it stood in the reply, not a partly decoded one, and the
    // code is that of a bad argument, not of a corrupt reply.
    if (!decoded) return invalid("Failed to decode path: " + escaped(*text));
    out = decoded->substr(0, decoded->find('\0'));
    return {};
  }

  // ---- file statuses

  St status(const XNode* n, FileStatus& s, bool entryName) const {
    // The reads from here on run in the order the library is expected to follow. When a reply has
    // several faults, the first one in this order gives the expected message, so moving a read
    // changes the outcome for such replies even if good replies still agree.
    int64_t fileId = 0;
    NS_TRY(i64(n, "fileId", fileId, 0, true));
    s.fileId = static_cast<uint64_t>(fileId);
    NS_TRY(i64(n, "length", s.length, 0, true));
    NS_TRY(path(n, "path", s.path, std::nullopt, true));
    // Tested on the decoded name, so an entry written as "a%2Fb" is refused as "a/b", and one
    // written as ".%00x" is refused as ".". An empty name passes. Only listings ask for this
    // check; the path of a single status may hold slashes.
    if (entryName && (s.path->find('/') != std::string::npos || *s.path == "." || *s.path == "..")) {
      return corruption("Invalid entry name in listing: " + escaped(*s.path));
    }
    // The permission is a decimal number in the reply: "493" is octal 0755. It goes through the
    // 16-bit reading first, so "33188" becomes -32348, and the mask below still leaves octal 0644.
    int16_t mode = 0;
    NS_TRY(i16(n, "permission", mode, 0, true));
    NS_TRY(boolean(n, "hasAcl", s.acl, false, false));
    // Keeps the nine permission bits and the sticky bit and drops everything above them. The mask
    // is applied after the ACL flag was read, so a bad flag fails before a mode is set.
    s.mode = mode & 01777;
    NS_TRY(str(n, "owner", s.owner, std::nullopt, true));
    NS_TRY(str(n, "ownerGroup", s.group, std::nullopt, true));
    NS_TRY(i64(n, "mtime", s.mtime, 0, true));
    NS_TRY(i64(n, "atime", s.atime, 0, true));
    NS_TRY(path(n, "symlink", s.symlink, std::nullopt, false));
    NS_TRY(boolean(n, "isDir", s.isDir, false, false));
    NS_TRY(i32(n, "storagePolicy", s.storagePolicy, 0, true));
    NS_TRY(i32(n, "fsState", s.fsState, 0, false));
    NS_TRY(i32(n, "storageState", s.storageState, 0, false));
    // Read as a 64-bit number and then cut to 32 bits: "4294967297" children are expected as 1,
    // where a direct int reading would have refused the number.
    int64_t childNum = 0;
    NS_TRY(i64(n, "childNum", childNum, 0, false));
    s.childNum = static_cast<int32_t>(childNum);
    NS_TRY(i64(n, "blockSize", s.blockSize, 0, false));
    NS_TRY(i64(n, "deltaGeneration", s.deltaGeneration, 0, false));
    // An absent location is replaced by the library's default location; an element that is there
    // but empty keeps its empty value.
    NS_TRY(str(n, "backendLocation", s.backendLocation, std::string(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION),
               false));
    // Read with int limits and cut to 16 bits afterwards, so "65539" is expected as 3, and the
    // message for a bad number says "int" and not "short".
    int32_t replication = 0;
    NS_TRY(i32(n, "replication", replication, 0, false));
    s.replication = static_cast<int16_t>(replication);
    return {};
  }
  // The service form reads its extended information after the common members.
  St serviceStatus(const XNode* n, FileStatus& s, bool entryName) const {
    // The common members come first, so a fault in them hides one in the extended part. Without an
    // "extended" element the status is complete and both flags stay false.
    NS_TRY(status(n, s, entryName));
    const XNode* extended = d_.child(n, "extended");
    if (extended == nullptr) return {};
    s.extended = true;
    // The record exists from here on, even if it holds nothing: an empty "extended" element gives
    // the flag and a conversion time of -1.
    s.convertTime = -1;
    NS_TRY(i64(extended, "storageConvertTime", s.convertTime, -1, false));
    const XNode* policy = d_.child(extended, "storagePolicyInfo");
    if (policy == nullptr) return {};
    s.policyInfo = true;
    s.restoreDays = -1;
    return i32(policy, "restoreDays", s.restoreDays, -1, false);
  }
  St fileStatus(const XNode* n, FileStatus& s, bool service) const {
    // Looks for a "status" child of the given element, whereas status and serviceStatus read the
    // given element itself. The path is not checked as an entry name here.
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* c = d_.child(n, "status");
    if (c == nullptr) return corruption("Missing status");
    return service ? serviceStatus(c, s, false) : status(c, s, false);
  }
  // The service form reads each entry's extended information too.
  St statuses(const XNode* n, std::vector<FileStatus>& out, bool service = true) const {
    // Unlike the status reading above, this adds entries to the list it is given and does not
    // clear it. The batch listing relies on that to join the entries of several items. Entries
    // read before a failure stay in the list.
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* container = d_.child(n, "fileStatuses");
    // The text is compared as it is spelled here, so it must not be reworded.
    if (container == nullptr) return corruption("Missing fileStatues");
    for (const XNode* s : d_.children(container, "status")) {
      FileStatus status;
      // The local variable hides the method of the same name, hence the explicit "this". Both
      // forms check the entry's name, and only the service form looks into the extended
      // information.
      NS_TRY(service ? serviceStatus(s, status, true) : this->status(s, status, true));
      out.push_back(status);
    }
    return {};
  }

  // ---- blocks

  St locatedBlock(const XNode* n, Block& b) const {
    if (response_ == nullptr) return corruption("Missing response");
    // Starts from the library's defaults, so that whatever the reply leaves out is expected as a
    // fresh library block would have it.
    b = defaultBlock();
    // The extended block may be missing here, and the members then keep their defaults. When it is
    // there, its numbers and the pool identifier are all required.
    if (const XNode* e = d_.child(n, "extendedBlock")) {
      Text poolId, location;
      int64_t blockId = 0, stamp = 0, numBytes = 0;
      int32_t type = 0;
      NS_TRY(str(e, "poolId", poolId, std::nullopt, true));
      NS_TRY(i64(e, "blockId", blockId, 0, true));
      NS_TRY(i64(e, "generationStamp", stamp, 0, true));
      NS_TRY(i64(e, "numBytes", numBytes, 0, true));
      NS_TRY(i32(e, "backendType", type, 0, true));
      NS_TRY(str(e, "backendLocation", location, std::string(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION), false));
      b.poolId = poolId;
      b.blockId = blockId;
      b.stamp = stamp;
      b.numBytes = numBytes;
      // Only the two known backend types are taken over; another number leaves the default type.
      // The location is taken for a cloud block alone, so a local block that names one is still
      // expected with the default location.
      if (type == QvfsBackendType_LOCAL) b.type = QvfsBackendType_LOCAL;
      if (type == QvfsBackendType_CLOUD) {
        b.type = QvfsBackendType_CLOUD;
        b.location = location;
      }
    }
    // A token needs all four of its texts, and the flag is set only after the last was read. A
    // reply without the element gives a block without a token, which is no failure.
    if (const XNode* t = d_.child(n, "blockToken")) {
      NS_TRY(str(t, "identifier", b.tokenId, std::nullopt, true));
      NS_TRY(str(t, "password", b.tokenPassword, std::nullopt, true));
      NS_TRY(str(t, "kind", b.tokenKind, std::nullopt, true));
      NS_TRY(str(t, "service", b.tokenService, std::nullopt, true));
      b.token = true;
    }
    // The offset and the corrupt flag belong to the outer element and are required even when there
    // is no extended block. They are read last, so a fault in the token is reported before a
    // missing offset.
    int64_t offset = 0;
    bool corrupt = false;
    NS_TRY(i64(n, "offset", offset, 0, true));
    NS_TRY(boolean(n, "corrupt", corrupt, false, true));
    b.offset = offset;
    b.corrupt = corrupt;
    return {};
  }

  // Reads everything first and writes its lines at the end, under the names putDeltaBlock uses for
  // the library's object.
  St deltaBlock(const XNode* n, Fields& f, const std::string& at) const {
    int64_t offset = 0, numBytes = 0;
    int32_t type = 0, dataType = 0;
    Text location;
    NS_TRY(i64(n, "fileOffset", offset, 0, true));
    NS_TRY(i64(n, "numBytes", numBytes, 0, true));
    NS_TRY(i32(n, "backendType", type, 0, true));
    NS_TRY(i32(n, "dataType", dataType, 0, true));
    NS_TRY(str(n, "backendLocation", location, std::nullopt, true));
    Text inode = "(none)", md5 = "(none)";
    // The two records differ in what they demand: a migrate import must name its inode, while an
    // object import without an md5 is accepted and expected with an empty text, which is not the
    // "(none)" of a missing record.
    if (const XNode* m = d_.child(n, "migrateImportBlock")) NS_TRY(str(m, "inodeId", inode, std::string(), true));
    if (const XNode* o = d_.child(n, "objImportBlock")) NS_TRY(str(o, "md5", md5, std::string(), false));
    f.number(at + ".offset", offset);
    f.number(at + ".numBytes", numBytes);
    // As with located blocks, an unknown backend type falls back to the type of a
    // default-constructed object, asked of the library and not written down here.
    f.number(at + ".type", type == QvfsBackendType_LOCAL || type == QvfsBackendType_CLOUD ? type
                                                                                           : QvfsDeltaBlockInfo().getBackendType());
    f.number(at + ".dataType", dataType);
    putText(f, at + ".location", location);
    putText(f, at + ".migrateInode", inode);
    putText(f, at + ".objMd5", md5);
    return {};
  }
  // Writes the generation and operation before the blocks are read. If a block then fails, those
  // lines remain, which has no effect because values are compared only when the whole reading is
  // expected to succeed.
  St deltaInfo(const XNode* n, Fields& f, const std::string& at) const {
    int64_t generation = 0;
    int32_t op = 0;
    NS_TRY(i64(n, "generationStamp", generation, 0, true));
    NS_TRY(i32(n, "deltaOpType", op, 0, true));
    f.number(at + ".generation", generation);
    f.number(at + ".op", op);
    const XNode* list = d_.child(n, "blocks");
    if (list == nullptr) return corruption("Missing blocks");
    const auto blocks = d_.children(list, "block");
    f.number(at + ".blocks", static_cast<int64_t>(blocks.size()));
    for (std::size_t k = 0; k < blocks.size(); ++k) NS_TRY(deltaBlock(blocks[k], f, at + "[" + std::to_string(k) + "]"));
    return {};
  }
  // A reply without the "deltaBlocks" list has no deltas: it gives a count of 0 and succeeds. This
  // is the opposite of deltaInfo, where a missing "blocks" list is a failure.
  St deltaInfos(const XNode* n, Fields& f, const std::string& at) const {
    if (response_ == nullptr) return corruption("Missiong response");
    const XNode* list = d_.child(n, "deltaBlocks");
    const auto deltas = list ? d_.children(list, "deltaBlock") : std::vector<const XNode*>();
    f.number(at + ".count", static_cast<int64_t>(deltas.size()));
    for (std::size_t i = 0; i < deltas.size(); ++i) NS_TRY(deltaInfo(deltas[i], f, at + "[" + std::to_string(i) + "]"));
    return {};
  }

  // Reads the head, the last block, the block list and the deltas, in that order, and writes lines
  // that match those of putLibraryBlocks. A fault in the last block is therefore expected before a
  // missing "blocks" element.
  St locatedBlocks(const XNode* n, Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    int64_t fileLength = 0, fileId = -1;
    bool underConstruction = false, lastComplete = false;
    NS_TRY(i64(n, "fileLength", fileLength, 0, true));
    NS_TRY(boolean(n, "underConstruction", underConstruction, false, true));
    NS_TRY(boolean(n, "isLastBlockComplete", lastComplete, false, true));
    NS_TRY(i64(n, "fileId", fileId, -1, false));
    // The last block is read before it is known whether the block list exists. Its lines are
    // collected apart and copied in after the head, so that they come in the same place as on the
    // library's side.
    Fields last;
    bool hasLast = false;
    if (const XNode* l = d_.child(n, "lastBlock")) {
      Block b;
      NS_TRY(locatedBlock(l, b));
      putBlock(last, "last", b);
      hasLast = true;
    }
    const XNode* list = d_.child(n, "blocks");
    if (list == nullptr) return corruption("Missing blocks");
    f.number("fileLength", fileLength);
    f.flag("underConstruction", underConstruction);
    f.flag("lastComplete", lastComplete);
    f.number("fileId", fileId);
    f.flag("hasLast", hasLast);
    for (const auto& line : last.lines()) f.put(line.first, line.second);
    const auto blocks = d_.children(list, "block");
    f.number("blocks.count", static_cast<int64_t>(blocks.size()));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      Block b;
      NS_TRY(locatedBlock(blocks[i], b));
      putBlock(f, "blocks[" + std::to_string(i) + "]", b);
    }
    // The deltas hang below the same element as the blocks and are read after them, so their
    // faults count only when each block was read.
    return deltaInfos(n, f, "deltas");
  }

  // ---- batch items, policies, attributes, ACLs, snapshots, jobs

  // An item's outcome as a core status: code and message.
  St batchError(const XNode* n, const Text& jobId, Fields& f, const std::string& at) const {
    // Turns a failed batch item into the core status the SDK shows. The code and the message are
    // both required elements, even when the code is 0.
    if (response_ == nullptr || n == nullptr) return corruption("Missing Response");
    int32_t errCode = 0;
    Text errMsg;
    NS_TRY(i32(n, "errCode", errCode, 0, true));
    NS_TRY(str(n, "errMsg", errMsg, std::nullopt, true));
    // A code of 0 is no error even though the item was marked as failed: only the code line is
    // written, and the message text is dropped.
    if (errCode == 0) {
      f.number(at + ".code", 0);
      return {};
    }
    // Builds the text only when the service gave one. The message is percent-decoded, cut at a NUL
    // and escaped, then the job is added: "No+such%20file" for the job "job" gives "No such file
    // [BatchJobId]: job". An unknown job appears as "<EMPTY>". Without a message the text stays
    // empty and the job is not mentioned.
    std::string message;
    if (errMsg && !errMsg->empty()) {
      auto decoded = percentDecoded(*errMsg);
      if (!decoded) return corruption("Failed to decode error message");
      message = escaped(decoded->substr(0, decoded->find('\0'))) + " [BatchJobId]: " +
                (!jobId || jobId->empty() ? std::string("<EMPTY>") : escaped(*jobId));
    }
    // The mapping to the core code and message is done by the library's own functions on both
    // sides. What is judged here is which code and which text go into that mapping, not the
    // mapping itself.
    const QvfsStatus item(errCode, message);
    f.number(at + ".code", QvfsStatus::toCoreCode(errCode));
    f.text(at + ".message", std::string_view(QvfsStatus::toCoreMessage(item)));
    return {};
  }

  // Reads below the reply element and takes no element of its own. Several rules that follow work
  // the same way: whichever element readAll is on, the library is expected to answer from the
  // reply element.
  St accessPolicies(Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* list = d_.child(response_, "accessPolicies");
    if (list == nullptr) return corruption("Missing accessPolicies");
    const auto policies = d_.children(list, "policy");
    f.number("policies.count", static_cast<int64_t>(policies.size()));
    for (std::size_t i = 0; i < policies.size(); ++i) {
      int32_t type = 0;
      Text text;
      NS_TRY(i32(policies[i], "policyType", type, 0, true));
      NS_TRY(str(policies[i], "policyStr", text, std::nullopt, true));
      // The type is read as an int and kept in 8 signed bits, so "257" is expected as 1 and "200"
      // as -56.
      f.number("policies[" + std::to_string(i) + "].type", static_cast<int8_t>(type));
      putText(f, "policies[" + std::to_string(i) + "].text", text);
    }
    return {};
  }

  // The container's name is the caller's choice, but the message for a missing one names "xAttrs"
  // in each case. An attribute without a value element is accepted and gets an empty value; a name
  // is required.
  St xattrs(const char* container, Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* list = d_.child(response_, container);
    if (list == nullptr) return corruption("Missing xAttrs");
    const auto items = d_.children(list, "xAttr");
    f.number("xattrs.count", static_cast<int64_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
      int32_t ns = 0;
      Text name, value;
      NS_TRY(i32(items[i], "namespace", ns, 0, true));
      NS_TRY(str(items[i], "name", name, std::nullopt, true));
      NS_TRY(str(items[i], "value", value, std::string(), false));
      const std::string at = "xattrs[" + std::to_string(i) + "]";
      f.number(at + ".ns", ns);
      putText(f, at + ".name", name);
      putText(f, at + ".value", value);
    }
    return {};
  }

  // The list of one reader and the message of another use different container names, "aclStatus"
  // and "result", while the text for a missing container is the same for both.
  St acl(const char* container, Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* c = d_.child(response_, container);
    if (c == nullptr) return corruption("Missing result");
    Text owner, group;
    int16_t mode = 0;
    bool sticky = false, hasAcl = false;
    NS_TRY(str(c, "owner", owner, std::nullopt, true));
    NS_TRY(str(c, "group", group, std::nullopt, true));
    NS_TRY(i16(c, "permission", mode, 0, true));
    // The sticky bit is an element of its own and is compared by itself, besides the sticky bit
    // that the mask leaves in the mode. The two may disagree in a reply, and both are then
    // expected as they were sent.
    NS_TRY(boolean(c, "stickyBit", sticky, false, true));
    NS_TRY(boolean(c, "hasAcl", hasAcl, false, false));
    putText(f, "acl.owner", owner);
    putText(f, "acl.group", group);
    f.number("acl.mode", mode & 01777);
    f.flag("acl.acl", hasAcl);
    f.flag("acl.sticky", sticky);
    const auto entries = d_.children(d_.child(c, "entries"), "aclEntry");
    f.number("acl.entries", static_cast<int64_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      int32_t type = 0, scope = 0, perm = 0;
      Text name;
      NS_TRY(i32(entries[i], "type", type, 0, true));
      NS_TRY(i32(entries[i], "scope", scope, 0, true));
      NS_TRY(i32(entries[i], "permission", perm, 0, true));
      // An entry without a name, such as one for the owner or for others, is accepted and expected
      // with an empty name; type, scope and permission are required.
      NS_TRY(str(entries[i], "name", name, std::string(), false));
      const std::string at = "acl[" + std::to_string(i) + "]";
      f.number(at + ".type", type);
      f.number(at + ".scope", scope);
      f.number(at + ".permission", perm);
      putText(f, at + ".name", name);
    }
    return {};
  }

  St diffEntry(const XNode* n, Fields& f, const std::string& at) const {
    Text typeName;
    NS_TRY(str(n, "diffType", typeName, std::nullopt, true));
    // An empty type has its own message and the corruption code. A type that is not empty but
    // unknown fails further down with the other code.
    if (typeName->empty()) return corruption("Invalid diff report entry");
    // -1 means that no name has matched yet, and the test on it in the loop keeps the first match.
    // Names are compared without regard to case; the length test rules out a text that matches
    // only up to a NUL byte.
    int32_t type = -1;
    for (const QvfsDiffType value : EnumValuesQvfsDiffType()) {
      if (type < 0 && ::strcasecmp(typeName->c_str(), EnumNameQvfsDiffType(value)) == 0 &&
          typeName->size() == std::strlen(EnumNameQvfsDiffType(value))) {
        type = value;
      }
    }
    if (type < 0) return invalid("Cannot find type for " + escaped(*typeName));
    Text source, target;
    // Both paths are required for each kind of entry, so one that has no target must still carry
    // the element, which may be empty.
    NS_TRY(path(n, "sourcePath", source, std::nullopt, true));
    NS_TRY(path(n, "targetPath", target, std::nullopt, true));
    f.number(at + ".type", type);
    putText(f, at + ".source", source);
    putText(f, at + ".target", target);
    return {};
  }
  St diffList(Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* list = d_.child(response_, "diffList");
    if (list == nullptr) return corruption("Missing diff list");
    // Entries are read in document order and written by position. The first bad entry ends the
    // reading with its own status, and later entries are not looked at.
    const auto entries = d_.children(list, "diffEntry");
    f.number("diff.count", static_cast<int64_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) NS_TRY(diffEntry(entries[i], f, "diff[" + std::to_string(i) + "]"));
    return {};
  }
  // A reply without the report leaves it absent.
  St diffReport(const XNode* n, const char* container, Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* c = d_.child(n, container);
    // Absence and incompleteness differ: no container at all succeeds with "report" false, while a
    // container without its "diffList" is a failure. The list is looked for before the snapshot
    // names, so its absence is reported first.
    if (c == nullptr) {
      f.flag("report", false);
      return {};
    }
    const XNode* list = d_.child(c, "diffList");
    if (list == nullptr) return corruption("Missing diffList");
    Text from, to, root;
    NS_TRY(str(c, "fromSnapshot", from, std::nullopt, true));
    NS_TRY(str(c, "toSnapshot", to, std::nullopt, true));
    NS_TRY(path(c, "snapshotRoot", root, std::nullopt, true));
    // Written only now, because all the required head members have been read. The entries follow
    // and can still fail the reading.
    f.flag("report", true);
    putText(f, "report.root", root);
    putText(f, "report.from", from);
    putText(f, "report.to", to);
    const auto entries = d_.children(list, "diffEntry");
    f.number("report.count", static_cast<int64_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) NS_TRY(diffEntry(entries[i], f, "report[" + std::to_string(i) + "]"));
    return {};
  }
  // A job gives just its state here, written under the bare position, as in "jobs[0]".
  St jobList(Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* list = d_.child(response_, "jobList");
    if (list == nullptr) return corruption("Missing job list");
    const auto jobs = d_.children(list, "jobEntry");
    f.number("jobs.count", static_cast<int64_t>(jobs.size()));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      Text state;
      NS_TRY(str(jobs[i], "jobState", state, std::nullopt, true));
      putText(f, "jobs[" + std::to_string(i) + "]", state);
    }
    return {};
  }

  St serverDefaults(Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* d = d_.child(response_, "serverDefaults");
    if (d == nullptr) return corruption("Missing serverDefaults");
    // Refuses negative values only; 0 passes. Each value is checked right after it is read, so a
    // negative blockSize is reported before a missing bytesPerChecksum, with the text "Invalid
    // blockSize -1".
    auto positive = [](const char* name, int64_t v) {
      return v >= 0 ? St{} : invalid(std::string("Invalid ") + name + " " + std::to_string(v));
    };
    int64_t blockSize = 0, trash = 0;
    int32_t perChecksum = 0, packet = 0, buffer = 0, checksumType = 0, policy = 0;
    int16_t replication = 0;
    bool encrypt = false;
    Text uri;
    NS_TRY(i64(d, "blockSize", blockSize, 0, true));
    NS_TRY(positive("blockSize", blockSize));
    NS_TRY(i32(d, "bytesPerChecksum", perChecksum, 0, true));
    NS_TRY(positive("bytesPerChecksum", perChecksum));
    NS_TRY(i32(d, "writePacketSize", packet, 0, true));
    NS_TRY(positive("writePacketSize", packet));
    // The check sees the number after it was cut to 16 bits. A reply of "40000" is therefore
    // refused with "Invalid replication -25536", and "65537" passes as 1.
    NS_TRY(i16(d, "replication", replication, 0, true));
    NS_TRY(positive("replication", replication));
    NS_TRY(i32(d, "fileBufferSize", buffer, 0, true));
    NS_TRY(positive("fileBufferSize", buffer));
    NS_TRY(boolean(d, "encryptDataTransfer", encrypt, false, true));
    NS_TRY(i64(d, "trashInterval", trash, 0, true));
    NS_TRY(positive("trashInterval", trash));
    NS_TRY(i32(d, "checksumType", checksumType, 0, true));
    NS_TRY(positive("checksumType", checksumType));
    // Read as optional although it is needed. A missing element thus gives this message and the
    // bad-argument code instead of the usual "Not Found required value" text.
    NS_TRY(str(d, "keyProviderUri", uri, std::nullopt, false));
    if (!uri) return invalid("Invalid keyProviderUri");
    NS_TRY(i32(d, "storagePolicyId", policy, 0, true));
    NS_TRY(positive("storagePolicyId", policy));
    putDefaults(f, blockSize, perChecksum, packet, replication, buffer, encrypt, trash, checksumType, uri, policy);
    return {};
  }
  // Static so that the library's values can be written with it too, without a set of rules. Many
  // parameters share a type, so a caller that swaps two of them compiles and is noticed only as a
  // difference between the sides.
  static void putDefaults(Fields& f, int64_t blockSize, int32_t perChecksum, int32_t packet, int16_t replication,
                          int32_t buffer, bool encrypt, int64_t trash, int32_t checksumType, const Text& uri,
                          int32_t policy) {
    f.number("defaults.blockSize", blockSize);
    f.number("defaults.bytesPerChecksum", perChecksum);
    f.number("defaults.writePacketSize", packet);
    f.number("defaults.replication", replication);
    f.number("defaults.fileBufferSize", buffer);
    f.flag("defaults.encrypt", encrypt);
    f.number("defaults.trashInterval", trash);
    f.number("defaults.checksumType", checksumType);
    putText(f, "defaults.keyProviderUri", uri);
    f.number("defaults.storagePolicyId", policy);
  }

  St quota(Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* q = d_.child(response_, "quotaUsage");
    if (q == nullptr) return corruption("Missing quotaUsage");
    // Each name serves as the element to read and as the end of the line's name. The order of the
    // list is the order of reading and so decides which missing element is reported.
    for (const char* name : {"quota", "fileAndDirectoryCount", "spaceQuota", "spaceConsumed"}) {
      int64_t v = 0;
      NS_TRY(i64(q, name, v, 0, true));
      f.number(std::string("quota.") + name, v);
    }
    const XNode* types = d_.child(q, "storageTypeQuotas");
    if (types == nullptr) return corruption("Missing storageTypeQuotas");
    // One usage per storage type, the first of a type kept, listed by type.
    std::map<int32_t, std::pair<int64_t, int64_t>> byType;
    // A repeated type does not replace the first, but it is still read in full, so a broken
    // duplicate fails the whole reading.
    for (const XNode* item : d_.children(types, "storageTypeQuota")) {
      int32_t type = 0;
      int64_t typeQuota = 0, consumed = 0;
      NS_TRY(i32(item, "storageType", type, 0, true));
      NS_TRY(i64(item, "quota", typeQuota, 0, true));
      NS_TRY(i64(item, "consumed", consumed, 0, true));
      byType.emplace(type, std::pair{typeQuota, consumed});
    }
    putQuotaTypes(f, byType);
    return {};
  }

  // Walks an ordered map, so both sides list the types by number whatever order the reply or the
  // library's container has.
  static void putQuotaTypes(Fields& f, const std::map<int32_t, std::pair<int64_t, int64_t>>& byType) {
    f.number("quota.types", static_cast<int64_t>(byType.size()));
    for (const auto& [type, usage] : byType) {
      const std::string at = "quota[" + std::to_string(type) + "]";
      f.number(at + ".quota", usage.first);
      f.number(at + ".consumed", usage.second);
    }
  }

  St dirStats(Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    const XNode* s = d_.child(response_, "stats");
    if (s == nullptr) return corruption("Missing stats");
    // The line names are the element names of the reply. The library's members are called
    // differently, and readAll pairs them up by position.
    for (const char* name : {"timestamp", "directoryCount", "fileCount", "size", "stdSize", "iaSize", "arSize",
                             "coldArSize", "deepColdArSize"}) {
      int64_t v = 0;
      NS_TRY(i64(s, name, v, 0, true));
      f.number(std::string("stats.") + name, v);
    }
    return {};
  }

  // Reads what the batch replies have in common and hands the job identifier back, since
  // batchError puts it into item messages. Only the state is required; a missing identifier or
  // token is expected as an empty text.
  St batchHead(const XNode* n, Fields& f, Text& jobId) const {
    Text state, token;
    bool truncated = false;
    NS_TRY(str(n, "state", state, std::nullopt, true));
    NS_TRY(str(n, "jobId", jobId, std::string(), false));
    NS_TRY(str(n, "nextContinuationToken", token, std::string(), false));
    NS_TRY(boolean(n, "truncated", truncated, false, false));
    putText(f, "batch.state", state);
    putText(f, "batch.jobId", jobId);
    putText(f, "batch.token", token);
    f.flag("batch.truncated", truncated);
    return {};
  }
  // Rename and remove items: a flag "result" on success.
  St batchOfFlags(const XNode* n, Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    Text jobId;
    NS_TRY(batchHead(n, f, jobId));
    const auto items = d_.children(d_.child(n, "resultList"), "resultDetail");
    f.number("batch.count", static_cast<int64_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string at = "batch[" + std::to_string(i) + "]";
      // The items are independent: a failed one gives its error lines and the next is read as
      // usual. Only an item that cannot be read ends the reading.
      uint32_t taskNo = 0;
      bool success = false;
      NS_TRY(u32(items[i], "taskNo", taskNo, 0, true));
      NS_TRY(boolean(items[i], "success", success, false, true));
      f.unsignedNumber(at + ".taskNo", taskNo);
      // The flag decides which elements are required: "result" for a success, "errCode" and
      // "errMsg" for a failure. A failed item is expected with a result of false, and it may still
      // carry code 0.
      if (success) {
        bool result = false;
        NS_TRY(boolean(items[i], "result", result, false, true));
        f.flag(at + ".result", result);
        f.number(at + ".code", 0);
      } else {
        f.flag(at + ".result", false);
        NS_TRY(batchError(items[i], jobId, f, at));
      }
    }
    return {};
  }
  // Directory listings: consecutive items of one task join; a failure ends what the task gives.
  St batchOfListings(const XNode* n, Fields& f) const {
    if (response_ == nullptr) return corruption("Missing response");
    Text jobId;
    NS_TRY(batchHead(n, f, jobId));
    struct Task {
      // What is gathered for one task over its items. Without a list of statuses the count is
      // written as -1, which differs from 0, the count of a directory listed as empty.
      uint32_t taskNo;
      bool failed = false;
      Fields error;
      std::optional<std::vector<FileStatus>> statuses;
    };
    std::vector<Task> tasks;
    for (const XNode* d : d_.children(d_.child(n, "resultList"), "resultDetail")) {
      uint32_t taskNo = 0;
      bool success = false;
      NS_TRY(u32(d, "taskNo", taskNo, 0, true));
      NS_TRY(boolean(d, "success", success, false, true));
      // Only the task before is compared, so items numbered 1, 1, 2, 1 make three tasks: the last
      // one starts anew and does not join the first.
      if (tasks.empty() || tasks.back().taskNo != taskNo) {
        tasks.push_back(Task{taskNo});
        if (success) tasks.back().statuses.emplace();
      } else if (tasks.back().failed) {
        // Once a task has failed, its further items are skipped. Their task number and flag have
        // already been read above, so a fault in those two still fails the reading.
        continue;
      } else if (!success) {
        // A failure after successful items drops the statuses gathered so far, so the task is
        // expected with no list and not with a partial one.
        tasks.back().statuses.reset();
      }
      Task& t = tasks.back();
      if (success) {
        // The list can be missing on a task that has not failed: an item marked as failed but with
        // code 0 drops it without setting the failure. A success after that starts with an empty
        // list.
        if (!t.statuses) t.statuses.emplace();
        NS_TRY(statuses(d, *t.statuses));
      } else {
        Fields error;
        // batchError writes the code as its first line, which is why the first line is looked at
        // here to tell a real failure from code 0. The message lines are gathered but not written
        // out: for listings both sides compare the code alone.
        NS_TRY(batchError(d, jobId, error, "e"));
        t.failed = error.lines()[0].second != "0";
        t.error = error;
      }
    }
    f.number("batch.count", static_cast<int64_t>(tasks.size()));
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      const std::string at = "batch[" + std::to_string(i) + "]";
      f.unsignedNumber(at + ".taskNo", tasks[i].taskNo);
      // Turns the kept code line back into a number, so that it is written as the library's side
      // writes its own; a task that did not fail has 0.
      f.number(at + ".code", tasks[i].failed ? std::stoll(tasks[i].error.lines()[0].second) : 0);
      f.number(at + ".statuses", tasks[i].statuses ? static_cast<int64_t>(tasks[i].statuses->size()) : -1);
      if (!tasks[i].statuses) continue;
      for (std::size_t k = 0; k < tasks[i].statuses->size(); ++k) {
        putFileStatus(f, at + "[" + std::to_string(k) + "]", (*tasks[i].statuses)[k]);
      }
    }
    return {};
  }

 private:
  const Doc& d_;
  const XNode* response_ = nullptr;
};

// ---- The library's side of the same readings

void putLibraryBlocks(Fields& f, const QvfsLocatedBlocksInfo& b) {
  // Uses the line names of Rules::locatedBlocks. A null block list or delta list is written as a
  // count of -1, so it does not pass for an empty list, which the rules write as 0.
  f.number("fileLength", b.getFileLength());
  f.flag("underConstruction", b.isUnderConstruction());
  f.flag("lastComplete", b.isLastBlockComplete());
  f.number("fileId", b.getFileId());
  f.flag("hasLast", b.getLastLocatedBlock() != nullptr);
  if (b.getLastLocatedBlock()) putBlock(f, "last", gotBlock(*b.getLastLocatedBlock()));
  const auto& blocks = b.getLocatedBlocks();
  f.number("blocks.count", blocks ? static_cast<int64_t>(blocks->size()) : -1);
  if (blocks) {
    for (std::size_t i = 0; i < blocks->size(); ++i) putBlock(f, "blocks[" + std::to_string(i) + "]", gotBlock(*(*blocks)[i]));
  }
  if (b.getDeltaBlocks()) {
    putDeltas(f, "deltas", *b.getDeltaBlocks());
  } else {
    f.number("deltas.count", -1);
  }
}

void putLibraryBatchHead(Fields& f, const QvoBatchJobResult& r) {
  putText(f, "batch.state", got(r.state));
  putText(f, "batch.jobId", got(r.jobId));
  putText(f, "batch.token", got(r.nextContinuationToken));
  f.flag("batch.truncated", r.truncated);
}

void putItemStatus(Fields& f, const std::string& at, const std::shared_ptr<QvoStatus>& s) {
  // An item without a status is written as -1 instead of being skipped. The message appears only
  // with a code other than 0, as in batchError, which writes no message line for code 0.
  f.number(at + ".code", s ? s->code() : -1);
  if (s && s->code() != 0) f.text(at + ".message", s->getErrMsg());
}

template <class Result>
void putLibraryFlagBatch(Fields& f, const Result& r) {
  // Serves the rename and the remove results alike, as their items have the same members. The
  // result flag comes before the code, in the order batchOfFlags uses.
  putLibraryBatchHead(f, r);
  const auto& items = r.resultList;
  f.number("batch.count", items ? static_cast<int64_t>(items->size()) : -1);
  if (!items) return;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const std::string at = "batch[" + std::to_string(i) + "]";
    f.unsignedNumber(at + ".taskNo", (*items)[i]->taskNo);
    f.flag(at + ".result", (*items)[i]->result);
    putItemStatus(f, at, (*items)[i]->status);
  }
}

void putLibraryListingBatch(Fields& f, const QvfsListDirBatchResult& r) {
  putLibraryBatchHead(f, r);
  const auto& items = r.resultList;
  f.number("batch.count", items ? static_cast<int64_t>(items->size()) : -1);
  if (!items) return;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const std::string at = "batch[" + std::to_string(i) + "]";
    const auto& item = *(*items)[i];
    // Each entry is written in the service form. The item's message is left out, because the rules
    // give only the code for listings.
    f.unsignedNumber(at + ".taskNo", item.taskNo);
    f.number(at + ".code", item.status ? item.status->code() : -1);
    f.number(at + ".statuses", item.fileStatuses ? static_cast<int64_t>(item.fileStatuses->size()) : -1);
    if (!item.fileStatuses) continue;
    for (std::size_t k = 0; k < item.fileStatuses->size(); ++k) {
      putFileStatus(f, at + "[" + std::to_string(k) + "]", gotFileStatus(*(*item.fileStatuses)[k]));
    }
  }
}

// A typed getter's value as both sides write it.
void putValue(Fields& f, const char* name, const Text& v) { putText(f, name, v); }
// The separate overload for bool is needed: the standard library counts bool among the unsigned
// types, so the template below would write it as a number and not as a flag.
void putValue(Fields& f, const char* name, bool v) { f.flag(name, v); }
template <class N>
void putValue(Fields& f, const char* name, N v) {
  // Keeps unsigned values out of the signed writer, where a 64-bit value above the signed maximum
  // would turn negative.
  if constexpr (std::is_unsigned_v<N>) {
    f.unsignedNumber(name, v);
  } else {
    f.number(name, v);
  }
}

void judge(const char* reader, const St& want, Fields& wantValues, const QvfsStatusPtr& gotStatus,
           Fields& gotValues) {
  // The status is compared first and in every case, the values only when the rules expect success.
  // A reader that fails may leave its output half filled, so callers may write down whatever is
  // there, as long as they do not follow a null pointer.
  Fields ws, gs;
  putStatus(ws, reader, want);
  putStatus(gs, reader, gotStatus);
  sameFields(ws, gs, reader);
  if (want.ok()) sameFields(wantValues, gotValues, reader);
}

// Every reader of the reply reader on one element, against the rules on its expat twin.
void readAll(QvfsResponseXml& reader, Node* node, const Rules& rules, const XNode* twin) {
  // The typed getters, each with its member name's value out of the reader and out of the rules.
  auto typed = [&](const char* getter, const char* name, auto read, auto rule) {
    // The result type is taken from the reading lambda and used for the rules' value as well, so
    // the two sides cannot differ in type. The lambda returns the value and passes the status out
    // through its argument, which is why it is called before the status is used.
    decltype(read(std::declval<QvfsStatusPtr&>())) got{};
    decltype(got) want{};
    QvfsStatusPtr st;
    got = read(st);
    St ws = rule(want);
    Fields w, g;
    putValue(w, name, want);
    putValue(g, name, got);
    judge(getter, ws, w, st, g);
  };
  using StringPtr = QvfsResponseXml::StringPtr;
  // Each getter below is tried on one fixed member name, as optional and with an empty or zero
  // default. An element without that member thus tests the default, and the message for a missing
  // required value comes from the structured readers instead.
  typed("getNodeString", "errMsg", [&](QvfsStatusPtr& st) { StringPtr v; st = reader.getNodeString(node, "errMsg", v, nullptr, false); return got(v); },
        [&](Text& v) { return rules.str(twin, "errMsg", v, std::nullopt, false); });
  typed("getNodeBool", "result", [&](QvfsStatusPtr& st) { bool v = false; st = reader.getNodeBool(node, "result", v, false, false); return v; },
        [&](bool& v) { return rules.boolean(twin, "result", v, false, false); });
  typed("getNodeShort", "replication", [&](QvfsStatusPtr& st) { int16_t v = 0; st = reader.getNodeShort(node, "replication", v, 0, false); return v; },
        [&](int16_t& v) { return rules.i16(twin, "replication", v, 0, false); });
  typed("getNodeInt", "errCode", [&](QvfsStatusPtr& st) { int32_t v = 0; st = reader.getNodeInt(node, "errCode", v, 0, false); return v; },
        [&](int32_t& v) { return rules.i32(twin, "errCode", v, 0, false); });
  typed("getNodeLong", "length", [&](QvfsStatusPtr& st) { int64_t v = 0; st = reader.getNodeLong(node, "length", v, 0, false); return v; },
        [&](int64_t& v) { return rules.i64(twin, "length", v, 0, false); });
  typed("getNodeUint32", "storagePolicy", [&](QvfsStatusPtr& st) { uint32_t v = 0; st = reader.getNodeUint32(node, "storagePolicy", v, 0, false); return v; },
        [&](uint32_t& v) { return rules.u32(twin, "storagePolicy", v, 0, false); });
  typed("getNodeUint64", "fileId", [&](QvfsStatusPtr& st) { uint64_t v = 0; st = reader.getNodeUint64(node, "fileId", v, 0, false); return v; },
        [&](uint64_t& v) { return rules.u64(twin, "fileId", v, 0, false); });
  typed("getPath", "path", [&](QvfsStatusPtr& st) { StringPtr v; st = reader.getPath(node, "path", v, nullptr, false); return got(v); },
        [&](Text& v) { return rules.path(twin, "path", v, std::nullopt, false); });
  {  // file statuses, both forms, single and listed
    // Here the reader looks for a "status" child of the element. The object is created beforehand,
    // so there is something to write down even when the reader fails.
    Fields w, g;
    FileStatus want;
    auto status = std::make_shared<QvfsFileStatus>();
    auto st = reader.getFileStatus(node, status);
    St ws = rules.fileStatus(twin, want, true);
    putFileStatus(w, "status", want);
    putFileStatus(g, "status", gotFileStatus(*status));
    judge("getFileStatus", ws, w, st, g);
  }
  {
    // The SDK form is held to the common members only. The rules do not look at the "extended"
    // element for it, so one with a broken number must not make this reader fail.
    Fields w, g;
    FileStatus want;
    auto status = std::make_shared<QvoFileStatus>();
    auto st = reader.getFileInfo(node, status);
    St ws = rules.status(twin, want, false);
    putSdkStatus(w, "info", want);
    putSdkStatus(g, "info", *status);
    judge("getFileInfo (SDK form)", ws, w, st, g);
  }
  {
    // The same element read in the service form, where the extended information counts: a broken
    // conversion time is expected to fail this reader and not the one before.
    Fields w, g;
    FileStatus want;
    auto status = std::make_shared<QvfsFileStatus>();
    auto st = reader.getFileInfo(node, status);
    St ws = rules.serviceStatus(twin, want, false);
    putFileStatus(w, "info", want);
    putFileStatus(g, "info", gotFileStatus(*status));
    judge("getFileInfo", ws, w, st, g);
  }
  {
    Fields w, g;
    std::vector<FileStatus> want;
    auto list = newList<QvfsFileStatus>();
    auto st = reader.getNodeFileStatuses(node, list);
    St ws = rules.statuses(twin, want);
    w.number("count", static_cast<int64_t>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) putFileStatus(w, "[" + std::to_string(i) + "]", want[i]);
    g.number("count", static_cast<int64_t>(list->size()));
    for (std::size_t i = 0; i < list->size(); ++i) putFileStatus(g, "[" + std::to_string(i) + "]", gotFileStatus(*(*list)[i]));
    judge("getNodeFileStatuses", ws, w, st, g);
    // For the SDK list only the status is compared, not the entries. The rules are run again
    // without the extended information, because a fault there fails the service form alone.
    auto sdk = newList<QvoFileStatus>();
    std::vector<FileStatus> sdkWant;
    Fields ss, gs;
    putStatus(ss, "sdk", rules.statuses(twin, sdkWant, false));
    putStatus(gs, "sdk", reader.getNodeFileStatuses(node, sdk));
    sameFields(ss, gs, "getNodeFileStatuses (SDK form)");
  }
  {  // blocks
    Fields w, g;
    Block want;
    // The reader creates the block itself, so the pointer may still be null after a failure; the
    // lines are then left empty and judge does not look at them.
    std::shared_ptr<QvfsLocatedBlock> block;
    auto st = reader.getLocatedBlock(node, block);
    St ws = rules.locatedBlock(twin, want);
    putBlock(w, "block", want);
    if (block) putBlock(g, "block", gotBlock(*block));
    judge("getLocatedBlock", ws, w, st, g);
  }
  {
    Fields w, g;
    std::shared_ptr<QvfsLocatedBlocksInfo> blocks;
    auto st = reader.getLocatedBlocks(node, blocks);
    St ws = rules.locatedBlocks(twin, w);
    if (blocks) putLibraryBlocks(g, *blocks);
    judge("getLocatedBlocks", ws, w, st, g);
  }
  {
    Fields w, g;
    auto deltas = newList<QvfsDeltaBlocksInfo>();
    auto st = reader.getDeltaBlocksInfos(node, deltas);
    St ws = rules.deltaInfos(twin, w, "deltas");
    putDeltas(g, "deltas", *deltas);
    judge("getDeltaBlocksInfos", ws, w, st, g);
  }
  {
    Fields w, g;
    std::shared_ptr<QvoStatus> item;
    // Both sides are given the same job identifier, because it becomes part of the item's message.
    auto st = reader.getNodeBatchJobQvoError(node, std::make_shared<std::string>("job"), item);
    St ws = rules.batchError(twin, std::string("job"), w, "item");
    putItemStatus(g, "item", item);
    judge("getNodeBatchJobQvoError", ws, w, st, g);
  }
  {  // what hangs below the response element itself
    Fields w, g;
    auto policies = newList<QvoAccessPolicy>();
    auto st = reader.getAccessPolicies(node, policies);
    // No twin is passed: this rule reads below the reply element, though the library is handed
    // whichever element is current. On a child element this checks that the library does not look
    // below the child.
    St ws = rules.accessPolicies(w);
    g.number("policies.count", static_cast<int64_t>(policies->size()));
    for (std::size_t i = 0; i < policies->size(); ++i) {
      g.number("policies[" + std::to_string(i) + "].type", (*policies)[i]->getPolicyType());
      g.text("policies[" + std::to_string(i) + "].text", (*policies)[i]->getPolicyText());
    }
    judge("getAccessPolicies", ws, w, st, g);
  }
  {
    Fields w, g;
    // The pointer starts null and the reader is expected to set it. The loop tests it as well as
    // the count, since a failure may leave it null.
    List<QvoXAttr> xattrs;
    auto st = reader.getXAttrs(node, "xAttrs", xattrs);
    St ws = rules.xattrs("xAttrs", w);
    g.number("xattrs.count", xattrs ? static_cast<int64_t>(xattrs->size()) : -1);
    for (std::size_t i = 0; xattrs && i < xattrs->size(); ++i) {
      const std::string at = "xattrs[" + std::to_string(i) + "]";
      g.number(at + ".ns", (*xattrs)[i]->getNameSpace());
      g.text(at + ".name", (*xattrs)[i]->getName());
      g.text(at + ".value", (*xattrs)[i]->getValue());
    }
    judge("getXAttrs", ws, w, st, g);
  }
  {
    Fields w, g;
    auto acl = std::make_shared<QvoAclStatus>();
    auto st = reader.getAclStatus(node, "aclStatus", acl);
    St ws = rules.acl("aclStatus", w);
    g.text("acl.owner", acl->getOwner());
    g.text("acl.group", acl->getGroup());
    // A missing permission gives -1, which the masked mode of the rules cannot equal. The object
    // was created before the call, so its owner and group can be written after a failure too.
    g.number("acl.mode", acl->getPermission() ? acl->getPermission()->toShort() : -1);
    g.flag("acl.acl", acl->getPermission() && acl->getPermission()->getAclBit());
    g.flag("acl.sticky", acl->isStickyBit());
    const auto entries = acl->getEntries();
    g.number("acl.entries", entries ? static_cast<int64_t>(entries->size()) : -1);
    for (std::size_t i = 0; entries && i < entries->size(); ++i) {
      const std::string at = "acl[" + std::to_string(i) + "]";
      g.number(at + ".type", (*entries)[i]->getType());
      g.number(at + ".scope", (*entries)[i]->getScope());
      g.number(at + ".permission", (*entries)[i]->getPermission());
      g.text(at + ".name", (*entries)[i]->getName());
    }
    judge("getAclStatus", ws, w, st, g);
  }
  {
    Fields w, g;
    std::shared_ptr<QvoDiffReportEntry> entry;
    auto st = reader.getDiffReportEntry(node, entry);
    St ws = rules.diffEntry(twin, w, "entry");
    // Without an entry no lines are written; that is enough, since the values count only after a
    // success, for which the rules write three.
    if (entry) {
      g.number("entry.type", entry->getType());
      g.text("entry.source", entry->getSourcePath());
      g.text("entry.target", entry->getTargetPath());
    }
    judge("getDiffReportEntry", ws, w, st, g);
  }
  // Shared by the plain diff list and the full report, which differ only in the prefix of their
  // lines.
  auto putEntries = [](Fields& g, const std::string& at, const std::vector<std::shared_ptr<QvoDiffReportEntry>>& list) {
    g.number(at + ".count", static_cast<int64_t>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string e = at + "[" + std::to_string(i) + "]";
      g.number(e + ".type", list[i]->getType());
      g.text(e + ".source", list[i]->getSourcePath());
      g.text(e + ".target", list[i]->getTargetPath());
    }
  };
  {
    Fields w, g;
    auto entries = newList<QvoDiffReportEntry>();
    auto st = reader.getDiffList(node, entries);
    St ws = rules.diffList(w);
    putEntries(g, "diff", *entries);
    judge("getDiffList", ws, w, st, g);
  }
  {
    Fields w, g;
    std::shared_ptr<QvoSnapshotDiffReport> report;
    auto st = reader.getDiffReport(node, "diffReport", report);
    St ws = rules.diffReport(twin, "diffReport", w);
    g.flag("report", report != nullptr);
    if (report) {
      g.text("report.root", report->getSnapshotRoot());
      g.text("report.from", report->getFromSnapshot());
      g.text("report.to", report->getToSnapshot());
      // A report with no list at all is written like one with an empty list, with a count of 0.
      putEntries(g, "report", report->getDiffList() ? *report->getDiffList()
                                                          : std::vector<std::shared_ptr<QvoDiffReportEntry>>());
    }
    judge("getDiffReport", ws, w, st, g);
  }
  {
    Fields w, g;
    auto jobs = std::make_shared<QvoStrings>();
    auto st = reader.getJobList(node, jobs);
    St ws = rules.jobList(w);
    g.number("jobs.count", static_cast<int64_t>(jobs->size()));
    for (std::size_t i = 0; i < jobs->size(); ++i) g.text("jobs[" + std::to_string(i) + "]", (*jobs)[i]);
    judge("getJobList", ws, w, st, g);
  }
  {
    Fields w, g;
    std::shared_ptr<QvoServerDefaults> d;
    auto st = reader.getServerDefaults(node, d);
    St ws = rules.serverDefaults(w);
    if (d) {
      // The order of the arguments must follow putDefaults, which the rules use for their own
      // values.
      Rules::putDefaults(g, d->blockSize, d->bytesPerChecksum, d->writePacketSize, d->replication, d->fileBufferSize,
                         d->encryptDataTransfer, d->trashInterval, d->checksumType, got(d->keyProviderUri),
                         d->storagePolicyId);
    }
    judge("getServerDefaults", ws, w, st, g);
  }
  {
    Fields w, g;
    auto quota = std::make_shared<QvfsQuotaUsage>();
    auto st = reader.getQuotaUsage(node, quota);
    St ws = rules.quota(w);
    g.number("quota.quota", quota->getQuota());
    g.number("quota.fileAndDirectoryCount", quota->getFileAndDirectoryCount());
    g.number("quota.spaceQuota", quota->getSpaceQuota());
    g.number("quota.spaceConsumed", quota->getSpaceConsumed());
    std::map<int32_t, std::pair<int64_t, int64_t>> byType;
    // The library's usages go into the same kind of ordered map as the rules' values before they
    // are written, so the order of its own container does not matter.
    for (const auto& [type, usage] : quota->getStorageTypeQuotaUsages()) {
      byType.emplace(type, std::pair{usage->getTypeQuota(), usage->getTypeConsumed()});
    }
    Rules::putQuotaTypes(g, byType);
    judge("getQuotaUsage", ws, w, st, g);
  }
  {
    Fields w, g;
    auto stats = std::make_shared<QvfsDirectoryStats>();
    auto st = reader.getDirStats(node, stats);
    St ws = rules.dirStats(w);
    // The two arrays are matched by position, each holding nine entries in the order of
    // Rules::dirStats. A member added here needs its name at the same place below and its element
    // in the rules.
    const int64_t values[] = {stats->ts,      stats->dirCount, stats->fileCount,  stats->size,          stats->stdSize,
                              stats->iaSize, stats->arSize,   stats->coldarSize, stats->deepColdarSize};
    const char* names[] = {"timestamp", "directoryCount", "fileCount",  "size",          "stdSize",
                           "iaSize",    "arSize",         "coldArSize", "deepColdArSize"};
    for (int i = 0; i < 9; ++i) g.number(std::string("stats.") + names[i], values[i]);
    judge("getDirStats", ws, w, st, g);
  }
  {  // batch results
    Fields w, g;
    std::shared_ptr<QvoRenameBatchResult> renames;
    auto st = reader.getQvoRenameBatchResult(node, renames);
    St ws = rules.batchOfFlags(twin, w);
    if (renames) putLibraryFlagBatch(g, *renames);
    judge("getQvoRenameBatchResult", ws, w, st, g);
  }
  {
    Fields w, g;
    std::shared_ptr<QvoRemoveBatchResult> removes;
    auto st = reader.getQvoRemoveBatchResult(node, removes);
    St ws = rules.batchOfFlags(twin, w);
    if (removes) putLibraryFlagBatch(g, *removes);
    judge("getQvoRemoveBatchResult", ws, w, st, g);
  }
  {
    Fields w, g;
    std::shared_ptr<QvfsListDirBatchResult> listings;
    auto st = reader.getQvfsListDirBatchResult(node, listings);
    St ws = rules.batchOfListings(twin, w);
    if (listings) putLibraryListingBatch(g, *listings);
    judge("getQvfsListDirBatchResult", ws, w, st, g);
  }
  // Summaries and file statuses by task: read for their faults.
  std::shared_ptr<QvoGetContentSummaryBatchResult> summaries;
  // Neither the status nor the result of these two is compared, so only a crash or a report from
  // an instrumented build can show a fault in them.
  reader.getQvoGetContentSummaryBatchResult(node, summaries);
  std::shared_ptr<QvfsGetFileStatusBatchResult> infos;
  reader.getQvfsGetFileStatusBatchResult(node, infos);
}

void readReply(const std::string& body) {
  QvfsResponseXml reader;
  // The reader gets its own copy of the text. RapidXML can write into the text it parses, and
  // expat has to see the body exactly as it came.
  const QvfsStatusPtr parsed = reader.parseResponse(std::make_shared<std::string>(body));
  const Doc d = qvo::fuzz::xml::read(body);
  // An empty body is judged although expat does not accept it, since its outcome is fixed. A body
  // with a document type is judged only when the tree marks it as one RapidXML reads the same way.
  const bool judged = body.empty() || (d.wellFormed && !(d.doctype && !d.doctypeAsRapidXml));
  Rules rules(d);
  if (judged) {
    const St want = rules.parse(body);
    Fields ws, gs;
    putStatus(ws, "parseResponse", want);
    putStatus(gs, "parseResponse", parsed);
    sameFields(ws, gs, "parseResponse");
  }
  // For a judged body the comparison above has already shown that the rules refuse it too, so
  // there is no element to go on with.
  if (!parsed->isOk()) return;
  Node* response = reader.getResponseNode();
  // Without a trusted tree there is no twin to compare with, so such a body exercises the parsing
  // alone.
  if (!judged) return;
  readAll(reader, response, rules, rules.response());
  int children = 0;
  std::vector<int> twins = rules.response()->children;
  std::size_t k = 0;
  // Every reader is run again on each child, so the number of children is limited to 64 to keep
  // the time for one input bounded.
  for (Node* child = response->first_node(); child != nullptr && children < 64; child = child->next_sibling()) {
    // RapidXML lists text and other nodes among the siblings, whereas the twins are elements only.
    // Skipping the others before the index moves on keeps the two walks in step.
    if (child->type() != rapidxml::node_element) continue;
    QVO_FUZZ_CHECK(k < twins.size());
    const XNode* twin = &d.at(twins[k++]);
    // The name is compared with its stored size, because RapidXML does not promise a terminating
    // zero. It also catches the two walks drifting apart before a wrong pair is judged.
    QVO_FUZZ_CHECK(twin->name == std::string_view(child->name(), child->name_size()));
    readAll(reader, child, rules, twin);
    ++children;
  }
}

// ---- Messages

// The message's status after the client read a 200 body: the error document first, then the
// call's own reader.
template <class Response, class Want, class Got>
void judgeMessage(const std::string& text, const char* name, Want want, Got gotFields) {
  // Runs the library first, then works out the expected outcome. The calls follow the client's
  // order: the body is set, the error document is read, and the message's own reader runs only
  // when that gave no error. Expectation and result come from two functions that must write the
  // same line names.
  Response response;
  auto body = std::make_shared<std::string>(text);
  response.setBody(body);
  auto parsed = response.parseErrorXml(body);
  if (parsed != nullptr && !parsed->isOk()) {
    // The error has to be stored in the message, because the comparison below reads the status
    // back from it.
    response.setQvfsStatus(parsed);
  } else {
    response.parseResponse();
  }
  const Doc d = qvo::fuzz::xml::read(text);
  // Comes after the library has run, so a body that is not judged still exercises the message's
  // readers.
  if (!text.empty() && (!d.wellFormed || (d.doctype && !d.doctypeAsRapidXml))) return;
  Rules rules(d);
  Fields w, g;
  St st = rules.parse(text);
  bool failed = !st.ok();
  // A body that does not parse keeps the status of parse. Otherwise the error code is looked at
  // first, and it is optional: a reply without one counts as code 0 and goes on to its own reader.
  if (st.ok()) {
    int32_t errCode = 0;
    Text errMsg;
    st = rules.i32(rules.response(), "errCode", errCode, 0, false);
    // The result can be ignored: an optional text below an existing element cannot fail.
    if (st.ok()) rules.str(rules.response(), "errMsg", errMsg, std::nullopt, false);
    failed = !st.ok();
    if (st.ok() && errCode != 0) {
      // The service's error: its message decoded, or a text of the code when it has none. A
      // code whose low 16 bits are 0 is a failure all the same.
      failed = true;
      std::string message;
      if (errMsg && !errMsg->empty()) {
        // A message that does not decode replaces the service's error altogether: the reply is
        // then expected as corrupt and the service's code is lost.
        auto decoded = percentDecoded(*errMsg);
        if (!decoded) st = corruption("Failed to decode error message");
        if (decoded) message = escaped(decoded->substr(0, decoded->find('\0')), true);
      }
      if (st.ok()) {
        // Used when there was no message and also when decoding left nothing, as with "%00x",
        // which is cut at once. A code of 7 then gives "Service error 7 without message".
        if (message.empty()) message = "Service error " + std::to_string(errCode) + " without message";
        // The code and text are passed through the library's status class, so whatever it makes of
        // a raw service code is expected as well. Success is therefore tracked in "failed" and not
        // derived from the resulting code.
        const QvfsStatus s(errCode, message);
        st = St{s.code(), s.text()};
      }
    } else if (st.ok()) {
      // The message's own rules run only for a reply without an error code, in the same way as the
      // library's reader.
      st = want(rules, w);
      failed = !st.ok();
    }
  }
  const QvfsStatusPtr s = response.getQvfsStatus();
  Fields ws, gs;
  // Compared on its own besides the code, since the two can disagree for a service error.
  ws.flag("failed", failed);
  gs.flag("failed", !s->isOk());
  ws.number("code", st.code);
  gs.number("code", s->code());
  ws.text("text", std::string_view(failed ? st.text : std::string()));
  gs.text("text", std::string_view(s->isOk() ? std::string() : s->text()));
  sameFields(ws, gs, name);
  // After this point the library has reported success, and the functions that collect its values
  // rely on that: they follow result pointers without a check.
  if (failed) return;
  gotFields(response, g);
  sameFields(w, g, name);
}

// For replies that carry no data. It and "nothing" leave both sides without lines, so only the
// status is judged.
St none(Rules&, Fields&) { return {}; }
template <class R>
void nothing(R&, Fields&) {}

void message(unsigned pick, const std::string& b) {
  // The numbers run from 1 to 27 and are tied to the count given to split in the entry function. A
  // new message needs the next number here and a larger count there; a larger count shifts which
  // reader an existing input reaches.
  switch (pick) {
    case 1: return judgeMessage<QvfsDeltaAddBlockResponse>(b, "deltaAddBlock", none, nothing<QvfsDeltaAddBlockResponse>);
    case 2: return judgeMessage<QvfsFallocateInnerResponse>(b, "fallocate", none, nothing<QvfsFallocateInnerResponse>);
    case 3: return judgeMessage<QvfsFsyncFileResponse>(b, "fsync", none, nothing<QvfsFsyncFileResponse>);
    case 4: return judgeMessage<QvfsRenewLeaseResponse>(b, "renewLease", none, nothing<QvfsRenewLeaseResponse>);
    case 5:
      return judgeMessage<QvfsAddBlockResponse>(
          b, "addBlock",
          [](Rules& r, Fields& f) {
            // The extended block is required here, unlike in locatedBlock: when it is missing, the
            // first read gets a null element and fails. The backend type is also kept as the
            // number sent, and the location is compared for each type, not for cloud blocks alone.
            const XNode* e = r.child(r.response(), "extendedBlock");
            Text poolId, location;
            int64_t blockId = 0, stamp = 0, numBytes = 0, offset = -1;
            int32_t type = 0;
            NS_TRY(r.str(e, "poolId", poolId, std::string(), true));
            NS_TRY(r.i64(e, "blockId", blockId, 0, true));
            NS_TRY(r.i64(e, "generationStamp", stamp, 0, true));
            NS_TRY(r.i64(e, "numBytes", numBytes, 0, true));
            NS_TRY(r.i32(e, "backendType", type, 0, true));
            NS_TRY(r.str(e, "backendLocation", location, std::string(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION), false));
            Text id, password, kind, service;
            // The token is looked up below the reply element, not inside the extended block. It
            // may be missing, but a token that is there needs all four texts.
            const XNode* t = r.child(r.response(), "blockToken");
            if (t) {
              NS_TRY(r.str(t, "identifier", id, std::string(), true));
              NS_TRY(r.str(t, "password", password, std::string(), true));
              NS_TRY(r.str(t, "kind", kind, std::string(), true));
              NS_TRY(r.str(t, "service", service, std::string(), true));
            }
            // Required, yet an element without text is accepted and gives the default of -1. It is
            // read after the token, so a broken token is reported first.
            NS_TRY(r.i64(r.response(), "offset", offset, -1, true));
            putText(f, "poolId", poolId);
            f.number("blockId", blockId);
            f.number("stamp", stamp);
            f.number("numBytes", numBytes);
            f.number("type", type);
            putText(f, "location", location);
            f.flag("token", t != nullptr);
            if (t) {
              putText(f, "token.identifier", id);
              putText(f, "token.password", password);
              putText(f, "token.kind", kind);
              putText(f, "token.service", service);
            }
            f.number("offset", offset);
            return St{};
          },
          [](QvfsAddBlockResponse& r, Fields& f) {
            // Only called after a successful reply, which is why the block is followed without a
            // check, while the optional token is tested.
            const auto& e = *r.getExtendedBlock();
            putText(f, "poolId", got(e.getPoolId()));
            f.number("blockId", e.getBlockId());
            f.number("stamp", e.getGenerationStamp());
            f.number("numBytes", e.getNumBytes());
            f.number("type", e.getBackendType());
            putText(f, "location", got(e.getBackendLocation()));
            f.flag("token", r.getBlockToken() != nullptr);
            if (const auto& t = r.getBlockToken()) {
              putText(f, "token.identifier", got(t->getIdentifier()));
              putText(f, "token.password", got(t->getPassword()));
              putText(f, "token.kind", got(t->getKind()));
              putText(f, "token.service", got(t->getService()));
            }
            f.number("offset", r.getStartOffset());
          });
    case 6:
      return judgeMessage<QvfsAppendFileResponse>(
          b, "appendFile",
          [](Rules& r, Fields& f) {
            // The status is required and read first; the last block is optional. When it is absent
            // neither side writes lines for it, so a block that only one side finds shows as extra
            // lines.
            FileStatus s;
            NS_TRY(r.fileStatus(r.response(), s, true));
            putFileStatus(f, "status", s);
            if (const XNode* last = r.child(r.response(), "lastBlock")) {
              Block block;
              NS_TRY(r.locatedBlock(last, block));
              putBlock(f, "last", block);
            }
            return St{};
          },
          [](QvfsAppendFileResponse& r, Fields& f) {
            putFileStatus(f, "status", gotFileStatus(*r.getFileStatus()));
            if (r.getLastBlock()) putBlock(f, "last", gotBlock(*r.getLastBlock()));
          });
    case 7:
      return judgeMessage<QvfsGetBlockLocationsResponse>(
          b, "getBlockLocations", [](Rules& r, Fields& f) { return r.locatedBlocks(r.response(), f); },
          [](QvfsGetBlockLocationsResponse& r, Fields& f) { putLibraryBlocks(f, *r.getBlocks()); });
    case 8:
      return judgeMessage<QvfsFileStatusResponse>(
          b, "fileStatus",
          [](Rules& r, Fields& f) {
            FileStatus s;
            NS_TRY(r.fileStatus(r.response(), s, true));
            putFileStatus(f, "status", s);
            return St{};
          },
          [](QvfsFileStatusResponse& r, Fields& f) { putFileStatus(f, "status", gotFileStatus(*r.getFileStatus())); });
    case 9:
      return judgeMessage<QvfsGetListingResponse>(
          b, "getListing",
          [](Rules& r, Fields& f) {
            // The marker is required but may be empty. It is decoded like a path, and it and the
            // flag are read before the entries, so their faults come first.
            Text next;
            bool truncated = false;
            NS_TRY(r.path(r.response(), "nextMarker", next, std::string(), true));
            NS_TRY(r.boolean(r.response(), "isTruncated", truncated, false, true));
            std::vector<FileStatus> entries;
            NS_TRY(r.statuses(r.response(), entries));
            putText(f, "nextMarker", next);
            f.flag("truncated", truncated);
            f.number("count", static_cast<int64_t>(entries.size()));
            for (std::size_t i = 0; i < entries.size(); ++i) putFileStatus(f, "[" + std::to_string(i) + "]", entries[i]);
            return St{};
          },
          [](QvfsGetListingResponse& r, Fields& f) {
            putText(f, "nextMarker", got(r.getNextMarker()));
            f.flag("truncated", r.isIsTruncated());
            const auto& list = *r.getDirectoryListing();
            f.number("count", static_cast<int64_t>(list.size()));
            for (std::size_t i = 0; i < list.size(); ++i) putFileStatus(f, "[" + std::to_string(i) + "]", gotFileStatus(*list[i]));
          });
    case 10:
      return judgeMessage<QvfsGetContentSummaryInnerResponse>(
          b, "getContentSummary",
          [](Rules& r, Fields& f) {
            const XNode* s = r.child(r.response(), "summary");
            if (s == nullptr) return corruption("Missing summary");
            // All ten numbers are required. The -1 is expected only for an element that is there
            // without text.
            for (const char* name : {"length", "fileCount", "directoryCount", "quota", "spaceConsumed", "spaceQuota",
                                     "snapshotLength", "snapshotFileCount", "snapshotDirectoryCount",
                                     "snapshotSpaceConsumed"}) {
              int64_t v = -1;
              NS_TRY(r.i64(s, name, v, -1, true));
              f.number(name, v);
            }
            return St{};
          },
          [](QvfsGetContentSummaryInnerResponse& r, Fields& f) {
            f.number("length", r.getLength());
            f.number("fileCount", r.getFileCount());
            f.number("directoryCount", r.getDirectoryCount());
            f.number("quota", r.getQuota());
            f.number("spaceConsumed", r.getSpaceConsumed());
            f.number("spaceQuota", r.getSpaceQuota());
            f.number("snapshotLength", r.getSnapshotLength());
            f.number("snapshotFileCount", r.getSnapshotFileCount());
            f.number("snapshotDirectoryCount", r.getSnapshotDirectoryCount());
            f.number("snapshotSpaceConsumed", r.getSnapshotSpaceConsumed());
          });
    case 11: return judgeMessage<QvfsCreateSymlinkInnerResponse>(b, "createSymlink", none, nothing<QvfsCreateSymlinkInnerResponse>);
    case 12: return judgeMessage<QvfsSetMetaInnerResponse>(b, "setMeta", none, nothing<QvfsSetMetaInnerResponse>);
    case 13:
      return judgeMessage<QvfsGetLinkTargetInnerResponse>(
          b, "getLinkTarget",
          [](Rules& r, Fields& f) {
            // Decoded like any other path, so "a%2Fb" is expected as "a/b". An empty target is
            // accepted.
            Text target;
            NS_TRY(r.path(r.response(), "targetPath", target, std::string(), true));
            putText(f, "target", target);
            return St{};
          },
          [](QvfsGetLinkTargetInnerResponse& r, Fields& f) { putText(f, "target", got(r.getTargetPath())); });
    case 14:
      return judgeMessage<QvfsGetServerDefaultsInnerResponse>(
          b, "getServerDefaults", [](Rules& r, Fields& f) { return r.serverDefaults(f); },
          [](QvfsGetServerDefaultsInnerResponse& r, Fields& f) {
            const auto& d = *r.getServerDefaults();
            Rules::putDefaults(f, d.blockSize, d.bytesPerChecksum, d.writePacketSize, d.replication, d.fileBufferSize,
                               d.encryptDataTransfer, d.trashInterval, d.checksumType, got(d.keyProviderUri),
                               d.storagePolicyId);
          });
    case 15:
      return judgeMessage<QvfsGetNamespaceAccessInfoResponse>(
          b, "getNamespaceAccessInfo",
          [](Rules& r, Fields& f) {
            // The policies are read before the access information, so a reply that lacks both is
            // expected to miss its policies.
            NS_TRY(r.accessPolicies(f));
            const XNode* info = r.child(r.response(), "accessInfo");
            if (info == nullptr) return corruption("Missing accessInfo");
            // The flag tells which texts are required. The others are expected as empty when
            // absent, and the order of the table is the order of reading.
            const std::pair<const char*, bool> fields[] = {{"dataEndpoint", true},        {"dataUri", true},
                                                           {"httpAddress", false},        {"rpcAddress", false},
                                                           {"connectionSupportMode", false}, {"uid", false}};
            for (const auto& [name, required] : fields) {
              Text v;
              NS_TRY(r.str(info, name, v, std::string(), required));
              putText(f, name, v);
            }
            return St{};
          },
          [](QvfsGetNamespaceAccessInfoResponse& r, Fields& f) {
            const auto& policies = *r.getPolicies();
            f.number("policies.count", static_cast<int64_t>(policies.size()));
            for (std::size_t i = 0; i < policies.size(); ++i) {
              f.number("policies[" + std::to_string(i) + "].type", policies[i]->getPolicyType());
              f.text("policies[" + std::to_string(i) + "].text", policies[i]->getPolicyText());
            }
            putText(f, "dataEndpoint", got(r.getDataEndpoint()));
            putText(f, "dataUri", got(r.getDataUri()));
            putText(f, "httpAddress", got(r.getHttpAddress()));
            putText(f, "rpcAddress", got(r.getRpcAddress()));
            putText(f, "connectionSupportMode", got(r.getConnectionSupportMode()));
            putText(f, "uid", got(r.getUid()));
          });
    case 16:
      return judgeMessage<QvfsCheckStoragePolicyInnerResponse>(
          b, "checkStoragePolicy",
          [](Rules& r, Fields& f) {
            // An absent message stays absent and is not turned into an empty text, so the two can
            // be told apart.
            Text m;
            NS_TRY(r.str(r.response(), "message", m, std::nullopt, false));
            putText(f, "message", m);
            return St{};
          },
          [](QvfsCheckStoragePolicyInnerResponse& r, Fields& f) { putText(f, "message", got(r.getMessage())); });
    case 17:
    case 18: {
      // Shared by the two policy replies, which have the same element but different classes and
      // accessors.
      auto want = [](Rules& r, Fields& f) {
        int32_t v = 0;
        NS_TRY(r.i32(r.response(), "storagePolicy", v, 0, false));
        // Keeps the low byte as a signed number: "255" is expected as -1 and "257" as 1. The value
        // must still fit an int, and an absent element gives 0.
        f.number("policy", static_cast<int8_t>(static_cast<uint8_t>(v & 0xff)));
        return St{};
      };
      if (pick == 17) {
        return judgeMessage<QvfsGetStoragePolicyInnerResponse>(
            b, "getStoragePolicy", want,
            [](QvfsGetStoragePolicyInnerResponse& r, Fields& f) { f.number("policy", r.getStoragePolicy()); });
      }
      return judgeMessage<QvfsGetLocalStoragePolicyInnerResponse>(
          b, "getLocalStoragePolicy", want,
          [](QvfsGetLocalStoragePolicyInnerResponse& r, Fields& f) { f.number("policy", r.getLocalStoragePolicy()); });
    }
    case 19:
      return judgeMessage<QvfsGetLockInnerResponse>(
          b, "getLock",
          [](Rules& r, Fields& f) {
            // Nothing is required here: a bare reply element reads as a lock with all values 0.
            // The type is cut to 16 bits, and the owner uses the full unsigned range, so it is
            // written with the unsigned writer.
            int64_t offset = 0, length = 0, pid = 0;
            int16_t type = 0;
            uint64_t owner = 0;
            NS_TRY(r.i64(r.response(), "offset", offset, 0, false));
            NS_TRY(r.i64(r.response(), "length", length, 0, false));
            NS_TRY(r.i64(r.response(), "pid", pid, 0, false));
            NS_TRY(r.i16(r.response(), "type", type, 0, false));
            NS_TRY(r.u64(r.response(), "owner", owner, 0, false));
            f.number("offset", offset);
            f.number("length", length);
            f.number("pid", pid);
            f.number("type", type);
            f.unsignedNumber("owner", owner);
            return St{};
          },
          [](QvfsGetLockInnerResponse& r, Fields& f) {
            f.number("offset", r.getOffset());
            f.number("length", r.getLength());
            f.number("pid", r.getPid());
            f.number("type", r.getType());
            f.unsignedNumber("owner", r.getOwner());
          });
    case 20:
      return judgeMessage<QvfsListAccessPoliciesInnerResponse>(
          b, "listAccessPolicies", [](Rules& r, Fields& f) { return r.accessPolicies(f); },
          [](QvfsListAccessPoliciesInnerResponse& r, Fields& f) {
            const auto& policies = *r.getPolicies();
            f.number("policies.count", static_cast<int64_t>(policies.size()));
            for (std::size_t i = 0; i < policies.size(); ++i) {
              f.number("policies[" + std::to_string(i) + "].type", policies[i]->getPolicyType());
              f.text("policies[" + std::to_string(i) + "].text", policies[i]->getPolicyText());
            }
          });
    // The expectation does not look at the reply's elements, but judgeMessage has already dealt
    // with a broken body or a service error, so those are still reported ahead of this refusal.
    case 21:
      // Without a job type set the reply is refused as such.
      return judgeMessage<QvfsGetBatchJobResultInnerResponse>(
          b, "getBatchJobResult", [](Rules&, Fields&) { return invalid("Unsupported job type: -1"); },
          nothing<QvfsGetBatchJobResultInnerResponse>);
    case 22:
      return judgeMessage<QvfsGetAclStatusInnerResponse>(
          b, "getAclStatus", [](Rules& r, Fields& f) { return r.acl("result", f); },
          [](QvfsGetAclStatusInnerResponse& r, Fields& f) {
            const auto& acl = *r.getResult();
            f.text("acl.owner", acl.getOwner());
            f.text("acl.group", acl.getGroup());
            f.number("acl.mode", acl.getPermission()->toShort());
            f.flag("acl.acl", acl.getPermission()->getAclBit());
            f.flag("acl.sticky", acl.isStickyBit());
            const auto entries = acl.getEntries();
            f.number("acl.entries", static_cast<int64_t>(entries->size()));
            for (std::size_t i = 0; i < entries->size(); ++i) {
              const std::string at = "acl[" + std::to_string(i) + "]";
              f.number(at + ".type", (*entries)[i]->getType());
              f.number(at + ".scope", (*entries)[i]->getScope());
              f.number(at + ".permission", (*entries)[i]->getPermission());
              f.text(at + ".name", (*entries)[i]->getName());
            }
          });
    case 23:
      return judgeMessage<QvfsXAttrsResponse>(
          b, "xattrs", [](Rules& r, Fields& f) { return r.xattrs("xAttrs", f); },
          [](QvfsXAttrsResponse& r, Fields& f) {
            const auto& xattrs = *r.getResult();
            f.number("xattrs.count", static_cast<int64_t>(xattrs.size()));
            for (std::size_t i = 0; i < xattrs.size(); ++i) {
              const std::string at = "xattrs[" + std::to_string(i) + "]";
              f.number(at + ".ns", xattrs[i]->getNameSpace());
              f.text(at + ".name", xattrs[i]->getName());
              f.text(at + ".value", xattrs[i]->getValue());
            }
          });
    case 24:
      // The report sits in a "result" element here. A reply without it is a success with no
      // report, so the collecting function tests the pointer before it goes on.
      return judgeMessage<QvfsSnapshotDiffInnerResponse>(
          b, "snapshotDiff", [](Rules& r, Fields& f) { return r.diffReport(r.response(), "result", f); },
          [](QvfsSnapshotDiffInnerResponse& r, Fields& f) {
            const auto& report = r.getDiffReport();
            f.flag("report", report != nullptr);
            if (!report) return;
            f.text("report.root", report->getSnapshotRoot());
            f.text("report.from", report->getFromSnapshot());
            f.text("report.to", report->getToSnapshot());
            const auto& list = *report->getDiffList();
            f.number("report.count", static_cast<int64_t>(list.size()));
            for (std::size_t i = 0; i < list.size(); ++i) {
              const std::string e = "report[" + std::to_string(i) + "]";
              f.number(e + ".type", list[i]->getType());
              f.text(e + ".source", list[i]->getSourcePath());
              f.text(e + ".target", list[i]->getTargetPath());
            }
          });
    case 25:
      return judgeMessage<QvfsListDirectoryBatchInnerResponse>(
          b, "listDirectoryBatch", [](Rules& r, Fields& f) { return r.batchOfListings(r.response(), f); },
          [](QvfsListDirectoryBatchInnerResponse& r, Fields& f) { putLibraryListingBatch(f, *r.getResult()); });
    case 26:
      // The flag must be present, but one without text is accepted and expected as false.
      return judgeMessage<QvfsResultResponse>(
          b, "result",
          [](Rules& r, Fields& f) {
            bool result = false;
            NS_TRY(r.boolean(r.response(), "result", result, false, true));
            f.flag("result", result);
            return St{};
          },
          [](QvfsResultResponse& r, Fields& f) { f.flag("result", r.getResult()); });
    case 27:
      // The result is expected to be true for each reply without an error, whatever else the body
      // holds; a "result" element in it is not looked at.
      return judgeMessage<QvfsAppliedResponse>(
          b, "applied",
          [](Rules&, Fields& f) {
            f.flag("result", true);
            return St{};
          },
          [](QvfsAppliedResponse& r, Fields& f) { f.flag("result", r.getResult()); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // 28 readers: the reply reader at 0 and the messages at 1 to 27. A first byte of 30 picks 2, the
  // fallocate reply, and 28 picks 0 again. An empty input also picks 0, with an empty body.
  const auto in = qvo::fuzz::split(data, size, 28);
  if (in.pick == 0) {
    readReply(in.body);
  } else {
    message(in.pick, in.body);
  }
  // A difference between the two readings does not show in the return value; libFuzzer takes 0 as
  // an input that was run normally.
  return 0;
}
