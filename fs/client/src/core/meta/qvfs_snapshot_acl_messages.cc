/*
 * Builds request bodies and reads replies for the snapshot, ACL and extended attribute calls of
 * the namespace client. A concrete request's constructor passes its request type up to
 * QvfsPathRequest, directly or through a small shared base, and some also choose the path
 * parameter and XML namespace. A request that carries more than its path overrides prepareRequest
 * and hands writePathBody a lambda that adds the extra parameters. A reply with a payload
 * overrides parseXml, which passes the response node to the XML reader, fills a member and returns
 * the reader's status.
 */
#include "core/meta/qvfs_snapshot_acl_messages.h"

#include "ccapi/qvfs_constant.h"
#include "core/meta/qvfs_meta_common.h"
#include "core/qvo_acl.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_xattr.h"
#include "core/xml/qvfs_request_xml.h"
#include "core/xml/qvfs_response_xml.h"

using qvfs_meta::Param;

// ---- requests ----

QvfsAllowSnapshotInnerRequest::QvfsAllowSnapshotInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_ALLOW_SNAP, Param::PATH, QvfsClientConstant::NS_ADMIN) {}
QvfsAllowSnapshotInnerRequest::~QvfsAllowSnapshotInnerRequest() = default;
QvfsDisAllowSnapshotInnerRequest::QvfsDisAllowSnapshotInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_DISALLOW_SNAP, Param::PATH, QvfsClientConstant::NS_ADMIN) {}
QvfsDisAllowSnapshotInnerRequest::~QvfsDisAllowSnapshotInnerRequest() = default;

QvfsSnapshotNameRequest::QvfsSnapshotNameRequest(const char* requestType) : QvfsPathRequest(requestType) {}
QvfsSnapshotNameRequest::~QvfsSnapshotNameRequest() = default;
// Serves both create and delete, which differ by request type alone. The name is not checked here,
// so a missing or empty one reaches addRequestParameter as it stands.
void QvfsSnapshotNameRequest::prepareRequest() {
  writePathBody([&](QvfsRequestXml& x) { x.addRequestParameter(Param::SNAPSHOT_NAME, _snapshotName); });
}
QvfsCreateSnapshotInnerRequest::QvfsCreateSnapshotInnerRequest()
    : QvfsSnapshotNameRequest(QvfsConstant::REQUEST_TYPE_CREATE_SNAP) {}
QvfsCreateSnapshotInnerRequest::~QvfsCreateSnapshotInnerRequest() = default;
QvfsDeleteSnapshotInnerRequest::QvfsDeleteSnapshotInnerRequest()
    : QvfsSnapshotNameRequest(QvfsConstant::REQUEST_TYPE_DEL_SNAP) {}
QvfsDeleteSnapshotInnerRequest::~QvfsDeleteSnapshotInnerRequest() = default;

QvfsRenameSnapshotInnerRequest::QvfsRenameSnapshotInnerRequest()
    : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_RENAME_SNAP) {}
QvfsRenameSnapshotInnerRequest::~QvfsRenameSnapshotInnerRequest() = default;
void QvfsRenameSnapshotInnerRequest::prepareRequest() {
  writePathBody([&](QvfsRequestXml& x) {
    // The parameter key alone tells the old name from the new one, so swapping the two members
    // would turn the rename round without any error here.
    x.addRequestParameter(Param::SRC_SNAPSHOT_NAME, _srcSnapshotName);
    x.addRequestParameter(Param::DST_SNAPSHOT_NAME, _dstSnapshotName);
  });
}

QvfsSnapshotDiffInnerRequest::QvfsSnapshotDiffInnerRequest() : QvfsPathRequest(QvfsConstant::REQUEST_TYPE_SNAP_DIFF) {}
QvfsSnapshotDiffInnerRequest::~QvfsSnapshotDiffInnerRequest() = default;
void QvfsSnapshotDiffInnerRequest::prepareRequest() {
  writePathBody([&](QvfsRequestXml& x) {
    // The direction of the comparison rests on these two keys. Like the rename, it adds both names
    // unchecked.
    x.addRequestParameter(Param::FROM_SNAPSHOT, _fromSnapshot);
    x.addRequestParameter(Param::TO_SNAPSHOT, _toSnapshot);
  });
}

