/*
 * Opens a local file by URI and wraps the descriptor in a new LocalIOContext. execute resolves the
 * URI through the store context, creates the parent directories when asked, translates the
 * caller's flags with toSystemFlags and calls open(2). The stream keeps the translated flags, not
 * the caller's. Each failure returns before _result is set or published.
 */
#include "ccapi/io/local_open_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "ccapi/common/local_io_context.h"
#include "ccapi/common/local_store_context.h"
#include "ccapi/common/local_utils.h"
#include "ccapi/io/local_stream_util.h"
#include "core/qvcom_util.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

// kReadOnly has no branch because O_RDONLY is where the value starts, so a read-only set gives 0.
// The create-only test runs before O_WRONLY is added: 0x1 gives O_CREAT and true, then becomes
// O_CREAT | O_WRONLY, while 0x8001 already holds O_WRONLY and gives false, so an existing file may
// be opened.
int32_t LocalOpenCall::toSystemFlags(int32_t flags, bool* createOnly) {
  int32_t os = O_RDONLY;
  if (flags & kCreate) os |= O_CREAT;
  if (flags & kOverwrite) os |= O_TRUNC;
  if (flags & kAppend) os |= O_APPEND;
  if (flags & kWriteOnly) os |= O_WRONLY;
  if (flags & kReadWrite) os |= O_RDWR;
  *createOnly = os == O_CREAT;
  // Creating, truncating or appending needs write access; never truncate a read-only open.
  if ((os & (O_WRONLY | O_RDWR)) == 0 && (os & (O_CREAT | O_TRUNC | O_APPEND)) != 0) os |= O_WRONLY;
  return os;
}

void LocalOpenCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  auto store = LocalStreamUtil::storeOf(ctx);
  if (store == nullptr) return;
  const QvoSharedString uri = _options->getPath();
  const int16_t permission = _options->getPermission();
  const int32_t flags = _options->getFlags();
  const bool createParent = _options->getBool(kCreateParentKey, false);

  std::shared_ptr<QvoPath> path = store->resolveUri(ctx, uri);
  if (!ctx->isOk() || path == nullptr) {
    LOG(WARNING) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return;
  }
  const char* uriText = QvoStrUtil::toPrint(uri);
  VLOG(3) << "Open " << uriText << " flags " << flags << " perm " << permission << " createParent "
          << (createParent ? 1 : 0);
  CommonTimer timer;
  // Reads the error out of ctx when it is called, so the error has to be recorded first.
  auto failed = [&]() {
    VLOG(3) << "Failed to open " << uriText << " flags " << flags << " perm " << permission << " createParent "
            << (createParent ? 1 : 0) << " errorCode " << ctx->getErrCode() << " errorMessage "
            << QvoStrUtil::toPrint(ctx->getErrMsg()) << " dur " << timer.elapsed2();
  };

  const std::string localPath = QvoStrUtil::toStrAllowingEmtpy(path->getPath());
  if (createParent) {
    // The error_code overload reports failure here instead of throwing; directories that already
    // exist are no error.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(localPath).parent_path(), ec);
    if (ec) {
      LocalUtils::handleError(ctx, ec, *path);
      failed();
      return;
    }
  }

  bool createOnly = false;
  const int32_t osFlags = toSystemFlags(flags, &createOnly);
  // A create-only open creates the file exclusively: an existing path (a symbolic link included)
  // is refused by the same system call that creates, so nothing can slip in between.
  const int32_t openFlags = osFlags | (createOnly ? O_EXCL : 0) | O_CLOEXEC;
  auto io = std::make_shared<LocalIOContext>();
  int fd;
  do {
    // The cast through uint16_t keeps a negative permission from being sign-extended, and the mask
    // drops bits above 07777. The process umask still applies to a created file.
    fd = ::open(localPath.c_str(), openFlags, static_cast<mode_t>(static_cast<uint16_t>(permission) & 07777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (createOnly && errno == EEXIST) {
      ctx->setError(QvoStatusCode::ALREADY_EXISTS, "file already exists");
      return;
    }
    LocalUtils::handleErrno(ctx, *path);
    failed();
    return;
  }
  // O_APPEND moves the position only when a write happens. Without this seek, a tell right after
  // opening a 100-byte file would give 0 instead of 100.
  if (flags & kAppend) ::lseek(fd, 0, SEEK_END);

  io->setPath(path);
  io->setFd(fd);
  io->setFlags(osFlags);
  // Zero means read-only, so only descriptors that can write are registered with the store. Stream
  // and store get the same key.
  if (osFlags != 0) {
    auto key = QvoStrUtil::toPtr(localPath);
    io->setWriteFdKey(key);
    store->insertWriteFd(key, fd);
  }
  _result = io;
  static const std::string kReadOpens = "tarvosdk_read_stream_open_count";
  static const std::string kWriteOpens = "tarvosdk_write_stream_open_count";
  LocalStreamUtil::countStreamMetric(osFlags != 0 ? kWriteOpens : kReadOpens);
  publishResult();
  VLOG(3) << "Successfully open " << uriText << " flags " << flags << " perm " << permission << " createParent "
          << (createParent ? 1 : 0) << " dur " << timer.elapsed2();
}
