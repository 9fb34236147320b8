/*
 * Builds a request as an XML document and renders it to text. initRequest must succeed first,
 * since it creates the parameters element under which the addRequestParameter overloads append
 * their records. Those overloads write leaves through addRequestNode, which checks string values
 * before they enter the tree. One refused text is remembered and makes getXmlString return null,
 * even if a caller ignored the error. In return codes a negative value means failure, while 0 and
 * 1 both count as success.
 */
#include "core/xml/qvfs_request_xml.h"

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <iterator>
#include <new>

#include "ccapi/qvfs_namespace_records.h"
#include "ccapi/qvfs_storage_type.h"
#include "ccapi/qvfs_util.h"
#include "core/qvo_acl.h"
#include "core/qvo_batch.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_xattr.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_located_block.h"
#include "core/vev2_glog.h"

namespace {

using Node = rapidxml::xml_node<char>;

// XML 1.0 characters: well-formed UTF-8 without control characters other than tab, line feed
// and carriage return.
bool isXmlText(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes of multi-byte UTF-8 characters are negative and would pass for
    // control characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return false;
  }
  return QvfsUtil::utf8Check(text.data(), text.size());
}

bool empty(const QvoSharedString& s) { return !s || s->empty(); }

const char* boolText(bool v) { return v ? QvfsRequestXml::TRUE_STR : QvfsRequestXml::FALSE_STR; }

}  // namespace

QvfsRequestXml::QvfsRequestXml() : _doc(qvfsTakeXmlDocument()) {}

QvfsRequestXml::~QvfsRequestXml() = default;

// The tree stores pointers, not copies, so name and text are first copied into the document's own
// pool; callers may then pass temporaries. Running out of memory surfaces as std::bad_alloc, which
// callers up the chain catch.
Node* QvfsRequestXml::addElement(Node* parent, std::string_view name, std::string_view text) {
  char* n = _doc->allocate_string(name.data(), name.size());
  // RapidXML reads a size of zero as a request to measure the string, which would dereference the
  // null data of a default string_view. A null value leaves the element empty.
  char* v = text.empty() ? nullptr : _doc->allocate_string(text.data(), text.size());
  Node* node = _doc->allocate_node(rapidxml::node_element, n, v, name.size(), text.size());
  parent->append_node(node);
  return node;
}

// A null value passes, because whether absence is allowed is decided by the caller. A failing text
// is recorded through refuse, not just reported.
bool QvfsRequestXml::acceptText(std::string_view name, const StringPtr& value) {
  if (!value || isXmlText(*value)) return true;
  refuse(name);
  return false;
}

void QvfsRequestXml::refuse(std::string_view name) {
  // The value itself may be user data: only its element is named.
  LOG(WARNING) << "Refused the text of " << name << ": bytes not allowed in XML 1.0";
  // The first refusal is kept and later ones are only logged, so the status names the element
  // where the trouble began.
  if (!_refusal) {
    _refusal = QvfsStatus::InvalidArgument("Text not allowed in a request document", std::string(name));
  }
}

// With the new client version, a request root holds the version, instance name, type, optional
// user, optional caller context and the parameters. Otherwise type, user and parameters are
// appended straight to the document, and instance name and caller context are not written.
int32_t QvfsRequestXml::initRequest(const StringPtr& requestType, const StringPtr& user, const StringPtr& instanceName,
                                    bool useNewClientVersion, const StringPtr& callerContext,
                                    const StringPtr& callerContextSignature) {
  if (_parameters != nullptr) {
    LOG(WARNING) << "Request document already initiated";
    return -1;
  }
  // Checked before a node is created, so a refusal leaves the tree empty. The caller context and
  // its signature are not checked here because they are URL-encoded before being written.
  if (!acceptText("requestType", requestType) || !acceptText("user", user) ||
      !acceptText("instanceName", instanceName)) {
    return -1;
  }
  try {
    Node* decl = _doc->allocate_node(rapidxml::node_declaration);
    decl->append_attribute(_doc->allocate_attribute("version", "1.0"));
    _doc->append_node(decl);
    Node* root = _doc.get();
    if (useNewClientVersion) {
      root = addElement(_doc.get(), "request", {});
      addElement(root, "clientVersion", CLIENT_VERSION);
      addElement(root, "instanceName", instanceName ? *instanceName : std::string_view());
    }
    addElement(root, "requestType", requestType ? *requestType : std::string_view());
    if (!empty(user)) addElement(root, "user", *user);
    if (useNewClientVersion && (!empty(callerContext) || !empty(callerContextSignature))) {
      Node* ctx = addElement(root, "callerContext", {});
      if (!empty(callerContext)) addElement(ctx, "context", *QvfsUtil::urlEncode(callerContext, nullptr));
      if (!empty(callerContextSignature)) {
        // The encoded form is remembered so that getXmlString can find and mask it in the log.
        _signatureText = *QvfsUtil::urlEncode(callerContextSignature, nullptr);
        addElement(ctx, "signature", _signatureText);
      }
    }
    // Set last, because a non-null pointer is what tells the other methods that the document is
    // ready.
    _parameters = addElement(root, "parameters", {});
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to init request document";
    // Clearing drops the half-built tree, so a later initRequest starts from an empty document
    // again.
    _doc->clear();
    _parameters = nullptr;
    return -1;
  }
  return 0;
}

