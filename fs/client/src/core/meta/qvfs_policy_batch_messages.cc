/*
 * Covers requests and replies for storage policies, root and access policies, file locks and batch
 * jobs. Requests of the same shape share a base that writes the body, while the derived classes
 * supply the request type and, for batches, a typed addTask that fills the task list. Lock and
 * job-result requests check their type first and call refuseBody with a status instead of writing
 * a body without it. For batch replies the readBatch overloads choose the reader by record type.
 * The job-result reply chooses that type from _jobType, which therefore has to be set before
 * parseXml runs.
 */
#include "core/meta/qvfs_policy_batch_messages.h"

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_namespace_records.h"
#include "ccapi/qvfs_storage_type.h"
#include "ccapi/qvfs_util.h"
#include "core/meta/qvfs_meta_common.h"
#include "core/qvo_batch.h"
#include "core/qvo_storage_policy.h"
#include "core/xml/qvfs_request_xml.h"
#include "core/xml/qvfs_response_xml.h"

using qvfs_meta::initMessage;
using qvfs_meta::Param;

// The value is the position in the table: 1 gives "REMOVE" and 4 gives "LIST_DIRECTORY". Anything
// outside, such as -1 or 5, gives an empty string and not null, so callers can look at the first
// character without a null test. A new job type needs an entry here and a case in
// QvfsGetBatchJobResultInnerResponse::parseXml.
const char* EnumNameQvfsBatchJobType(int32_t value) {
  static constexpr const char* kNames[] = {"RENAME", "REMOVE", "GET_CONTENT_SUMMARY", "GET_FILE_INFO",
                                           "LIST_DIRECTORY"};
  // The 5 is the length of kNames and has to change with it; too small hides the new entry, too
  // large reads past the table.
  return value >= 0 && value < 5 ? kNames[value] : "";
}

namespace {

// Joins the two texts, so request type T and field "job type" give "T: job type not set". Neither
// pointer may be null, as std::string cannot be built from one.
QvfsStatusPtr unsetField(const char* requestType, const char* field) {
  return QvfsStatus::InvalidArgument(std::string(requestType) + ": " + field + " not set");
}

}  // namespace

// ---- archiving and storage policies ----

QvfsStoragePolicyCodeRequest::QvfsStoragePolicyCodeRequest(const char* requestType, int8_t storagePolicy)
    : QvfsPathRequest(requestType), _storagePolicy(storagePolicy) {}
QvfsStoragePolicyCodeRequest::~QvfsStoragePolicyCodeRequest() = default;
// Writes the path first and then the policy code. Archive and unarchive share this body and differ
// in the request type and in the code they pass to the constructor, 67 and 65.
void QvfsStoragePolicyCodeRequest::prepareRequest() {
  writePathBody([&](QvfsRequestXml& x) { x.addRequestParameter(Param::STORAGE_POLICY, _storagePolicy); });
}
QvfsArchiveInnerRequest::QvfsArchiveInnerRequest() : QvfsStoragePolicyCodeRequest(QvfsConstant::REQUEST_TYPE_ARCHIVE, 67) {}
QvfsArchiveInnerRequest::~QvfsArchiveInnerRequest() = default;
QvfsUnarchiveInnerRequest::QvfsUnarchiveInnerRequest()
    : QvfsStoragePolicyCodeRequest(QvfsConstant::REQUEST_TYPE_UNARCHIVE, 65) {}
QvfsUnarchiveInnerRequest::~QvfsUnarchiveInnerRequest() = default;

QvfsRestoreInnerRequest::QvfsRestoreInnerRequest() : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_RESTORE) {}
QvfsRestoreInnerRequest::~QvfsRestoreInnerRequest() = default;
void QvfsRestoreInnerRequest::prepareRequest() {
  writePathBody([&](QvfsRequestXml& x) { x.addRequestParameter(Param::DAYS, _days); });
}

