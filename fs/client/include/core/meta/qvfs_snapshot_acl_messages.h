// Messages of snapshots (allow, disallow, create, delete, rename, difference report), ACLs and
// extended attributes. Snapshot requests name their path "path", the others "src".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/meta/qvfs_message_bases.h"

// Carries the parameters and results of snapshot, ACL and extended-attribute calls. Requests build
// up in layers: a shared base holds the common fields and its prepareRequest(), and a concrete
// class mostly just supplies the request type through its constructor. The caller sets the fields,
// prepareRequest() works from them, and for calls that return data parseXml() fills a result
// pointer read through a getter. Lists and records are held by shared pointer, so a request or
// response shares them with whoever else holds them, and a change made by one is seen by the
// other.
class QvoAclEntry;
class QvoAclStatus;
class QvoSnapshotDiffReport;
class QvoXAttr;

// ---- requests ----

class QvfsAllowSnapshotInnerRequest : public QvfsPathRequest {
 public:
  QvfsAllowSnapshotInnerRequest();
  ~QvfsAllowSnapshotInnerRequest() override;
};

class QvfsDisAllowSnapshotInnerRequest : public QvfsPathRequest {
 public:
  QvfsDisAllowSnapshotInnerRequest();
  ~QvfsDisAllowSnapshotInnerRequest() override;
};

// Creation and deletion name one snapshot.
class QvfsSnapshotNameRequest : public QvfsPathRequest {
 public:
  ~QvfsSnapshotNameRequest() override;
  const QvoSharedString& getSnapshotName() const { return _snapshotName; }
  void setSnapshotName(QvoSharedString v) { _snapshotName = std::move(v); }
  void prepareRequest();

 protected:
  explicit QvfsSnapshotNameRequest(const char* requestType);

 private:
  QvoSharedString _snapshotName;
};

class QvfsCreateSnapshotInnerRequest : public QvfsSnapshotNameRequest {
 public:
  QvfsCreateSnapshotInnerRequest();
  ~QvfsCreateSnapshotInnerRequest() override;
};

class QvfsDeleteSnapshotInnerRequest : public QvfsSnapshotNameRequest {
 public:
  QvfsDeleteSnapshotInnerRequest();
  ~QvfsDeleteSnapshotInnerRequest() override;
};

// Derives from QvfsPathRequest and not from QvfsSnapshotNameRequest because it carries two names,
// so code written against that base does not accept a rename.
class QvfsRenameSnapshotInnerRequest : public QvfsPathRequest {
 public:
  QvfsRenameSnapshotInnerRequest();
  ~QvfsRenameSnapshotInnerRequest() override;
  const QvoSharedString& getSrcSnapshotName() const { return _srcSnapshotName; }
  void setSrcSnapshotName(QvoSharedString v) { _srcSnapshotName = std::move(v); }
  const QvoSharedString& getDstSnapshotName() const { return _dstSnapshotName; }
  void setDstSnapshotName(QvoSharedString v) { _dstSnapshotName = std::move(v); }
  void prepareRequest();

 private:
  QvoSharedString _srcSnapshotName;
  QvoSharedString _dstSnapshotName;
};

class QvfsSnapshotDiffInnerRequest : public QvfsPathRequest {
 public:
  QvfsSnapshotDiffInnerRequest();
  ~QvfsSnapshotDiffInnerRequest() override;
  const QvoSharedString& getFromSnapshot() const { return _fromSnapshot; }
  void setFromSnapshot(QvoSharedString v) { _fromSnapshot = std::move(v); }
  const QvoSharedString& getToSnapshot() const { return _toSnapshot; }
  // Both names are stored as given; no setter compares or reorders them. The caller decides which
  // snapshot is the "from" side and which the "to" side.
  void setToSnapshot(QvoSharedString v) { _toSnapshot = std::move(v); }
  void prepareRequest();

 private:
  QvoSharedString _fromSnapshot;
  QvoSharedString _toSnapshot;
};

