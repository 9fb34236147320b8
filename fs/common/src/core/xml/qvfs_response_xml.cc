/*
 * Turns the XML body of a service reply into file status, block, ACL, snapshot, quota and batch
 * job objects. parseResponse has to succeed first: it parses its own copy of the body and keeps
 * the response element, from which the readers descend. Small field getters convert the text of a
 * named child into a string, bool, number or path, and the readers build objects from them,
 * walking repeated children with forEachChild. A field that cannot be read ends the call, and its
 * status is returned to the caller. Nodes point into the stored text, so they go stale at the next
 * parseResponse or on destruction.
 */
#include "core/xml/qvfs_response_xml.h"

#include <rapidxml/rapidxml.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_namespace_records.h"
#include "ccapi/qvfs_storage_type.h"
#include "ccapi/qvfs_url.h"
#include "ccapi/qvfs_util.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvcom_xml_reply.h"
#include "core/qvo_acl.h"
#include "core/qvo_batch.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_storage_policy.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_xattr.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_delta_proto.h"
#include "core/storage/qvfs_located_blocks.h"
#include "core/vev2_glog.h"

namespace {

using Node = rapidxml::xml_node<char>;

// Service text quoted in a status or log line.
std::string quoted(std::string_view text) { return QvdcObjectHttpResponse::escapeControl(text); }

// Looks at direct children and returns the first match. A null node gives null, so lookups can be
// chained without a check in between. Names are compared by length and bytes because rapidxml
// keeps a name as a pointer and a size into the source text. The type test skips data, comment and
// other non-element nodes.
Node* child(Node* node, const char* name) {
  if (node == nullptr) return nullptr;
  const size_t len = std::strlen(name);
  for (Node* c = node->first_node(); c != nullptr; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element && c->name_size() == len && std::memcmp(c->name(), name, len) == 0) {
      return c;
    }
  }
  return nullptr;
}

// Takes the wanted name from the node itself, so repeated elements are found even with other
// elements between them. The node must have a parent, which holds for whatever child() returned.
Node* nextNamed(Node* node) {
  for (Node* c = node->next_sibling(); c != nullptr; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element && c->name_size() == node->name_size() &&
        std::memcmp(c->name(), node->name(), node->name_size()) == 0) {
      return c;
    }
  }
  return nullptr;
}

// The `name` children of node in document order.
template <class F>
QvfsStatusPtr forEachChild(Node* node, const char* name, F f) {
  // Stops at the first status that is not ok and hands it back, so what f stored for earlier
  // children stays stored. A node without matching children, or a null node, gives OK.
  for (Node* c = child(node, name); c != nullptr; c = nextNamed(c)) {
    QvfsStatusPtr st = f(c);
    if (!st->isOk()) return st;
  }
  return QvfsStatus::OK();
}

// Writes the message to the log and returns it in the status, so callers pass service text through
// quoted() before it goes into the message.
QvfsStatusPtr corruption(const char* reader, const std::string& message) {
  LOG(INFO) << reader << " " << message;
  return QvfsStatus::Corruption(message);
}

std::shared_ptr<QvoFilePermission> permissionOf(int16_t mode, bool hasAcl) {
  return std::make_shared<QvoFilePermissionExtension>(std::make_shared<QvoFilePermission>(mode), hasAcl, false);
}

