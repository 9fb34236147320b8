/*
 * Implements a storage volume on the local file system: path operations, a reader and a writer,
 * with failures reported through the ctx passed in. To read a container, the volume checks that
 * the path follows the layout under its own directory and that this directory is in the
 * process-wide list, then hands the reader the resolved directory and the elements below it. The
 * reader later opens the file from these parts without following links. Volume, reader and writer
 * are used in steps: obtain the object, call its open, then read or write, then close.
 */
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "common/qvfsx_blocklet_writer.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_storage_volume.h"
#include "common/qvfsx_util.h"
#include "common/qvfsx_volume_path_check.h"
#include "core/qvcom_file_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using CtxPtr = std::shared_ptr<QvoHandleCtx>;

bool isEmpty(const StrPtr& p) { return !p || p->empty(); }

// True means the path was refused and the caller must return; the code after each call
// dereferences the path without a further check.
bool refuseEmpty(CtxPtr& ctx, const StrPtr& path) { return qvfsxRefuseEmptyPath(ctx, path); }

std::string withCode(const char* text, int64_t code) { return std::string(text) + " with code: " + std::to_string(code); }

const char* showPath(const StrPtr& p) { return p ? p->c_str() : "<null>"; }

// The resolved form of a directory, or "" when it does not resolve.
std::string realPathOf(const std::string& dir) {
  // realpath needs a buffer of PATH_MAX bytes and an existing path, so a directory that is missing
  // at the moment gives "".
  char buf[PATH_MAX];
  return ::realpath(dir.c_str(), buf) ? std::string(buf) : std::string();
}

// The listed directories, each with its resolved form once asked for ("" while it does not
// resolve); resolved again when the list is set anew or a lookup finds no listed directory.
struct LocalDirs {
  // Atomic so that it can be read without the mutex; each set() raises it, which lets a holder of
  // an earlier answer notice that the list has changed.
  std::atomic<uint64_t> generation{0};
  // Guards dirs and resolved, which must be read and changed together: once filled, resolved[i]
  // belongs to dirs[i].
  std::mutex mutex;
  std::vector<std::string> dirs;      // as listed, trailing slashes dropped
  std::vector<std::string> resolved;  // empty until the first lookup after `set`
};

// One list for the whole process, built on first use; the language makes that first use
// thread-safe.
LocalDirs& localDirs() {
  static LocalDirs dirs;
  return dirs;
}

