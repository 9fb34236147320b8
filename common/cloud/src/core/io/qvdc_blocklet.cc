/*
 * Stages bytes locally before they are uploaded and reads them back. The writer has two backends,
 * a private file on disk and an in-memory IO buffer; open picks one by the path's suffix, and the
 * later calls follow that choice through the _array flag. Both append at the count of bytes
 * written so far. The disk backend can digest the bytes as they pass, and publishes the result
 * after a good close. The reader opens a staged file by its path and reads at explicit offsets.
 */
#include "core/io/qvdc_blocklet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_object_utils.h"
#include "core/qvcom_tmpfile_cleaner.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_options.h"
#include "core/qvo_page.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr const char* kDummySuffix = ".dummyfile";

bool endsWithDummy(const std::string& path) {
  const size_t n = std::char_traits<char>::length(kDummySuffix);
  return path.size() >= n && path.compare(path.size() - n, n, kDummySuffix) == 0;
}

std::string text(const std::shared_ptr<std::string>& s) { return s ? *s : std::string("<null>"); }

std::shared_ptr<QvoOptions> bufferOptions(QvoPage::STATE state, const std::string& path) {
  auto options = std::make_shared<QvoOptions>();
  options->setInt32(QVO_IO_BUFFER_INIT_STATE, QvoPage::covertStateToInt8(state));
  options->setString(QVO_IO_BUFFER_FLUSH_LOCAL_PATH, path);
  return options;
}

