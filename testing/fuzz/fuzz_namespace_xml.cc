// Namespace-service replies as the client reads them: the reply reader with every structured
// reader run over the response element and its children, and each call's reply message as the
// HTTP client hands it a 200 body (the error document first, then the call's own reader).
#include <rapidxml/rapidxml.hpp>

#include <memory>
#include <string>

#include "core/meta/qvfs_file_write_messages.h"
#include "core/meta/qvfs_message_bases.h"
#include "core/meta/qvfs_namespace_messages.h"
#include "core/meta/qvfs_policy_batch_messages.h"
#include "core/meta/qvfs_snapshot_acl_messages.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_namespace_records.h"
#include "core/qvo_acl.h"
#include "core/qvo_batch.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_storage_policy.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_located_blocks.h"
#include "core/xml/qvfs_response_xml.h"
#include "fuzz_input.h"

namespace {

using Node = QvfsResponseXml::Node;
template <class T>
using List = std::shared_ptr<std::vector<std::shared_ptr<T>>>;
template <class T>
List<T> newList() {
  return std::make_shared<std::vector<std::shared_ptr<T>>>();
}

// Every structured reader of the reply reader on one element, each given the record it fills
// as the client's messages give it.
void readAll(QvfsResponseXml& reader, Node* node) {
  QvfsResponseXml::StringPtr text;
  bool flag = false;
  int16_t s = 0;
  int32_t i = 0;
  int64_t l = 0;
  uint32_t u = 0;
  uint64_t ul = 0;
  reader.getNodeString(node, "errMsg", text, nullptr, false);
  reader.getNodeBool(node, "result", flag, false, false);
  reader.getNodeShort(node, "replication", s, 0, false);
  reader.getNodeInt(node, "errCode", i, 0, false);
  reader.getNodeLong(node, "length", l, 0, false);
  reader.getNodeUint32(node, "storagePolicy", u, 0, false);
  reader.getNodeUint64(node, "fileId", ul, 0, false);
  reader.getPath(node, "path", text, nullptr, false);
  auto status = std::make_shared<QvoFileStatus>();
  reader.getFileStatus(node, status);
  auto fsStatus = std::make_shared<QvfsFileStatus>();
  reader.getFileStatus(node, fsStatus);
  reader.getFileInfo(node, status);
  reader.getFileInfo(node, fsStatus);
  reader.getFileStatuses(node, newList<QvoFileStatus>());
  reader.getFileStatuses(node, newList<QvfsFileStatus>());
  reader.getNodeFileStatuses(node, newList<QvoFileStatus>());
  reader.getNodeFileStatuses(node, newList<QvfsFileStatus>());
  auto block = std::make_shared<QvfsLocatedBlock>();
  reader.getLocatedBlock(node, block);
  std::shared_ptr<QvfsLocatedBlocksInfo> blocks;
  reader.getLocatedBlocks(node, blocks);
  reader.getDeltaBlocksInfos(node, newList<QvfsDeltaBlocksInfo>());
  reader.getDeltaBlocksInfo(node, std::make_shared<QvfsDeltaBlocksInfo>());
  reader.getDeltaBlock(node, std::make_shared<QvfsDeltaBlockInfo>());
  std::shared_ptr<QvoStatus> itemStatus;
  reader.getNodeBatchJobQvoError(node, std::make_shared<std::string>("job"), itemStatus);
  reader.getAccessPolicies(node, newList<QvoAccessPolicy>());
  reader.getAccessPolicy(node, std::make_shared<QvoAccessPolicy>());
  auto xattrs = newList<QvoXAttr>();
  reader.getXAttrs(node, "xAttrs", xattrs);
  auto acl = std::make_shared<QvoAclStatus>();
  reader.getAclStatus(node, "aclStatus", acl);
  std::shared_ptr<QvoDiffReportEntry> entry;
  reader.getDiffReportEntry(node, entry);
  reader.getDiffList(node, newList<QvoDiffReportEntry>());
  std::shared_ptr<QvoSnapshotDiffReport> report;
  reader.getDiffReport(node, "diffReport", report);
  reader.getJobList(node, std::make_shared<QvoStrings>());
  std::shared_ptr<QvoServerDefaults> defaults;
  reader.getServerDefaults(node, defaults);
  auto quota = std::make_shared<QvfsQuotaUsage>();
  reader.getQuotaUsage(node, quota);
  auto stats = std::make_shared<QvfsDirectoryStats>();
  reader.getDirStats(node, stats);
  std::shared_ptr<QvoRenameBatchResult> renames;
  reader.getQvoRenameBatchResult(node, renames);
  std::shared_ptr<QvoRemoveBatchResult> removes;
  reader.getQvoRemoveBatchResult(node, removes);
  std::shared_ptr<QvoGetContentSummaryBatchResult> summaries;
  reader.getQvoGetContentSummaryBatchResult(node, summaries);
  std::shared_ptr<QvfsGetFileStatusBatchResult> infos;
  reader.getQvfsGetFileStatusBatchResult(node, infos);
  std::shared_ptr<QvfsListDirBatchResult> listings;
  reader.getQvfsListDirBatchResult(node, listings);
}

void readReply(const std::string& body) {
  QvfsResponseXml reader;
  if (!reader.parseResponse(std::make_shared<std::string>(body))->isOk()) return;
  Node* response = reader.getResponseNode();
  readAll(reader, response);
  int children = 0;
  for (Node* child = response->first_node(); child != nullptr && children < 64; child = child->next_sibling()) {
    readAll(reader, child);
    ++children;
  }
}

// A 200 reply as the namespace HTTP client treats it.
template <class Response>
void readMessage(const std::string& text) {
  Response response;
  auto body = std::make_shared<std::string>(text);
  response.setBody(body);
  auto parsed = response.parseErrorXml(body);
  if (parsed != nullptr && !parsed->isOk()) {
    response.setQvfsStatus(parsed);
    return;
  }
  response.parseResponse();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 28);
  const std::string& b = in.body;
  switch (in.pick) {
    case 0: readReply(b); break;
    case 1: readMessage<QvfsDeltaAddBlockResponse>(b); break;
    case 2: readMessage<QvfsFallocateInnerResponse>(b); break;
    case 3: readMessage<QvfsFsyncFileResponse>(b); break;
    case 4: readMessage<QvfsRenewLeaseResponse>(b); break;
    case 5: readMessage<QvfsAddBlockResponse>(b); break;
    case 6: readMessage<QvfsAppendFileResponse>(b); break;
    case 7: readMessage<QvfsGetBlockLocationsResponse>(b); break;
    case 8: readMessage<QvfsFileStatusResponse>(b); break;
    case 9: readMessage<QvfsGetListingResponse>(b); break;
    case 10: readMessage<QvfsGetContentSummaryInnerResponse>(b); break;
    case 11: readMessage<QvfsCreateSymlinkInnerResponse>(b); break;
    case 12: readMessage<QvfsSetMetaInnerResponse>(b); break;
    case 13: readMessage<QvfsGetLinkTargetInnerResponse>(b); break;
    case 14: readMessage<QvfsGetServerDefaultsInnerResponse>(b); break;
    case 15: readMessage<QvfsGetNamespaceAccessInfoResponse>(b); break;
    case 16: readMessage<QvfsCheckStoragePolicyInnerResponse>(b); break;
    case 17: readMessage<QvfsGetStoragePolicyInnerResponse>(b); break;
    case 18: readMessage<QvfsGetLocalStoragePolicyInnerResponse>(b); break;
    case 19: readMessage<QvfsGetLockInnerResponse>(b); break;
    case 20: readMessage<QvfsListAccessPoliciesInnerResponse>(b); break;
    case 21: readMessage<QvfsGetBatchJobResultInnerResponse>(b); break;
    case 22: readMessage<QvfsGetAclStatusInnerResponse>(b); break;
    case 23: readMessage<QvfsXAttrsResponse>(b); break;
    case 24: readMessage<QvfsSnapshotDiffInnerResponse>(b); break;
    case 25: readMessage<QvfsListDirectoryBatchInnerResponse>(b); break;
    case 26: readMessage<QvfsResultResponse>(b); break;
    case 27: readMessage<QvfsAppliedResponse>(b); break;
  }
  return 0;
}
