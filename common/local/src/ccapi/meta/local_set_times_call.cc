/*
 * Sets both timestamps of a path in one utimensat call, after splitting each millisecond value
 * into seconds and nanoseconds. A failed call changes the result to false and puts the status into
 * ctx.
 */
#include "ccapi/meta/local_set_times_call.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "ccapi/common/local_utils.h"
#include "ccapi/meta/local_meta_frame.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

namespace {

// Division truncates toward zero, so a negative value gives a negative nanosecond part, which the
// system refuses as an invalid argument.
struct timespec toTimeSpec(int64_t millis) {
  struct timespec ts {};
  // 1500 gives 1 second and 500000000 nanoseconds. -2000 gives -2 seconds and 0 nanoseconds, so
  // whole negative seconds keep a nanosecond part that is in range.
  ts.tv_sec = static_cast<time_t>(millis / 1000);
  ts.tv_nsec = static_cast<long>((millis % 1000) * 1000000);
  return ts;
}

}  // namespace

void LocalSetTimesCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  const auto given = _options->getPath();
  auto path = local_meta::resolvePath(ctx, given);
  if (path == nullptr) return;
  const int64_t atime = _options->getAccessTime();
  const int64_t mtime = _options->getModificationTime();

  VLOG(3) << "SetTimes " << QvoStrUtil::toPrint(given) << " atime " << atime << " mtime " << mtime;
  CommonTimer timer;
  // The order is fixed by utimensat: access time first, modification time second.
  const struct timespec times[2] = {toTimeSpec(atime), toTimeSpec(mtime)};
  if (::utimensat(AT_FDCWD, path->getPath()->c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    LocalUtils::handleErrno(ctx, *path);
    _result = false;
    return;
  }
  _result = true;
  VLOG(3) << "Successfully SetTimes " << QvoStrUtil::toPrint(given) << " atime " << atime << " mtime " << mtime
          << " dur " << timer.elapsed2();
}
