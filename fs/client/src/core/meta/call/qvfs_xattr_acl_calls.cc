/*
 * Runs the extended-attribute and ACL calls on a path: reading, listing, setting and removing. The
 * methods differ in their log words alone; the path check, sending and reporting into ctx are left
 * to run() with the plan's defaults. Arguments such as an attribute, a flag or ACL entries are set
 * on the call before execute.
 */
#include "core/meta/call/qvfs_xattr_acl_calls.h"

QvfsGetXAttrsInnerCall::~QvfsGetXAttrsInnerCall() = default;

void QvfsGetXAttrsInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"get QvfsXAttr path ", "Successfully get QvfsXAttr path ", "Failed to get QvfsXAttr path "}});
}

QvfsListXAttrsInnerCall::~QvfsListXAttrsInnerCall() = default;

void QvfsListXAttrsInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx,
      QvfsCallPlan{{"list QvoXAttrs path ", "Successfully list QvoXAttrs path ", "Failed to list QvoXAttrs path "}});
}

QvfsSetXAttrInnerCall::~QvfsSetXAttrInnerCall() = default;

void QvfsSetXAttrInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  // QvfsSetMetaInnerCall runs this once per attribute on one shared ctx and stops at the first
  // failure, so ctx must tell the outcome of this call by the time run() returns.
  run(ctx, QvfsCallPlan{{"set QvfsXAttr path ", "Successfully set QvfsXAttr path ", "Failed to set QvfsXAttr path "}});
}

QvfsRemoveXAttrInnerCall::~QvfsRemoveXAttrInnerCall() = default;

void QvfsRemoveXAttrInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{
               {"remove QvfsXAttr path ", "Successfully remove QvfsXAttr path ", "Failed to remove QvfsXAttr path "}});
}

QvfsSetAclInnerCall::~QvfsSetAclInnerCall() = default;

void QvfsSetAclInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  // Also the first part of QvfsSetMetaInnerCall, sent there when the record's ACL text yields at
  // least one entry; a failure left in ctx keeps the later parts from being sent.
  run(ctx, QvfsCallPlan{{"set Acl path ", "Successfully set Acl path ", "Failed to set Acl path "}});
}

QvfsModifyAclEntriesInnerCall::~QvfsModifyAclEntriesInnerCall() = default;

void QvfsModifyAclEntriesInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{
               {"ModifyAclEntries path ", "Successfully ModifyAclEntries path ", "Failed to ModifyAclEntries path "}});
}

QvfsRemoveAclEntriesInnerCall::~QvfsRemoveAclEntriesInnerCall() = default;

void QvfsRemoveAclEntriesInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{
               {"RemoveAclEntries path ", "Successfully RemoveAclEntries path ", "Failed to RemoveAclEntries path "}});
}

QvfsRemoveAclInnerCall::~QvfsRemoveAclInnerCall() = default;

void QvfsRemoveAclInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{{"remove acl path ", "Successfully remove acl  path ", "Failed to remove acl  path "}});
}

QvfsRemoveDefaultAclInnerCall::~QvfsRemoveDefaultAclInnerCall() = default;

void QvfsRemoveDefaultAclInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  run(ctx, QvfsCallPlan{
               {"RemoveDefaultAcl path ", "Successfully RemoveDefaultAcl path ", "Failed to RemoveDefaultAcl path "}});
}