// Returns 0 when the element was written, 1 when an empty value was left out, and -1 on a missing
// parent, refused text or lack of memory. With allowEmpty, a null value is written as an empty
// element.
int32_t QvfsRequestXml::addRequestNode(Node* parent, std::string_view name, const StringPtr& value, bool allowEmpty) {
  if (parent == nullptr) return -1;
  if (!allowEmpty && empty(value)) return 1;
  if (!acceptText(name, value)) return -1;
  try {
    addElement(parent, name, value ? *value : std::string_view());
  } catch (const std::bad_alloc&) {
    // Logs the length in place of the text, which may be user data.
    LOG(WARNING) << "Failed to add Request Node " << name << ":<text of " << (value ? value->size() : 0) << " bytes>";
    return -1;
  }
  return 0;
}

// Generates two methods for a scalar type: one writes an element below a given parent, the other
// checks name and state and then writes below parameters. The text is produced here from a number
// or a fixed constant, so it skips the character check that strings go through.
#define QVFS_SCALAR_NODE(Type, TextExpr)                                                          \
  int32_t QvfsRequestXml::addRequestNode(Node* parent, std::string_view name, Type value) {     \
    if (parent == nullptr) return -1;                                                             \
    const std::string text = TextExpr;                                                            \
    try {                                                                                         \
      addElement(parent, name, text);                                                             \
    } catch (const std::bad_alloc&) {                                                             \
      LOG(WARNING) << "Failed to add Request Node " << name << ":" << text;                       \
      return -1;                                                                                  \
    }                                                                                             \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, Type value) {               \
    if (beginParameter(name, nullptr) == nullptr) return -1;                                      \
    return addRequestNode(_parameters, *name, value);                                             \
  }

// The widening makes it plain that the value is printed as a number, so 65 gives "65" and not a
// letter.
QVFS_SCALAR_NODE(int8_t, std::to_string(static_cast<int32_t>(value)))
QVFS_SCALAR_NODE(int32_t, std::to_string(value))
QVFS_SCALAR_NODE(int64_t, std::to_string(value))
QVFS_SCALAR_NODE(uint64_t, std::to_string(value))
QVFS_SCALAR_NODE(bool, std::string(boolText(value)))
#undef QVFS_SCALAR_NODE

// The `parameters` element when a parameter may be written; `what` names the record in the
// warning for a missing name.
Node* QvfsRequestXml::beginParameter(const StringPtr& name, const char* what) {
  // Null here means that initRequest has not run or did not succeed.
  if (_parameters == nullptr) {
    LOG(WARNING) << "Request Haven't Initiated Parameter.";
    return nullptr;
  }
  if (empty(name)) {
    LOG(WARNING) << "Request parameter without a name" << (what ? " for " : "") << (what ? what : "");
    return nullptr;
  }
  return _parameters;
}

// An empty or null value writes nothing and returns 1, so an optional parameter can be passed
// without testing it first.
int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const StringPtr& value) {
  if (beginParameter(name, nullptr) == nullptr) return -1;
  return addRequestNode(_parameters, *name, value, false);
}