// The path is the whole body. Like the two get requests and the unset request that follow, this
// one defines no prepareRequest here and relies on the one in QvfsPathRequest.
QvfsCheckStoragePolicyInnerRequest::QvfsCheckStoragePolicyInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_CHECK_STORAGE_POLICY) {}
QvfsCheckStoragePolicyInnerRequest::~QvfsCheckStoragePolicyInnerRequest() = default;
QvfsGetStoragePolicyInnerRequest::QvfsGetStoragePolicyInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_GET_STORAGE_POLICY) {}
QvfsGetStoragePolicyInnerRequest::~QvfsGetStoragePolicyInnerRequest() = default;
// The request type comes from the class's own REQUEST_TYPE constant, not from QvfsConstant as with
// its neighbours.
QvfsGetLocalStoragePolicyInnerRequest::QvfsGetLocalStoragePolicyInnerRequest() : QvfsPathRequest(REQUEST_TYPE) {}
QvfsGetLocalStoragePolicyInnerRequest::~QvfsGetLocalStoragePolicyInnerRequest() = default;
QvfsUnsetStoragePolicyInnerRequest::QvfsUnsetStoragePolicyInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_UNSET_STORAGE_POLICY) {}
QvfsUnsetStoragePolicyInnerRequest::~QvfsUnsetStoragePolicyInnerRequest() = default;

QvfsSetStoragePolicyInnerRequest::QvfsSetStoragePolicyInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_SET_STORAGE_POLICY) {}
QvfsSetStoragePolicyInnerRequest::~QvfsSetStoragePolicyInnerRequest() = default;
void QvfsSetStoragePolicyInnerRequest::prepareRequest() {
  writePathBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::STORAGE_POLICY, _storagePolicy);
    // Options are optional; with a null pointer the element is left out and only the path and the
    // policy are sent.
    if (_options) x.addRequestParameter(Param::STORAGE_POLICY_OPTIONS, _options);
  });
}

// Not built on QvfsPathRequest, because the path comes from _rootPath and goes out as the single
// parameter "rootPath". That is why initMessage and writeBody are called directly.
QvfsRootPolicyRequest::QvfsRootPolicyRequest(const char* requestType) { initMessage(*this, requestType); }
QvfsRootPolicyRequest::~QvfsRootPolicyRequest() = default;
void QvfsRootPolicyRequest::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) { x.addRequestParameter(Param::ROOT_PATH, encodePath(_rootPath)); });
}
QvfsSetRootPolicyInnerRequest::QvfsSetRootPolicyInnerRequest()
    : QvfsRootPolicyRequest(QvfsConstant::REQUEST_TYPE_SET_ROOT_POLICY) {}
QvfsSetRootPolicyInnerRequest::~QvfsSetRootPolicyInnerRequest() = default;
QvfsUnsetRootPolicyInnerRequest::QvfsUnsetRootPolicyInnerRequest()
    : QvfsRootPolicyRequest(QvfsConstant::REQUEST_TYPE_UNSET_ROOT_POLICY) {}
QvfsUnsetRootPolicyInnerRequest::~QvfsUnsetRootPolicyInnerRequest() = default;

QvfsListAccessPoliciesInnerRequest::QvfsListAccessPoliciesInnerRequest() {
  initMessage(*this, QvfsConstant::REQUEST_TYPE_LIST_ACCESS_POLICIES);
}
QvfsListAccessPoliciesInnerRequest::~QvfsListAccessPoliciesInnerRequest() = default;
void QvfsListAccessPoliciesInnerRequest::prepareRequest() {
  // The request type alone says what is wanted, so the callback adds no parameters.
  writeBody([](QvfsRequestXml&) {});
}

// ---- locks ----

