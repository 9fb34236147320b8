// Messages of archiving, storage and root policies, access-policy listings, byte-range locks
// and batch jobs (submission and results).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/meta/qvfs_message_bases.h"

// Holds what a caller sets before an exchange and what it reads after one. A concrete request
// passes its request type to a base through a protected constructor, setters fill plain members,
// and prepareRequest() works from those members, so the setters belong before it. On the way back
// parseXml() fills the members that the response getters expose. A batch takes two exchanges: a
// submission with a token and a task list, then a result request that names the job by type and
// id. Payload types are only forward-declared, which is enough for the shared pointers holding
// them; code that looks inside one needs its full definition.
class QvfsStoragePolicyInfo;
class QvoAccessPolicy;
class QvoBatchJobResult;
class QvoRenameBatchResult;
class QvoRemoveBatchResult;
class QvoGetContentSummaryBatchResult;
class QvfsGetFileStatusBatchResult;
class QvfsListDirBatchResult;
class QvoRenameBatchTask;
class QvoRemoveBatchTask;
class QvoGetContentSummaryBatchTask;
class QvoGetFileStatusBatchTask;
class QvoListDirBatchTask;

// Kinds of batch job; the value indexes the names table.
enum QvfsBatchJobType : int32_t {
  // Values run from 0 to 4 without a gap because they index a table. A new kind goes at the end
  // with a matching name; inserting one earlier would shift the later values off their names.
  QvfsBatchJobType_RENAME = 0,
  QvfsBatchJobType_REMOVE = 1,
  QvfsBatchJobType_GET_CONTENT_SUMMARY = 2,
  QvfsBatchJobType_GET_FILE_INFO = 3,
  QvfsBatchJobType_LIST_DIRECTORY = 4,
};
// "RENAME", "REMOVE", "GET_CONTENT_SUMMARY", "GET_FILE_INFO", "LIST_DIRECTORY"; "" for other values.
const char* EnumNameQvfsBatchJobType(int32_t value);

// ---- archiving and storage policies ----

// Archive and unarchive send the path and a storage-policy code.
class QvfsStoragePolicyCodeRequest : public QvfsPathRequest {
 public:
  ~QvfsStoragePolicyCodeRequest() override;
  // int8_t is normally a signed char, so streaming this result prints a character: 65 comes out as
  // "A". Convert it to int first for logs or text.
  int8_t getStoragePolicy() const { return _storagePolicy; }
  void setStoragePolicy(int8_t v) { _storagePolicy = v; }
  void prepareRequest();

 protected:
  // The starting code is a constructor argument, so each subclass picks its own, and a caller that
  // skips setStoragePolicy() keeps that one. The member has no initialiser to fall back on.
  QvfsStoragePolicyCodeRequest(const char* requestType, int8_t storagePolicy);

 private:
  int8_t _storagePolicy;
};

class QvfsArchiveInnerRequest : public QvfsStoragePolicyCodeRequest {
 public:
  QvfsArchiveInnerRequest();
  ~QvfsArchiveInnerRequest() override;
};

class QvfsUnarchiveInnerRequest : public QvfsStoragePolicyCodeRequest {
 public:
  QvfsUnarchiveInnerRequest();
  ~QvfsUnarchiveInnerRequest() override;
};

class QvfsRestoreInnerRequest : public QvfsPathRequest {
 public:
  QvfsRestoreInnerRequest();
  ~QvfsRestoreInnerRequest() override;
  int32_t getDays() const { return _days; }
  void setDays(int32_t v) { _days = v; }
  void prepareRequest();

 private:
  // One unless setDays() is called. The setter has no range check, so 0 or a negative count is
  // stored as given.
  int32_t _days = 1;
};

class QvfsCheckStoragePolicyInnerRequest : public QvfsPathRequest {
 public:
  QvfsCheckStoragePolicyInnerRequest();
  ~QvfsCheckStoragePolicyInnerRequest() override;
};

class QvfsGetStoragePolicyInnerRequest : public QvfsPathRequest {
 public:
  QvfsGetStoragePolicyInnerRequest();
  ~QvfsGetStoragePolicyInnerRequest() override;
};

class QvfsGetLocalStoragePolicyInnerRequest : public QvfsPathRequest {
 public:
  static constexpr const char* REQUEST_TYPE = "getLocalStoragePolicy";
  QvfsGetLocalStoragePolicyInnerRequest();
  ~QvfsGetLocalStoragePolicyInnerRequest() override;
};