// A request that names its path "src" and sends nothing else.
class QvfsSrcRequest : public QvfsPathRequest {
 public:
  ~QvfsSrcRequest() override;

 protected:
  // Protected, so this class serves only as a base. Subclasses with more to send, such as the ACL
  // and attribute requests below, declare their own prepareRequest().
  explicit QvfsSrcRequest(const char* requestType);
};

class QvfsGetAclStatusInnerRequest : public QvfsSrcRequest {
 public:
  QvfsGetAclStatusInnerRequest();
  ~QvfsGetAclStatusInnerRequest() override;
};

class QvfsRemoveAclInnerRequest : public QvfsSrcRequest {
 public:
  QvfsRemoveAclInnerRequest();
  ~QvfsRemoveAclInnerRequest() override;
};

class QvfsRemoveDefaultAclInnerRequest : public QvfsSrcRequest {
 public:
  QvfsRemoveDefaultAclInnerRequest();
  ~QvfsRemoveDefaultAclInnerRequest() override;
};

class QvfsListXAttrsInnerRequest : public QvfsSrcRequest {
 public:
  QvfsListXAttrsInnerRequest();
  ~QvfsListXAttrsInnerRequest() override;
};

// Setting the ACL and modifying or removing entries send a list of ACL entries.
class QvfsAclSpecRequest : public QvfsSrcRequest {
 public:
  using AclSpec = std::shared_ptr<std::vector<std::shared_ptr<QvoAclEntry>>>;
  ~QvfsAclSpecRequest() override;
  // No getter goes with this setter and the field is private, so a caller that needs the list
  // later must keep its own pointer. The vector is shared, not copied: entries pushed into it
  // before prepareRequest() belong to the request too.
  void setAclSpec(AclSpec v) { _aclSpec = std::move(v); }
  void prepareRequest();

 protected:
  explicit QvfsAclSpecRequest(const char* requestType);

 private:
  AclSpec _aclSpec;
};

class QvfsSetAclInnerRequest : public QvfsAclSpecRequest {
 public:
  QvfsSetAclInnerRequest();
  ~QvfsSetAclInnerRequest() override;
};

class QvfsModifyAclEntriesInnerRequest : public QvfsAclSpecRequest {
 public:
  QvfsModifyAclEntriesInnerRequest();
  ~QvfsModifyAclEntriesInnerRequest() override;
};

class QvfsRemoveAclEntriesInnerRequest : public QvfsAclSpecRequest {
 public:
  QvfsRemoveAclEntriesInnerRequest();
  ~QvfsRemoveAclEntriesInnerRequest() override;
};

class QvfsGetXAttrsInnerRequest : public QvfsSrcRequest {
 public:
  using XAttrs = std::shared_ptr<std::vector<std::shared_ptr<QvoXAttr>>>;
  QvfsGetXAttrsInnerRequest();
  ~QvfsGetXAttrsInnerRequest() override;
  const XAttrs& getXAttrs() const { return _xAttrs; }
  // Accepts what QvfsListXAttrsInnerResponse::getResult() returns, because both XAttrs aliases
  // name the same type. The response and this request then share one vector.
  void setXAttrs(XAttrs v) { _xAttrs = std::move(v); }
  void prepareRequest();

 private:
  XAttrs _xAttrs;
};

class QvfsSetXAttrInnerRequest : public QvfsSrcRequest {
 public:
  QvfsSetXAttrInnerRequest();
  ~QvfsSetXAttrInnerRequest() override;
  const std::shared_ptr<QvoXAttr>& getXAttr() const { return _xAttr; }
  void setXAttr(std::shared_ptr<QvoXAttr> v) { _xAttr = std::move(v); }
  // -1 until set; a request whose flag was never set is not sent.
  int32_t getFlag() const { return _flag.value_or(-1); }
  // Flag 0 is a value like any other: after setFlag(0) the getter gives 0 and the flag counts as
  // set. setFlag(-1) counts as set too, though the getter cannot show it.
  void setFlag(int32_t v) { _flag = v; }
  void prepareRequest();

