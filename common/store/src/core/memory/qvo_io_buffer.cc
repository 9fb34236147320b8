/*
 * Gives callers checked access to one pooled memory page: appending writes, bounded reads,
 * recovery from a local file and the page's own fields. The buffer holds the page weakly while the
 * service keeps it alive, so a page can be reclaimed under a live buffer. Operations therefore
 * lock the buffer, then the page, and test that it is still there, reporting failure through ctx
 * and a fallback value. When the buffer dies it asks the service to release the page.
 */
#include "core/qvo_io_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/qvcom_logging.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer_service.h"
#include "core/qvo_options.h"
#include "core/vev2_glog.h"

namespace {

// The page's bytes when the page is alive and holds the buffer's length; otherwise the status is
// set and *failed holds what the caller answers. The caller holds the page's lock.
std::shared_ptr<std::string> usableBlock(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvoPage>& page,
                                         int64_t length, int64_t* failed) {
  if (!page || page->isReclaimed()) {
    ctx->setError(1000, "page is null");
    *failed = -1;
    return nullptr;
  }
  auto block = page->getData();
  // Missing data answers 0 where the other failures answer -1, so a 0 from read or write needs a
  // look at ctx to tell it from an empty transfer.
  if (!block) {
    ctx->setError(1000, "pageData is null");
    *failed = 0;
    return nullptr;
  }
  // A block larger than the buffer is accepted; read and write keep within _length.
  if (static_cast<int64_t>(block->size()) < length) {
    ctx->setError(1000, "page data length not match");
    *failed = -1;
    return nullptr;
  }
  return block;
}

}  // namespace

QvoIOBuffer::QvoIOBuffer(const std::shared_ptr<QvoPage>& page, int64_t length, std::shared_ptr<QvoOptions> options,
                         std::weak_ptr<QvoIOBufferService> pool)
    : _page(page), _options(std::move(options)), _length(length), _pool(std::move(pool)) {
  // Kept now because the destructor needs the id when the page itself may be gone. With no page
  // the id is 0 and the error ends in the throwaway context.
  _pageId = getPageId(std::make_shared<QvoHandleCtx>());
}

// Works from the stored id, so a page evicted earlier only causes an error in the throwaway
// context. updateState locks the service's mutex, so a thread that holds that mutex must not drop
// the last reference to a buffer.
QvoIOBuffer::~QvoIOBuffer() {
  if (auto pool = _pool.lock()) {
    pool->updateState(std::make_shared<QvoHandleCtx>(), _pageId, QvoPage::RELEASED, nullptr);
  }
}

// The page that the pool may still hold, locked; an empty lock when the page is gone.
std::unique_lock<std::mutex> QvoIOBuffer::lockPage(std::shared_ptr<QvoPage>& page) {
  // The caller declares page before the lock. Locals die in reverse order, so the mutex is
  // released while the page that contains it still exists.
  page = _page.lock();
  if (!page) return {};
  return std::unique_lock<std::mutex>(page->mutex());
}

int64_t QvoIOBuffer::write(const QvoHandleCtxPtr& ctx, const char* data, int64_t n) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::shared_ptr<QvoPage> page;
  auto pageLock = lockPage(page);
  int64_t failed = -1;
  auto block = usableBlock(ctx, page, _length, &failed);
  if (!block) return failed;
  if (n < 0 || (n > 0 && data == nullptr)) {
    ctx->setError(4120, "invalid write length");
    return -1;
  }
  int64_t off = page->getOffset();
  // Subtracting rather than adding n keeps a huge n from overflowing. With _length 100 and offset
  // 80, 20 bytes fit and move the offset to 100, while 30 are refused and nothing is copied.
  if (_length - off < n) {
    if (QvcomLogging::isLoggingReady()) {
      LOG(ERROR) << "Write length " << n << " exceeds remaining buffer size " << (_length - off);
    }
    ctx->setError(4120, "Writing to buffer exceeds boundary");
    return -1;
  }
  if (n > 0) std::memcpy(block->data() + off, data, static_cast<size_t>(n));
  page->setOffset(off + n);
  return n;
}

int64_t QvoIOBuffer::read(const QvoHandleCtxPtr& ctx, char* dst, int64_t n, int64_t offset) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::shared_ptr<QvoPage> page;
  auto pageLock = lockPage(page);
  int64_t failed = -1;
  auto block = usableBlock(ctx, page, _length, &failed);
  if (!block) return failed;
  if (n < 0 || (n > 0 && dst == nullptr)) {
    ctx->setError(4120, "invalid read length");
    return -1;
  }
  // Reading at exactly _length is an error, not an end-of-data result of 0, so a buffer of length
  // 0 refuses every read.
  if (offset < 0 || offset >= _length) {
    if (offset >= _length && QvcomLogging::isLoggingReady()) {
      LOG(ERROR) << "read offset " << offset << " exceeds remaining buffer size " << _length;
    }
    ctx->setError(4120, "offset out of range");
    return -1;
  }
  // A read that runs over the end is cut short: 50 bytes asked at offset 80 of 100 give 20. The
  // limit is _length, not the offset that writes have reached.
  if (n > _length - offset) n = _length - offset;
  if (n > 0) std::memcpy(dst, block->data() + offset, static_cast<size_t>(n));
  return n;
}