class QvfsUnsetStoragePolicyInnerRequest : public QvfsPathRequest {
 public:
  QvfsUnsetStoragePolicyInnerRequest();
  ~QvfsUnsetStoragePolicyInnerRequest() override;
};

class QvfsSetStoragePolicyInnerRequest : public QvfsPathRequest {
 public:
  QvfsSetStoragePolicyInnerRequest();
  ~QvfsSetStoragePolicyInnerRequest() override;
  int8_t getStoragePolicy() const { return _storagePolicy; }
  void setStoragePolicy(int8_t v) { _storagePolicy = v; }
  const std::shared_ptr<QvfsStoragePolicyInfo>& getStoragePolicyOptions() const { return _options; }
  // Shares the object with the caller, so changing it afterwards changes what this request holds.
  // The code from setStoragePolicy() is not touched, so the two setters can run in either order.
  void setStoragePolicyOptions(std::shared_ptr<QvfsStoragePolicyInfo> v) { _options = std::move(v); }
  void prepareRequest();

 private:
  int8_t _storagePolicy = 0;
  std::shared_ptr<QvfsStoragePolicyInfo> _options;
};

// Setting and unsetting the root policy send the encoded root path.
class QvfsRootPolicyRequest : public QvfsHttpRequest {
 public:
  ~QvfsRootPolicyRequest() override;
  const QvoSharedString& getRootPath() const { return _rootPath; }
  void setRootPath(QvoSharedString v) { _rootPath = std::move(v); }
  void prepareRequest();

 protected:
  explicit QvfsRootPolicyRequest(const char* requestType);

 private:
  // A separate field because this base derives from QvfsHttpRequest; a helper that sets the path
  // of a QvfsPathRequest cannot be used here.
  QvoSharedString _rootPath;
};

class QvfsSetRootPolicyInnerRequest : public QvfsRootPolicyRequest {
 public:
  QvfsSetRootPolicyInnerRequest();
  ~QvfsSetRootPolicyInnerRequest() override;
};

class QvfsUnsetRootPolicyInnerRequest : public QvfsRootPolicyRequest {
 public:
  QvfsUnsetRootPolicyInnerRequest();
  ~QvfsUnsetRootPolicyInnerRequest() override;
};

class QvfsListAccessPoliciesInnerRequest : public QvfsHttpRequest {
 public:
  QvfsListAccessPoliciesInnerRequest();
  ~QvfsListAccessPoliciesInnerRequest() override;
  void prepareRequest();
};

// ---- locks ----

class QvfsLockRequest : public QvfsPathRequest {
 public:
  ~QvfsLockRequest() override;
  // Offset, length, pid and owner start at 0 and have no unset state, so a forgotten setter looks
  // the same as a deliberate 0. Only the type records whether it was set.
  int64_t getOffset() const { return _offset; }
  void setOffset(int64_t v) { _offset = v; }
  int64_t getLength() const { return _length; }
  void setLength(int64_t v) { _length = v; }
  int64_t getPid() const { return _pid; }
  void setPid(int64_t v) { _pid = v; }
  uint64_t getOwner() const { return _owner; }
  void setOwner(uint64_t v) { _owner = v; }
  // -1 until set; a request whose lock type was never set is not sent.
  int16_t getType() const { return _type.value_or(-1); }
  // Any value counts as set. After setType(0) the getter gives 0, which differs from unset; after
  // setType(-1) it gives the same -1 as an unset type, and only the optional knows the difference.
  void setType(int16_t v) { _type = v; }
  void prepareRequest();

 protected:
  explicit QvfsLockRequest(const char* requestType);

 private:
  int64_t _offset = 0;
  int64_t _length = 0;
  int64_t _pid = 0;
  uint64_t _owner = 0;
  std::optional<int16_t> _type;
};

class QvfsGetLockInnerRequest : public QvfsLockRequest {
 public:
  QvfsGetLockInnerRequest();
  ~QvfsGetLockInnerRequest() override;
};

class QvfsSetLockInnerRequest : public QvfsLockRequest {
 public:
  QvfsSetLockInnerRequest();
  ~QvfsSetLockInnerRequest() override;
};

// ---- batch jobs ----

