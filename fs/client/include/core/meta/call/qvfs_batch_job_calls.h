// Batch jobs: the content-summary submission and the poll of a job's result pages. A submission
// checks every task's path and sends the tasks in their checked form; its request token is made
// once per call object, so every resend of one submission carries the same token.
#pragma once

#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_policy_batch_messages.h"

class QvfsGetContentSummaryBatchInnerCall
    : public QvfsNamespaceCall<QvfsGetContentSummaryBatchInnerRequest, QvfsGetContentSummaryBatchInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetContentSummaryBatchInnerCall() override;
  void addTask(QvoSharedString path) { _request->addTask(std::move(path)); }
  void setRequestToken(QvoSharedString token) { _request->setRequestToken(std::move(token)); }
  // Null until a reply was read.
  const std::shared_ptr<QvoGetContentSummaryBatchResult>& getResult() const { return _response->getResult(); }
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
