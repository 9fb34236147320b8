// Reader of the reply document of one namespace call: parses the body once and hands out the
// values of child elements (by exact name, first occurrence) with a default and a required flag,
// and reads whole records (file statuses, blocks, ACLs, attributes, snapshot differences, batch
// results) from subtrees. Every failure is a status, 30002 unless stated; nothing throws.
//
// Paths in replies come percent-encoded and are all decoded by getPath; a listing entry whose
// decoded name holds "/" or is "." or ".." is refused. Service text quoted in a status or log
// line has its control characters escaped. Only the five predefined entities and character
// references are decoded: a declared entity is never expanded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

class QvoAccessPolicy;
class QvoBatchJobResult;
class QvoAclStatus;
class QvoDiffReportEntry;
class QvoFileStatus;
class QvoGetContentSummaryBatchResult;
class QvoRemoveBatchResult;
class QvoRenameBatchResult;
class QvoServerDefaults;
class QvoSnapshotDiffReport;
class QvoXAttr;
class QvfsDeltaBlockInfo;
class QvfsDeltaBlocksInfo;
class QvfsDirectoryStats;
class QvfsFileStatus;
class QvfsGetFileStatusBatchResult;
class QvfsListDirBatchResult;
class QvfsLocatedBlock;
class QvfsLocatedBlocksInfo;
class QvfsQuotaUsage;

class QvfsResponseXml {
 public:
  using StringPtr = std::shared_ptr<std::string>;
  using Node = rapidxml::xml_node<char>;
  template <class T>
  using ListPtr = std::shared_ptr<std::vector<std::shared_ptr<T>>>;

  static constexpr const char* RESPONSE_KEY = "response";
  // Deepest element nesting accepted in a reply (the replies nest about eight deep).
  static constexpr int32_t MAX_DEPTH = 128;

  QvfsResponseXml();
  QvfsResponseXml(const QvfsResponseXml&) = delete;
  QvfsResponseXml& operator=(const QvfsResponseXml&) = delete;
  virtual ~QvfsResponseXml();

  // Parses a private copy of the body; the first top-level element `response` is the reply.
  QvfsStatusPtr parseResponse(const StringPtr& body);
  // Null until a parse succeeded.
  Node* getResponseNode() const;

  // The text of the first child `name` of node; a missing child gives `def` (which may be
  // absent) unless required. The typed getters also give the default for an empty text. On
  // failure the out value is left unchanged.
  QvfsStatusPtr getNodeString(Node* node, const char* name, StringPtr& out, const StringPtr& def, bool required);
  QvfsStatusPtr getNodeBool(Node* node, const char* name, bool& out, bool def, bool required);
  // A 32-bit number, stored in its low 16 bits.
  QvfsStatusPtr getNodeShort(Node* node, const char* name, int16_t& out, int16_t def, bool required);
  QvfsStatusPtr getNodeInt(Node* node, const char* name, int32_t& out, int32_t def, bool required);
  QvfsStatusPtr getNodeLong(Node* node, const char* name, int64_t& out, int64_t def, bool required);
  // An unsigned 64-bit number ("-1" wraps), stored in its low 32 bits.
  QvfsStatusPtr getNodeUint32(Node* node, const char* name, uint32_t& out, uint32_t def, bool required);
  QvfsStatusPtr getNodeUint64(Node* node, const char* name, uint64_t& out, uint64_t def, bool required);

  // A percent-decoded path ("%XX" a byte, "+" a blank), cut at a decoded NUL; a bad escape is
  // 30004. An absent or empty text is handed out undecoded.
  QvfsStatusPtr getPath(Node* node, const char* name, StringPtr& out, const StringPtr& def, bool required);

  // File statuses: the child `status` of node, or the children of a `status` element.
  QvfsStatusPtr getFileStatus(Node* node, std::shared_ptr<QvoFileStatus>& status);
  QvfsStatusPtr getFileStatus(Node* node, std::shared_ptr<QvfsFileStatus>& status);
  QvfsStatusPtr getFileInfo(Node* node, std::shared_ptr<QvoFileStatus>& status);
  QvfsStatusPtr getFileInfo(Node* node, std::shared_ptr<QvfsFileStatus>& status);
  // Appends the listing entries below the response's (or node's) `fileStatuses`; the entries
  // read before a failure stay.
  QvfsStatusPtr getFileStatuses(Node* node, const ListPtr<QvoFileStatus>& statuses);
  QvfsStatusPtr getFileStatuses(Node* node, const ListPtr<QvfsFileStatus>& statuses);
  QvfsStatusPtr getNodeFileStatuses(Node* node, const ListPtr<QvoFileStatus>& statuses);
  QvfsStatusPtr getNodeFileStatuses(Node* node, const ListPtr<QvfsFileStatus>& statuses);

