/*
 * Reads and writes one container file through a single descriptor, with the write position kept in
 * the object. A successful open has to come first. Writes, whether at the position or at a given
 * offset, then go through writeAt, which moves the position, while reads leave it alone.
 * Operations that can fail answer 0 or -1. An Impl dropped while still open closes its descriptor.
 */
#include "common/qvfsx_blocklet_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/qvfsx_blocklet_conf.h"
#include "core/qvcom_file_util.h"
#include "core/vev2_glog.h"
#include "runtime/net/iobuf.h"

namespace {

const char* showPath(const std::shared_ptr<std::string>& p) { return p ? p->c_str() : "<null>"; }

}  // namespace

class QvfsxBlockletWriter::Impl {
 public:
  ~Impl() {
    if (close() != 0) {
      LOG(WARNING) << "Failed to close " << showPath(_path) << " when dropping its writer";
    }
  }

  int32_t open(const StrPtr& path) {
    _path = path;
    int fd = -1;
    if (path && !path->empty()) {
      // A signal can interrupt open, hence the retry. There is no O_TRUNC, so an existing file
      // keeps its content, and O_NOFOLLOW refuses a path whose last component is a symbolic link.
      do {
        // Containers are read by the storage service as well: the usual creation mode.
        fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0777);
      } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
      LOG(WARNING) << "Cannot open " << showPath(path) << ", errno " << errno;
      return -1;
    }
    _fd = fd;
    _closed = false;
    return 0;
  }

  void seek(int64_t position) { _position = position; }

  int32_t writeAt(const char* data, int64_t offset, uint64_t length) {
    if (isClosed()) {
      return -1;
    }
    // An empty write may come with null data, as from an empty buffer, and still sets the position
    // to `offset`.
    if (length > 0 && (data == nullptr || offset < 0)) {
      LOG(WARNING) << "Cannot write " << showPath(_path);
      return -1;
    }
    if (QvcomFileUtil::writeFile(_fd, data, offset, length) != static_cast<int64_t>(length)) {
      LOG(WARNING) << "Cannot write " << showPath(_path);
      return -1;
    }
    // Moved only after the full length was written: 100 bytes at offset 4096 leave it at 4196,
    // while a failed write leaves it where it was.
    _position = offset + static_cast<int64_t>(length);
    return 0;
  }

  int32_t read(char* buffer, int64_t offset, int64_t length) {
    // Stays -1 for refused arguments. As that differs from a valid length, they share the failure
    // path below with a short read.
    int64_t n = -1;
    if (length >= 0 && offset >= 0 && (buffer != nullptr || length == 0)) {
      n = QvcomFileUtil::readFile(_fd, buffer, offset, static_cast<size_t>(length));
    }
    if (n != length) {
      LOG(WARNING) << "Failed to read " << length << " from current stream";
      return -1;
    }
    return 0;
  }

  int32_t flush() {
    if (isClosed()) {
      return -1;
    }
    return QvcomFileUtil::syncFile(_fd) == 0 ? 0 : -1;
  }

  int32_t close() {
    if (isClosed()) {
      return 0;
    }
    if (QvcomFileUtil::closeFile(_fd) != 0) {
      LOG(WARNING) << "Failed to close " << showPath(_path);
      return -1;
    }
    _fd = -1;
    _closed = true;
    return 0;
  }

  // Closes before unlinking, and keeps the file if the close fails. A writer that is already
  // closed returns 0 without unlinking anything.
  int32_t closeDelete() {
    if (isClosed()) {
      return 0;
    }
    if (close() != 0) {
      return -1;
    }
    if (QvcomFileUtil::unlinkFile(_path->c_str()) != 0) {
      LOG(WARNING) << "Failed to unlink " << showPath(_path);
      return -1;
    }
    return 0;
  }

  int32_t deallocate(int64_t offset, int32_t slotClass) {
    if (isClosed()) {
      return -1;
    }
    if (slotClass < 0 || slotClass > 2 || offset < 0) {
      LOG(WARNING) << "Cannot deallocate slot class " << slotClass << " at " << offset << " of " << showPath(_path);
      return -1;
    }
    // The caller names a slot class, not a length. The size comes from the global configuration,
    // which this call creates if nobody has yet.
    const int64_t size = QvfsxBlockletConf::getGlobalConf()->getSlotSize(slotClass);
#if defined(FALLOC_FL_PUNCH_HOLE)
    int rc;
    do {
      // KEEP_SIZE, which hole punching requires, leaves the file length and the offsets of other
      // slots unchanged. The punched range reads back as zeros.
      rc = ::fallocate(_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, size);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      return 0;
    }
    // A file system or kernel without hole punching is no failure: the slot stays allocated and
    // the call still returns 0.
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
      LOG(WARNING) << "Failed to deallocate " << size << " bytes at " << offset << " of " << showPath(_path)
                   << ", errno " << errno;
      return -1;
    }
#endif
    LOG(WARNING) << "Falloc is not available in MacOS, will not deallocate the slot";
    return 0;
  }

  int64_t position() const { return _position; }

 private:
  bool isClosed() const {
    if (_fd == -1 || _closed) {
      VLOG(99) << "No opened stream for file " << showPath(_path);
      return true;
    }
    return false;
  }

  int32_t _fd = -1;
  StrPtr _path;
  bool _closed = true;
  int64_t _position = 0;
};

QvfsxBlockletWriter::QvfsxBlockletWriter() : _impl(std::make_shared<Impl>()) {}

int32_t QvfsxBlockletWriter::open(const StrPtr& path) { return _impl->open(path); }
void QvfsxBlockletWriter::seek(int64_t position) { _impl->seek(position); }
int32_t QvfsxBlockletWriter::write(const char* data, uint64_t length) {
  return _impl->writeAt(data, _impl->position(), length);
}
int32_t QvfsxBlockletWriter::write(const char* data, int64_t offset, uint64_t length) {
  return _impl->writeAt(data, offset, length);
}
int32_t QvfsxBlockletWriter::write(const qvrt::net::IOBuf& buf) {
  // The buffer is one contiguous block already: written from its own memory, left intact.
  const std::string_view bytes = buf.view();
  return _impl->writeAt(bytes.data(), _impl->position(), bytes.size());
}
// Reports the position left by the last write or seek, not the length of the file on disk.
int64_t QvfsxBlockletWriter::getCurrentSize() const { return _impl->position(); }
int32_t QvfsxBlockletWriter::read(char* buffer, int64_t offset, int64_t length) {
  return _impl->read(buffer, offset, length);
}
int32_t QvfsxBlockletWriter::flush() { return _impl->flush(); }
int32_t QvfsxBlockletWriter::close() { return _impl->close(); }
int32_t QvfsxBlockletWriter::closeDelete() { return _impl->closeDelete(); }
int32_t QvfsxBlockletWriter::deallocate(int64_t offset, int32_t slotClass) {
  return _impl->deallocate(offset, slotClass);
}
