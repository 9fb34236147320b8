// Extended attributes of a path (get, list, set, remove) and changes of its ACL.
#pragma once

#include <cstdint>
#include <memory>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_snapshot_acl_messages.h"

// Without a list, or with an empty one, every attribute of the path is asked for.
class QvfsGetXAttrsInnerCall : public QvfsNamespaceCall<QvfsGetXAttrsInnerRequest, QvfsGetXAttrsInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetXAttrsInnerCall() override;
  void setXAttrs(QvfsGetXAttrsInnerRequest::XAttrs xAttrs) { _request->setXAttrs(std::move(xAttrs)); }
  // None until a reply has been read.
  const QvfsXAttrsResponse::XAttrs& getResult() const { return _response->getResult(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsListXAttrsInnerCall : public QvfsNamespaceCall<QvfsListXAttrsInnerRequest, QvfsListXAttrsInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsListXAttrsInnerCall() override;
  const QvfsXAttrsResponse::XAttrs& getResult() const { return _response->getResult(); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// The flag is sent as given and must be set; a value with bytes XML 1.0 cannot carry is refused
// before sending.
class QvfsSetXAttrInnerCall : public QvfsNamespaceCall<QvfsSetXAttrInnerRequest, QvfsSetXAttrInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsSetXAttrInnerCall() override;
  void setXAttr(std::shared_ptr<QvoXAttr> xAttr) { _request->setXAttr(std::move(xAttr)); }
  void setFlag(int32_t flag) { _request->setFlag(flag); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsRemoveXAttrInnerCall
    : public QvfsNamespaceCall<QvfsRemoveXAttrInnerRequest, QvfsRemoveXAttrInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsRemoveXAttrInnerCall() override;
  void setXAttr(std::shared_ptr<QvoXAttr> xAttr) { _request->setXAttr(std::move(xAttr)); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// Replaces, merges into or removes from the ACL; without entries only "src" is sent.
template <class Request, class Response>
class QvfsAclSpecCall : public QvfsNamespaceCall<Request, Response> {
 public:
  using QvfsNamespaceCall<Request, Response>::QvfsNamespaceCall;
  void setAclSpec(QvfsAclSpecRequest::AclSpec entries) { this->_request->setAclSpec(std::move(entries)); }
};

class QvfsSetAclInnerCall : public QvfsAclSpecCall<QvfsSetAclInnerRequest, QvfsSetAclInnerResponse> {
 public:
  using QvfsAclSpecCall::QvfsAclSpecCall;
  ~QvfsSetAclInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsModifyAclEntriesInnerCall
    : public QvfsAclSpecCall<QvfsModifyAclEntriesInnerRequest, QvfsModifyAclEntriesInnerResponse> {
 public:
  using QvfsAclSpecCall::QvfsAclSpecCall;
  ~QvfsModifyAclEntriesInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsRemoveAclEntriesInnerCall
    : public QvfsAclSpecCall<QvfsRemoveAclEntriesInnerRequest, QvfsRemoveAclEntriesInnerResponse> {
 public:
  using QvfsAclSpecCall::QvfsAclSpecCall;
  ~QvfsRemoveAclEntriesInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsRemoveAclInnerCall : public QvfsNamespaceCall<QvfsRemoveAclInnerRequest, QvfsRemoveAclInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsRemoveAclInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsRemoveDefaultAclInnerCall
    : public QvfsNamespaceCall<QvfsRemoveDefaultAclInnerRequest, QvfsRemoveDefaultAclInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsRemoveDefaultAclInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};