 private:
  std::shared_ptr<QvoXAttr> _xAttr;
  std::optional<int32_t> _flag;
};

class QvfsRemoveXAttrInnerRequest : public QvfsSrcRequest {
 public:
  QvfsRemoveXAttrInnerRequest();
  ~QvfsRemoveXAttrInnerRequest() override;
  const std::shared_ptr<QvoXAttr>& getXAttr() const { return _xAttr; }
  // Holds a single attribute, where QvfsGetXAttrsInnerRequest takes a list, so removing three
  // attributes takes three requests. A second call replaces the first attribute.
  void setXAttr(std::shared_ptr<QvoXAttr> v) { _xAttr = std::move(v); }
  void prepareRequest();

 private:
  std::shared_ptr<QvoXAttr> _xAttr;
};

// ---- responses ----

// The changes whose reply carries nothing to read.
#define QVFS_EMPTY_RESPONSE(Name)     \
  class Name : public QvfsHttpResponse { \
   public:                             \
    ~Name() override;                  \
  }
// The classes differ in type alone, which lets code pair each request with its own response. The
// macro name is also used by the policy and batch header; each header undefines it after its list,
// so one source file can include both.
QVFS_EMPTY_RESPONSE(QvfsAllowSnapshotInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsDisAllowSnapshotInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsCreateSnapshotInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsDeleteSnapshotInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsRenameSnapshotInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsSetAclInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsRemoveAclInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsRemoveDefaultAclInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsModifyAclEntriesInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsRemoveAclEntriesInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsSetXAttrInnerResponse);
QVFS_EMPTY_RESPONSE(QvfsRemoveXAttrInnerResponse);
#undef QVFS_EMPTY_RESPONSE

class QvfsGetAclStatusInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsGetAclStatusInnerResponse() override;
  // Null until a reply has been parsed. There is no setter, so unlike the snapshot difference
  // response this one cannot be given a result from outside.
  const std::shared_ptr<QvoAclStatus>& getResult() const { return _result; }
  QvfsStatusPtr parseXml() override;

 private:
  std::shared_ptr<QvoAclStatus> _result;
};

// The attributes of the reply's "xAttrs" element.
class QvfsXAttrsResponse : public QvfsHttpResponse {
 public:
  using XAttrs = std::shared_ptr<std::vector<std::shared_ptr<QvoXAttr>>>;
  ~QvfsXAttrsResponse() override;
  const XAttrs& getResult() const { return _result; }
  // Serves both the get and the list reply, so a change to how the attributes are read affects
  // both.
  QvfsStatusPtr parseXml() override;

 private:
  // Starts null, which is not the same as an empty list; test the pointer before using it.
  XAttrs _result;
};

class QvfsGetXAttrsInnerResponse : public QvfsXAttrsResponse {
 public:
  ~QvfsGetXAttrsInnerResponse() override;
};

class QvfsListXAttrsInnerResponse : public QvfsXAttrsResponse {
 public:
  ~QvfsListXAttrsInnerResponse() override;
};

class QvfsSnapshotDiffInnerResponse : public QvfsHttpResponse {
 public:
  ~QvfsSnapshotDiffInnerResponse() override;
  const std::shared_ptr<QvoSnapshotDiffReport>& getDiffReport() const { return _diffReport; }
  // Replaces the whole report without any XML. The former report is released unless another shared
  // pointer still holds it, so a reference obtained from getDiffReport() shows the new one
  // afterwards.
  void setDiffReport(std::shared_ptr<QvoSnapshotDiffReport> v) { _diffReport = std::move(v); }
  QvfsStatusPtr parseXml() override;

 private:
  std::shared_ptr<QvoSnapshotDiffReport> _diffReport;
};
