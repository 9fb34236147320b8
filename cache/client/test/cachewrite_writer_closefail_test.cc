// A write-through file whose backend close fails never reaches the namespace as cached: the
// close fails with the backend's error and leaves the cache writer unclosed, so none of the
// blocklets it transmitted is reported (1006).
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "cachewrite_writer_fixture.h"
#include "client/qvfsx_client_backend_service.h"
#include "filestore/qvfsx_file_store.h"

namespace cachewrite_writer_closefail_test {

using namespace cachewrite_writer;

// A backend file store whose output streams take every write and fail the close.
class FailingCloseStore : public QvfsxFileStoreBase {
 public:
  class Stream : public QvfsxFileStoreOutputStream {
   public:
    explicit Stream(FailingCloseStore& store) : _store(store) {}
    void init(QvfsxCtxRef) override {}
    bool isFlushEnabled(QvfsxCtxRef) override { return false; }
    void flush(QvfsxCtxRef) override {}
    int64_t tell(QvfsxCtxRef) override { return _written; }
    void write(QvfsxCtxRef, const char*, int64_t length) override { _written += length; }
    void seek(QvfsxCtxRef ctx, int64_t) override { ctx->setError(14001, "no seek"); }
    void write(QvfsxCtxRef ctx, int64_t, const char*, int64_t) override { ctx->setError(14001, "no positional write"); }
    void close(QvfsxCtxRef ctx) override {
      std::lock_guard<std::mutex> lock(_store._mu);
      ++_store._closes;
      ctx->setError(14115, "No space left on device");
    }

   private:
    FailingCloseStore& _store;
    int64_t _written = 0;
  };

  void create(QvfsxCtxRef, const QvfsxPathPtr&, OutputStreamPtr& out, std::shared_ptr<CreateFSOptions>) override {
    out = std::make_shared<Stream>(*this);
  }
  int closes() const {
    std::lock_guard<std::mutex> lock(_mu);
    return _closes;
  }

 private:
  mutable std::mutex _mu;
  int _closes = 0;
};

class MendCacheWriteCloseTest : public CacheWriteWriterTest {
 protected:
  void TearDown() override {
    runtime->getBackendService()->setFileStoreForTests(nullptr);
    CacheWriteWriterTest::TearDown();
  }
};

// One and a half blocklets: blocklet 0 is transmitted while writing, the rest waits for the close.
TEST_F(MendCacheWriteCloseTest, AFailedBackendCloseReportsNoBlockletOfAWriteThroughFile) {
  const int64_t B = blocklet();
  auto backend = std::make_shared<FailingCloseStore>();
  runtime->getBackendService()->setFileStoreForTests(backend);
  const std::string url = localUrl("closefail");
  auto impl = writerOf(url, P::WRITE_THROUGH, kCreateReplace, "cf");
  ASSERT_EQ(write(*impl, bytesOf(3 * B / 2, 5)), Status{});
  ASSERT_TRUE(cached(url, 0, "cf").has_value()) << "blocklet 0 went to the storage node while writing";

  const std::size_t reports = fs.cluster.addBlocklets().size();
  auto w = facadeOf(impl);
  w->close(ctx, true);
  EXPECT_EQ(statusOf(ctx), (Status{4115, "No space left on device"}));
  EXPECT_EQ(backend->closes(), 1);
  EXPECT_EQ(fs.cluster.addBlocklets().size(), reports) << "no blocklet of a file the backend did not take is reported";
  EXPECT_FALSE(cached(url, 1, "cf").has_value()) << "the last partial blocklet is not handed over";
  w->cleanUp();
  EXPECT_EQ(fs.cluster.addBlocklets().size(), reports) << "nor when the writer is cleaned up";
}

}  // namespace cachewrite_writer_closefail_test