QvfsLockRequest::QvfsLockRequest(const char* requestType) : QvfsPathRequest(requestType) {}
QvfsLockRequest::~QvfsLockRequest() = default;
void QvfsLockRequest::prepareRequest() {
  // Checked before the body is started, because *_type below may only be read when a value is
  // present. The return matters as much as the refusal: without it the body would still be written
  // and the empty value dereferenced.
  if (!_type) {
    refuseBody(unsetField(getRequestType()->c_str(), "lock type"));
    return;
  }
  writePathBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::OFFSET, _offset);
    x.addRequestParameter(Param::LENGTH, _length);
    x.addRequestParameter(Param::PID, _pid);
    x.addRequestParameter(Param::OWNER, _owner);
    // The lock type is sent as its number, not as a name. QvfsGetLockInnerResponse reads it back
    // as a number too.
    x.addRequestParameter(Param::TYPE, static_cast<int32_t>(*_type));
    x.addRequestParameter(Param::CLIENT_NAME, getClientName());
  });
}
QvfsGetLockInnerRequest::QvfsGetLockInnerRequest() : QvfsLockRequest(QvfsConstant::REQUEST_TYPE_GET_LOCK) {}
QvfsGetLockInnerRequest::~QvfsGetLockInnerRequest() = default;
QvfsSetLockInnerRequest::QvfsSetLockInnerRequest() : QvfsLockRequest(QvfsConstant::REQUEST_TYPE_SET_LOCK) {}
QvfsSetLockInnerRequest::~QvfsSetLockInnerRequest() = default;

// ---- batch jobs ----

template <class Task>
QvfsBatchRequest<Task>::QvfsBatchRequest(const char* requestType)
    : _requestToken(QvfsUtil::getUuid()), _taskList(std::make_shared<typename TaskList::element_type>()) {
  // The token above is drawn once, at construction. Preparing the same object again therefore
  // sends the same token, as long as the field is not replaced, while a new request object gets
  // its own.
  initMessage(*this, requestType);
}
template <class Task>
QvfsBatchRequest<Task>::~QvfsBatchRequest() = default;
// Adds the task at the end, so tasks keep the order of the addTask calls. If the list has become
// null since construction, a new one is created first, since push_back needs an object to work on.
template <class Task>
void QvfsBatchRequest<Task>::append(std::shared_ptr<Task> task) {
  if (!_taskList) _taskList = std::make_shared<typename TaskList::element_type>();
  _taskList->push_back(std::move(task));
}
template <class Task>
void QvfsBatchRequest<Task>::prepareRequest() {
  writeBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::REQUEST_TOKEN, _requestToken);
    // The list is handed over whole. Tasks hold their paths as the caller gave them: unlike the
    // single-path requests, nothing in this class calls encodePath.
    x.addRequestParameter(Param::TASK_LIST, _taskList);
  });
}
// The template's member functions are defined only in this source file, so each task type has to
// be instantiated here. Leaving one out gives unresolved symbols when another file uses it.
template class QvfsBatchRequest<QvoRenameBatchTask>;
template class QvfsBatchRequest<QvoRemoveBatchTask>;
template class QvfsBatchRequest<QvoGetContentSummaryBatchTask>;
template class QvfsBatchRequest<QvoGetFileStatusBatchTask>;
template class QvfsBatchRequest<QvoListDirBatchTask>;

QvfsRenameBatchInnerRequest::QvfsRenameBatchInnerRequest() : QvfsBatchRequest(QvfsConstant::REQUEST_TYPE_RENAME_BATCH) {}
QvfsRenameBatchInnerRequest::~QvfsRenameBatchInnerRequest() = default;
// The pointers are taken by value and moved into the task, so a caller that moves its own in
// avoids touching the reference counts.
void QvfsRenameBatchInnerRequest::addTask(QvoSharedString oldPath, QvoSharedString newPath) {
  append(std::make_shared<QvoRenameBatchTask>(std::move(oldPath), std::move(newPath)));
}
QvfsRemoveBatchInnerRequest::QvfsRemoveBatchInnerRequest() : QvfsBatchRequest(QvfsConstant::REQUEST_TYPE_REMOVE_BATCH) {}
QvfsRemoveBatchInnerRequest::~QvfsRemoveBatchInnerRequest() = default;
// The flag belongs to the single task, so one batch can mix recursive and plain removals.
void QvfsRemoveBatchInnerRequest::addTask(QvoSharedString path, bool recursive) {
  append(std::make_shared<QvoRemoveBatchTask>(std::move(path), recursive));
}
QvfsGetContentSummaryBatchInnerRequest::QvfsGetContentSummaryBatchInnerRequest()
    : QvfsBatchRequest(QvfsConstant::REQUEST_TYPE_GET_CONTENT_SUMMARY_BATCH) {}