// Common base of the ACL and attribute requests, which name their path Param::SRC and use NS_DFS.
// Allow and disallow snapshot use Param::PATH with NS_ADMIN instead, and the other snapshot
// requests leave both choices to QvfsPathRequest.
QvfsSrcRequest::QvfsSrcRequest(const char* requestType)
    : QvfsPathRequest(requestType, Param::SRC, QvfsClientConstant::NS_DFS) {}
QvfsSrcRequest::~QvfsSrcRequest() = default;
QvfsGetAclStatusInnerRequest::QvfsGetAclStatusInnerRequest() : QvfsSrcRequest(QvfsConstant::REQUEST_TYPE_GET_ACL_STATUS) {}
QvfsGetAclStatusInnerRequest::~QvfsGetAclStatusInnerRequest() = default;
QvfsRemoveAclInnerRequest::QvfsRemoveAclInnerRequest() : QvfsSrcRequest(QvfsConstant::REQUEST_TYPE_DEL_ACL) {}
QvfsRemoveAclInnerRequest::~QvfsRemoveAclInnerRequest() = default;
QvfsRemoveDefaultAclInnerRequest::QvfsRemoveDefaultAclInnerRequest()
    : QvfsSrcRequest(QvfsConstant::REQUEST_TYPE_DEL_DEFAULT_ACL) {}
QvfsRemoveDefaultAclInnerRequest::~QvfsRemoveDefaultAclInnerRequest() = default;
QvfsListXAttrsInnerRequest::QvfsListXAttrsInnerRequest() : QvfsSrcRequest(QvfsConstant::REQUEST_TYPE_LIST_XATTRS) {}
QvfsListXAttrsInnerRequest::~QvfsListXAttrsInnerRequest() = default;

QvfsAclSpecRequest::QvfsAclSpecRequest(const char* requestType) : QvfsSrcRequest(requestType) {}
QvfsAclSpecRequest::~QvfsAclSpecRequest() = default;
// Shared by set, modify and remove-entries, so a change here alters all three bodies.
void QvfsAclSpecRequest::prepareRequest() {
  writePathBody([&](QvfsRequestXml& x) {
    // A null or empty list leaves the parameter out altogether instead of adding an empty one. The
    // null test has to come first because empty() goes through the pointer.
    if (_aclSpec && !_aclSpec->empty()) x.addRequestParameter(Param::ACL_SPEC, _aclSpec);
  });
}
QvfsSetAclInnerRequest::QvfsSetAclInnerRequest() : QvfsAclSpecRequest(QvfsConstant::REQUEST_TYPE_SET_ACL) {}
QvfsSetAclInnerRequest::~QvfsSetAclInnerRequest() = default;
QvfsModifyAclEntriesInnerRequest::QvfsModifyAclEntriesInnerRequest()
    : QvfsAclSpecRequest(QvfsConstant::REQUEST_TYPE_MOD_ACL_ENTRIES) {}
QvfsModifyAclEntriesInnerRequest::~QvfsModifyAclEntriesInnerRequest() = default;
QvfsRemoveAclEntriesInnerRequest::QvfsRemoveAclEntriesInnerRequest()
    : QvfsAclSpecRequest(QvfsConstant::REQUEST_TYPE_DEL_ACL_ENTRIES) {}
QvfsRemoveAclEntriesInnerRequest::~QvfsRemoveAclEntriesInnerRequest() = default;

QvfsGetXAttrsInnerRequest::QvfsGetXAttrsInnerRequest() : QvfsSrcRequest(QvfsConstant::REQUEST_TYPE_GET_XATTRS) {}
QvfsGetXAttrsInnerRequest::~QvfsGetXAttrsInnerRequest() = default;
void QvfsGetXAttrsInnerRequest::prepareRequest() {
  writePathBody([&](QvfsRequestXml& x) {
    // Without names the parameter is left out and the request is still written, so the choice of
    // attributes is then not narrowed by this body.
    if (_xAttrs && !_xAttrs->empty()) x.addRequestParameter(Param::XATTRS, _xAttrs);
  });
}