// Loads the file named in the page's options into the page, then deletes it; the service's
// flushPage writes to the path under the same option. The page offset is set last, so after an
// error it is unchanged even if part of the block was overwritten.
void QvoIOBuffer::recoveryFromLocal(const QvoHandleCtxPtr& ctx) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::shared_ptr<QvoPage> page;
  auto pageLock = lockPage(page);
  if (!page || page->isReclaimed()) return ctx->setError(1000, "page is null");
  auto block = page->getData();
  if (!block) return ctx->setError(1000, "pageData is null");
  if (!page->getOptions()) return ctx->setError(4120, "recover from local file, page options is null");
  std::string path = page->getOptions()->getString(QVO_IO_BUFFER_FLUSH_LOCAL_PATH, "");
  if (path.empty()) return ctx->setError(4120, "recover from local file, invalid local path");

  // Opened without following a planted link; size and type come from the open file itself.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st{};
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) {
      return ctx->setError(1000, "recover from local file, get size failed, path " + path);
    }
    return ctx->setError(1000, "recover from local file, open failed, path " + path + ", fd: -1");
  }
  // Errors up to and including the unlink go through this helper, which closes the descriptor. A
  // failed close at the end reports directly, as there is nothing left to close.
  auto fail = [&](int32_t code, const std::string& text) {
    ::close(fd);
    ctx->setError(code, text);
  };
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(1000, "recover from local file, get size failed, path " + path);
  }
  int64_t size = st.st_size;
  if (size > static_cast<int64_t>(block->size())) {
    return fail(4120, "recover from local file, file longer than the page, path " + path);
  }
  int64_t done = 0;
  while (done < size) {
    // pread may return less than asked, so the loop goes on from done. A 0 before size is reached
    // means the file became shorter after fstat and counts as a failure.
    ssize_t got = ::pread(fd, block->data() + done, static_cast<size_t>(size - done), done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fail(1000, "recover from local file, read failed, path " + path);
    done += got;
  }
  // Deleted only after the whole file has been read, since until then it may be the only full
  // copy.
  if (::unlink(path.c_str()) != 0) return fail(1000, "recover from local file, delete failed, path " + path);
  if (::close(fd) != 0) return ctx->setError(1000, "recover from local file, close failed, path " + path);
  page->setOffset(size);
}

// A macro rather than a function, so that both locks live in the method's own scope and last until
// it returns. It relies on a parameter called ctx, and void methods pass an empty fallback.
#define QVO_WITH_PAGE(text, fallback)           \
  std::lock_guard<std::mutex> lock(_mutex);     \
  std::shared_ptr<QvoPage> page;                \
  auto pageLock = lockPage(page);               \
  if (!page || page->isReclaimed()) {           \
    ctx->setError(1000, text);                  \
    return fallback;                            \
  }

// The locks end with the call, so code that works on the returned page has to lock its mutex
// again.
std::shared_ptr<QvoPage> QvoIOBuffer::getPage(const QvoHandleCtxPtr& ctx) {
  QVO_WITH_PAGE("page is null when get buffer", nullptr)
  return page;
}

// The shared pointer keeps the string alive for the caller even if the page is reclaimed
// afterwards.
std::shared_ptr<std::string> QvoIOBuffer::getPageData(const QvoHandleCtxPtr& ctx) {
  QVO_WITH_PAGE("page is null when get buffer", nullptr)
  return page->getData();
}

std::shared_ptr<std::string> QvoIOBuffer::releasePageData(const QvoHandleCtxPtr& ctx) {
  QVO_WITH_PAGE("page is null when release buffer", nullptr)
  return page->releaseData();
}

uint64_t QvoIOBuffer::getPageId(const QvoHandleCtxPtr& ctx) {
  QVO_WITH_PAGE("page is null when get page id", 0)
  return page->getPageId();
}

int64_t QvoIOBuffer::getOffset(const QvoHandleCtxPtr& ctx) {
  QVO_WITH_PAGE("page is null when get page offset", -1)
  return page->getOffset();
}

// A missing page reads as RELEASED, so only ctx tells it from a page that is really in that state.
QvoPage::STATE QvoIOBuffer::getState(const QvoHandleCtxPtr& ctx) {
  QVO_WITH_PAGE("page is null when get page state", QvoPage::RELEASED)
  return page->getState();
}

// This method does not touch the service's lists. The service's updateState is the one that also
// moves the page between the lists used for eviction.
void QvoIOBuffer::updateState(const QvoHandleCtxPtr& ctx, QvoPage::STATE state) {
  QVO_WITH_PAGE("page is null when update page state", )
  page->updateState(state);
}

int64_t QvoIOBuffer::getLastActiveMs(const QvoHandleCtxPtr& ctx) {
  QVO_WITH_PAGE("page is null when get last active ms", 0)
  return page->getLastActiveMs();
}

void QvoIOBuffer::updateLastActiveMs(const QvoHandleCtxPtr& ctx, int64_t ms) {
  QVO_WITH_PAGE("page is null when update last active ms", )
  page->updateLastActiveMs(ms);
}