QvfsGetContentSummaryBatchInnerRequest::~QvfsGetContentSummaryBatchInnerRequest() = default;
void QvfsGetContentSummaryBatchInnerRequest::addTask(QvoSharedString path) {
  append(std::make_shared<QvoGetContentSummaryBatchTask>(std::move(path)));
}
QvfsGetFileInfoBatchInnerRequest::QvfsGetFileInfoBatchInnerRequest()
    : QvfsBatchRequest(QvfsConstant::REQUEST_TYPE_GET_FILE_INFO_BATCH) {}
QvfsGetFileInfoBatchInnerRequest::~QvfsGetFileInfoBatchInnerRequest() = default;
void QvfsGetFileInfoBatchInnerRequest::addTask(QvoSharedString path) {
  append(std::make_shared<QvoGetFileStatusBatchTask>(std::move(path)));
}
QvfsListDirectoryBatchInnerRequest::QvfsListDirectoryBatchInnerRequest()
    : QvfsBatchRequest(QvfsConstant::REQUEST_TYPE_LIST_DIRECTORY_BATCH) {}
QvfsListDirectoryBatchInnerRequest::~QvfsListDirectoryBatchInnerRequest() = default;
// Location data is likewise requested for each directory and not for the batch as a whole.
void QvfsListDirectoryBatchInnerRequest::addTask(QvoSharedString path, bool needLocation) {
  append(std::make_shared<QvoListDirBatchTask>(std::move(path), needLocation));
}

QvfsGetBatchJobResultInnerRequest::QvfsGetBatchJobResultInnerRequest() {
  initMessage(*this, QvfsConstant::REQUEST_TYPE_GET_BATCH_JOB_RESULT);
}
QvfsGetBatchJobResultInnerRequest::~QvfsGetBatchJobResultInnerRequest() = default;
void QvfsGetBatchJobResultInnerRequest::prepareRequest() {
  // An unset job type and a number outside the name table both end up as an empty name, so one
  // test covers the two cases. A value of 7, for example, is refused just like a missing one, and
  // with the same message.
  const char* name = _jobType ? EnumNameQvfsBatchJobType(*_jobType) : "";
  if (*name == '\0') {
    refuseBody(unsetField(QvfsConstant::REQUEST_TYPE_GET_BATCH_JOB_RESULT, "job type"));
    return;
  }
  writeBody([&](QvfsRequestXml& x) {
    // The job type travels as its name, such as "GET_FILE_INFO", whereas the matching response
    // object selects its reader by the enum value.
    x.addRequestParameter(Param::JOB_TYPE, QvoStrUtil::toPtr(name));
    x.addRequestParameter(Param::JOB_ID, _jobId);
    x.addRequestParameter(Param::CONTINUATION_TOKEN, _continuationToken);
  });
}

// ---- responses ----

QvfsArchiveInnerResponse::~QvfsArchiveInnerResponse() = default;
QvfsUnarchiveInnerResponse::~QvfsUnarchiveInnerResponse() = default;
QvfsRestoreInnerResponse::~QvfsRestoreInnerResponse() = default;
QvfsSetStoragePolicyInnerResponse::~QvfsSetStoragePolicyInnerResponse() = default;
QvfsUnsetStoragePolicyInnerResponse::~QvfsUnsetStoragePolicyInnerResponse() = default;
QvfsSetRootPolicyInnerResponse::~QvfsSetRootPolicyInnerResponse() = default;
QvfsUnsetRootPolicyInnerResponse::~QvfsUnsetRootPolicyInnerResponse() = default;
QvfsSetLockInnerResponse::~QvfsSetLockInnerResponse() = default;