// Fills an element the caller has already created. A missing name or value is left out without
// failing, and the first failure stops the remaining nodes from being written.
int32_t QvfsRequestXml::addRequestParameter(Node* element, const std::shared_ptr<QvoXAttr>& xattr) {
  if (element == nullptr || !xattr) return -1;
  int32_t rc = addRequestNode(element, "namespace", xattr->getNameSpace());
  if (rc >= 0 && addRequestNode(element, "name", xattr->getName(), false) < 0) rc = -1;
  if (rc >= 0 && addRequestNode(element, "value", xattr->getValue(), false) < 0) rc = -1;
  return rc;
}

// A null attribute is success with nothing written. On failure the element appended before stays
// in the tree; after refused text the document is withheld anyway.
int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const std::shared_ptr<QvoXAttr>& xattr) {
  if (beginParameter(name, "QvoXAttr") == nullptr) return -1;
  if (!xattr) return 0;
  try {
    if (addRequestParameter(addElement(_parameters, *name, {}), xattr) < 0) {
      LOG(WARNING) << "Failed to add QvoXAttr Request Parameter.";
      return -1;
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvoXAttr Request Parameter.";
    return -1;
  }
  return 0;
}

// Writes one container with an xAttr child per non-null entry. Returns 1 when the container was
// written and 0 when there was nothing to write.
int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvoXAttr>& xattrs) {
  if (beginParameter(name, "xattrs") == nullptr) return -1;
  if (!xattrs || xattrs->empty()) return 0;
  try {
    Node* p = addElement(_parameters, *name, {});
    for (const auto& x : *xattrs) {
      if (x && addRequestParameter(addElement(p, "xAttr", {}), x) < 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvoXAttr Request Parameter.";
    return -1;
  }
  return 1;
}

int32_t QvfsRequestXml::addRequestParameter(Node* element, const std::shared_ptr<QvoAclEntry>& entry) {
  if (element == nullptr || !entry) return -1;
  addRequestNode(element, "scope", entry->getScope());
  // An entry without a name simply has no name element, since the skipped case returns 1.
  if (addRequestNode(element, "name", entry->getName(), false) < 0) return -1;
  addRequestNode(element, "type", entry->getType());
  return addRequestNode(element, "permission", entry->getPermission());
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvoAclEntry>& entries) {
  if (beginParameter(name, "aclSpec") == nullptr) return -1;
  if (!entries || entries->empty()) return 0;
  try {
    Node* p = addElement(_parameters, *name, {});
    for (const auto& e : *entries) {
      if (e && addRequestParameter(addElement(p, "aclEntry", {}), e) < 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvoAclEntry Request Parameter.";
    return -1;
  }
  return 1;
}

// Pool ID and backend location are optional strings and are left out when empty, while the numeric
// fields are written even when zero.
int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const std::shared_ptr<QvfsExtendedBlock>& block) {
  if (beginParameter(name, "QvfsExtendedBlock") == nullptr) return -1;
  if (!block) return 0;
  try {
    Node* p = addElement(_parameters, *name, {});
    if (addRequestNode(p, "poolId", block->getPoolId(), false) < 0) return -1;
    addRequestNode(p, "blockId", block->getBlockId());
    addRequestNode(p, "generationStamp", block->getGenerationStamp());
    addRequestNode(p, "numBytes", block->getNumBytes());
    addRequestNode(p, "backendType", block->getBackendType());
    if (addRequestNode(p, "backendLocation", block->getBackendLocation(), false) < 0) return -1;
    addRequestNode(p, "blockCrc64", block->getBlockCrc64());
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvfsExtendedBlock Request Parameter.";
    return -1;
  }
  return 0;
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvfsDeltaBlockInfo>& deltaBlocks) {
  if (beginParameter(name, "deltaBlocks") == nullptr) return -1;
  // A null list writes nothing yet returns 1, and an empty list still writes its container, unlike
  // the attribute and ACL lists, which write nothing for both.
  if (!deltaBlocks) return 1;
  try {
    Node* p = addElement(_parameters, *name, {});
    for (const auto& d : *deltaBlocks) {
      if (!d) continue;
      Node* e = addElement(p, "deltaBlock", {});
      addRequestNode(e, "numBytes", d->getNumBytes());
      addRequestNode(e, "fileOffset", d->getFileOffset());
      addRequestNode(e, "dataType", d->getDataType());
      addRequestNode(e, "backendType", d->getBackendType());
      if (addRequestNode(e, "backendLocation", d->getBackendLocation(), false) < 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvfsDeltaBlockInfo Request Parameter.";
    return -1;
  }
  return 1;
}

// Adds a source child straight to the given element, so a list of two paths becomes two source
// elements side by side in one container.
int32_t QvfsRequestXml::addRequestParameter(Node* element, const std::shared_ptr<QvoConcatSource>& source) {
  if (element == nullptr || !source) return -1;
  return addRequestNode(element, "source", source->getPath(), false) < 0 ? -1 : 0;
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvoConcatSource>& sources) {
  if (beginParameter(name, "QvoConcatSource") == nullptr) return -1;
  if (!sources || sources->empty()) return 0;
  try {
    Node* p = addElement(_parameters, *name, {});
    for (const auto& s : *sources) {
      if (s && addRequestParameter(p, s) < 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvoConcatSource Request Parameter.";
    return -1;
  }
  return 0;
}

// There is no shared container: two types give two sibling elements called by the parameter name,
// each with its own type child.
int32_t QvfsRequestXml::addRequestParameterRename2Types(const StringPtr& name, const QvoStringsPtr& types) {
  if (beginParameter(name, "rename types") == nullptr) return -1;
  if (!types || types->empty()) return 0;
  try {
    for (const auto& t : *types) {
      if (addRequestNode(addElement(_parameters, *name, {}), "type", t, false) < 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add rename type Request Parameter.";
    return -1;
  }
  return 0;
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const std::shared_ptr<QvoFileStatus>& status) {
  if (beginParameter(name, "QvoFileStatus") == nullptr) return -1;
  // A null status is an error here, whereas most record overloads treat null as nothing to write.
  if (!status) {
    LOG(WARNING) << "File Status is empty";
    return -1;
  }
  try {
    Node* p = addElement(_parameters, *name, {});
    addRequestNode(p, "length", status->length);
    // A status without a permission object is written with permission 0, so the element is present
    // in both cases.
    addRequestNode(p, "permission", static_cast<int32_t>(status->permission ? status->permission->toShort() : 0));
    if (addRequestNode(p, "owner", status->owner, false) < 0) return -1;
    if (addRequestNode(p, "ownerGroup", status->group, false) < 0) return -1;
    addRequestNode(p, "mtime", status->mtime);
    addRequestNode(p, "atime", status->atime);
    // The link target is written only when the status has one; an empty target path is skipped
    // without failing.
    if (status->symlink && addRequestNode(p, "symlink", status->symlink->getPath(), false) < 0) return -1;
    addRequestNode(p, "fileType", status->type);
    addRequestNode(p, "storagePolicy", status->storagePolicy);
    addRequestNode(p, "fsState", status->fsState);
    addRequestNode(p, "storageState", status->storageState);
    addRequestNode(p, "blockSize", status->blockSize);
    addRequestNode(p, "blockReplication", static_cast<int32_t>(status->replication));
    if (addRequestNode(p, "fileId", status->fileId, false) < 0) return -1;
    if (addRequestNode(p, "backendLocation", status->backendLocation, false) < 0) return -1;
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvoFileStatus Request Parameter.";
    return -1;
  }
  return 1;
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const std::shared_ptr<QvfsStoragePolicyInfo>& info) {
  if (beginParameter(name, "QvfsStoragePolicyInfo") == nullptr) return -1;
  if (!info) return 0;
  try {
    addRequestNode(addElement(_parameters, *name, {}), "restoreDays", info->restoreDays);
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvfsStoragePolicyInfo Request Parameter.";
    return -1;
  }
  return 0;
}

namespace {
// One `entry` child per non-empty text of the list; -1 when a text is refused.
int32_t addNames(QvfsRequestXml& xml, Node* parent, const char* entry, const QvoStringsPtr& values) {
  // A null list counts as success, which leaves the container made by the caller in place but
  // empty.
  if (!values) return 0;
  for (const auto& v : *values) {
    if (xml.addRequestNode(parent, entry, v, false) < 0) return -1;
  }
  return 0;
}
}  // namespace

// No bad_alloc handler is needed around addElement here, because the list overload that calls this
// catches it. The groups element is written even when the user has no groups.
int32_t QvfsRequestXml::addRequestParameter(Node* element, const std::shared_ptr<QvfsUserGroupsMapping>& mapping) {
  if (element == nullptr || !mapping) return -1;
  if (addRequestNode(element, "user", mapping->getUser(), false) < 0) return -1;
  return addNames(*this, addElement(element, "groups", {}), "group", mapping->getGroups());
}

// Each mapping becomes its own element with the parameter name directly under parameters, not a
// child of a common container.
int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvfsUserGroupsMapping>& mappings) {
  if (beginParameter(name, "QvfsUserGroupsMapping") == nullptr) return -1;
  if (!mappings || mappings->empty()) return 0;
  try {
    for (const auto& m : *mappings) {
      if (m && addRequestParameter(addElement(_parameters, *name, {}), m) < 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvfsUserGroupsMapping Request Parameter.";
    return -1;
  }
  return 1;
}

int32_t QvfsRequestXml::addRequestParameter(Node* element, const std::shared_ptr<QvfsProxyUserRule>& rule) {
  if (element == nullptr || !rule) return -1;
  if (addRequestNode(element, "proxyUser", rule->getProxyUser(), false) < 0) return -1;
  // The three containers are written even when their lists are empty. They are filled in turn, and
  // the first refused text ends the record.
  if (addNames(*this, addElement(element, "users", {}), "user", rule->getUsers()) < 0) return -1;
  if (addNames(*this, addElement(element, "groups", {}), "group", rule->getGroups()) < 0) return -1;
  return addNames(*this, addElement(element, "hosts", {}), "host", rule->getHosts());
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvfsProxyUserRule>& rules) {
  if (beginParameter(name, "QvfsProxyUserRule") == nullptr) return -1;
  if (!rules || rules->empty()) return 0;
  try {
    for (const auto& r : *rules) {
      if (r && addRequestParameter(addElement(_parameters, *name, {}), r) < 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add QvfsProxyUserRule Request Parameter.";
    return -1;
  }
  return 0;
}

// Shared frame for the batch requests: one container, one task element per non-null task, and fill
// to write the fields of that task. A negative result from fill stops the batch, while 1 for a
// skipped field does not. Three tasks with a null in the middle give two task elements.
template <class Task, class Fill>
int32_t QvfsRequestXml::addTasks(const StringPtr& name, const ListPtr<Task>& tasks, Fill fill) {
  if (beginParameter(name, "batch tasks") == nullptr) return -1;
  if (!tasks || tasks->empty()) return 0;
  try {
    Node* p = addElement(_parameters, *name, {});
    for (const auto& t : *tasks) {
      if (t && fill(addElement(p, "task", {}), *t) < 0) return -1;
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add batch task Request Parameter.";
    return -1;
  }
  return 1;
}

// Both paths are encoded before they are written, and an empty path comes back from encodePath as
// an empty string, so its element is left out.
int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvoRenameBatchTask>& tasks) {
  return addTasks(name, tasks, [this](Node* e, const QvoRenameBatchTask& t) {
    if (addRequestNode(e, "source", encodePath(t.getOldPath()), false) < 0) return -1;
    return addRequestNode(e, "destination", encodePath(t.getNewPath()), false);
  });
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvoRemoveBatchTask>& tasks) {
  return addTasks(name, tasks, [this](Node* e, const QvoRemoveBatchTask& t) {
    if (addRequestNode(e, "path", encodePath(t.getPath()), false) < 0) return -1;
    return addRequestNode(e, "recursive", t.getRecursive());
  });
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name,
                                            const ListPtr<QvoGetContentSummaryBatchTask>& tasks) {
  return addTasks(name, tasks, [this](Node* e, const QvoGetContentSummaryBatchTask& t) {
    return addRequestNode(e, "path", encodePath(t.getPath()), false);
  });
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvoGetFileStatusBatchTask>& tasks) {
  return addTasks(name, tasks, [this](Node* e, const QvoGetFileStatusBatchTask& t) {
    return addRequestNode(e, "path", encodePath(t.getPath()), false);
  });
}

int32_t QvfsRequestXml::addRequestParameter(const StringPtr& name, const ListPtr<QvoListDirBatchTask>& tasks) {
  return addTasks(name, tasks, [this](Node* e, const QvoListDirBatchTask& t) {
    if (addRequestNode(e, "path", encodePath(t.getPath()), false) < 0) return -1;
    return addRequestNode(e, "needLocation", t.getNeedLocation());
  });
}

int32_t QvfsRequestXml::addRequestParameterForConfig(Node* element, const QvoStringPairMapPtr& config) {
  if (_parameters == nullptr) {
    LOG(WARNING) << "Request Haven't Initiated Parameter.";
    return -1;
  }
  if (!config || config->empty()) return 0;
  // The whole map is checked before a node is created, so a bad pair does not leave a partly
  // filled container behind.
  for (const auto& [k, v] : *config) {
    if (!k || !v) {
      LOG(WARNING) << "Invalid config: contain null parameter";
      return -1;
    }
    if (!isXmlText(*k) || !isXmlText(*v)) {
      // Reports the fixed element name, since the key is user data just like the value.
      refuse("property");
      return -1;
    }
  }
  try {
    Node* p = addElement(_parameters, "NamespaceConfiguration", {});
    for (const auto& [k, v] : *config) {
      Node* prop = addElement(p, "property", {});
      addRequestNode(prop, "name", k, false);
      // An empty value is legal and written as an empty element, so a property can be set to
      // nothing.
      addRequestNode(prop, "value", v, true);
    }
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add NamespaceConfiguration Request Parameter.";
    return -1;
  }
  return 1;
}

// Validates the whole list first and then writes it as one container. A null list writes nothing
// and returns 0. An empty list does the same unless writeEmpty is set, in which case the bare
// container is written and 1 is returned.
int32_t QvfsRequestXml::addStringList(const char* container, const char* entry, const QvoStringsPtr& values,
                                      const char* refusal, bool writeEmpty) {
  if (_parameters == nullptr) {
    LOG(WARNING) << "Request Haven't Initiated Parameter.";
    return -1;
  }
  if (!values || (values->empty() && !writeEmpty)) return 0;
  for (const auto& v : *values) {
    if (empty(v)) {
      // The refusal argument is only a log message. An empty entry fails this call but is not
      // remembered as a refusal, so getXmlString can still render the document.
      LOG(WARNING) << refusal;
      return -1;
    }
    if (!acceptText(entry, v)) return -1;
  }
  try {
    Node* p = addElement(_parameters, container, {});
    for (const auto& v : *values) addElement(p, entry, *v);
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to add " << container << " Request Parameter.";
    return -1;
  }
  return 1;
}

int32_t QvfsRequestXml::addRequestParameterForNames(Node* element, const QvoStringsPtr& names) {
  return addStringList("NamespaceConfiguration", "name", names, "Invalid name: contain null parameter", false);
}

// An empty list still produces an empty fields element, so the request can tell "no fields" from
// "not given", which a null list stands for.
int32_t QvfsRequestXml::addRequestParameterForDumpInventoryFields(Node* element, const QvoStringsPtr& fields) {
  return addStringList("fields", "field", fields, "Invalid field: contain null parameter", true);
}

// Does not return null: a null or empty path gives an empty string, which callers passing
// allowEmpty as false then leave out.
QvfsRequestXml::StringPtr QvfsRequestXml::encodePath(const StringPtr& path) {
  auto out = std::make_shared<std::string>();
  if (!empty(path)) QvfsUtil::encode(*path, *out);
  return out;
}

// Null means either a remembered refusal or lack of memory. The tree is not changed, so more
// parameters can be added and the text rendered again.
QvfsRequestXml::StringPtr QvfsRequestXml::getXmlString() {
  if (_refusal) {
    LOG(WARNING) << "Failed to get Request Parameter: " << _refusal->toString();
    return nullptr;
  }
  auto text = std::make_shared<std::string>();
  try {
    text->reserve(512);
    // Printing also escapes markup characters such as < and &, so values are stored in the tree
    // unescaped.
    rapidxml::print(std::back_inserter(*text), *_doc, rapidxml::print_no_indenting);
  } catch (const std::bad_alloc&) {
    LOG(WARNING) << "Failed to get Request Parameter";
    return nullptr;
  }
  if (VLOG_IS_ON(15)) {
    // Masking works on a copy because the returned text must keep the real signature. The level
    // test before it avoids that copy when the document is not logged.
    std::string logged = *text;
    if (!_signatureText.empty()) {
      // Searches for the complete element, so the same characters inside another value are not
      // taken for the signature.
      const std::string signature = "<signature>" + _signatureText + "</signature>";
      const size_t at = logged.find(signature);
      if (at != std::string::npos) logged.replace(at, signature.size(), "<signature>***</signature>");
    }
    VLOG(15) << "Request document: " << logged;
  }
  return text;
}