// A batch submission: a request token (a new UUID unless replaced) and the tasks in order.
template <class Task>
class QvfsBatchRequest : public QvfsHttpRequest {
 public:
  using TaskList = std::shared_ptr<std::vector<std::shared_ptr<Task>>>;
  // This destructor, prepareRequest(), the constructor and append() are only declared in the
  // template, so a new Task type needs an instantiation where their bodies are visible; otherwise
  // its subclass compiles but does not link.
  ~QvfsBatchRequest() override;
  const TaskList& getTaskList() const { return _taskList; }
  // Replaces the whole list, including tasks added so far, and keeps the caller's vector instead
  // of a copy. If one vector is given to two requests, a task pushed into it shows up in both.
  void setTaskList(TaskList v) { _taskList = std::move(v); }
  const QvoSharedString& getRequestToken() const { return _requestToken; }
  // Replaces the token made at construction. To repeat a submission under the same token from a
  // new object, copy it over from getRequestToken(), since the new object starts with its own.
  void setRequestToken(QvoSharedString v) { _requestToken = std::move(v); }
  void prepareRequest();

 protected:
  explicit QvfsBatchRequest(const char* requestType);
  // Protected, so outside code adds single tasks through a subclass's typed addTask() and passes
  // ready-made ones through setTaskList().
  void append(std::shared_ptr<Task> task);

 private:
  QvoSharedString _requestToken;
  TaskList _taskList;
};

class QvfsRenameBatchInnerRequest : public QvfsBatchRequest<QvoRenameBatchTask> {
 public:
  QvfsRenameBatchInnerRequest();
  ~QvfsRenameBatchInnerRequest() override;
  void addTask(QvoSharedString oldPath, QvoSharedString newPath);
};

class QvfsRemoveBatchInnerRequest : public QvfsBatchRequest<QvoRemoveBatchTask> {
 public:
  QvfsRemoveBatchInnerRequest();
  ~QvfsRemoveBatchInnerRequest() override;
  void addTask(QvoSharedString path, bool recursive);
};

class QvfsGetContentSummaryBatchInnerRequest : public QvfsBatchRequest<QvoGetContentSummaryBatchTask> {
 public:
  QvfsGetContentSummaryBatchInnerRequest();
  ~QvfsGetContentSummaryBatchInnerRequest() override;
  void addTask(QvoSharedString path);
};

// Its task and result use the FileStatus types while the job kind is
// QvfsBatchJobType_GET_FILE_INFO, so search for both spellings when tracing this operation.
class QvfsGetFileInfoBatchInnerRequest : public QvfsBatchRequest<QvoGetFileStatusBatchTask> {
 public:
  QvfsGetFileInfoBatchInnerRequest();
  ~QvfsGetFileInfoBatchInnerRequest() override;
  void addTask(QvoSharedString path);
};

class QvfsListDirectoryBatchInnerRequest : public QvfsBatchRequest<QvoListDirBatchTask> {
 public:
  QvfsListDirectoryBatchInnerRequest();
  ~QvfsListDirectoryBatchInnerRequest() override;
  void addTask(QvoSharedString path, bool needLocation);
};

class QvfsGetBatchJobResultInnerRequest : public QvfsHttpRequest {
 public:
  QvfsGetBatchJobResultInnerRequest();
  ~QvfsGetBatchJobResultInnerRequest() override;
  // -1 until set; a request whose job type was never set, or is not one of the five, is not sent.
  int32_t getJobType() const { return _jobType.value_or(-1); }
  // Takes the enum but stores an int32_t. A rename is stored as 0, which stays distinct from an
  // unset type because the optional then holds a value.
  void setJobType(QvfsBatchJobType v) { _jobType = v; }
  const QvoSharedString& getJobId() const { return _jobId; }
  void setJobId(QvoSharedString v) { _jobId = std::move(v); }
  const QvoSharedString& getContinuationToken() const { return _continuationToken; }
  void setContinuationToken(QvoSharedString v) { _continuationToken = std::move(v); }
  void prepareRequest();

 private:
  std::optional<int32_t> _jobType;
  QvoSharedString _jobId = QvoStrUtil::toPtr();
  QvoSharedString _continuationToken = QvoStrUtil::toPtr();
};

// ---- responses ----

#define QVFS_EMPTY_RESPONSE(Name)        \
  class Name : public QvfsHttpResponse { \
   public:                               \
    ~Name() override;                    \
  }
// Each of these classes adds only a destructor: no getter and no parseXml() override, so the
// inherited handling applies. The macro leaves out the final semicolon for the use to supply. A
// reply that gains a field has to leave this list and become a written-out class.
QVFS_EMPTY_RESPONSE(QvfsArchiveInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsUnarchiveInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsRestoreInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsSetStoragePolicyInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsUnsetStoragePolicyInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsSetRootPolicyInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsUnsetRootPolicyInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsSetLockInnerResponse);
#undef QVFS_EMPTY_RESPONSE

class QvfsCheckStoragePolicyInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsCheckStoragePolicyInnerResponse() override;
  const QvoSharedString& getMessage() const { return _message; }
  QvfsStatusPtr parseXml() override;

 private:
  QvoSharedString _message;
};

class QvfsGetStoragePolicyInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsGetStoragePolicyInnerResponse() override;
  // Reads 0 before any parsing as well as for a policy whose code is 0, so judge success by the
  // status from parseXml(), not by this value.
  int8_t getStoragePolicy() const { return _storagePolicy; }
  QvfsStatusPtr parseXml() override;

 private:
  int8_t _storagePolicy = 0;
};

class QvfsGetLocalStoragePolicyInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsGetLocalStoragePolicyInnerResponse() override;
  int8_t getLocalStoragePolicy() const { return _localStoragePolicy; }
  QvfsStatusPtr parseXml() override;

 private:
  int8_t _localStoragePolicy = 0;
};

class QvfsGetLockInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsGetLockInnerResponse() override;
  int64_t getOffset() const { return _offset; }
  int64_t getLength() const { return _length; }
  int64_t getPid() const { return _pid; }
  uint64_t getOwner() const { return _owner; }
  int16_t getType() const { return _type; }
  QvfsStatusPtr parseXml() override;

 private:
  int64_t _offset = 0;
  int64_t _length = 0;
  int64_t _pid = 0;
  uint64_t _owner = 0;
  // Starts at 0, not at the -1 that a request's getter gives for an unset type, so 0 here does not
  // show whether a reply was read.
  int16_t _type = 0;
};

class QvfsListAccessPoliciesInnerResponse : public QvfsHttpResponse {
 public:
  using Policies = std::shared_ptr<std::vector<std::shared_ptr<QvoAccessPolicy>>>;
  ~QvfsListAccessPoliciesInnerResponse() override;
  const Policies& getPolicies() const { return _policies; }
  QvfsStatusPtr parseXml() override;

 private:
  // Null until it is filled, which is a different state from an empty vector; check the pointer
  // before looping over the policies.
  Policies _policies;
};

// A batch submission's reply: the result record of its kind.
template <class Result>
class QvfsBatchResponse : public QvfsHttpResponse {
 public:
  ~QvfsBatchResponse() override;
  const std::shared_ptr<Result>& getResult() const { return _result; }
  void setResult(std::shared_ptr<Result> v) { _result = std::move(v); }
  QvfsStatusPtr parseXml() override;

 private:
  std::shared_ptr<Result> _result;
};

class QvfsRenameBatchInnerResponse : public QvfsBatchResponse<QvoRenameBatchResult> {
 public:
  ~QvfsRenameBatchInnerResponse() override;
};
class QvfsRemoveBatchInnerResponse : public QvfsBatchResponse<QvoRemoveBatchResult> {
 public:
  ~QvfsRemoveBatchInnerResponse() override;
};
class QvfsGetContentSummaryBatchInnerResponse : public QvfsBatchResponse<QvoGetContentSummaryBatchResult> {
 public:
  ~QvfsGetContentSummaryBatchInnerResponse() override;
};
class QvfsGetFileInfoBatchInnerResponse : public QvfsBatchResponse<QvfsGetFileStatusBatchResult> {
 public:
  ~QvfsGetFileInfoBatchInnerResponse() override;
};
class QvfsListDirectoryBatchInnerResponse : public QvfsBatchResponse<QvfsListDirBatchResult> {
 public:
  ~QvfsListDirectoryBatchInnerResponse() override;
};

class QvfsGetBatchJobResultInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsGetBatchJobResultInnerResponse() override;
  // The reply does not name its kind: the caller gives the job type it asked for (-1 until then).
  int32_t getJobType() const { return _jobType; }
  // Call this before parseXml(), which has no other source for the kind. The int32_t parameter
  // accepts the request's getJobType() without a cast: a request set to
  // QvfsBatchJobType_GET_FILE_INFO returns 3, and 3 is stored here.
  void innerSetJobType(int32_t v) { _jobType = v; }
  const std::shared_ptr<QvoBatchJobResult>& getResult() const { return _result; }
  void setResult(std::shared_ptr<QvoBatchJobResult> v) { _result = std::move(v); }
  QvfsStatusPtr parseXml() override;

 private:
  int32_t _jobType = -1;
  // One pointer serves all five kinds, so it has to be read together with _jobType; keep the two
  // in step when using setResult().
  std::shared_ptr<QvoBatchJobResult> _result;
};
