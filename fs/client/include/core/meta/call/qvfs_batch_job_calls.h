// Batch jobs: the submissions (content summaries, file statuses, directory listings, removals,
// renames) and the poll of a job's result pages. A submission checks every task's paths and sends
// the tasks in their checked form; its request token is made once per call object, so every
// resend of one submission carries the same token.
#pragma once

#include <functional>
#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_policy_batch_messages.h"

template <class Request, class Response>
class QvfsBatchSubmitCall : public QvfsNamespaceCall<Request, Response> {
 public:
  using Task = typename Request::TaskList::element_type::value_type::element_type;
  using QvfsNamespaceCall<Request, Response>::QvfsNamespaceCall;
  ~QvfsBatchSubmitCall() override = default;
  void setRequestToken(QvoSharedString token) { this->_request->setRequestToken(std::move(token)); }
  // Null until a reply was read.
  const auto& getResult() const { return this->_response->getResult(); }

 protected:
  // The task in its checked form, or null when one of its paths was refused (ctx holds why).
  using Rebuild =
      std::function<std::shared_ptr<Task>(const std::shared_ptr<Task>&, const std::shared_ptr<QvfsStoreHandleCtx>&)>;
  // Rebuilds the tasks in list order and sends them. A refused task ends the call before anything
  // is sent, the request's list as it was.
  void submit(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvfsCallWords& words, const Rebuild& rebuild);
};

class QvfsGetContentSummaryBatchInnerCall
    : public QvfsBatchSubmitCall<QvfsGetContentSummaryBatchInnerRequest, QvfsGetContentSummaryBatchInnerResponse> {
 public:
  using QvfsBatchSubmitCall::QvfsBatchSubmitCall;
  ~QvfsGetContentSummaryBatchInnerCall() override;
  void addTask(QvoSharedString path) { _request->addTask(std::move(path)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsGetFileInfoBatchInnerCall
    : public QvfsBatchSubmitCall<QvfsGetFileInfoBatchInnerRequest, QvfsGetFileInfoBatchInnerResponse> {
 public:
  using QvfsBatchSubmitCall::QvfsBatchSubmitCall;
  ~QvfsGetFileInfoBatchInnerCall() override;
  void addTask(QvoSharedString path) { _request->addTask(std::move(path)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsListDirectoryBatchInnerCall
    : public QvfsBatchSubmitCall<QvfsListDirectoryBatchInnerRequest, QvfsListDirectoryBatchInnerResponse> {
 public:
  using QvfsBatchSubmitCall::QvfsBatchSubmitCall;
  ~QvfsListDirectoryBatchInnerCall() override;
  void addTask(QvoSharedString path, bool needLocation) { _request->addTask(std::move(path), needLocation); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsRemoveBatchInnerCall
    : public QvfsBatchSubmitCall<QvfsRemoveBatchInnerRequest, QvfsRemoveBatchInnerResponse> {
 public:
  using QvfsBatchSubmitCall::QvfsBatchSubmitCall;
  ~QvfsRemoveBatchInnerCall() override;
  void addTask(QvoSharedString path, bool recursive) { _request->addTask(std::move(path), recursive); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Checks the old path, then the new one ("Failed to checkDstPath"); a refused old path leaves the
// new one unchecked.
class QvfsRenameBatchInnerCall
    : public QvfsBatchSubmitCall<QvfsRenameBatchInnerRequest, QvfsRenameBatchInnerResponse> {
 public:
  using QvfsBatchSubmitCall::QvfsBatchSubmitCall;
  ~QvfsRenameBatchInnerCall() override;
  void addTask(QvoSharedString oldPath, QvoSharedString newPath) {
    _request->addTask(std::move(oldPath), std::move(newPath));
  }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsGetBatchJobResultInnerCall
    : public QvfsNamespaceCall<QvfsGetBatchJobResultInnerRequest, QvfsGetBatchJobResultInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetBatchJobResultInnerCall() override;
  void setJobType(QvfsBatchJobType type) { _request->setJobType(type); }
  void setJobId(QvoSharedString id) { _request->setJobId(std::move(id)); }
  void setContinuationToken(QvoSharedString token) { _request->setContinuationToken(std::move(token)); }
  // The record of the job's kind; null until a reply was read.
  const std::shared_ptr<QvoBatchJobResult>& getResult() const { return _response->getResult(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};
