// The hash-ring reader facade on the made-up status a hash-ring open gives (size -1) while the
// ring cannot serve (no node on it; nodes that fail every slicelet read): the back end decides
// where the file ends, so reads, positional reads and read-fully give the file's bytes, and reads
// after a seek start where the seek went.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cacheread_prefetch_fixture.h"
#include "call/qvfsx_dht_reader.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "readwrite/qvfsx_cache_reader_impl.h"

namespace cacheread_ringsize_test {

struct Ring {
  const char* what;
  std::optional<std::vector<std::string>> nodes;  // none: every storage node, serving no slicelet
};
const Ring kRings[] = {{"no node on the ring", std::vector<std::string>{}}, {"failing nodes", std::nullopt}};

class MendRingUnknownSizeTest : public cacheread_prefetch_test::PrefetchReadTest {
 protected:
  // A facade over a fresh slicelet reader of `file`, opened on the status a hash-ring open makes
  // up for it.
  std::shared_ptr<QvfsxDHTReader> madeUpStream(const std::shared_ptr<QvfsxClientMain>& main,
                                               const std::shared_ptr<QvfsxInodeInfo>& file) {
    file->setSize(-1);
    file->setId(std::make_shared<std::string>("11111"));
    auto reader = std::make_shared<QvfsxCacheReaderImpl>(main);
    EXPECT_EQ(reader->init(contextOn(main, file), std::make_shared<QvoHandleCtx>()), 0);
    auto f = std::make_shared<QvfsxDHTReader>(nullptr);
    f->setReader(reader);
    return f;
  }
};

TEST_F(MendRingUnknownSizeTest, ReadsOfAFileTheRingCannotServeEndWhereTheBackendFileEnds) {
  const std::string bytes = cacheread_test::fileBytes(100);
  for (const Ring& ring : kRings) {
    SCOPED_TRACE(ring.what);
    const auto main = connectedRuntime({}, ring.nodes);
    ASSERT_TRUE(main);
    auto file = backendInode("ring", "f.bin", "r-1", bytes);
    auto facade = [&] { return madeUpStream(main, file); };
    auto ctx = std::make_shared<QvfsxStoreHandleCtx>();
    std::string buffer(120, '\0');
    int64_t count = 0;

    auto positional = facade();
    positional->pread(ctx, 90, 20, buffer.data(), count);
    ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
    EXPECT_EQ(count, 10);
    EXPECT_EQ(buffer.substr(0, 10), bytes.substr(90));

    auto sequential = facade();
    sequential->read(ctx, 60, buffer.data(), count);
    ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
    EXPECT_EQ(count, 60);
    EXPECT_EQ(buffer.substr(0, 60), bytes.substr(0, 60));
    sequential->read(ctx, 60, buffer.data(), count);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(buffer.substr(0, 40), bytes.substr(60));
    sequential->read(ctx, 60, buffer.data(), count);
    EXPECT_EQ(count, -1) << "the end of the file";
    EXPECT_TRUE(ctx->isOk());

    auto fully = facade();
    fully->readFully(ctx, 100, buffer.data());
    ASSERT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
    EXPECT_EQ(buffer.substr(0, 100), bytes);
    EXPECT_EQ(fully->tell(ctx), 100);
    auto pastTheEnd = facade();
    pastTheEnd->readFully(ctx, 101, buffer.data());
    EXPECT_EQ(ctx->getErrCode(), 3005);
    EXPECT_EQ(ctx->getErrMsg() ? *ctx->getErrMsg() : "", "Reach EOF");
    ctx->clear();
  }
}

// A seek on the made-up status is taken on the length the back end gives; every read after it,
// sequential or read-fully, starts at the sought position, and the position moves on from there.
TEST_F(MendRingUnknownSizeTest, ReadsAfterASeekStartWhereTheSeekWent) {
  constexpr int64_t kSize = 200000;
  const std::string bytes = cacheread_test::fileBytes(kSize);
  enum class Op { kSeek, kRead, kReadFully, kPread };
  struct Step {
    const char* what;
    Op op;
    int64_t at;      // seek target or pread offset
    int64_t length;  // read length
    int64_t count;   // read count (-1: the end of the file)
    int64_t from;    // file offset of the bytes read
    int32_t code;    // status after the step
    int64_t tell;    // position after the step
  };
  const std::vector<Step> steps = {
      {"seek before any read", Op::kSeek, 150000, 0, 0, 0, 0, 150000},
      {"seek again before any read", Op::kSeek, 100000, 0, 0, 0, 0, 100000},
      {"read after the seek", Op::kRead, 0, 5000, 5000, 100000, 0, 105000},
      {"read-fully goes on from there", Op::kReadFully, 0, 5000, 5000, 105000, 0, 110000},
      {"seek back", Op::kSeek, 20000, 0, 0, 0, 0, 20000},
      {"read-fully after the seek back", Op::kReadFully, 0, 3000, 3000, 20000, 0, 23000},
      {"pread reads its own offset", Op::kPread, 150000, 100, 100, 150000, 0, 23100},
      {"read after the pread", Op::kRead, 0, 100, 100, 23100, 0, 23200},
      {"seek near the end", Op::kSeek, kSize - 10, 0, 0, 0, 0, kSize - 10},
      {"read cut at the end", Op::kRead, 0, 5000, 10, kSize - 10, 0, kSize},
      {"read at the end", Op::kRead, 0, 5000, -1, 0, 0, kSize},
      {"seek to the end", Op::kSeek, kSize, 0, 0, 0, 0, kSize},
      {"seek past the end", Op::kSeek, kSize + 1, 0, 0, 0, 4126, kSize},
      {"seek into the file again", Op::kSeek, 64, 0, 0, 0, 0, 64},
      {"read-fully past the end", Op::kReadFully, 0, kSize, 0, 0, 3005, 64},
      {"read after the refused read-fully", Op::kRead, 0, 64, 64, 64, 0, 128},
  };
  for (const Ring& ring : kRings) {
    SCOPED_TRACE(ring.what);
    const auto main = connectedRuntime({}, ring.nodes);
    ASSERT_TRUE(main);
    auto stream = madeUpStream(main, backendInode("ring", "seek.bin", "r-2", bytes));
    std::string buffer(static_cast<std::size_t>(kSize), '\0');
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      // A handle of the store, as each stream operation gets one.
      auto ctx = handleOn(main);
      ASSERT_TRUE(ctx);
      std::fill(buffer.begin(), buffer.end(), '\0');
      int64_t count = 0;
      switch (s.op) {
        case Op::kSeek:
          stream->seek(ctx, s.at);
          break;
        case Op::kRead:
          stream->read(ctx, s.length, buffer.data(), count);
          break;
        case Op::kReadFully:
          stream->readFully(ctx, s.length, buffer.data());
          count = ctx->isOk() ? s.length : 0;
          break;
        case Op::kPread:
          stream->pread(ctx, s.at, s.length, buffer.data(), count);
          break;
      }
      EXPECT_EQ(ctx->getErrCode(), s.code) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
      EXPECT_EQ(stream->tell(ctx), s.tell);
      if (s.op == Op::kSeek) continue;
      EXPECT_EQ(count, s.count);
      if (s.count > 0) {
        EXPECT_TRUE(buffer.compare(0, static_cast<std::size_t>(s.count), bytes, static_cast<std::size_t>(s.from),
                                   static_cast<std::size_t>(s.count)) == 0)
            << "not the " << s.count << " bytes at " << s.from;
      }
    }
  }
}

}  // namespace cacheread_ringsize_test