// O_NOFOLLOW refuses a link only as the last element of name; links in earlier elements are still
// followed. Callers that must exclude those pass a single element, or a path already resolved.
int openNoFollow(int dirFd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// Splits the setting at commas, trims blanks and trailing slashes and skips empty entries: " /a/
// ,,/b" gives "/a" and "/b". A blank setting gives an empty list, with which resolveAllowed
// refuses every directory.
void QvfsxLocalDataDirs::set(const std::string& settingValue) {
  std::vector<std::string> dirs;
  std::size_t start = 0;
  // The last entry has no comma after it, so comma becomes size() and start ends at size() + 1,
  // which stops the loop.
  while (start <= settingValue.size()) {
    std::size_t comma = settingValue.find(',', start);
    if (comma == std::string::npos) comma = settingValue.size();
    std::string dir = settingValue.substr(start, comma - start);
    const std::size_t b = dir.find_first_not_of(" \t");
    const std::size_t e = dir.find_last_not_of(" \t");
    if (b != std::string::npos) {
      dir = dir.substr(b, e - b + 1);
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      dirs.push_back(std::move(dir));
    }
    start = comma + 1;
  }
  auto& local = localDirs();
  // Parsing is finished by now, so the lock covers just the swap.
  std::lock_guard<std::mutex> lock(local.mutex);
  local.dirs = std::move(dirs);
  // An empty resolved beside a non-empty dirs is the sign by which the next lookup knows it must
  // resolve the list.
  local.resolved.clear();
  // Raised under the lock, after the swap: a thread that sees the new number and then does a
  // lookup gets the new list.
  local.generation.fetch_add(1);
}

uint64_t QvfsxLocalDataDirs::generation() { return localDirs().generation.load(); }

namespace {

// An absolute path without empty, "." or ".." elements (a trailing slash is allowed).
bool isPlainAbsolute(const std::string& dir) {
  if (dir.empty() || dir.front() != '/') {
    return false;
  }
  std::size_t start = 1;
  while (start < dir.size()) {
    std::size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    const std::string_view element(dir.data() + start, end - start);
    // An empty element passes only if its slash is the last character: "/a//" is accepted, "/a//b"
    // is not.
    if (element == "." || element == ".." || (element.empty() && end != dir.size() - 1 && end != dir.size())) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// The caller must hold local.mutex. An entry that does not resolve is stored as "" rather than
// skipped, so that the indexes of both vectors keep matching.
void resolveListed(LocalDirs& local) {
  local.resolved.clear();
  for (const auto& d : local.dirs) local.resolved.push_back(realPathOf(d));
}

// The argument must not be empty, as "" would match an entry that failed to resolve.
bool isListedAs(const LocalDirs& local, const std::string& resolved) {
  return std::find(local.resolved.begin(), local.resolved.end(), resolved) != local.resolved.end();
}

}  // namespace

// Returns the resolved form of a listed directory, or "" to refuse. A directory may be given as
// listed or by another name for the same place: if "/data" is listed and links to "/mnt/d1", then
// "/data/", "/data" and "/mnt/d1" all give "/mnt/d1".
std::string QvfsxLocalDataDirs::resolveAllowed(const std::string& dir) {
  if (!isPlainAbsolute(dir)) {
    return {};
  }
  std::string plain = dir;
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
  auto& local = localDirs();
  std::lock_guard<std::mutex> lock(local.mutex);
  if (local.dirs.empty()) {
    return {};
  }
  // True when the list was set since the last resolving, so this call resolves it itself.
  const bool fresh = local.resolved.size() != local.dirs.size();
  if (fresh) resolveListed(local);
  for (std::size_t i = 0; i < local.dirs.size(); ++i) {
    // A match by name answers from the stored form, without resolving again. A listed directory
    // whose stored form is "" falls through, to be tried afresh below.
    if (local.dirs[i] == plain && !local.resolved[i].empty()) return local.resolved[i];
  }
  const std::string resolved = realPathOf(dir);
  if (resolved.empty()) {
    return {};
  }
  if (isListedAs(local, resolved)) return resolved;
  // The list was resolved a moment ago in this call, so doing it again would bring nothing new.
  if (fresh) return {};
  // The stored forms may be out of date, for instance when a directory appeared or a link was
  // changed after they were taken, so they are renewed once before refusing.
  resolveListed(local);
  return isListedAs(local, resolved) ? resolved : std::string();
}

// ---- volume ----

void QvfsxDiskStorageVolume::create(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeWriter>& writer) {
  if (refuseEmpty(ctx, path)) return;
  // No blocklet writer exists yet: the new object's open() must run before anything is written.
  writer = std::make_shared<QvfsxDiskVolumeWriter>(path);
}

// Hands out a reader without opening the file; reader is set only when the path is accepted.
void QvfsxDiskStorageVolume::open(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeReader>& reader) {
  if (refuseEmpty(ctx, path)) return;
  // A container path comes from the storage service: only the layout's path under this volume's
  // directory, when that is a local data directory, is ever opened.
  const StrPtr dir = QvfsxUtil::stripSlashDeep(_dataDir);
  int64_t containerId = 0;
  // Besides checking the form, this fills containerId, from which the elements below the directory
  // are built anew instead of being cut from the path.
  const bool ruleForm = !isEmpty(dir) && QvfsxPathRule::isContainerPathOf(*dir, *path, &containerId);
  std::string resolved = ruleForm ? QvfsxLocalDataDirs::resolveAllowed(*dir) : std::string();
  // Reached with "" both when the path breaks the layout and when its directory is not an allowed
  // one; the caller gets the same error for both.
  if (resolved.empty()) {
    LOG(WARNING) << "Refused container path " << *path << " for data directory " << showPath(_dataDir);
    ctx->setError(QvfsxErrorCode::kInvalidPath, "Container path is not a container of a local data directory.");
    return;
  }
  // Two levels of 32 directories spread the containers: id 1234 gives "subdir18" (1234 % 32), then
  // "subdir6" (1234 / 32 = 38, 38 % 32), then the prefix followed by 1234.
  std::vector<std::string> below = {"subdir" + std::to_string(containerId % 32),
                                    "subdir" + std::to_string((containerId / 32) % 32),
                                    std::string(QvfsxPathRule::CONTAINER_FILE_PREFIX) + std::to_string(containerId)};
  reader = std::make_shared<QvfsxDiskVolumeReader>(path, std::move(resolved), std::move(below));
}

void QvfsxDiskStorageVolume::rename(CtxPtr& ctx, const StrPtr& src, const StrPtr& dst) {
  if (refuseEmpty(ctx, src) || refuseEmpty(ctx, dst)) return;
  int rc = QvcomFileUtil::rename(src->c_str(), dst->c_str());
  if (rc != 0) {
    ctx->setError(QvfsxErrorCode::kIoError, withCode("QvcomFileUtil rename failed", rc));
  }
}

// What is at the path decides the call: anything but a directory is deleted as a file, whatever
// recursive says. A directory goes with its contents if recursive is set; otherwise rmdir removes
// it only when it is empty.
void QvfsxDiskStorageVolume::remove(CtxPtr& ctx, const StrPtr& path, bool recursive) {
  if (refuseEmpty(ctx, path)) return;
  if (!QvcomFileUtil::checkDir(path->c_str())) {
    if (!QvcomFileUtil::deleteFile(path->c_str())) {
      ctx->setError(QvfsxErrorCode::kIoError, "QvcomFileUtil deleteFile failed");
    }
  } else if (recursive) {
    int rc = QvcomFileUtil::removeDir(path->c_str());
    if (rc != 0) {
      ctx->setError(QvfsxErrorCode::kIoError, withCode("QvcomFileUtil removeDir failed", rc));
    }
  } else {
    int rc = ::rmdir(path->c_str());
    if (rc != 0) {
      ctx->setError(QvfsxErrorCode::kIoError, withCode("rmdir failed", rc));
    }
  }
}

void QvfsxDiskStorageVolume::mkdir(CtxPtr& ctx, const StrPtr& path) {
  if (refuseEmpty(ctx, path)) return;
  if (!QvcomFileUtil::mkdirIfNotExists(path->c_str(), 0755)) {
    ctx->setError(QvfsxErrorCode::kIoError, "QvcomFileUtil mkdirIfNotExists failed");
  }
  // Checked separately from the call above, so that a path already taken by something other than a
  // directory ends in an error.
  if (!QvcomFileUtil::checkDir(path->c_str())) {
    ctx->setError(QvfsxErrorCode::kIoError, "Not a dir after QvcomFileUtil mkdirIfNotExists");
  }
}

void QvfsxDiskStorageVolume::checkIsDir(CtxPtr& ctx, const StrPtr& path, bool& isDir) {
  if (refuseEmpty(ctx, path)) return;
  isDir = QvcomFileUtil::checkDir(path->c_str());
}

namespace {

// One walk yields both totals. On failure it sets the error and leaves size and count untouched.
bool walkDirectory(CtxPtr& ctx, const StrPtr& path, int64_t& size, int64_t& count) {
  uint64_t total = 0;
  int32_t files = 0;
  // The base walk answers a missing directory with an empty total: that is a failed walk here.
  if (!QvcomFileUtil::checkDir(path->c_str()) || !QvcomFileUtil::directorySize(path->c_str(), total, files)) {
    ctx->setError(QvfsxErrorCode::kIoError, "QvcomFileUtil directorySize failed");
    return false;
  }
  size = static_cast<int64_t>(total);
  count = files;
  return true;
}

}  // namespace

void QvfsxDiskStorageVolume::directorySize(CtxPtr& ctx, const StrPtr& path, int64_t& size) {
  if (refuseEmpty(ctx, path)) return;
  int64_t total = -1;
  int64_t count = -1;
  // The caller's size changes only after a complete walk; a failure is seen in ctx, not in the
  // number.
  if (walkDirectory(ctx, path, total, count)) size = total;
}

void QvfsxDiskStorageVolume::directoryFileCount(CtxPtr& ctx, const StrPtr& path, int64_t& count) {
  if (refuseEmpty(ctx, path)) return;
  int64_t total = -1;
  int64_t files = -1;
  if (walkDirectory(ctx, path, total, files)) count = files;
}

QvfsxStorageVolume::StrPtr QvfsxDiskStorageVolume::getType() { return std::make_shared<std::string>("disk"); }

// ---- reader ----

QvfsxDiskVolumeReader::QvfsxDiskVolumeReader(StrPtr path) : QvfsxVolumeReader(path), _containerPath(std::move(path)) {}

// A resolved directory switches openConfined and namesOpenFile to the directory plus the elements
// of below; path then serves the base class and the messages. The base is initialized first, so
// path is copied there before it is moved.
QvfsxDiskVolumeReader::QvfsxDiskVolumeReader(StrPtr path, std::string resolvedDataDir, std::vector<std::string> below)
    : QvfsxVolumeReader(path),
      _containerPath(std::move(path)),
      _resolvedDataDir(std::move(resolvedDataDir)),
      _below(std::move(below)) {}

// No caller is left to take an error, so a throwaway ctx receives it and a failed close shows only
// in the log.
QvfsxDiskVolumeReader::~QvfsxDiskVolumeReader() {
  auto ctx = std::make_shared<QvoHandleCtx>();
  close(ctx);
}

namespace {

// The path below dirFd opened in one call refusing links and any way out of dirFd; -2 when the
// kernel has no such call (or a filter refuses it).
int openBeneath(int dirFd, const std::string& below, int flags) {
  // Zeroed because openat2 rejects a non-zero mode when no file is to be created.
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  // O_NOFOLLOW covers the last element alone; these flags extend the refusal of links to every
  // element and stop ".." from leaving dirFd.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dirFd, below.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  // Other failures, such as a link met on the way or a missing file, return -1 and are final; only
  // -2 lets the caller fall back to the walk by levels.
  return fd < 0 && (errno == ENOSYS || errno == EPERM) ? -2 : static_cast<int>(fd);
}

}  // namespace

// The file is opened without blocking (a FIFO or a device cannot hang the open) and kept only
// when it is a regular file.
int QvfsxDiskVolumeReader::openConfined() const {
  int fd = -1;
  if (_resolvedDataDir.empty()) {
    // Without a resolved directory the path is opened as given, and a link is refused only in its
    // last element.
    fd = isEmpty(_containerPath) ? -1 : openNoFollow(AT_FDCWD, _containerPath->c_str(), O_RDONLY | O_NONBLOCK);
  } else {
    // O_PATH yields a handle that serves just as a starting point for lookups, so no read
    // permission on the directory is needed. From here on the lookup depends on this handle, not
    // on the directory's name.
    fd = openNoFollow(AT_FDCWD, _resolvedDataDir.c_str(), O_PATH | O_DIRECTORY);
    if (fd >= 0) {
      std::string below;
      for (const auto& element : _below) below += (below.empty() ? "" : "/") + element;
      const int file = openBeneath(fd, below, O_RDONLY | O_NONBLOCK);
      if (file != -2) {
        ::close(fd);
        // file may be -1 here; it is passed on so that the failure is returned below.
        fd = file;
      } else {
        // Level by level, each without following a link.
        for (std::size_t i = 0; fd >= 0 && i < _below.size(); ++i) {
          const bool last = i + 1 == _below.size();
          // Each name is a single element, so O_NOFOLLOW covers the whole way. The parent is
          // closed once its child has been tried, and a failed level leaves fd negative, which
          // ends the loop.
          int next = openNoFollow(fd, _below[i].c_str(), last ? O_RDONLY | O_NONBLOCK : O_RDONLY | O_DIRECTORY);
          ::close(fd);
          fd = next;
        }
      }
    }
  }
  struct stat st;
  // The check is made on the open descriptor, not on the name, so it concerns the very file that
  // will be read.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opening an open reader clears ctx and keeps the present descriptor; writable is then ignored.
// Otherwise writable is only recorded, as openConfined opens for reading in either case.
void QvfsxDiskVolumeReader::open(CtxPtr& ctx, bool writable) {
  if (!_closed) {
    ctx->clear();
    return;
  }
  _writable = writable;
  int fd = openConfined();
  if (fd < 0) {
    LOG(ERROR) << "Cannot open volume file " << showPath(_containerPath) << ", perhaps it is mis-deleted";
    ctx->setError(QvfsxErrorCode::kIoError, "Failed to open volume file.");
    return;
  }
  // Set together and only on success, so a failed open leaves the reader closed and can be
  // repeated.
  _fd = fd;
  _closed = false;
}

// Tells whether the path still leads to the file held open. It turns false once the file is
// deleted or another one is put in its place, although reads through the old descriptor may go on
// working.
bool QvfsxDiskVolumeReader::namesOpenFile() const {
  if (_closed || _fd < 0) return false;
  std::string named;
  if (_resolvedDataDir.empty()) {
    if (isEmpty(_containerPath)) return false;
    named = *_containerPath;
  } else {
    named = _resolvedDataDir;
    for (const auto& element : _below) named += "/" + element;
  }
  struct stat held {}, now {};
  // A link count of 0 means that no name is left for the held file.
  if (::fstat(_fd, &held) != 0 || held.st_nlink == 0) return false;
  if (::fstatat(AT_FDCWD, named.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // Device and inode together identify a file, and the number cannot be reused while the
  // descriptor keeps the old file alive.
  return held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

void QvfsxDiskVolumeReader::read(CtxPtr& ctx, char* buffer, int64_t offset, int64_t length) {
  if (_closed) {
    LOG(WARNING) << "Volume reader has been closed.";
    ctx->setError(QvfsxErrorCode::kIoError, "Volume reader has been closed.");
    return;
  }
  int64_t n = -1;
  if (offset >= 0 && length >= 0 && (buffer != nullptr || length == 0)) {
    n = QvcomFileUtil::readFile(_fd, buffer, offset, static_cast<size_t>(length));
  }
  // A short read counts as a failure, so a range that runs past the end of the file is reported
  // instead of being returned in part.
  if (n != length) {
    LOG(WARNING) << "Cannot read container file " << showPath(_containerPath) << ", range " << offset << "~" << length;
    ctx->setError(QvfsxErrorCode::kIoError, "Failed to read volume file.");
  }
}

// Reads as many bytes at slotOffset as the thumbnail has and compares them one by one. Needs an
// open reader and a ctx without an error, since an earlier error would be taken for a failed read.
void QvfsxDiskVolumeReader::checkThumbnail(CtxPtr& ctx, const StrPtr& thumbnail, int64_t slotOffset) {
  if (isEmpty(thumbnail)) {
    LOG(WARNING) << "thumbnail is empty.";
    ctx->setError(QvfsxErrorCode::kIoError, "Thumbnail is empty.");
    return;
  }
  VLOG(99) << "Check thumbnail for container path " << showPath(_containerPath) << ", slot offset " << slotOffset
           << ", thumbnail size " << thumbnail->size();
  std::string current(thumbnail->size(), '\0');
  read(ctx, current.data(), slotOffset, static_cast<int64_t>(current.size()));
  if (ctx->hasErr()) {
    LOG(WARNING) << "Failed to read file " << showPath(ctx->getErrMsg());
    return;
  }
  if (current != *thumbnail) {
    LOG(WARNING) << "thumbnail does not equals to currentThumbnail.";
    ctx->setError(QvfsxErrorCode::kIoError, "thumbnail does not equals to currentThumbnail.");
  }
}

// Can be called repeatedly: calls after the first do nothing. The state is reset even when closing
// fails, so that the same descriptor number is not closed twice.
void QvfsxDiskVolumeReader::close(CtxPtr& ctx) {
  if (_closed) {
    return;
  }
  if (_fd != -1 && QvcomFileUtil::closeFile(_fd) != 0) {
    LOG(WARNING) << "Failed to close stream for blocklet container " << showPath(_containerPath);
    ctx->setError(QvfsxErrorCode::kIoError, "Failed to close stream for volume reader.");
  }
  _fd = -1;
  _closed = true;
}

// ---- writer ----

QvfsxDiskVolumeWriter::QvfsxDiskVolumeWriter(StrPtr path) : QvfsxVolumeWriter(std::move(path)) {}

QvfsxDiskVolumeWriter::~QvfsxDiskVolumeWriter() = default;

// False means the error is already set and the caller must return before using _writer.
bool QvfsxDiskVolumeWriter::requireWriter(CtxPtr& ctx) {
  if (!_writer) {
    ctx->setError(QvfsxErrorCode::kIoError, "writer is NULL implying not opened.");
    return false;
  }
  return true;
}

// Starts with a new blocklet writer on each call and drops the reference to an earlier one.
void QvfsxDiskVolumeWriter::open(CtxPtr& ctx) {
  _writer = std::make_shared<QvfsxBlockletWriter>();
  int rc = _writer->open(_path);
  if (rc != 0) {
    ctx->setError(QvfsxErrorCode::kIoError, withCode("QvfsxBlockletWriter open failed", rc));
  }
}

void QvfsxDiskVolumeWriter::write(CtxPtr& ctx, const char* data, int64_t offset, int64_t length) {
  if (!requireWriter(ctx)) return;
  if (data == nullptr) {
    ctx->setError(QvfsxErrorCode::kIoError, "buffer is NULL.");
    return;
  }
  // A negative length is caught before the cast, which would turn -1 into 18446744073709551615.
  int rc = length < 0 ? -1 : _writer->write(data, offset, static_cast<uint64_t>(length));
  if (rc != 0) {
    ctx->setError(QvfsxErrorCode::kIoError, withCode("QvfsxBlockletWriter write failed", rc));
  }
}

// Takes no offset: where the bytes go is left to the blocklet writer. buf is only read through the
// pointer and stays with the caller.
void QvfsxDiskVolumeWriter::write(CtxPtr& ctx, const qvrt::net::IOBuf* buf) {
  if (!requireWriter(ctx)) return;
  if (buf == nullptr) {
    ctx->setError(QvfsxErrorCode::kIoError, "ioBuf is NULL.");
    return;
  }
  int rc = _writer->write(*buf);
  if (rc != 0) {
    ctx->setError(QvfsxErrorCode::kIoError, withCode("QvfsxBlockletWriter write failed", rc));
  }
}

// Gives -1 before open and again after close, so 0 is not mistaken for "not open".
int64_t QvfsxDiskVolumeWriter::getCurrentSize() { return _writer ? _writer->getCurrentSize() : -1; }

void QvfsxDiskVolumeWriter::flush(CtxPtr& ctx) {
  if (!requireWriter(ctx)) return;
  int rc = _writer->flush();
  if (rc != 0) {
    ctx->setError(QvfsxErrorCode::kIoError, withCode("QvfsxBlockletWriter flush failed", rc));
  }
}

// Unlike the other calls, closing without a writer is no error. The writer is dropped even if its
// close fails, so later writes report that nothing is open.
void QvfsxDiskVolumeWriter::close(CtxPtr& ctx) {
  if (_writer && _writer->close() != 0) {
    ctx->setError(QvfsxErrorCode::kIoError, withCode("QvfsxBlockletWriter close failed", -1));
  }
  _writer.reset();
}

// Keeps _writer, unlike close(), so a later close() still reaches the same blocklet writer.
void QvfsxDiskVolumeWriter::closeDelete(CtxPtr& ctx) {
  if (!requireWriter(ctx)) return;
  int rc = _writer->closeDelete();
  if (rc != 0) {
    ctx->setError(QvfsxErrorCode::kIoError, withCode("QvfsxBlockletWriter closeDelete failed", rc));
  }
}

void QvfsxDiskVolumeWriter::deallocate(CtxPtr& ctx, int64_t offset, int32_t slotClass) {
  if (!requireWriter(ctx)) return;
  int rc = _writer->deallocate(offset, slotClass);
  if (rc != 0) {
    ctx->setError(QvfsxErrorCode::kIoError, withCode("QvfsxBlockletWriter deallocate failed", rc));
  }
}
