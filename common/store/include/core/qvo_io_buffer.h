// A reader's or writer's handle on one page of the I/O buffer pool. The pool owns the page and may
// evict it between two page operations; every later page operation then fails with code 1000. Dropping the buffer gives
// its page back to the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvo_page.h"

class QvoHandleCtx;
class QvoOptions;
class QvoIOBufferService;
using QvoHandleCtxPtr = std::shared_ptr<QvoHandleCtx>;

class QvoIOBuffer : public std::enable_shared_from_this<QvoIOBuffer> {
 public:
  QvoIOBuffer(const std::shared_ptr<QvoPage>& page, int64_t length, std::shared_ptr<QvoOptions> options,
              std::weak_ptr<QvoIOBufferService> pool = {});
  virtual ~QvoIOBuffer();
  QvoIOBuffer(const QvoIOBuffer&) = delete;
  QvoIOBuffer& operator=(const QvoIOBuffer&) = delete;

  // Appends n bytes at the write position; all or nothing.
  int64_t write(const QvoHandleCtxPtr& ctx, const char* data, int64_t n);
  // Copies up to n bytes from `offset`, bounded by the length (not the write position).
  int64_t read(const QvoHandleCtxPtr& ctx, char* dst, int64_t n, int64_t offset);
  // Reads back the page's spill file into this page and removes the file.
  void recoveryFromLocal(const QvoHandleCtxPtr& ctx);

  std::shared_ptr<QvoPage> getPage(const QvoHandleCtxPtr& ctx);
  std::shared_ptr<std::string> getPageData(const QvoHandleCtxPtr& ctx);
  std::shared_ptr<std::string> releasePageData(const QvoHandleCtxPtr& ctx);
  uint64_t getPageId(const QvoHandleCtxPtr& ctx);
  int64_t getOffset(const QvoHandleCtxPtr& ctx);
  QvoPage::STATE getState(const QvoHandleCtxPtr& ctx);
  void updateState(const QvoHandleCtxPtr& ctx, QvoPage::STATE state);
  int64_t getLastActiveMs(const QvoHandleCtxPtr& ctx);
  void updateLastActiveMs(const QvoHandleCtxPtr& ctx, int64_t ms);
  int64_t getLength() const { return _length; }
  const std::shared_ptr<QvoOptions>& getOptions() const { return _options; }

 private:
  // Locks the page, when it still exists, under which every page operation runs: the pool spills
  // and reclaims a page only under the same lock.
  std::unique_lock<std::mutex> lockPage(std::shared_ptr<QvoPage>& page);

  std::weak_ptr<QvoPage> _page;
  std::shared_ptr<QvoOptions> _options;
  std::mutex _mutex;
  uint64_t _pageId = 0;
  int64_t _length;
  std::weak_ptr<QvoIOBufferService> _pool;
};
