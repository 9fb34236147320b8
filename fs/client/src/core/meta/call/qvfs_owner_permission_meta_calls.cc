/*
 * Runs the calls that set owner, permission and times, and one that applies a whole metadata
 * record by means of them. The record's execute checks the path once, then sends up to five kinds
 * of change in a fixed order: ACL, extended attributes, owner and group, permission, times. Each
 * part is a separate call built by apply(), and they share one ctx, whose state after a part
 * decides whether the next one runs. Nothing is rolled back, so parts sent before a failure stay
 * applied.
 */
#include "core/meta/call/qvfs_owner_permission_meta_calls.h"

#include <ostream>

#include "core/meta/call/qvfs_xattr_acl_calls.h"
#include "core/qvcom_util.h"
#include "core/qvo_acl.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_permission.h"
#include "core/qvo_xattr.h"
#include "core/vev2_glog.h"

namespace {
constexpr int32_t kMetaXAttrFlag = 3;  // create or replace
}  // namespace

QvfsSetOwnerInnerCall::~QvfsSetOwnerInnerCall() = default;

void QvfsSetOwnerInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"set set owner ", "Successfully set owner  path ", "Failed to set owner "}};
  // Start and failure lines name the user (never the group) before the path.
  plan.values = [this](std::ostream& os) {
    os << QvoStrUtil::toPrint(_request->getUser()) << " for path " << path() << " from bucket " << bucket();
  };
  // The success line leaves the user out, so it needs values of its own; without them it would
  // repeat those of the start line.
  plan.successValues = [this](std::ostream& os) { os << path() << " from bucket " << bucket(); };
  run(ctx, plan);
}

QvfsSetPermissionInnerCall::~QvfsSetPermissionInnerCall() = default;

void QvfsSetPermissionInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"set permission path ", "Successfully set permission path ", "Failed to set permission path "}};
  plan.successValues = [this](std::ostream& os) {
    os << path() << " " << QvoStrUtil::toPrint(_request->getPermission()) << " from bucket " << bucket();
  };
  run(ctx, plan);
}

QvfsSetTimesInnerCall::~QvfsSetTimesInnerCall() = default;

void QvfsSetTimesInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"set times path ", "Successfully set times path ", "Failed to set times path "}};
  plan.successValues = [this](std::ostream& os) {
    os << path() << " " << _request->getAtime() << "/" << _request->getMtime() << " from bucket " << bucket();
  };
  run(ctx, plan);
}

QvfsSetMetaInnerCall::~QvfsSetMetaInnerCall() = default;

namespace {
// Runs one part of the record; false when it failed (ctx holds why).
template <class Call, class Setup>
bool apply(const std::shared_ptr<const QvfsHttpOptions>& options, const QvoSharedString& path,
           const std::shared_ptr<QvfsStoreHandleCtx>& ctx, Setup setup) {
  Call call(options);
  call.setPath(path);
  // The setup runs between setPath and execute, so it can fill in the fields that differ between
  // the call types while the rest stays common.
  setup(call);
  call.execute(ctx);
  return ctx->isOk();
}
}  // namespace

void QvfsSetMetaInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  // The client is not used here: every part obtains its own.
  if (obtainClient(ctx, _request->getRequestType()) == nullptr) return;
  // checkPath may rewrite its argument. The checked form is stored back for the log lines and also
  // handed to the parts below, so they work on the same path.
  QvoSharedString target = _request->getPath();
  if (!checkPath(ctx, target, "Failed to checkPath")) return;
  _request->setPath(target);
  VLOG(3) << "set meta path " << path() << " from bucket " << bucket();
  CommonTimer timer;
  const auto meta = _request->getMetaInfo();
  // A null record changes nothing: no part is sent and ctx is left as it was.
  if (meta == nullptr) {
    LOG(WARNING) << "The meta is null";
    return;
  }
  const auto& options = _httpOptions;
  if (!QvoStrUtil::isEmpty(meta->getAclSpec())) {
    auto entries = QvoAclEntry::parseAclSpec(meta->getAclSpec(), true);
    if (entries != nullptr && !entries->empty() &&
        !apply<QvfsSetAclInnerCall>(options, target, ctx, [&](auto& call) { call.setAclSpec(entries); })) {
      return;
    }
  }
  if (const auto xattrs = meta->getXAttrs()) {
    // Each attribute must succeed: a later one would otherwise hide an earlier failure.
    for (const auto& xattr : *xattrs) {
      if (!apply<QvfsSetXAttrInnerCall>(options, target, ctx, [&](auto& call) {
            call.setXAttr(xattr);
            call.setFlag(kMetaXAttrFlag);
          })) {
        return;
      }
    }
  }
  const auto owner = meta->getOwner();
  const auto group = meta->getGroup();
  // One call carries both names, so it is sent if either is given. With an owner and no group, for
  // example, the group goes along as an empty value instead of a null pointer.
  if (!QvoStrUtil::isEmpty(owner) || !QvoStrUtil::isEmpty(group)) {
    if (!apply<QvfsSetOwnerInnerCall>(options, target, ctx, [&](auto& call) {
          call.setUser(owner ? owner : QvoStrUtil::toPtr());
          call.setGroup(group ? group : QvoStrUtil::toPtr());
        })) {
      return;
    }
  }
  // A record without a permission skips this step, so the path keeps the mode it has.
  if (const auto permission = meta->getPermission()) {
    if (!apply<QvfsSetPermissionInnerCall>(options, target, ctx,
                                           [&](auto& call) { call.setPermission(permission->toShort()); })) {
      return;
    }
  }
  // Unlike the parts above, the times are sent whatever the record holds, so even a record with no
  // other field set leads to one request. The success line below is reached after this part has
  // succeeded too.
  if (!apply<QvfsSetTimesInnerCall>(options, target, ctx, [&](auto& call) {
        call.setMtime(meta->getMtime());
        call.setAtime(meta->getAtime());
      })) {
    return;
  }
  VLOG(3) << "Successfully set meta path " << path() << " from bucket " << bucket() << " dur " << timer.elapsed2();
}
