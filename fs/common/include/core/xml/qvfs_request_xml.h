// Writer of the request document of one namespace call: the envelope (operation, caller, client)
// and a `parameters` element holding the call's arguments in the protocol's encodings. Element
// order is the order of the calls; the text form has no indentation, self-closes empty elements
// and escapes the five XML entities. Texts with bytes that XML 1.0 does not allow are refused:
// the document then has no text form and getRefusal() says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ccapi/qvfs_status.h"
#include "core/qvo_str_util.h"
#include "core/xml/qvfs_xml_document.h"

namespace rapidxml {
template <class Ch>
class xml_node;
template <class Ch>
class xml_document;
}  // namespace rapidxml

class QvoXAttr;
class QvoAclEntry;
class QvoConcatSource;
class QvoFileStatus;
class QvoRenameBatchTask;
class QvoRemoveBatchTask;
class QvoGetContentSummaryBatchTask;
class QvoGetFileStatusBatchTask;
class QvoListDirBatchTask;
class QvfsExtendedBlock;
class QvfsDeltaBlockInfo;
class QvfsStoragePolicyInfo;
class QvfsUserGroupsMapping;
class QvfsProxyUserRule;

class QvfsRequestXml {
 public:
  using StringPtr = std::shared_ptr<std::string>;
  using Node = rapidxml::xml_node<char>;
  template <class T>
  using ListPtr = std::shared_ptr<std::vector<std::shared_ptr<T>>>;

  static constexpr const char* TRUE_STR = "true";
  static constexpr const char* FALSE_STR = "false";
  static constexpr const char* CLIENT_VERSION = "6.13.4";

  QvfsRequestXml();
  QvfsRequestXml(const QvfsRequestXml&) = delete;
  QvfsRequestXml& operator=(const QvfsRequestXml&) = delete;
  virtual ~QvfsRequestXml();

  // Starts the document; once per writer. 0, or -1 when the envelope cannot be built (the
  // `parameters` element stays null).
  int32_t initRequest(const StringPtr& requestType, const StringPtr& user, const StringPtr& instanceName,
                      bool useNewClientVersion, const StringPtr& callerContext, const StringPtr& callerContextSignature);
  Node* getParametersNode() const { return _parameters; }

  // A child of `parent` holding the text: 1 (nothing written) for an empty text unless allowEmpty,
  // else 0; -1 without a parent or for a refused text.
  int32_t addRequestNode(Node* parent, std::string_view name, const StringPtr& value, bool allowEmpty);
  int32_t addRequestNode(Node* parent, std::string_view name, int8_t value);
  int32_t addRequestNode(Node* parent, std::string_view name, int32_t value);
  int32_t addRequestNode(Node* parent, std::string_view name, int64_t value);
  int32_t addRequestNode(Node* parent, std::string_view name, uint64_t value);
  int32_t addRequestNode(Node* parent, std::string_view name, bool value);
  // A C string would otherwise be written as a boolean.
  int32_t addRequestNode(Node* parent, std::string_view name, const char* value) = delete;

  // One argument below `parameters`, named `name`; -1 before initRequest. The results of the
  // structured encodings are informational.
  int32_t addRequestParameter(const StringPtr& name, const StringPtr& value);
  int32_t addRequestParameter(const StringPtr& name, int8_t value);
  int32_t addRequestParameter(const StringPtr& name, int32_t value);
  int32_t addRequestParameter(const StringPtr& name, int64_t value);
  int32_t addRequestParameter(const StringPtr& name, uint64_t value);
  int32_t addRequestParameter(const StringPtr& name, bool value);
  int32_t addRequestParameter(const StringPtr& name, const char* value) = delete;
  int32_t addRequestParameter(const StringPtr& name, const std::shared_ptr<QvoXAttr>& xattr);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvoXAttr>& xattrs);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvoAclEntry>& entries);
  int32_t addRequestParameter(const StringPtr& name, const std::shared_ptr<QvfsExtendedBlock>& block);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvfsDeltaBlockInfo>& deltaBlocks);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvoConcatSource>& sources);
  int32_t addRequestParameter(const StringPtr& name, const std::shared_ptr<QvoFileStatus>& status);
  int32_t addRequestParameter(const StringPtr& name, const std::shared_ptr<QvfsStoragePolicyInfo>& info);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvfsUserGroupsMapping>& mappings);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvfsProxyUserRule>& rules);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvoRenameBatchTask>& tasks);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvoRemoveBatchTask>& tasks);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvoGetContentSummaryBatchTask>& tasks);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvoGetFileStatusBatchTask>& tasks);
  int32_t addRequestParameter(const StringPtr& name, const ListPtr<QvoListDirBatchTask>& tasks);

  // The children of one list entry, written into `element`.
  int32_t addRequestParameter(Node* element, const std::shared_ptr<QvoXAttr>& xattr);
  int32_t addRequestParameter(Node* element, const std::shared_ptr<QvoAclEntry>& entry);
  int32_t addRequestParameter(Node* element, const std::shared_ptr<QvoConcatSource>& source);
  int32_t addRequestParameter(Node* element, const std::shared_ptr<QvfsUserGroupsMapping>& mapping);
  int32_t addRequestParameter(Node* element, const std::shared_ptr<QvfsProxyUserRule>& rule);

  // One separate `name` element per entry, each holding `type`.
  int32_t addRequestParameterRename2Types(const StringPtr& name, const QvoStringsPtr& types);
  // `NamespaceConfiguration` with one `property` (name, value) per entry; below `parameters`.
  int32_t addRequestParameterForConfig(Node* element, const QvoStringPairMapPtr& config);
  // `NamespaceConfiguration` with one `name` per entry; below `parameters`.
  int32_t addRequestParameterForNames(Node* element, const QvoStringsPtr& names);
  // `fields` with one `field` per entry; below `parameters`.
  int32_t addRequestParameterForDumpInventoryFields(Node* element, const QvoStringsPtr& fields);

  // Every byte percent-encoded except ASCII letters, digits and "-._~" ("/" becomes %2F);
  // empty for an empty or absent path.
  static StringPtr encodePath(const StringPtr& path);

  // The document as text; null when it cannot be printed or a text was refused.
  StringPtr getXmlString();
  // Why a text was refused (30004, core 4120); null while none was.
  const QvfsStatusPtr& getRefusal() const { return _refusal; }

 private:
  Node* addElement(Node* parent, std::string_view name, std::string_view text);
  Node* beginParameter(const StringPtr& name, const char* what);
  bool acceptText(std::string_view name, const StringPtr& value);
  void refuse(std::string_view name);
  template <class Task, class Fill>
  int32_t addTasks(const StringPtr& name, const ListPtr<Task>& tasks, Fill fill);
  int32_t addStringList(const char* container, const char* entry, const QvoStringsPtr& values, const char* refusal,
                        bool writeEmpty);

  QvfsXmlDocumentPtr _doc;
  Node* _parameters = nullptr;
  // Caller-context signature as written, left out of the logged document.
  std::string _signatureText;
  QvfsStatusPtr _refusal;
};