QvfsSetXAttrInnerRequest::QvfsSetXAttrInnerRequest() : QvfsSrcRequest(QvfsConstant::REQUEST_TYPE_SET_XATTR) {}
QvfsSetXAttrInnerRequest::~QvfsSetXAttrInnerRequest() = default;
// The flag is required and the attribute is optional: without a flag the body is refused, while a
// null attribute is just left out.
void QvfsSetXAttrInnerRequest::prepareRequest() {
  // Tests that a flag is present, not what it holds. The early return also protects the
  // dereference of _flag in the lambda below.
  if (!_flag) {
    // Converting the request type to std::string first lets + join the texts, as two C strings
    // cannot be added.
    refuseBody(QvfsStatus::InvalidArgument(std::string(QvfsConstant::REQUEST_TYPE_SET_XATTR) + ": flag not set"));
    return;
  }
  writePathBody([&](QvfsRequestXml& x) {
    x.addRequestParameter(Param::FLAG, *_flag);
    if (_xAttr) x.addRequestParameter(Param::XATTR, _xAttr);
  });
}

QvfsRemoveXAttrInnerRequest::QvfsRemoveXAttrInnerRequest() : QvfsSrcRequest(QvfsConstant::REQUEST_TYPE_DEL_XATTR) {}
QvfsRemoveXAttrInnerRequest::~QvfsRemoveXAttrInnerRequest() = default;
void QvfsRemoveXAttrInnerRequest::prepareRequest() {
  writePathBody([&](QvfsRequestXml& x) {
    // A null attribute is skipped without an error, and the body is still written.
    if (_xAttr) x.addRequestParameter(Param::XATTR, _xAttr);
  });
}

// ---- responses ----

QvfsAllowSnapshotInnerResponse::~QvfsAllowSnapshotInnerResponse() = default;
QvfsDisAllowSnapshotInnerResponse::~QvfsDisAllowSnapshotInnerResponse() = default;
QvfsCreateSnapshotInnerResponse::~QvfsCreateSnapshotInnerResponse() = default;
QvfsDeleteSnapshotInnerResponse::~QvfsDeleteSnapshotInnerResponse() = default;
QvfsRenameSnapshotInnerResponse::~QvfsRenameSnapshotInnerResponse() = default;
QvfsSetAclInnerResponse::~QvfsSetAclInnerResponse() = default;
QvfsRemoveAclInnerResponse::~QvfsRemoveAclInnerResponse() = default;
QvfsRemoveDefaultAclInnerResponse::~QvfsRemoveDefaultAclInnerResponse() = default;
QvfsModifyAclEntriesInnerResponse::~QvfsModifyAclEntriesInnerResponse() = default;
QvfsRemoveAclEntriesInnerResponse::~QvfsRemoveAclEntriesInnerResponse() = default;
QvfsSetXAttrInnerResponse::~QvfsSetXAttrInnerResponse() = default;
QvfsRemoveXAttrInnerResponse::~QvfsRemoveXAttrInnerResponse() = default;

QvfsGetAclStatusInnerResponse::~QvfsGetAclStatusInnerResponse() = default;
// The reader's status is returned as it is, and _result keeps whatever the reader left there, so
// check the status before using the result.
QvfsStatusPtr QvfsGetAclStatusInnerResponse::parseXml() {
  // The response XML is dereferenced without a test, so it must be in place before parseXml runs.
  // The same holds for the other parseXml methods here.
  auto& reader = *getResponseXml();
  return reader.getAclStatus(reader.getResponseNode(), "result", _result);
}

QvfsXAttrsResponse::~QvfsXAttrsResponse() = default;
// Shared by the get and list replies, which both hold their entries under "xAttrs", where the ACL
// and diff replies use "result".
QvfsStatusPtr QvfsXAttrsResponse::parseXml() {
  auto& reader = *getResponseXml();
  auto status = reader.getXAttrs(reader.getResponseNode(), "xAttrs", _result);
  // A reply that fails leaves no partial list behind.
  if (!status->isOk()) _result = nullptr;
  return status;
}
QvfsGetXAttrsInnerResponse::~QvfsGetXAttrsInnerResponse() = default;
QvfsListXAttrsInnerResponse::~QvfsListXAttrsInnerResponse() = default;

QvfsSnapshotDiffInnerResponse::~QvfsSnapshotDiffInnerResponse() = default;
// Works like the ACL status reply: the status comes straight from the reader, and _diffReport is
// not reset on failure.
QvfsStatusPtr QvfsSnapshotDiffInnerResponse::parseXml() {
  auto& reader = *getResponseXml();
  return reader.getDiffReport(reader.getResponseNode(), "result", _diffReport);
}