QvfsCheckStoragePolicyInnerResponse::~QvfsCheckStoragePolicyInnerResponse() = default;
QvfsStatusPtr QvfsCheckStoragePolicyInnerResponse::parseXml() {
  auto& reader = *getResponseXml();
  // The message is optional: the last argument is the required flag, and null is handed over as
  // the default value.
  return reader.getNodeString(reader.getResponseNode(), "message", _message, nullptr, false);
}

namespace {

// The low 8 bits of "storagePolicy" as a signed code.
QvfsStatusPtr readPolicyCode(QvfsResponseXml& reader, int8_t& out) {
  int32_t value = 0;
  // Returns before out is assigned, so a failed read leaves the caller's field as it was.
  QVFS_META_TRY(reader.getNodeInt(reader.getResponseNode(), "storagePolicy", value, 0, false));
  // Masking first and then going through uint8_t keeps just the lowest byte and reads it as
  // signed. 67 stays 67, 200 becomes -56, 255 becomes -1, and 321, which is 256 + 65, becomes 65.
  // Larger numbers are thus reduced, not refused.
  out = static_cast<int8_t>(static_cast<uint8_t>(value & 0xff));
  return QvfsStatus::OK();
}

}  // namespace

QvfsGetStoragePolicyInnerResponse::~QvfsGetStoragePolicyInnerResponse() = default;
QvfsStatusPtr QvfsGetStoragePolicyInnerResponse::parseXml() {
  return readPolicyCode(*getResponseXml(), _storagePolicy);
}
QvfsGetLocalStoragePolicyInnerResponse::~QvfsGetLocalStoragePolicyInnerResponse() = default;
// Reads the same "storagePolicy" element as QvfsGetStoragePolicyInnerResponse; the difference is
// the field that receives the code.
QvfsStatusPtr QvfsGetLocalStoragePolicyInnerResponse::parseXml() {
  return readPolicyCode(*getResponseXml(), _localStoragePolicy);
}

QvfsGetLockInnerResponse::~QvfsGetLockInnerResponse() = default;
// The fields are stored one after another, so a failure part way leaves the earlier ones updated.
// Use the lock description only when the returned status is OK.
QvfsStatusPtr QvfsGetLockInnerResponse::parseXml() {
  auto& reader = *getResponseXml();
  auto* response = reader.getResponseNode();
  QVFS_META_TRY(reader.getNodeLong(response, "offset", _offset, 0, false));
  QVFS_META_TRY(reader.getNodeLong(response, "length", _length, 0, false));
  QVFS_META_TRY(reader.getNodeLong(response, "pid", _pid, 0, false));
  QVFS_META_TRY(reader.getNodeShort(response, "type", _type, 0, false));
  // The owner goes through the unsigned 64-bit reader, unlike offset, length and pid, so values
  // from 2^63 upwards fit. As the last read, its status is the result of the whole parse.
  return reader.getNodeUint64(response, "owner", _owner, 0, false);
}

QvfsListAccessPoliciesInnerResponse::~QvfsListAccessPoliciesInnerResponse() = default;
QvfsStatusPtr QvfsListAccessPoliciesInnerResponse::parseXml() {
  // This object drops its previous list before reading starts, so old policies are gone from it
  // even when the read fails.
  _policies = std::make_shared<Policies::element_type>();
  auto& reader = *getResponseXml();
  return reader.getAccessPolicies(reader.getResponseNode(), _policies);
}

