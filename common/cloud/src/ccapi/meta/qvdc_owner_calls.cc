/*
 * Changes the owner, group or permission of a path by reading its file-metadata record, altering
 * it and writing it back. Both execute methods only supply trace words and two callbacks;
 * changeRecord does the lookup, picks the record to start from, applies the change and rewrites
 * the object. Failures travel in the context of the setup, while the boolean it returns becomes
 * _result.
 */
#include "ccapi/meta/qvdc_owner_calls.h"

#include <functional>
#include <string>

#include "ccapi/meta/qvdc_meta_lookup.h"
#include "core/meta/call/qvdc_get_file_status_inner_call.h"
#include "core/qvcom_util.h"
#include "core/qvdc_url.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

using qvdc_meta::text;

namespace {

// Names of one call in its trace lines.
struct Words {
  const char* start;       // "SetOwner"
  const char* lookupFail;  // "Failed to SetOwner"
  const char* success;     // "Successfully SetOwenr"
  const char* fail;        // "Failed to SetOwner"
};

// Looks the path up, takes the record it has (else a copy of the options' record, else a new
// one), lets `change` change it and writes it back. True when the write succeeded.
template <typename Options>
bool changeRecord(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<Options>& options,
                  const Words& words, const std::function<std::string()>& startText,
                  const std::function<void(QvoFileMetaInfo&)>& change) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, options, false);
  if (!setup) return false;
  std::shared_ptr<QvdcUrl> url = qvdc_object::resolvePath(setup, options->getPath());
  if (url == nullptr) return false;
  const QvoSharedString key = url->getObjectKey();
  const QvoSharedString bucket = url->getBucket();
  const qvdc_meta::StatusSettings how = qvdc_meta::settleForStore(setup, *options);
  // startText is a function so that its text is built only when this trace level is on; it must
  // therefore have no side effects.
  VLOG(3) << words.start << " " << text(key) << " from bucket " << text(bucket) << startText();
  CommonTimer timer;
  auto found = qvdc_meta::lookUp(setup, bucket, key, how);
  if (!setup.ctx->isOk()) {
    VLOG(2) << words.lookupFail << " " << text(key) << " files from bucket " << text(bucket)
            << qvdc_meta::failureText(setup);
    return false;
  }
  // An ok lookup without a response would leave an ok status beside a false result, so an error is
  // set; the check also guards the dereference of `found` below.
  if (found == nullptr) {
    LOG(ERROR) << "shouldn't be here";
    setup.ctx->setError(1000, "response is null");
    return false;
  }
  std::shared_ptr<QvoFileMetaInfo> record = qvdc_meta::recordOf(setup, bucket, key, *found);
  if (record == nullptr) {
    // The caller's record is the start, never changed itself.
    const auto& given = options->getFileMetaInfo();
    record = given ? std::make_shared<QvoFileMetaInfo>(*given) : std::make_shared<QvoFileMetaInfo>();
  }
  // Only the fields the callback sets change; the rest of the record is written back as it was
  // read.
  change(*record);
  qvdc_meta::rewriteRecord(setup, bucket, key, *found, record);
  if (!setup.ctx->isOk()) {
    VLOG(2) << words.fail << " " << text(key) << " from bucket " << text(bucket) << qvdc_meta::failureText(setup);
    return false;
  }
  VLOG(3) << words.success << " " << text(key) << " from bucket " << text(bucket) << " dur " << timer.elapsed2();
  return true;
}

}  // namespace

void QvdcSetOwnerCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  const QvoSharedString user = _options->getUser();
  const QvoSharedString group = _options->getGroup();
  _result = changeRecord(
      ctx, _options, Words{"SetOwner", "Failed to SetOwner", "Successfully SetOwenr", "Failed to SetOwner"},
      [&] { return std::string(" user ") + text(user) + " group " + text(group); },
      [&](QvoFileMetaInfo& record) {
        // With a record of owner "a" and group "g", user "b" and an empty group give owner "b" and
        // group "g".
        if (!QvoStrUtil::isEmpty(user)) record.setOwner(user);
        if (!QvoStrUtil::isEmpty(group)) record.setGroup(group);
      });
}

void QvdcSetPermissionCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  _result = false;
  // The mode is traced in decimal: octal 0755 appears as " perm 493".
  const int16_t mode = _options->getPermission();
  _result = changeRecord(
      ctx, _options,
      Words{"SetPermission", "Failed to SetPermisison", "Successfully SetPermission", "Failed to SetPermission"},
      [&] { return " perm " + std::to_string(mode); },
      [&](QvoFileMetaInfo& record) { record.setPermission(std::make_shared<QvoFilePermission>(mode)); });
}
