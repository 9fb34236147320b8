/*
 * Three read calls share one path: `readMetaInfo` sets up the context, resolves the path, looks up
 * its status and returns the record in a `MetaRun`. A null `meta` is the single stop signal; the
 * callers then return at once, leaving the error in the context and `_result` untouched. With a
 * record in hand they send nothing further and only pick out the parts they answer with. The run
 * also carries key, bucket and timer, so the success line can be logged after the result is built.
 */
#include "ccapi/meta/qvdc_xattr_acl_calls.h"

#include <set>
#include <string>

#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/meta/qvdc_status_lookup.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace {

using qvdc_meta::text;

// One run up to the file-metadata record of the call's path.
struct MetaRun {
  qvdc_object::CallSetup setup;
  CommonTimer timer;
  // Key and bucket stay unset when the setup or the path resolution fails, so callers read them
  // only after checking `meta`.
  QvoSharedString key;
  QvoSharedString bucket;
  // Null, with the failure in the context: the lookup's own, or 4120 when the status carries no
  // record (or, with `needXAttrs`, no attribute list).
  std::shared_ptr<QvoFileMetaInfo> meta;
};

// `operation` names the call in its log lines.
template <typename Options>
MetaRun readMetaInfo(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<Options>& options,
                     const char* operation, bool needXAttrs) {
  // The run is returned at whichever step fails, with `meta` still null because it is assigned
  // last. A non-null `meta` therefore means that all the steps passed.
  MetaRun run;
  run.setup = qvdc_object::setUp(ctx, options, false);
  if (!run.setup) return run;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(run.setup, options->getPath());
  if (url == nullptr) return run;
  run.bucket = url->getBucket();
  run.key = url->getObjectKey();
  qvdc_meta::StatusSettings settings;
  // The store context's list type is put in first, and `settle` then works on the same settings
  // with the call's own options. Keep this order.
  settings.listType = run.setup.ctx->getQvdcStoreContext()->getListType();
  qvdc_meta::settle(*options, settings);
  VLOG(3) << operation << " " << text(run.key) << " from bucket " << text(run.bucket) << " versions "
          << settings.versions << " lsExtend " << settings.lsExtended << " listType " << settings.listType;
  // Restarted here so that the logged duration leaves out the setup and the path resolution.
  run.timer.reset();
  auto response = qvdc_meta::lookUp(run.setup, run.bucket, run.key, settings);
  if (response == nullptr) {
    qvdc_meta::logFailure(run.setup, operation, run.key, run.bucket);
    return run;
  }
  std::shared_ptr<QvoFileMetaInfo> meta = response->getMetaInfo();
  // GetXAttrs asks for the attribute list because it walks the list without another null check.
  // The other two calls pass false and accept a record without one.
  if (meta == nullptr || (needXAttrs && meta->getXAttrs() == nullptr)) {
    LOG(ERROR) << "shouldn't be here";
    run.setup.ctx->setError(QvoStatusCode::INVALID_VALUE, "metaInfo or xAttr is null");
    return run;
  }
  run.meta = std::move(meta);
  return run;
}

void logSuccess(const char* operation, const QvoSharedString& key, const QvoSharedString& bucket,
                const CommonTimer& timer) {
  VLOG(3) << "Successfully " << operation << " " << text(key) << " from bucket " << text(bucket) << " dur "
          << timer.elapsed2();
}

}  // namespace

void QvdcGetXAttrsCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  MetaRun run = readMetaInfo(ctx, _options, "GetXAttrs", true);
  if (run.meta == nullptr) return;
  const QvoXAttrListPtr stored = run.meta->getXAttrs();
  const QvoXAttrListPtr requested = _options->getXAttrs();
  // No request list means everything: the result is the record's own list, not a copy. An empty
  // request list is a different case, since no name can match and the result is an empty list.
  if (requested == nullptr) {
    _result = stored;
  } else {
    // A set drops repeated names and makes the lookup below independent of the request's order.
    // With a, b, c stored and c, a, a, x requested, the result is a, c; the unknown x is passed
    // over without an error.
    std::set<std::string> names;
    for (const auto& xattr : *requested) {
      if (xattr != nullptr && !QvoStrUtil::isEmpty(xattr->getName())) names.insert(*xattr->getName());
    }
    auto chosen = std::make_shared<QvoXAttrList>();
    for (const auto& xattr : *stored) {
      // Null entries and empty names are ruled out first, because the name is dereferenced for the
      // lookup.
      if (xattr != nullptr && !QvoStrUtil::isEmpty(xattr->getName()) && names.count(*xattr->getName()) != 0) {
        chosen->push_back(xattr);
      }
    }
    _result = chosen;
  }
  logSuccess("GetXAttrs", run.key, run.bucket, run.timer);
}

void QvdcListXAttrsCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  MetaRun run = readMetaInfo(ctx, _options, "ListXAttrs", false);
  if (run.meta == nullptr) return;
  // This may be null even though the call succeeded, so a caller has to tell success from failure
  // by the context, not by the result.
  _result = run.meta->getXAttrs();
  logSuccess("ListXAttrs", run.key, run.bucket, run.timer);
}

void QvdcGetAclStatusCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  MetaRun run = readMetaInfo(ctx, _options, "GetAclStatus", false);
  if (run.meta == nullptr) return;
  const auto& meta = run.meta;
  _result = std::make_shared<QvoAclStatus>();
  // Without ACL text the entries are left as the new status has them, and the parser is not run.
  if (!QvoStrUtil::isEmpty(meta->getAclSpec())) {
    _result->setEntries(QvoAclEntry::parseAclSpec(meta->getAclSpec(), true));
  }
  _result->setOwner(meta->getOwner());
  _result->setGroup(meta->getGroup());
  // The sticky bit is read from the permission, so a record without a permission sets neither of
  // the two.
  if (meta->getPermission() != nullptr) {
    _result->setPermission(meta->getPermission());
    _result->setStickyBit(meta->getPermission()->getStickyBit());
  }
  logSuccess("GetAclStatus", run.key, run.bucket, run.timer);
}
