/*
 * Changes the owner of a path to a named user. The name is looked up in the user database, which
 * yields the user id and primary group together, and lchown then applies both. The group in the
 * options is only traced. A name without an entry is reported as NOT_FOUND, apart from failures of
 * the look-up itself.
 */
#include "ccapi/meta/local_set_owner_call.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace {

constexpr size_t kLookupBufferStart = 1024;
// Doubling from 1024 reaches this limit of 1048576 bytes after ten steps.
constexpr size_t kLookupBufferMax = 1 << 20;

// User id and primary group of a user name: 0 when found, ENOENT when the name has no entry, or the
// look-up's error number.
int lookUpUser(const std::string& name, uid_t* uid, gid_t* gid) {
  std::vector<char> buffer(kLookupBufferStart);
  while (true) {
    // The text fields of the entry point into buffer, so only the numeric ids are copied out
    // before the buffer goes away.
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int rc = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means that the buffer was too small for the entry. At the limit the loop stops
    // growing it and returns ERANGE to the caller.
    if (rc == ERANGE && buffer.size() < kLookupBufferMax) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0) return rc;
    // A name without an entry is no failure for getpwnam_r: it returns 0 and leaves found null.
    if (found == nullptr) return ENOENT;
    *uid = found->pw_uid;
    *gid = found->pw_gid;
    return 0;
  }
}

}  // namespace

void LocalSetOwnerCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto given = _options->getPath();
  auto path = local_meta::resolvePath(ctx, given);
  if (path == nullptr) return;
  const auto user = _options->getUser();

  VLOG(3) << "SetOwner " << QvoStrUtil::toPrint(given) << " user " << QvoStrUtil::toPrint(user) << " group "
          << QvoStrUtil::toPrint(_options->getGroup());
  CommonTimer timer;
  // Has to come before the look-up, which dereferences user.
  if (QvoStrUtil::isEmpty(user)) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "invalid argument");
    _result = false;
    return;
  }
  uid_t uid = 0;
  gid_t gid = 0;
  const int rc = lookUpUser(*user, &uid, &gid);
  if (rc == ENOENT) {
    ctx->setError(QvoStatusCode::NOT_FOUND, "user " + *user + " not found");
    _result = false;
    return;
  }
  if (rc != 0) {
    // The number is passed explicitly because getpwnam_r returns its error instead of relying on
    // errno.
    LocalUtils::handleErrno(ctx, rc);
    _result = false;
    return;
  }
  if (::lchown(path->getPath()->c_str(), uid, gid) != 0) {
    LocalUtils::handleErrno(ctx, *path);
    _result = false;
    return;
  }
  _result = true;
  VLOG(3) << "Successfully SetOwner " << QvoStrUtil::toPrint(given) << " user " << *user << " uid " << uid << " gid "
          << gid << " dur " << timer.elapsed2();
}