namespace {

using Node = QvfsResponseXml::Node;
// The readBatch overloads give the differently named reader methods one name, chosen by the type
// of out, so that the templates below can call them. A new batch kind needs an overload here,
// above those templates: they find it by ordinary lookup, which sees only what is declared before
// them.
QvfsStatusPtr readBatch(QvfsResponseXml& r, Node* n, std::shared_ptr<QvoRenameBatchResult>& out) {
  return r.getQvoRenameBatchResult(n, out);
}
QvfsStatusPtr readBatch(QvfsResponseXml& r, Node* n, std::shared_ptr<QvoRemoveBatchResult>& out) {
  return r.getQvoRemoveBatchResult(n, out);
}
QvfsStatusPtr readBatch(QvfsResponseXml& r, Node* n, std::shared_ptr<QvoGetContentSummaryBatchResult>& out) {
  return r.getQvoGetContentSummaryBatchResult(n, out);
}
QvfsStatusPtr readBatch(QvfsResponseXml& r, Node* n, std::shared_ptr<QvfsGetFileStatusBatchResult>& out) {
  return r.getQvfsGetFileStatusBatchResult(n, out);
}
QvfsStatusPtr readBatch(QvfsResponseXml& r, Node* n, std::shared_ptr<QvfsListDirBatchResult>& out) {
  return r.getQvfsListDirBatchResult(n, out);
}

// Reads a record of the kind into a new local one, stored only on success.
template <class Result, class Out>
QvfsStatusPtr readBatchInto(QvfsResponseXml& reader, std::shared_ptr<Out>& out) {
  // Result is named by the caller, while Out is deduced from the field. The local pointer is
  // needed because a readBatch overload takes a reference to a shared_ptr of exactly its own
  // record type, which the more general field cannot bind to. The move afterwards converts the
  // pointer to the field's type.
  std::shared_ptr<Result> result;
  QVFS_META_TRY(readBatch(reader, reader.getResponseNode(), result));
  out = std::move(result);
  return QvfsStatus::OK();
}

}  // namespace

template <class Result>
QvfsBatchResponse<Result>::~QvfsBatchResponse() = default;
template <class Result>
QvfsStatusPtr QvfsBatchResponse<Result>::parseXml() {
  auto& reader = *getResponseXml();
  // _result already has the exact record type, so it is passed straight to the reader without a
  // local pointer. Unlike readBatchInto, nothing here shields the field from a read that fails
  // half way.
  return readBatch(reader, reader.getResponseNode(), _result);
}
// As with the requests, the definitions are visible only in this file, so every result type in use
// needs a line here.
template class QvfsBatchResponse<QvoRenameBatchResult>;
template class QvfsBatchResponse<QvoRemoveBatchResult>;
template class QvfsBatchResponse<QvoGetContentSummaryBatchResult>;
template class QvfsBatchResponse<QvfsGetFileStatusBatchResult>;
template class QvfsBatchResponse<QvfsListDirBatchResult>;

QvfsRenameBatchInnerResponse::~QvfsRenameBatchInnerResponse() = default;
QvfsRemoveBatchInnerResponse::~QvfsRemoveBatchInnerResponse() = default;
QvfsGetContentSummaryBatchInnerResponse::~QvfsGetContentSummaryBatchInnerResponse() = default;
QvfsGetFileInfoBatchInnerResponse::~QvfsGetFileInfoBatchInnerResponse() = default;
QvfsListDirectoryBatchInnerResponse::~QvfsListDirectoryBatchInnerResponse() = default;

QvfsGetBatchJobResultInnerResponse::~QvfsGetBatchJobResultInnerResponse() = default;
QvfsStatusPtr QvfsGetBatchJobResultInnerResponse::parseXml() {
  auto& reader = *getResponseXml();
  // The job type is not taken from the reply: it comes from this object and must match the job
  // that was asked about, or the reply is read as the wrong kind of record. Whoever uses _result
  // later needs the same value to know which record type it holds.
  switch (_jobType) {
    case QvfsBatchJobType_RENAME:
      return readBatchInto<QvoRenameBatchResult>(reader, _result);
    case QvfsBatchJobType_REMOVE:
      return readBatchInto<QvoRemoveBatchResult>(reader, _result);
    case QvfsBatchJobType_GET_CONTENT_SUMMARY:
      return readBatchInto<QvoGetContentSummaryBatchResult>(reader, _result);
    case QvfsBatchJobType_GET_FILE_INFO:
      return readBatchInto<QvfsGetFileStatusBatchResult>(reader, _result);
    case QvfsBatchJobType_LIST_DIRECTORY:
      return readBatchInto<QvfsListDirBatchResult>(reader, _result);
    default:
      // An unknown value is reported with its number, and the reply is not read, so _result stays
      // as it was.
      return QvfsStatus::InvalidArgument("Unsupported job type: " + std::to_string(_jobType));
  }
}