  // Blocks. getLocatedBlock replaces its out pointer first; getLocatedBlocks only on success.
  QvfsStatusPtr getLocatedBlock(Node* node, std::shared_ptr<QvfsLocatedBlock>& block);
  QvfsStatusPtr getLocatedBlocks(Node* node, std::shared_ptr<QvfsLocatedBlocksInfo>& blocks);
  QvfsStatusPtr getDeltaBlocksInfos(Node* node, const ListPtr<QvfsDeltaBlocksInfo>& deltas);
  QvfsStatusPtr getDeltaBlocksInfo(Node* node, const std::shared_ptr<QvfsDeltaBlocksInfo>& delta);
  QvfsStatusPtr getDeltaBlock(Node* node, const std::shared_ptr<QvfsDeltaBlockInfo>& block);

  // The outcome of one batch item as a core status (the reader itself succeeds for a failed item).
  QvfsStatusPtr getNodeBatchJobQvoError(Node* node, const StringPtr& jobId, std::shared_ptr<QvoStatus>& status);

  // Policies, attributes, ACLs.
  QvfsStatusPtr getAccessPolicies(Node* node, const ListPtr<QvoAccessPolicy>& policies);
  QvfsStatusPtr getAccessPolicy(Node* node, const std::shared_ptr<QvoAccessPolicy>& policy);
  QvfsStatusPtr getXAttrs(Node* node, const char* container, ListPtr<QvoXAttr>& xattrs);
  QvfsStatusPtr getAclStatus(Node* node, const char* container, std::shared_ptr<QvoAclStatus>& status);

  // Snapshot differences; the entry paths are decoded like every reply path.
  QvfsStatusPtr getDiffReportEntry(Node* node, std::shared_ptr<QvoDiffReportEntry>& entry);
  QvfsStatusPtr getDiffReportTypeFromStr(StringPtr typeName, int32_t& type);
  QvfsStatusPtr getDiffList(Node* node, const ListPtr<QvoDiffReportEntry>& entries);
  // A reply without the container succeeds (INFO "Missing diff report") and leaves the report as
  // it was; a failure leaves it as it was too.
  QvfsStatusPtr getDiffReport(Node* node, const char* container, std::shared_ptr<QvoSnapshotDiffReport>& report);
  QvfsStatusPtr getJobList(Node* node, const QvoStringsPtr& jobStates);

  QvfsStatusPtr getServerDefaults(Node* node, std::shared_ptr<QvoServerDefaults>& defaults);
  QvfsStatusPtr getQuotaUsage(Node* node, std::shared_ptr<QvfsQuotaUsage>& usage);
  QvfsStatusPtr getDirStats(Node* node, std::shared_ptr<QvfsDirectoryStats>& stats);

  // Batch results: the out pointer is replaced by a new result holding the items read.
  QvfsStatusPtr getQvoRenameBatchResult(Node* node, std::shared_ptr<QvoRenameBatchResult>& result);
  QvfsStatusPtr getQvoRemoveBatchResult(Node* node, std::shared_ptr<QvoRemoveBatchResult>& result);
  QvfsStatusPtr getQvoGetContentSummaryBatchResult(Node* node, std::shared_ptr<QvoGetContentSummaryBatchResult>& result);
  QvfsStatusPtr getQvfsGetFileStatusBatchResult(Node* node, std::shared_ptr<QvfsGetFileStatusBatchResult>& result);
  QvfsStatusPtr getQvfsListDirBatchResult(Node* node, std::shared_ptr<QvfsListDirBatchResult>& result);

 private:
  template <class Status>
  QvfsStatusPtr readStatus(Node* node, const std::shared_ptr<Status>& status, bool entryName);
  template <class Status>
  QvfsStatusPtr readStatuses(Node* container, const ListPtr<Status>& statuses);
  template <class Result, class Fill>
  QvfsStatusPtr readBatch(Node* node, std::shared_ptr<Result>& result, Fill fill);
  QvfsStatusPtr readBatchHead(Node* node, QvoBatchJobResult& result);
  QvfsStatusPtr getNumber(Node* node, const char* name, const char* kind, bool isUnsigned, int64_t min, int64_t max,
                          uint64_t& out, bool& present, bool required);

  bool _parsed = false;
  StringPtr _body;
  QvfsXmlDocumentPtr _doc;
  Node* _response = nullptr;
};