// Compares whole names: "..", "." and "a/b" are refused, while "..a" passes. An empty name passes
// as well.
bool isEntryName(const std::string& name) {
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

// Evaluates expr once and leaves the enclosing function on failure. Inside a lambda that means the
// lambda, so a failure in a forEachChild callback first ends the loop and is then returned by
// forEachChild. The do/while form makes it one statement, usable as the body of an unbraced for.
#define QVFS_TRY(expr)                           \
  do {                                           \
    QvfsStatusPtr qvfs_st_ = (expr);             \
    if (!qvfs_st_->isOk()) return qvfs_st_;      \
  } while (0)

// _body starts as an empty string rather than null. The document must be non-null, since
// parseResponse and the destructor use it directly.
QvfsResponseXml::QvfsResponseXml()
    : _body(std::make_shared<std::string>()), _doc(qvfsTakeXmlDocument()) {}

// The nodes hold pointers into the text of _body, so the document is emptied before that text is
// released.
QvfsResponseXml::~QvfsResponseXml() {
  _doc->clear();
  _body.reset();
}

// Can be called again on the same object. The state is reset before anything can fail, so a failed
// call leaves getResponseNode() null instead of showing the previous reply. A null body is treated
// like an empty one and gives Corruption.
QvfsStatusPtr QvfsResponseXml::parseResponse(const StringPtr& body) {
  _parsed = false;
  _response = nullptr;
  // Has to come before _body is replaced, because the old nodes still point into the old text.
  _doc->clear();
  // The parser writes into the text it parses: the caller's body stays as it was.
  _body = std::make_shared<std::string>(body ? *body : std::string());
  if (_body->empty()) return corruption("parseResponse", "Bad Rest Response");
  // Parse errors arrive as exceptions. They are turned into a status here, and the half-built tree
  // is dropped.
  try {
    QvcomXmlReply::parse(*_doc, _body->data(), MAX_DEPTH);
  } catch (...) {
    _doc->clear();
    return corruption("parseResponse", "Bad Rest Response");
  }
  // RESPONSE_KEY is looked up directly under the document. Well-formed XML with another root
  // element is therefore refused, with a message of its own.
  _response = child(_doc.get(), RESPONSE_KEY);
  if (_response == nullptr) {
    LOG(INFO) << "parseResponse Missing response";
    return QvfsStatus::Corruption("Missing response key");
  }
  // Set last, once there is a response element. The getters refuse to read while it is false.
  _parsed = true;
  return QvfsStatus::OK();
}

// Null until a parse has succeeded. Readers use this as their check that a reply is loaded, even
// those that then work on a node passed in by the caller.
QvfsResponseXml::Node* QvfsResponseXml::getResponseNode() const { return _parsed ? _response : nullptr; }

// The base of the other field getters. Three cases are kept apart: a present element gives its
// text, even if empty; an absent required one gives Corruption; an absent optional one gives def.
// After an OK with required set, out is therefore non-null and callers may dereference it.
QvfsStatusPtr QvfsResponseXml::getNodeString(Node* node, const char* name, StringPtr& out, const StringPtr& def,
                                             bool required) {
  if (!_parsed || node == nullptr) return corruption("getNodeString", "Bad Rest Response");
  Node* c = child(node, name);
  if (c != nullptr) {
    // Copies by size, so the string does not depend on a terminator in the parsed text and
    // outlives the document.
    out = std::make_shared<std::string>(c->value(), c->value_size());
    return QvfsStatus::OK();
  }
  if (required) {
    LOG(WARNING) << "getNodeString Not Found required value : " << name;
    return QvfsStatus::Corruption(std::string("Not Found required value : ") + name);
  }
  out = def;
  return QvfsStatus::OK();
}

// Shared by the number getters. The result travels as uint64_t whatever the target type, and a
// signed value survives the round trip: -1 is carried as 18446744073709551615 and cast back to -1.
// min and max apply to signed reads alone.
QvfsStatusPtr QvfsResponseXml::getNumber(Node* node, const char* name, const char* kind, bool isUnsigned, int64_t min,
                                         int64_t max, uint64_t& out, bool& present, bool required) {
  StringPtr text;
  QVFS_TRY(getNodeString(node, name, text, nullptr, required));
  // An empty element counts as absent here, so the getter falls back to its default. This holds
  // for required fields too: required asks for the element, not for text in it.
  present = text && !text->empty();
  if (!present) return QvfsStatus::OK();
  const char* begin = text->c_str();
  char* end = nullptr;
  // strtoll and strtoull set errno on overflow but do not clear it on success, so an old ERANGE
  // would make a good number look bad.
  errno = 0;
  bool ok = true;
  if (isUnsigned) {
    out = std::strtoull(begin, &end, 10);
  } else {
    const long long v = std::strtoll(begin, &end, 10);
    // Catches values that fit 64 bits but not the target range. For an int field, 3000000000 is
    // parsed without error, exceeds INT32_MAX of 2147483647 and ends in Corruption.
    ok = v >= min && v <= max;
    out = static_cast<uint64_t>(v);
  }
  // end == begin means no digits were found, as with "abc". ERANGE means the number did not fit 64
  // bits.
  if (!ok || end == begin || errno == ERANGE) {
    const std::string message = std::string(" Invalid ") + kind + " value" + quoted(*text);
    LOG(INFO) << "getNode" << kind << message;
    return QvfsStatus::Corruption(message);
  }
  return QvfsStatus::OK();
}

// Accepts "true" and "false" in either case. Other text, such as "1" or "yes", is Corruption and
// does not fall back to def, which is kept for an absent or empty element.
QvfsStatusPtr QvfsResponseXml::getNodeBool(Node* node, const char* name, bool& out, bool def, bool required) {
  StringPtr text;
  QVFS_TRY(getNodeString(node, name, text, nullptr, required));
  if (!text || text->empty()) {
    out = def;
  } else if (QvoStrUtil::equalsIgnoreCase(*text, "true")) {
    out = true;
  } else if (QvoStrUtil::equalsIgnoreCase(*text, "false")) {
    out = false;
  } else {
    const std::string message = " Invalid bool value" + quoted(*text);
    LOG(INFO) << "getNodeBool" << message;
    return QvfsStatus::Corruption(message);
  }
  return QvfsStatus::OK();
}

// Generates one getter per number type. Store is an expression over the local v that narrows the
// raw 64-bit value. Since getNumber writes to v and not to out, a failed read leaves the caller's
// variable unchanged.
#define QVFS_NUMBER_GETTER(Getter, Type, Kind, IsUnsigned, Min, Max, Store)                                   \
  QvfsStatusPtr QvfsResponseXml::Getter(Node* node, const char* name, Type& out, Type def, bool required) { \
    uint64_t v = 0;                                                                                         \
    bool present = false;                                                                                   \
    QVFS_TRY(getNumber(node, name, Kind, IsUnsigned, Min, Max, v, present, required));                      \
    out = present ? static_cast<Type>(Store) : def;                                                         \
    return QvfsStatus::OK();                                                                                \
  }

// The short getter takes the full 32-bit range and keeps the low 16 bits, so 511 stays 511 and
// 40000 becomes -25536. The unsigned getters pass 0, 0 as limits because getNumber ignores them
// for unsigned reads.
QVFS_NUMBER_GETTER(getNodeShort, int16_t, "short", false, INT32_MIN, INT32_MAX, static_cast<uint16_t>(v))
QVFS_NUMBER_GETTER(getNodeInt, int32_t, "int", false, INT32_MIN, INT32_MAX, static_cast<int32_t>(v))
QVFS_NUMBER_GETTER(getNodeLong, int64_t, "long", false, INT64_MIN, INT64_MAX, static_cast<int64_t>(v))
QVFS_NUMBER_GETTER(getNodeUint32, uint32_t, "uint32", true, 0, 0, static_cast<uint32_t>(v))
QVFS_NUMBER_GETTER(getNodeUint64, uint64_t, "uint64", true, 0, 0, v)
#undef QVFS_NUMBER_GETTER

QvfsStatusPtr QvfsResponseXml::getPath(Node* node, const char* name, StringPtr& out, const StringPtr& def,
                                       bool required) {
  StringPtr text;
  // An absent optional element yields def, and a non-empty def is decoded below just like text
  // from the reply. The callers here pass nullptr, so absent stays null.
  QVFS_TRY(getNodeString(node, name, text, def, required));
  // Null and empty are passed on as they are, which lets callers tell a missing path from an empty
  // one.
  if (!text || text->empty()) {
    out = text;
    return QvfsStatus::OK();
  }
  std::string decoded;
  // Text that cannot be decoded gives InvalidArgument, unlike the Corruption used for a missing
  // element.
  if (!QvfsUtil::decode(*text, decoded)) {
    LOG(INFO) << "getPath Failed to decode path: " << quoted(*text);
    return QvfsStatus::InvalidArgument("Failed to decode path: " + quoted(*text));
  }
  // Cuts the decoded text at its first NUL byte. Checks made on the path afterwards, such as
  // isEntryName, then see the same characters as code that reads it as a C string.
  decoded.resize(std::strlen(decoded.c_str()));
  out = QvoStrUtil::moveToPtr(std::move(decoded));
  return QvfsStatus::OK();
}

// ---- file statuses ----

template <class Status>
QvfsStatusPtr QvfsResponseXml::readStatus(Node* node, const std::shared_ptr<Status>& status, bool entryName) {
  // One reader fills both status types, and the branch is picked at compile time because one has
  // setters and the other public fields. Fields are stored as they are read, so after a failure
  // the status may be partly filled. The status object must already exist.
  constexpr bool kService = std::is_same_v<Status, QvfsFileStatus>;
  // Builds the URL form that the non-service status stores for path and symlink. An invalid path
  // is logged and the URL is still returned, so it does not fail the read.
  auto urlOf = [](const StringPtr& text) {
    auto url = std::make_shared<QvfsUrl>(text);
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    url->init(ctx);
    if (!ctx->isOk()) LOG(WARNING) << "shouldn't be here, path is invalid, " << quoted(url->toPrintable());
    return url;
  };
  int64_t fileId = 0;
  QVFS_TRY(getNodeLong(node, "fileId", fileId, 0, true));
  if constexpr (kService) status->setFileId(static_cast<uint64_t>(fileId));
  else status->fileId = QvoStrUtil::toPtr(fileId);
  int64_t length = 0;
  QVFS_TRY(getNodeLong(node, "length", length, 0, true));
  if constexpr (kService) status->setLen(length);
  else status->length = length;
  StringPtr path;
  QVFS_TRY(getPath(node, "path", path, nullptr, true));
  // Applies to entries of a listing, where path must be one plain name without a directory part.
  // It runs on the decoded text, so an encoded separator is seen too. The path was read as
  // required, so the dereference is valid.
  if (entryName && !isEntryName(*path)) {
    return corruption("getFileInfo", "Invalid entry name in listing: " + quoted(*path));
  }
  if constexpr (kService) status->setPath(path);
  else status->path = urlOf(path);
  int16_t permission = 0;
  bool hasAcl = false;
  QVFS_TRY(getNodeShort(node, "permission", permission, 0, true));
  QVFS_TRY(getNodeBool(node, "hasAcl", hasAcl, false, false));
  if constexpr (kService) status->setPermission(permissionOf(permission, hasAcl));
  else status->permission = permissionOf(permission, hasAcl);
  StringPtr owner;
  StringPtr group;
  QVFS_TRY(getNodeString(node, "owner", owner, nullptr, true));
  if constexpr (kService) status->setOwner(owner);
  else status->owner = owner;
  QVFS_TRY(getNodeString(node, "ownerGroup", group, nullptr, true));
  if constexpr (kService) status->setGroup(group);
  else status->group = group;
  int64_t mtime = 0;
  int64_t atime = 0;
  QVFS_TRY(getNodeLong(node, "mtime", mtime, 0, true));
  if constexpr (kService) status->setModificationTime(mtime);
  else status->mtime = mtime;
  QVFS_TRY(getNodeLong(node, "atime", atime, 0, true));
  if constexpr (kService) status->setAccessTime(atime);
  else status->atime = atime;
  StringPtr symlink;
  // Optional: null here means the entry has no symlink element, and the type chosen below depends
  // on that.
  QVFS_TRY(getPath(node, "symlink", symlink, nullptr, false));
  if constexpr (kService) status->setSymlink(symlink);
  else if (symlink) status->symlink = urlOf(symlink);
  bool isDir = false;
  QVFS_TRY(getNodeBool(node, "isDir", isDir, false, false));
  // The non-service status has one type field, so the order of the tests matters: a directory flag
  // wins over a symlink, and an entry with neither is a plain file.
  if constexpr (kService) status->setIsdir(isDir);
  else status->type = isDir ? QVO_FILE_TYPE_DIRECTORY : symlink ? QVO_FILE_TYPE_SYMLINK : QVO_FILE_TYPE_FILE;
  int32_t storagePolicy = 0;
  int32_t fsState = 0;
  int32_t storageState = 0;
  QVFS_TRY(getNodeInt(node, "storagePolicy", storagePolicy, 0, true));
  if constexpr (kService) status->setStoragePolicy(storagePolicy);
  else status->storagePolicy = storagePolicy;
  QVFS_TRY(getNodeInt(node, "fsState", fsState, 0, false));
  if constexpr (kService) status->setFsState(fsState);
  else status->fsState = fsState;
  QVFS_TRY(getNodeInt(node, "storageState", storageState, 0, false));
  if constexpr (kService) status->setStorageState(storageState);
  else status->storageState = storageState;
  int64_t childNum = 0;
  int64_t blockSize = 0;
  int64_t deltaGeneration = 0;
  QVFS_TRY(getNodeLong(node, "childNum", childNum, 0, false));
  if constexpr (kService) status->setChildrenNum(static_cast<int32_t>(childNum));
  else status->childNum = static_cast<int32_t>(childNum);
  QVFS_TRY(getNodeLong(node, "blockSize", blockSize, 0, false));
  if constexpr (kService) status->setBlockSize(blockSize);
  else status->blockSize = blockSize;
  QVFS_TRY(getNodeLong(node, "deltaGeneration", deltaGeneration, 0, false));
  if constexpr (kService) status->setDeltaGeneration(deltaGeneration);
  else status->deltaGeneration = deltaGeneration;
  StringPtr location;
  // The default location is used when the element is absent. An element that is present but empty
  // gives an empty location.
  QVFS_TRY(getNodeString(node, "backendLocation", location,
                         QvoStrUtil::toPtr(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION), false));
  if constexpr (kService) status->setBackendLocation(location);
  else status->backendLocation = location;
  int32_t replication = 0;
  QVFS_TRY(getNodeInt(node, "replication", replication, 0, false));
  if constexpr (kService) status->setReplication(static_cast<int16_t>(replication));
  else status->replication = static_cast<int16_t>(replication);
  // The extended part exists in the service status alone and must stay last, because a missing
  // element ends the function with OK. Inside it, -1 marks a value the reply did not give, which
  // keeps it apart from a real 0.
  if constexpr (kService) {
    Node* extended = child(node, "extended");
    if (extended == nullptr) return QvfsStatus::OK();
    auto info = std::make_shared<QvfsFileStatusExtendedInfo>();
    status->setExtendedInfo(info);
    QVFS_TRY(getNodeLong(extended, "storageConvertTime", info->storageConvertTime, -1, false));
    Node* policy = child(extended, "storagePolicyInfo");
    if (policy == nullptr) return QvfsStatus::OK();
    info->storagePolicyInfo = std::make_shared<QvfsStoragePolicyInfo>();
    QVFS_TRY(getNodeInt(policy, "restoreDays", info->storagePolicyInfo->restoreDays, -1, false));
  }
  return QvfsStatus::OK();
}

// Here node is the status element itself, whereas getFileStatus expects its parent and looks up
// the status child. The path may contain slashes, as the entry name check is off.
QvfsStatusPtr QvfsResponseXml::getFileInfo(Node* node, std::shared_ptr<QvoFileStatus>& status) {
  return readStatus(node, status, false);
}

QvfsStatusPtr QvfsResponseXml::getFileInfo(Node* node, std::shared_ptr<QvfsFileStatus>& status) {
  return readStatus(node, status, false);
}

// The caller supplies the status object, which is filled in place and not replaced. A missing
// status element is Corruption, not an empty result.
QvfsStatusPtr QvfsResponseXml::getFileStatus(Node* node, std::shared_ptr<QvoFileStatus>& status) {
  if (getResponseNode() == nullptr) return corruption("getFileStatus", "Missing response");
  Node* s = child(node, "status");
  if (s == nullptr) return corruption("getFileStatus", "Missing status");
  return readStatus(s, status, false);
}

QvfsStatusPtr QvfsResponseXml::getFileStatus(Node* node, std::shared_ptr<QvfsFileStatus>& status) {
  if (getResponseNode() == nullptr) return corruption("getFileStatus", "Missing response");
  Node* s = child(node, "status");
  if (s == nullptr) return corruption("getFileStatus", "Missing status");
  return readStatus(s, status, false);
}

template <class Status>
QvfsStatusPtr QvfsResponseXml::readStatuses(Node* node, const ListPtr<Status>& statuses) {
  // Appends to the caller's list without clearing it, so several replies can be gathered in one
  // list. An empty fileStatuses element is a success that adds nothing, while a missing one is
  // Corruption.
  if (getResponseNode() == nullptr) return corruption("getFileStatuses", "Missing response");
  Node* container = child(node, "fileStatuses");
  if (container == nullptr) return corruption("getFileStatuses", "Missing fileStatues");
  return forEachChild(container, "status", [&](Node* s) {
    auto status = std::make_shared<Status>();
    // Turns on the entry name check. An entry joins the list only once it is completely read, but
    // one bad entry ends the whole listing.
    QVFS_TRY(readStatus(s, status, true));
    statuses->push_back(status);
    return QvfsStatus::OK();
  });
}

// Ignores its node argument and starts at the response element. getNodeFileStatuses is the form
// that reads below a given node, as the batch listing needs.
QvfsStatusPtr QvfsResponseXml::getFileStatuses(Node*, const ListPtr<QvoFileStatus>& statuses) {
  return readStatuses(getResponseNode(), statuses);
}
QvfsStatusPtr QvfsResponseXml::getFileStatuses(Node*, const ListPtr<QvfsFileStatus>& statuses) {
  return readStatuses(getResponseNode(), statuses);
}
QvfsStatusPtr QvfsResponseXml::getNodeFileStatuses(Node* node, const ListPtr<QvoFileStatus>& statuses) {
  return readStatuses(node, statuses);
}
QvfsStatusPtr QvfsResponseXml::getNodeFileStatuses(Node* node, const ListPtr<QvfsFileStatus>& statuses) {
  return readStatuses(node, statuses);
}

// ---- blocks ----

QvfsStatusPtr QvfsResponseXml::getLocatedBlock(Node* node, std::shared_ptr<QvfsLocatedBlock>& block) {
  if (getResponseNode() == nullptr) return corruption("getLocatedBlock", "Missing response");
  // A new block replaces whatever the caller passed in, and it happens before the fields are read,
  // so after a failure the pointer may hold a partly filled block.
  block = std::make_shared<QvfsLocatedBlock>();
  // The element is optional, but once it is there its fields are required, except backendLocation.
  // They are all read before the first setter runs.
  if (Node* e = child(node, "extendedBlock")) {
    StringPtr poolId;
    StringPtr location;
    int64_t blockId = 0;
    int64_t stamp = 0;
    int64_t numBytes = 0;
    int32_t type = 0;
    QVFS_TRY(getNodeString(e, "poolId", poolId, nullptr, true));
    QVFS_TRY(getNodeLong(e, "blockId", blockId, 0, true));
    QVFS_TRY(getNodeLong(e, "generationStamp", stamp, 0, true));
    QVFS_TRY(getNodeLong(e, "numBytes", numBytes, 0, true));
    QVFS_TRY(getNodeInt(e, "backendType", type, 0, true));
    QVFS_TRY(getNodeString(e, "backendLocation", location,
                           QvoStrUtil::toPtr(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION), false));
    block->setPoolId(poolId);
    block->setBlockId(blockId);
    block->setGenerationStamp(stamp);
    block->setNumBytes(numBytes);
    // The location is stored for cloud blocks alone. An unknown type is logged and the block is
    // kept without a backend type, so one such block does not fail the whole reply.
    if (type == QvfsBackendType_LOCAL) {
      block->setBackendType(QvfsBackendType_LOCAL);
    } else if (type == QvfsBackendType_CLOUD) {
      block->setBackendType(QvfsBackendType_CLOUD);
      block->setBackendLocation(location);
    } else {
      LOG(INFO) << "The Block backendType is unsupport : " << type;
    }
  }
  // A block without a token is accepted; a token that lacks one of its four parts is not.
  if (Node* t = child(node, "blockToken")) {
    StringPtr identifier;
    StringPtr password;
    StringPtr kind;
    StringPtr service;
    QVFS_TRY(getNodeString(t, "identifier", identifier, nullptr, true));
    QVFS_TRY(getNodeString(t, "password", password, nullptr, true));
    QVFS_TRY(getNodeString(t, "kind", kind, nullptr, true));
    QVFS_TRY(getNodeString(t, "service", service, nullptr, true));
    block->setToken(std::make_shared<QvfsToken>(identifier, password, kind, service));
  }
  int64_t offset = 0;
  bool corrupt = false;
  QVFS_TRY(getNodeLong(node, "offset", offset, 0, true));
  QVFS_TRY(getNodeBool(node, "corrupt", corrupt, false, true));
  block->setStartOffset(offset);
  block->setCorrupt(corrupt);
  return QvfsStatus::OK();
}

// Collects everything in locals and assigns blocks at the very end, so on failure the caller's
// pointer keeps its old value.
QvfsStatusPtr QvfsResponseXml::getLocatedBlocks(Node* node, std::shared_ptr<QvfsLocatedBlocksInfo>& blocks) {
  if (getResponseNode() == nullptr) return corruption("getLocatedBlocks", "Missing response");
  int64_t fileLength = 0;
  bool underConstruction = false;
  bool lastComplete = false;
  int64_t fileId = -1;
  QVFS_TRY(getNodeLong(node, "fileLength", fileLength, 0, true));
  QVFS_TRY(getNodeBool(node, "underConstruction", underConstruction, false, true));
  QVFS_TRY(getNodeBool(node, "isLastBlockComplete", lastComplete, false, true));
  QVFS_TRY(getNodeLong(node, "fileId", fileId, -1, false));
  // Stays null when the reply has no lastBlock element, and is passed on as null.
  std::shared_ptr<QvfsLocatedBlock> last;
  if (Node* l = child(node, "lastBlock")) {
    VLOG(99) << "Last block exists";
    QVFS_TRY(getLocatedBlock(l, last));
  }
  // The blocks element is required even for a file without blocks, where it is simply empty.
  Node* list = child(node, "blocks");
  if (list == nullptr) return corruption("getLocatedBlocks", "Missing blocks");
  auto located = std::make_shared<QvfsLocatedBlocksInfo::Blocks>();
  QVFS_TRY(forEachChild(list, "block", [&](Node* b) {
    std::shared_ptr<QvfsLocatedBlock> block;
    QVFS_TRY(getLocatedBlock(b, block));
    located->push_back(block);
    return QvfsStatus::OK();
  }));
  auto deltas = std::make_shared<QvfsLocatedBlocksInfo::Deltas>();
  // Delta blocks are looked up beside the block list, under the same node. If they are absent, the
  // empty list created above is passed on, never a null one.
  QVFS_TRY(getDeltaBlocksInfos(node, deltas));
  blocks = std::make_shared<QvfsLocatedBlocksInfo>(fileLength, underConstruction, located, last, lastComplete, nullptr,
                                                   fileId, deltas);
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsResponseXml::getDeltaBlocksInfos(Node* node, const ListPtr<QvfsDeltaBlocksInfo>& deltas) {
  if (getResponseNode() == nullptr) return corruption("getDeltaBlocksInfos", "Missiong response");
  Node* list = child(node, "deltaBlocks");
  // Missing delta blocks are normal and leave the list as it was, in contrast to the missing
  // blocks element below, which is Corruption.
  if (list == nullptr) {
    LOG(INFO) << " Missing deltaBlocks";
    return QvfsStatus::OK();
  }
  return forEachChild(list, "deltaBlock", [&](Node* d) {
    auto delta = std::make_shared<QvfsDeltaBlocksInfo>();
    QVFS_TRY(getDeltaBlocksInfo(d, delta));
    VLOG(1) << "Parse delta block " << *delta->toString();
    deltas->push_back(delta);
    return QvfsStatus::OK();
  });
}

// Fills a delta supplied by the caller. The generation and operation are set before the block list
// is checked, and the operation number is stored without checking it against known values.
QvfsStatusPtr QvfsResponseXml::getDeltaBlocksInfo(Node* node, const std::shared_ptr<QvfsDeltaBlocksInfo>& delta) {
  int64_t generation = 0;
  int32_t op = 0;
  QVFS_TRY(getNodeLong(node, "generationStamp", generation, 0, true));
  QVFS_TRY(getNodeInt(node, "deltaOpType", op, 0, true));
  delta->setDeltaGeneration(generation);
  delta->setDeltaOp(op);
  Node* list = child(node, "blocks");
  if (list == nullptr) return corruption("getDeltaBlocksInfo", "Missing blocks");
  return forEachChild(list, "block", [&](Node* b) {
    auto block = std::make_shared<QvfsDeltaBlockInfo>();
    QVFS_TRY(getDeltaBlock(b, block));
    delta->addDeltaBlockInfo(block);
    return QvfsStatus::OK();
  });
}

// Unlike in getLocatedBlock, backendLocation is required here, has no default and is stored for
// local blocks as well. An unknown backend type is again logged and left unset.
QvfsStatusPtr QvfsResponseXml::getDeltaBlock(Node* node, const std::shared_ptr<QvfsDeltaBlockInfo>& block) {
  int64_t offset = 0;
  int64_t numBytes = 0;
  int32_t type = 0;
  int32_t dataType = 0;
  StringPtr location;
  QVFS_TRY(getNodeLong(node, "fileOffset", offset, 0, true));
  QVFS_TRY(getNodeLong(node, "numBytes", numBytes, 0, true));
  QVFS_TRY(getNodeInt(node, "backendType", type, 0, true));
  QVFS_TRY(getNodeInt(node, "dataType", dataType, 0, true));
  QVFS_TRY(getNodeString(node, "backendLocation", location, nullptr, true));
  if (type == QvfsBackendType_LOCAL || type == QvfsBackendType_CLOUD) {
    block->setBackendType(type);
  } else {
    LOG(INFO) << "The Block backendType is unsupport : " << type;
  }
  block->setNumBytes(numBytes);
  block->setFileOffset(offset);
  block->setDataType(dataType);
  block->setBackendLocation(location);
  // The two import elements are independent of each other, and each is attached only when present.
  // inodeId must exist inside the first, while md5 may be missing from the second.
  if (Node* m = child(node, "migrateImportBlock")) {
    auto info = std::make_shared<QvfsMigrateImportBlockInfoProto>();
    StringPtr inodeId;
    QVFS_TRY(getNodeString(m, "inodeId", inodeId, QvoStrUtil::toPtr(), true));
    info->setInodeId(inodeId);
    block->setMigrateImportBlock(info);
  }
  if (Node* o = child(node, "objImportBlock")) {
    auto info = std::make_shared<QvfsObjImportBlockInfoProto>();
    StringPtr md5;
    QVFS_TRY(getNodeString(o, "md5", md5, QvoStrUtil::toPtr(), false));
    info->setMd5(md5);
    block->setObjImportBlock(info);
  }
  return QvfsStatus::OK();
}

// Two results come back. The returned status says whether the XML could be read, and the status
// argument carries the error that the service reported for one task. A failed task that was read
// correctly therefore returns OK.
QvfsStatusPtr QvfsResponseXml::getNodeBatchJobQvoError(Node* node, const StringPtr& jobId,
                                                       std::shared_ptr<QvoStatus>& status) {
  if (getResponseNode() == nullptr || node == nullptr) {
    return corruption("getNodeBatchJobQvoError", "Missing Response");
  }
  int32_t errCode = 0;
  StringPtr errMsg;
  QVFS_TRY(getNodeInt(node, "errCode", errCode, 0, true));
  QVFS_TRY(getNodeString(node, "errMsg", errMsg, nullptr, true));
  // Code 0 gives a default status and drops errMsg, although the element still had to be present.
  if (errCode == 0) {
    status = std::make_shared<QvoStatus>();
    return QvfsStatus::OK();
  }
  std::string message;
  // The job id is added only when there is a message to attach it to. Decoded text "denied" for
  // job "j1" becomes "denied [BatchJobId]: j1"; with an empty errMsg the message stays empty and
  // the job id is left out.
  if (errMsg && !errMsg->empty()) {
    std::string decoded;
    if (!QvfsUtil::decode(*errMsg, decoded)) {
      LOG(WARNING) << "Failed to decode error message: " << quoted(*errMsg);
      return QvfsStatus::Corruption("Failed to decode error message");
    }
    decoded.resize(std::strlen(decoded.c_str()));
    message = quoted(decoded) + " [BatchJobId]: " + (QvoStrUtil::isEmpty(jobId) ? "<EMPTY>" : quoted(*jobId));
  }
  // Code and message are put into a QvfsStatus first, so that its own conversions yield the core
  // code and text.
  const QvfsStatus item(errCode, message);
  status = std::make_shared<QvoStatus>(QvfsStatus::toCoreCode(errCode), QvfsStatus::toCoreMessage(item));
  return QvfsStatus::OK();
}

// ---- policies, attributes, ACLs ----

QvfsStatusPtr QvfsResponseXml::getAccessPolicies(Node*, const ListPtr<QvoAccessPolicy>& policies) {
  if (getResponseNode() == nullptr) return corruption("getAccessPolicies", "Missing response");
  // The list is always taken from the response element; the node argument is unused. Policies are
  // appended to the caller's list, each one after it has been read in full.
  Node* list = child(_response, "accessPolicies");
  if (list == nullptr) return corruption("getAccessPolicies", "Missing accessPolicies");
  return forEachChild(list, "policy", [&](Node* p) {
    auto policy = std::make_shared<QvoAccessPolicy>();
    QVFS_TRY(getAccessPolicy(p, policy));
    policies->push_back(policy);
    return QvfsStatus::OK();
  });
}

QvfsStatusPtr QvfsResponseXml::getAccessPolicy(Node* node, const std::shared_ptr<QvoAccessPolicy>& policy) {
  int32_t type = 0;
  StringPtr text;
  QVFS_TRY(getNodeInt(node, "policyType", type, 0, true));
  policy->setPolicyType(static_cast<int8_t>(type));
  QVFS_TRY(getNodeString(node, "policyStr", text, nullptr, true));
  policy->setPolicyText(text);
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsResponseXml::getXAttrs(Node*, const char* container, ListPtr<QvoXAttr>& xattrs) {
  if (getResponseNode() == nullptr) return corruption("getXAttrs", "Missing response");
  // Replaces the caller's list before the container is looked up, so after a failure it is
  // non-null and holds the attributes read so far.
  xattrs = std::make_shared<std::vector<std::shared_ptr<QvoXAttr>>>();
  Node* list = child(_response, container);
  if (list == nullptr) return corruption("getXAttrs", "Missing xAttrs");
  return forEachChild(list, "xAttr", [&](Node* x) {
    int32_t ns = 0;
    StringPtr name;
    StringPtr value;
    QVFS_TRY(getNodeInt(x, "namespace", ns, 0, true));
    QVFS_TRY(getNodeString(x, "name", name, nullptr, true));
    // An attribute without a value element is accepted, whereas its name and namespace are
    // required.
    QVFS_TRY(getNodeString(x, "value", value, QvoStrUtil::toPtr(), false));
    auto xattr = std::make_shared<QvoXAttr>();
    xattr->setName(name);
    xattr->setValue(value);
    xattr->setNameSpace(ns);
    xattrs->push_back(xattr);
    return QvfsStatus::OK();
  });
}

QvfsStatusPtr QvfsResponseXml::getAclStatus(Node*, const char* container, std::shared_ptr<QvoAclStatus>& status) {
  if (getResponseNode() == nullptr) return corruption("getAclStatus", "Missing response");
  Node* c = child(_response, container);
  if (c == nullptr) return corruption("getAclStatus", "Missing result");
  // Created before the fields are read. The basic fields are then read together and set together,
  // so a missing one leaves the new object with none of them set.
  status = std::make_shared<QvoAclStatus>();
  StringPtr owner;
  StringPtr group;
  int16_t permission = 0;
  bool sticky = false;
  bool hasAcl = false;
  QVFS_TRY(getNodeString(c, "owner", owner, nullptr, true));
  QVFS_TRY(getNodeString(c, "group", group, nullptr, true));
  QVFS_TRY(getNodeShort(c, "permission", permission, 0, true));
  QVFS_TRY(getNodeBool(c, "stickyBit", sticky, false, true));
  QVFS_TRY(getNodeBool(c, "hasAcl", hasAcl, false, false));
  status->setOwner(owner);
  status->setGroup(group);
  status->setPermission(permissionOf(permission, hasAcl));
  status->setStickyBit(sticky);
  // The entry list is set even if the entries element is absent, so a successful read gives an
  // empty list rather than a null one.
  auto entries = std::make_shared<QvoAclEntryList>();
  if (Node* list = child(c, "entries")) {
    QVFS_TRY(forEachChild(list, "aclEntry", [&](Node* e) {
      int32_t type = 0;
      int32_t scope = 0;
      int32_t perm = 0;
      StringPtr name;
      QVFS_TRY(getNodeInt(e, "type", type, 0, true));
      QVFS_TRY(getNodeInt(e, "scope", scope, 0, true));
      QVFS_TRY(getNodeInt(e, "permission", perm, 0, true));
      QVFS_TRY(getNodeString(e, "name", name, QvoStrUtil::toPtr(), false));
      auto entry = std::make_shared<QvoAclEntry>();
      entry->setPermission(perm);
      entry->setType(type);
      entry->setScope(scope);
      entry->setName(name);
      entries->push_back(entry);
      return QvfsStatus::OK();
    }));
  }
  status->setEntries(entries);
  return QvfsStatus::OK();
}

// ---- snapshot differences, jobs ----

QvfsStatusPtr QvfsResponseXml::getDiffReportTypeFromStr(StringPtr typeName, int32_t& type) {
  // Matches the name against the enum's own value names, ignoring case, so a new enum value is
  // recognised without a change here. A null name is searched as an empty one. Without a match,
  // type is set to None and the status is InvalidArgument.
  const std::string name = typeName ? *typeName : std::string();
  for (const QvfsDiffType value : EnumValuesQvfsDiffType()) {
    if (QvoStrUtil::equalsIgnoreCase(name, EnumNameQvfsDiffType(value))) {
      type = value;
      return QvfsStatus::OK();
    }
  }
  type = QvfsDiffType_None;
  return QvfsStatus::InvalidArgument("Cannot find type for " + quoted(name));
}

QvfsStatusPtr QvfsResponseXml::getDiffReportEntry(Node* node, std::shared_ptr<QvoDiffReportEntry>& entry) {
  StringPtr typeName;
  QVFS_TRY(getNodeString(node, "diffType", typeName, nullptr, true));
  // The element was required, so typeName is non-null, but its text may still be empty. That case
  // is Corruption, while an unknown name keeps the InvalidArgument from the lookup.
  if (typeName->empty()) {
    LOG(WARNING) << "Invalid diff report entry";
    return QvfsStatus::Corruption("Invalid diff report entry");
  }
  int32_t type = 0;
  QvfsStatusPtr st = getDiffReportTypeFromStr(typeName, type);
  if (!st->isOk()) {
    LOG(WARNING) << "Invalid diff type " << quoted(*typeName);
    return st;
  }
  StringPtr source;
  StringPtr target;
  // Both path elements must be present, but either may be empty, because getPath passes empty text
  // through. An entry that concerns one path can thus leave the other blank.
  QVFS_TRY(getPath(node, "sourcePath", source, nullptr, true));
  QVFS_TRY(getPath(node, "targetPath", target, nullptr, true));
  entry = std::make_shared<QvoDiffReportEntry>(type, source, target);
  return QvfsStatus::OK();
}

// Reads a bare list directly under the response and appends to the caller's entries. Here a
// missing list is Corruption, whereas getDiffReport accepts a reply without a report.
QvfsStatusPtr QvfsResponseXml::getDiffList(Node*, const ListPtr<QvoDiffReportEntry>& entries) {
  if (getResponseNode() == nullptr) return corruption("getDiffList", "Missing response");
  Node* list = child(_response, "diffList");
  if (list == nullptr) return corruption("getDiffList", "Missing diff list");
  return forEachChild(list, "diffEntry", [&](Node* d) {
    std::shared_ptr<QvoDiffReportEntry> entry;
    QVFS_TRY(getDiffReportEntry(d, entry));
    entries->push_back(entry);
    return QvfsStatus::OK();
  });
}

QvfsStatusPtr QvfsResponseXml::getDiffReport(Node* node, const char* container,
                                             std::shared_ptr<QvoSnapshotDiffReport>& report) {
  if (getResponseNode() == nullptr) return corruption("getDiffReport", "Missing response");
  Node* c = child(node, container);
  // No report at all is a success; the out pointer stays as it was.
  if (c == nullptr) {
    LOG(INFO) << "getDiffReport" << "Missing diff report";
    return QvfsStatus::OK();
  }
  // Once the container exists its parts are mandatory. The report is built after the entries have
  // been read, so a failure leaves the caller's pointer unchanged.
  Node* list = child(c, "diffList");
  if (list == nullptr) return corruption("getDiffReport", "Missing diffList");
  StringPtr from;
  StringPtr to;
  StringPtr root;
  QVFS_TRY(getNodeString(c, "fromSnapshot", from, nullptr, true));
  QVFS_TRY(getNodeString(c, "toSnapshot", to, nullptr, true));
  QVFS_TRY(getPath(c, "snapshotRoot", root, nullptr, true));
  auto entries = std::make_shared<QvoDiffReportEntryList>();
  QVFS_TRY(forEachChild(list, "diffEntry", [&](Node* d) {
    std::shared_ptr<QvoDiffReportEntry> entry;
    QVFS_TRY(getDiffReportEntry(d, entry));
    entries->push_back(entry);
    return QvfsStatus::OK();
  }));
  // The constructor takes root, from, to, which is not the order in which they were read. All
  // three have the same type, so swapping them would still compile.
  report = std::make_shared<QvoSnapshotDiffReport>(root, from, to, entries);
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsResponseXml::getJobList(Node*, const QvoStringsPtr& jobStates) {
  if (getResponseNode() == nullptr) return corruption("getJobList", "Missing response");
  Node* list = child(_response, "jobList");
  if (list == nullptr) return corruption("getJobList", "Missing job list");
  // Appends the text of each jobState as it stands, without checking it against known states.
  return forEachChild(list, "jobEntry", [&](Node* j) {
    StringPtr state;
    QVFS_TRY(getNodeString(j, "jobState", state, nullptr, true));
    jobStates->push_back(state);
    return QvfsStatus::OK();
  });
}

// ---- defaults, quotas, statistics ----

QvfsStatusPtr QvfsResponseXml::getServerDefaults(Node*, std::shared_ptr<QvoServerDefaults>& defaults) {
  if (getResponseNode() == nullptr) return corruption("getServerDefaults", "Missing response");
  Node* d = child(_response, "serverDefaults");
  if (d == nullptr) return corruption("getServerDefaults", "Missing serverDefaults");
  // Despite its name it lets zero through and refuses negative values alone. A replication of -1
  // gives InvalidArgument with the text "Invalid replication -1".
  auto positive = [](const char* name, int64_t v) {
    if (v >= 0) return QvfsStatus::OK();
    const std::string message = std::string("Invalid ") + name + " " + std::to_string(v);
    LOG(INFO) << "getServerDefaults " << message;
    return QvfsStatus::InvalidArgument(message);
  };
  int64_t blockSize = 0;
  int32_t bytesPerChecksum = 0;
  int32_t writePacketSize = 0;
  int16_t replication = 0;
  int32_t fileBufferSize = 0;
  bool encrypt = false;
  int64_t trashInterval = 0;
  int32_t checksumType = 0;
  StringPtr keyProviderUri;
  int32_t storagePolicyId = 0;
  QVFS_TRY(getNodeLong(d, "blockSize", blockSize, 0, true));
  QVFS_TRY(positive("blockSize", blockSize));
  QVFS_TRY(getNodeInt(d, "bytesPerChecksum", bytesPerChecksum, 0, true));
  QVFS_TRY(positive("bytesPerChecksum", bytesPerChecksum));
  QVFS_TRY(getNodeInt(d, "writePacketSize", writePacketSize, 0, true));
  QVFS_TRY(positive("writePacketSize", writePacketSize));
  QVFS_TRY(getNodeShort(d, "replication", replication, 0, true));
  // The short getter wraps large numbers first, so 40000 arrives here as -25536 and is refused.
  QVFS_TRY(positive("replication", replication));
  QVFS_TRY(getNodeInt(d, "fileBufferSize", fileBufferSize, 0, true));
  QVFS_TRY(positive("fileBufferSize", fileBufferSize));
  QVFS_TRY(getNodeBool(d, "encryptDataTransfer", encrypt, false, true));
  QVFS_TRY(getNodeLong(d, "trashInterval", trashInterval, 0, true));
  QVFS_TRY(positive("trashInterval", trashInterval));
  QVFS_TRY(getNodeInt(d, "checksumType", checksumType, 0, true));
  QVFS_TRY(positive("checksumType", checksumType));
  // Read as optional so that a missing element reaches the null test below and is reported as
  // InvalidArgument instead of Corruption. An empty element is accepted.
  QVFS_TRY(getNodeString(d, "keyProviderUri", keyProviderUri, nullptr, false));
  if (keyProviderUri == nullptr) {
    LOG(INFO) << "getServerDefaults Invalid keyProviderUri";
    return QvfsStatus::InvalidArgument("Invalid keyProviderUri");
  }
  QVFS_TRY(getNodeInt(d, "storagePolicyId", storagePolicyId, 0, true));
  QVFS_TRY(positive("storagePolicyId", storagePolicyId));
  // The arguments are matched by position and several neighbours are integers, so a swapped pair
  // would compile silently.
  defaults = std::make_shared<QvoServerDefaults>(blockSize, bytesPerChecksum, writePacketSize, replication,
                                                 fileBufferSize, encrypt, trashInterval, checksumType, keyProviderUri,
                                                 storagePolicyId);
  return QvfsStatus::OK();
}

QvfsStatusPtr QvfsResponseXml::getQuotaUsage(Node*, std::shared_ptr<QvfsQuotaUsage>& usage) {
  if (getResponseNode() == nullptr) return corruption("getQuotaUsage", "Missing response");
  Node* q = child(_response, "quotaUsage");
  if (q == nullptr) return corruption("getQuotaUsage", "Missing quotaUsage");
  // An object supplied by the caller is reused and its values are overwritten. One is created only
  // when the pointer is null.
  if (!usage) usage = std::make_shared<QvfsQuotaUsage>();
  // Shared by the four reads. This is sound because a getter either sets it or ends the function,
  // so an earlier value cannot leak into the next setter.
  int64_t v = 0;
  QVFS_TRY(getNodeLong(q, "quota", v, 0, true));
  usage->setQuota(v);
  QVFS_TRY(getNodeLong(q, "fileAndDirectoryCount", v, 0, true));
  usage->setFileAndDirectoryCount(v);
  QVFS_TRY(getNodeLong(q, "spaceQuota", v, 0, true));
  usage->setSpaceQuota(v);
  QVFS_TRY(getNodeLong(q, "spaceConsumed", v, 0, true));
  usage->setSpaceConsumed(v);
  // Must be present even when there are no quotas per storage type; an empty element then adds
  // nothing.
  Node* types = child(q, "storageTypeQuotas");
  if (types == nullptr) return corruption("getQuotaUsage", "Missing storageTypeQuotas");
  return forEachChild(types, "storageTypeQuota", [&](Node* t) {
    auto typeUsage = std::make_shared<QvfsStorageTypeQuotaUsage>();
    int32_t type = 0;
    int64_t n = 0;
    QVFS_TRY(getNodeInt(t, "storageType", type, 0, true));
    typeUsage->setStorageType(type);
    QVFS_TRY(getNodeLong(t, "quota", n, 0, true));
    typeUsage->setTypeQuota(n);
    QVFS_TRY(getNodeLong(t, "consumed", n, 0, true));
    typeUsage->setTypeConsumed(n);
    usage->addStorageTypeQuotaUsage(typeUsage);
    return QvfsStatus::OK();
  });
}

QvfsStatusPtr QvfsResponseXml::getDirStats(Node*, std::shared_ptr<QvfsDirectoryStats>& stats) {
  if (getResponseNode() == nullptr) return corruption("getDirStats", "Missing response");
  Node* s = child(_response, "stats");
  if (s == nullptr) return corruption("getDirStats", "Missing stats");
  if (!stats) stats = std::make_shared<QvfsDirectoryStats>();
  // Pairs each element name with the setter that takes its value, so a further counter needs only
  // one more row. Some names differ from their setters, for example timestamp and setTs.
  static constexpr struct {
    const char* name;
    void (QvfsDirectoryStats::*set)(int64_t);
  } kFields[] = {{"timestamp", &QvfsDirectoryStats::setTs},
                 {"directoryCount", &QvfsDirectoryStats::setDirCount},
                 {"fileCount", &QvfsDirectoryStats::setFileCount},
                 {"size", &QvfsDirectoryStats::setSize},
                 {"stdSize", &QvfsDirectoryStats::setStdSize},
                 {"iaSize", &QvfsDirectoryStats::setIaSize},
                 {"arSize", &QvfsDirectoryStats::setArSize},
                 {"coldArSize", &QvfsDirectoryStats::setColdarSize},
                 {"deepColdArSize", &QvfsDirectoryStats::setDeepColdarSize}};
  // All the listed fields are required. Values are stored one at a time, so a failure leaves the
  // earlier rows already set.
  for (const auto& f : kFields) {
    int64_t v = 0;
    QVFS_TRY(getNodeLong(s, f.name, v, 0, true));
    ((*stats).*f.set)(v);
  }
  return QvfsStatus::OK();
}

// ---- batch results ----

QvfsStatusPtr QvfsResponseXml::readBatchHead(Node* node, QvoBatchJobResult& result) {
  // All four values are read before the first is stored, so a failure leaves the result as it was.
  // Only state is required. Callers run this before the task list, because the job id goes into
  // the error messages of failed tasks.
  StringPtr state;
  StringPtr jobId;
  StringPtr token;
  bool truncated = false;
  QVFS_TRY(getNodeString(node, "state", state, nullptr, true));
  QVFS_TRY(getNodeString(node, "jobId", jobId, QvoStrUtil::toPtr(), false));
  QVFS_TRY(getNodeString(node, "nextContinuationToken", token, QvoStrUtil::toPtr(), false));
  QVFS_TRY(getNodeBool(node, "truncated", truncated, false, false));
  result.state = state;
  result.jobId = jobId;
  result.nextContinuationToken = token;
  result.truncated = truncated;
  return QvfsStatus::OK();
}

// The common frame for batch results with one entry per task. fill reads the part specific to the
// operation and runs for successful tasks alone. The detail type is taken from the element type of
// the resultList in Result, so a new result type needs no extra template argument.
template <class Result, class Fill>
QvfsStatusPtr QvfsResponseXml::readBatch(Node* node, std::shared_ptr<Result>& result, Fill fill) {
  if (getResponseNode() == nullptr) return corruption("getBatchJobResult", "Missing response");
  result = std::make_shared<Result>();
  QVFS_TRY(readBatchHead(node, *result));
  using Detail = typename std::remove_reference_t<decltype(*result->resultList)>::value_type::element_type;
  result->resultList = std::make_shared<std::vector<std::shared_ptr<Detail>>>();
  // A reply without a task list is a success. The caller still gets the head fields and an empty,
  // non-null list.
  Node* list = child(node, "resultList");
  if (list == nullptr) return QvfsStatus::OK();
  return forEachChild(list, "resultDetail", [&](Node* d) {
    auto item = std::make_shared<Detail>();
    bool success = false;
    QVFS_TRY(getNodeUint32(d, "taskNo", item->taskNo, 0, true));
    QVFS_TRY(getNodeBool(d, "success", success, false, true));
    // A task that failed on the service becomes an item with an error status and the loop goes on.
    // A detail that cannot be read, here or in fill, ends the whole call.
    if (success) {
      QVFS_TRY(fill(d, *item));
      item->status = std::make_shared<QvoStatus>();
    } else {
      QVFS_TRY(getNodeBatchJobQvoError(d, result->jobId, item->status));
    }
    result->resultList->push_back(item);
    return QvfsStatus::OK();
  });
}

// success and result are separate: the first chooses between fill and the error branch, the second
// is the value the rename itself returned. An item can thus have an ok status and result false.
QvfsStatusPtr QvfsResponseXml::getQvoRenameBatchResult(Node* node, std::shared_ptr<QvoRenameBatchResult>& result) {
  return readBatch(node, result,
                   [&](Node* d, QvoRenameBatchResultDetail& item) { return getNodeBool(d, "result", item.result, false, true); });
}

// Same split as for rename: result is read only for tasks marked as successful.
QvfsStatusPtr QvfsResponseXml::getQvoRemoveBatchResult(Node* node, std::shared_ptr<QvoRemoveBatchResult>& result) {
  return readBatch(node, result,
                   [&](Node* d, QvoRemoveBatchResultDetail& item) { return getNodeBool(d, "result", item.result, false, true); });
}

QvfsStatusPtr QvfsResponseXml::getQvoGetContentSummaryBatchResult(
    Node* node, std::shared_ptr<QvoGetContentSummaryBatchResult>& result) {
  return readBatch(node, result, [&](Node* d, QvoGetContentSummaryBatchResultDetail& item) {
    Node* s = child(d, "summary");
    if (s == nullptr) return corruption("getQvoGetContentSummaryBatchResult", "Missing summary");
    // The index ties each name to its setter: v[0] is length and goes to setFileSize, v[5] is
    // spaceQuota. A name inserted in the middle shifts the indexes after it, and the setters below
    // must follow.
    int64_t v[6] = {};
    static const char* const kNames[6] = {"length", "fileCount", "directoryCount", "quota", "spaceConsumed",
                                          "spaceQuota"};
    for (int i = 0; i < 6; ++i) QVFS_TRY(getNodeLong(s, kNames[i], v[i], 0, true));
    auto summary = std::make_shared<QvoContentSummary>();
    summary->setFileSize(v[0]);
    summary->setFileCount(v[1]);
    summary->setDirectoryCount(v[2]);
    summary->setQuota(v[3]);
    summary->setSpaceConsumed(v[4]);
    summary->setSpaceQuota(v[5]);
    item.summary = summary;
    return QvfsStatus::OK();
  });
}

QvfsStatusPtr QvfsResponseXml::getQvfsGetFileStatusBatchResult(Node* node,
                                                               std::shared_ptr<QvfsGetFileStatusBatchResult>& result) {
  return readBatch(node, result, [&](Node* d, QvfsGetFileStatusBatchResultDetail& item) {
    // Created first because getFileStatus fills an existing object. It looks for the status child
    // of the task element, and the path there is not limited to a single name.
    item.fileStatus = std::make_shared<QvfsFileStatus>();
    return getFileStatus(d, item.fileStatus);
  });
}

// Does not use readBatch, because one task may be spread over several resultDetail elements.
// Neighbours with the same taskNo are merged: the numbers 1, 1, 2 give two items, the first
// holding the statuses of both its parts. Merging looks at neighbours alone, so 1, 2, 1 gives
// three items.
QvfsStatusPtr QvfsResponseXml::getQvfsListDirBatchResult(Node* node, std::shared_ptr<QvfsListDirBatchResult>& result) {
  if (getResponseNode() == nullptr) return corruption("getBatchJobResult", "Missing response");
  result = std::make_shared<QvfsListDirBatchResult>();
  QVFS_TRY(readBatchHead(node, *result));
  result->resultList = std::make_shared<std::vector<std::shared_ptr<QvfsListDirBatchResultDetail>>>();
  Node* list = child(node, "resultList");
  if (list == nullptr) return QvfsStatus::OK();
  // The item being gathered. It is added to the result when a different taskNo appears, and the
  // last one is added after the loop.
  std::shared_ptr<QvfsListDirBatchResultDetail> current;
  QVFS_TRY(forEachChild(list, "resultDetail", [&](Node* d) {
    uint32_t taskNo = 0;
    bool success = false;
    QVFS_TRY(getNodeUint32(d, "taskNo", taskNo, 0, true));
    QVFS_TRY(getNodeBool(d, "success", success, false, true));
    if (!current || current->taskNo != taskNo) {
      if (current) result->resultList->push_back(current);
      current = std::make_shared<QvfsListDirBatchResultDetail>();
      current->taskNo = taskNo;
      current->status = std::make_shared<QvoStatus>();
      // Null for a task that starts with a failure, and an empty list for a successful one whose
      // directory has no entries.
      if (success) current->fileStatuses = std::make_shared<std::vector<std::shared_ptr<QvfsFileStatus>>>();
    } else if (!current->status->isOk()) {
      return QvfsStatus::OK();
    } else if (!success) {
      current->fileStatuses.reset();
    }
    if (success) {
      // Needed when an earlier part was marked as failed but carried error code 0: the status is
      // then still ok while the list is gone.
      if (!current->fileStatuses) {
        current->fileStatuses = std::make_shared<std::vector<std::shared_ptr<QvfsFileStatus>>>();
      }
      return getNodeFileStatuses(d, current->fileStatuses);
    }
    return getNodeBatchJobQvoError(d, result->jobId, current->status);
  }));
  // Adds the final task, which no later taskNo pushed out. Nothing is added when there were no
  // details, and a failed loop has already returned.
  if (current) result->resultList->push_back(current);
  return QvfsStatus::OK();
}