// Repeats pread because one call may return fewer bytes than asked, and tries again after a
// signal. A short count means the file ended: 10 bytes asked at offset 95 of a 100-byte file give
// 5. Callers that need the full length must compare.
int64_t preadAll(int fd, char* buffer, int64_t offset, int64_t length) {
  int64_t done = 0;
  while (done < length) {
    ssize_t got = ::pread(fd, buffer + done, static_cast<size_t>(length - done), offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Returns the full length or -1, with no short count. On failure some of the bytes may already be
// in the file. A result of 0 counts as a failure, so the loop cannot spin without progress.
int64_t pwriteAll(int fd, const char* data, int64_t offset, int64_t length) {
  int64_t done = 0;
  while (done < length) {
    ssize_t put = ::pwrite(fd, data + done, static_cast<size_t>(length - done), offset + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    done += put;
  }
  return done;
}

}  // namespace

// Returns the directory itself when it is private, otherwise a private subdirectory that is
// created on demand, or an empty string when neither can be had.
std::string qvdcStagingDirOf(const std::string& tmpDir) {
  if (tmpDir.empty()) return {};
  // Trailing slashes are cut because lstat follows a symbolic link when the path ends in a slash.
  // The size check keeps a plain "/" as it is.
  std::string dir = tmpDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (QvcomTmpfileCleaner::isPrivate(st)) return dir;
  std::string sub = QvcomTmpfileCleaner::privateDirOf(dir);
  // An existing entry is accepted here because an earlier call may have made it. The lstat that
  // follows decides in both cases and also refuses permission bits for group or others, such as
  // mode 0750.
  if (::mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // A planted link or another user's directory is never used.
  if (::lstat(sub.c_str(), &st) != 0 || !QvcomTmpfileCleaner::isPrivate(st) || (st.st_mode & 077) != 0) return {};
  return sub;
}

// ---------------------------------------------------------------------------------------------
// Writer

struct QvdcBlockletWriter::Impl {
  int32_t fd = -1;
  std::shared_ptr<std::string> path;
  bool array = false;
  bool closed = false;
  // Bytes accepted so far, which is also the offset of the next write.
  int64_t written = 0;
  int64_t capacity = 8388608;
  std::shared_ptr<QvoIOBuffer> buffer;
  std::unique_ptr<QvdcRunningDigests> digests;    // of the bytes written so far, when asked
  std::shared_ptr<const QvdcBodyDigests> staged;  // their result, from a good close
  bool digestsBroken = false;                     // a write failed: the file's bytes are unknown

  // Closes without deleting, since an upload may still read the file by its path after the writer
  // is gone.
  ~Impl() {
    if (closed) return;
    if (array) {
      closeArray();
    } else {
      close();
    }
  }

  bool diskClosed() const {
    if (fd == -1 || closed) {
      VLOG(99) << "No opened stream for file " << text(path);
      return true;
    }
    return false;
  }
  bool arrayClosed() const {
    if (!buffer || closed) {
      VLOG(99) << "No _bufferRef for ArrayBlock " << text(path);
      return true;
    }
    return false;
  }

  int32_t open(const std::shared_ptr<std::string>& p) {
    path = p;
    // A new private file: a name planted by someone else (a link or a file) is refused.
    fd = ::open(p->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      LOG(WARNING) << "Cannot open " << *p;
      return -1;
    }
    closed = false;
    return 0;
  }

  // Opens no file: the path is handed to the buffer service as the place to which the page may be
  // spilled.
  int32_t openArray(const std::shared_ptr<std::string>& p, int64_t cap) {
    path = p;
    capacity = cap;
    array = true;
    auto service = QvoStoreCore::getInstance().getIOBufferService();
    buffer = service->acquire(std::make_shared<QvoHandleCtx>(), capacity, bufferOptions(QvoPage::WRITE_OPEN, *p));
    if (!buffer) {
      LOG(WARNING) << "Failed to allocate buffer for blocklet arrayBlock " << *p;
      return -1;
    }
    closed = false;
    return 0;
  }

  int32_t write(const char* data, uint64_t length) {
    if (diskClosed()) return -1;
    if (pwriteAll(fd, data, written, static_cast<int64_t>(length)) != static_cast<int64_t>(length)) {
      LOG(WARNING) << "Cannot write " << *path;
      // Part of the data may have reached the file, so a digest would no longer describe its
      // content. The flag stays set, and close then publishes no digests.
      digestsBroken = true;
      return -1;
    }
    if (digests) digests->update(data, length);
    written += static_cast<int64_t>(length);
    return 0;
  }

  int32_t writeArray(const char* data, uint64_t length) {
    if (arrayClosed()) return -1;
    int64_t accepted = std::min<int64_t>(static_cast<int64_t>(length), capacity - written);
    if (accepted < static_cast<int64_t>(length)) {
      LOG(WARNING) << "ArrayBlock only can write " << accepted << "Bytes, less than " << length << " Bytes";
    }
    auto ctx = std::make_shared<QvoHandleCtx>();
    buffer->write(ctx, data, static_cast<int64_t>(length));
    if (ctx->getErrCode() == 1000) {
      // The page was spilled to its file: restore it into a new buffer and write again.
      ctx->clear();
      auto service = QvoStoreCore::getInstance().getIOBufferService();
      auto fresh = service->acquire(std::make_shared<QvoHandleCtx>(), capacity, bufferOptions(QvoPage::UPLOADING, *path));
      if (!fresh) {
        LOG(WARNING) << "Failed to allocate buffer for blocklet arrayBlock " << *path;
        return -1;
      }
      auto recover = std::make_shared<QvoHandleCtx>();
      fresh->recoveryFromLocal(recover);
      if (!recover->isOk()) {
        LOG(WARNING) << "Failed to recover arrayBlock from " << *path;
        return -1;
      }
      // The new buffer takes over after its content has been recovered, so a failed recovery keeps
      // the old one. The write is repeated once; a second failure is returned as an error.
      buffer = fresh;
      ctx = std::make_shared<QvoHandleCtx>();
      buffer->write(ctx, data, static_cast<int64_t>(length));
    }
    if (!ctx->isOk()) {
      LOG(WARNING) << "ArrayBlock write failed, " << text(ctx->getErrMsg());
      return -1;
    }
    written += accepted;
    QvoStoreCore::getInstance().getIOBufferService()->updateState(std::make_shared<QvoHandleCtx>(), buffer,
                                                                   QvoPage::WRITTEN, nullptr);
    return 0;
  }

  int32_t read(char* out, int64_t offset, int64_t length) {
    if (diskClosed()) return -1;
    if (offset < 0 || length < 0 || preadAll(fd, out, offset, length) != length) {
      LOG(WARNING) << "Failed to read " << length << " from current stream";
      return -1;
    }
    return 0;
  }

  int32_t readArray(char* out, int64_t offset, int64_t length) {
    if (arrayClosed()) return -1;
    // Reads are limited to what was written: with 100 bytes written, 20 asked at offset 90 give 10
    // bytes and a result of -1. At or past the end nothing is read.
    int64_t available = offset < written ? written - offset : 0;
    int64_t n = std::min(length, available);
    if (n < length) {
      LOG(WARNING) << "ArrayBlock only can read " << n << "Bytes, less than " << length << " Bytes";
    }
    auto ctx = std::make_shared<QvoHandleCtx>();
    if (n > 0) buffer->read(ctx, out, n, offset);
    if (ctx->getErrCode() == 1000) {
      ctx->clear();
      // Code 1000 means the page is no longer in memory, so the bytes come from the spill file,
      // and all of the requested length must be there.
      int spill = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (spill < 0) {
        LOG(WARNING) << "Cannot readArray for open " << *path;
        return -1;
      }
      int64_t got = preadAll(spill, out, offset, length);
      if (got < length) {
        ::close(spill);
        LOG(WARNING) << "Failed to readArray " << length << " from current stream";
        return -1;
      }
      if (::close(spill) != 0) {
        LOG(WARNING) << "Failed to close readArray " << *path;
        return -1;
      }
      return 0;
    }
    if (!ctx->isOk()) {
      LOG(WARNING) << "ArrayBlock read failed, " << text(ctx->getErrMsg());
      return -1;
    }
    // Fewer bytes than asked were staged: the caller asked past what was written.
    return n == length ? 0 : -1;
  }

  int32_t flush() {
    if (diskClosed()) return -1;
    return ::fsync(fd) == 0 ? 0 : -1;
  }

  int32_t close() {
    if (fd == -1 || closed) return 0;
    if (::close(fd) != 0) {
      LOG(WARNING) << "Failed to close " << text(path);
      return -1;
    }
    fd = -1;
    closed = true;
    // The result is kept apart from the running digests, which are dropped here, so stagedDigests
    // can still be asked after closing.
    if (digests && !digestsBroken) staged = digests->finish();
    digests.reset();
    return 0;
  }

  // Drops the writer's reference to the buffer. Whoever wants the buffer must take it with
  // getIOBuffer before closing, because that returns null afterwards.
  int32_t closeArray() {
    if (!closed) {
      buffer.reset();
      fd = -1;
      closed = true;
    }
    return 0;
  }

  // Deletes a file that is still open here. After a good close it does nothing, so a file already
  // handed over for upload stays.
  int32_t closeDelete() {
    if (fd == -1 || closed) return 0;
    if (close() != 0) return -1;
    if (::unlink(path->c_str()) != 0) {
      LOG(WARNING) << "Failed to unlink " << *path;
      return -1;
    }
    return 0;
  }
};

QvdcBlockletWriter::QvdcBlockletWriter() : _impl(std::make_shared<Impl>()) {}
QvdcBlockletWriter::~QvdcBlockletWriter() = default;

// A path ending in ".dummyfile" selects the memory buffer, which is acquired with the given
// capacity. For a disk file the capacity is not used, and the caller has to limit the size.
int32_t QvdcBlockletWriter::open(const std::shared_ptr<std::string>& path, int64_t capacity) {
  if (QvoStrUtil::isEmpty(path)) {
    LOG(WARNING) << "Cannot open " << text(path);
    return -1;
  }
  if (endsWithDummy(*path)) {
    _array = true;
    return _impl->openArray(path, capacity);
  }
  return _impl->open(path);
}

// Must be called after open, which settles the backend, and before the first byte, because a
// digest has to cover the whole file. Otherwise the request is silently ignored.
void QvdcBlockletWriter::digestAsStaged(bool sha256, bool md5) {
  if (_array || _impl->written > 0 || (!sha256 && !md5)) return;
  _impl->digests = std::make_unique<QvdcRunningDigests>(sha256, md5);
}

std::shared_ptr<const QvdcBodyDigests> QvdcBlockletWriter::stagedDigests() const { return _impl->staged; }

int32_t QvdcBlockletWriter::write(const char* data, uint64_t length) {
  return _array ? _impl->writeArray(data, length) : _impl->write(data, length);
}

int32_t QvdcBlockletWriter::read(char* buffer, int64_t offset, int64_t length) {
  return _array ? _impl->readArray(buffer, offset, length) : _impl->read(buffer, offset, length);
}

int32_t QvdcBlockletWriter::flush() { return _array ? 0 : _impl->flush(); }
int32_t QvdcBlockletWriter::close() { return _array ? _impl->closeArray() : _impl->close(); }
int32_t QvdcBlockletWriter::closeDelete() { return _array ? _impl->closeArray() : _impl->closeDelete(); }
std::shared_ptr<QvoIOBuffer> QvdcBlockletWriter::getIOBuffer() { return _array ? _impl->buffer : nullptr; }
int64_t QvdcBlockletWriter::getWritten() const { return _impl->written; }

// ---------------------------------------------------------------------------------------------
// Reader

struct QvdcBlockletReader::Impl {
  int32_t fd = -1;
  std::shared_ptr<std::string> path;
  ~Impl() {
    if (fd != -1) ::close(fd);
  }
};

QvdcBlockletReader::QvdcBlockletReader() : _impl(std::make_shared<Impl>()) {}
QvdcBlockletReader::~QvdcBlockletReader() = default;

int32_t QvdcBlockletReader::open(const std::shared_ptr<std::string>& path) {
  if (!path) {
    LOG(WARNING) << "open" << " cannot find file on local disk";
    return -1;
  }
  int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    LOG(WARNING) << "open" << " cannot open file " << *path;
    return -1;
  }
  // The old descriptor is closed after the new file has opened, so a failed open leaves the reader
  // on its previous file.
  if (_impl->fd != -1) ::close(_impl->fd);
  _impl->fd = fd;
  _impl->path = path;
  return 0;
}

// Reads from the start of the file on each call, as there is no cursor. The count may be lower
// than asked when the file is shorter.
int64_t QvdcBlockletReader::read(char* buffer, uint64_t length) {
  int64_t got = _impl->fd < 0 ? -1 : preadAll(_impl->fd, buffer, 0, static_cast<int64_t>(length));
  if (got < 0) LOG(WARNING) << "Error read " << length << " bytes from file " << text(_impl->path);
  return got;
}

int64_t QvdcBlockletReader::read(char* buffer, int64_t offset, uint64_t length) {
  int64_t got = _impl->fd < 0 || offset < 0 ? -1 : preadAll(_impl->fd, buffer, offset, static_cast<int64_t>(length));
  if (got < 0) {
    LOG(WARNING) << "Error read " << length << " bytes start at " << offset << " from file " << text(_impl->path);
  }
  return got;
}

void QvdcBlockletReader::close() {
  if (_impl->fd == -1) return;
  if (::close(_impl->fd) != 0) LOG(WARNING) << "Failed to close fd " << _impl->fd << " for reader";
  _impl->fd = -1;
}
