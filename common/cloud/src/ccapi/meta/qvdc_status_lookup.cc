/*
 * Runs the status lookup of one path and the symbolic-link steps that go with it. Callers let
 * settle merge the per-call keys into their start values, then pass the settings to lookUp; for a
 * link, linkTarget reads the target key and linkUri turns it into a URI. Results come back as
 * pointers, with null for a failure whose status is in the setup's context.
 */
#include "ccapi/meta/qvdc_status_lookup.h"

#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/object/call/qvdc_vos_append_object_call.h"
#include "core/qvdc_url.h"
#include "core/qvo_options.h"
#include "core/vev2_glog.h"

namespace qvdc_meta {

namespace {

constexpr const char* kVersionsKey = "QVO_LIST_OPTS_VERSIONS";
constexpr const char* kExtendedKey = "QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED";
constexpr const char* kSkipListCheckKey = "QVO_GET_FILE_STATUS_OPTS_SKIP_LIST_CHECK";
constexpr const char* kListTypeKey = "QVO_LIST_OPTS_TYPE";

}  // namespace

void settle(const QvoOptions& options, StatusSettings& settings,
            const std::function<bool(const std::string& key)>& other) {
  // The four known keys are tested first, so `other` never sees them and cannot override their
  // handling.
  qvdc_object::scanOptions(options, [&](const std::string& k) {
    if (k == kVersionsKey) {
      settings.versions = options.getBool(k, false);
    } else if (k == kExtendedKey) {
      settings.lsExtended = options.getBool(k, false);
    } else if (k == kSkipListCheckKey) {
      settings.skipListCheck = options.getBool(k, false);
    } else if (k == kListTypeKey) {
      settings.listType = options.getInt32(k, 1);
    } else {
      // The test is needed because calling an empty std::function throws; without a callback the
      // key counts as unknown.
      return other ? other(k) : false;
    }
    return true;
  });
}

std::shared_ptr<QvdcGetFileStatusInnerResponse> lookUp(const qvdc_object::CallSetup& setup,
                                                       const QvoSharedString& bucket, const QvoSharedString& key,
                                                       const StatusSettings& settings) {
  QvdcGetFileStatusInnerCall call(setup.http);
  call.setBucket(bucket);
  call.setPath(key);
  call.setVersions(settings.versions);
  call.setLsExtended(settings.lsExtended);
  call.setListType(settings.listType);
  call.setSkipListCheck(settings.skipListCheck);
  call.setBlockToken(settings.blockToken);
  // This pointer shares the setup's context, so the status of the lookup is what the caller sees
  // afterwards.
  std::shared_ptr<QvdcStoreHandleCtx> ctx = setup.ctx;
  call.execute(ctx);
  if (!ctx->isOk()) return nullptr;
  // The response is passed on unchecked, so a caller should test it for null even when the context
  // is ok, as changeRecord does.
  return call.getResponse();
}

QvoSharedString linkTarget(const qvdc_object::CallSetup& setup, const QvoSharedString& bucket,
                           const QvoSharedString& key) {
  QvdcVosGetSymlinkCall link(setup.http);
  link.setBucket(bucket);
  link.setObject(key);
  std::shared_ptr<QvdcStoreHandleCtx> ctx = setup.ctx;
  link.execute(ctx);
  // The response is read only after this check, so a failed request keeps its own status.
  if (!ctx->isOk()) return nullptr;
  QvoSharedString target = link.getResponse()->getTarget();
  if (QvoStrUtil::isEmpty(target)) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, std::string("symlink target is empty: ") + text(key));
    return nullptr;
  }
  return target;
}

std::shared_ptr<QvoPath> linkUri(QvoPath& url, const QvoSharedString& target) {
  const QvoSharedString urlText = url.toString();
  // Works on a new URL parsed from the text, which leaves the caller's `url` unchanged.
  auto uri = std::make_shared<QvdcUrl>(urlText);
  // The same text parsed before; a scratch context keeps the call's own status.
  auto scratch = std::make_shared<QvdcStoreHandleCtx>();
  uri->init(scratch);
  if (!scratch->isOk() || !uri->isValid()) LOG(WARNING) << "shouldn't be here, path is invalid, " << url.toPrintable();
  // Object keys carry no leading slash, so one is added: the target "a/b" becomes the path "/a/b".
  uri->setPath(std::make_shared<std::string>("/" + QvoStrUtil::toStrAllowingEmtpy(target)));
  return uri;
}

void logFailure(const qvdc_object::CallSetup& setup, const char* operation, const QvoSharedString& key,
                const QvoSharedString& bucket) {
  // Prints the context's present status, so call it before that status is replaced.
  VLOG(2) << "Failed to " << operation << " " << text(key) << " files from bucket " << text(bucket)
          << ", errorCode: " << setup.ctx->getErrCode() << ", errorMessage: " << text(setup.ctx->getErrMsg());
}

}  // namespace qvdc_meta
