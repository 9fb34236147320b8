// The reader facades of the cache store: counts, positions and statuses of every stream
// operation over a scripted reader implementation, the export of its failures, the end-of-file
// recheck and the idle replacement through the fake namespace, and the hash-ring facade's
// lazily learned length.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

#include "cacheread_open_fixture.h"
#include "call/qvfsx_dht_reader.h"
#include "call/qvfsx_reader.h"
#include "corecall/fs/qvfsx_client_open_object_call.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"

namespace cacheread_open_facade_test {

using cacheread_open::OpenFixture;
using cacheread_open::str;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 53);
  return s;
}

// A reader implementation serving `content` as the file whose status says `size` bytes. In
// hash-ring mode it behaves as the slicelet reader does: it reports the bytes it copied, -1 at
// or past the end, refuses a read-fully range past the end with 13005 "Reach EOF" and accepts
// seeks inside the size of its status only.
class ScriptedReader : public QvfsxReaderImpl {
 public:
  ScriptedReader(std::shared_ptr<QvfsxReadContext> context, std::string content, bool hashRing = false)
      : _context(std::move(context)), _content(std::move(content)), _hashRing(hashRing) {}

  void pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) override { serve(call); }
  void read(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) override { serve(call); }
  // As the slicelet reader before its first fetch: inside the size of the status.
  int32_t doSeek(int32_t position) override {
    return !_hashRing || (position >= 0 && position <= _context->getFileletStatus()->getSize()) ? 0 : -1;
  }
  void close() override {
    ++closes;
    QvfsxReaderImpl::close();
  }
  std::shared_ptr<QvfsxReadContext> getReadContext() override { return _context; }

  std::atomic<int> requests{0};
  std::atomic<int> closes{0};
  int32_t failCode = 0;
  std::string failText;

 private:
  void serve(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
    ++requests;
    if (failCode != 0) {
      call->processError(failCode, str(failText));
      return;
    }
    const int64_t size = static_cast<int64_t>(_content.size());
    const int64_t offset = call->getOffset();
    int64_t n = call->getLength();
    if (_hashRing) {
      if (offset >= size) {
        call->processReply(nullptr);
        return;
      }
      if (call->getReadFully() && offset + n > size) {
        call->processError(13005, str("Reach EOF"));
        return;
      }
      n = std::min(n, size - offset);
      call->setReadSize(n);
    } else if (offset + n > size) {
      call->processError(11002, str("Request length exceeds file length"));
      return;
    }
    std::memcpy(call->getBuffer(), _content.data() + offset, static_cast<size_t>(n));
    call->processReply(nullptr);
  }

  std::shared_ptr<QvfsxReadContext> _context;
  std::string _content;
  bool _hashRing;
};

enum class Op { kPread, kRead, kReadFully, kSeek, kPreadv };

struct Step {
  const char* name;
  Op op;
  int64_t a;         // offset (pread), length (read, readFully) or target (seek)
  int64_t b;         // length (pread)
  int64_t startPos;  // set before the step
  int64_t count;     // kUnwritten: the operation leaves it as it was
  int32_t code;
  const char* text;
  int64_t endPos;
  int requests;
};

constexpr int64_t kUnwritten = 4242;

class FacadeTest : public OpenFixture {
 protected:
  std::shared_ptr<QvfsxContext> storeContext() const {
    return std::dynamic_pointer_cast<QvfsxContext>(store->getStoreContext());
  }

  // A scripted reader of `content` named `u` whose status says `size` bytes, registered in the
  // runtime's registry.
  std::shared_ptr<ScriptedReader> scripted(const std::string& u, const std::string& content, int64_t size,
                                           bool hashRing = false) {
    auto reader = std::make_shared<ScriptedReader>(readContext(u, size), content, hashRing);
    registry->registerStream(reader);
    return reader;
  }

  // Runs a step on the facade; the buffer must then hold the file bytes the count says.
  template <typename Facade>
  void runStep(Facade& facade, const Step& s, const std::shared_ptr<QvfsxStoreHandleCtx>& ctx, ScriptedReader& reader,
               const std::string& content) {
    facade.seek(ctx, s.startPos);
    ASSERT_TRUE(ctx->isOk()) << s.name;
    const int before = reader.requests.load();
    std::string buffer(200, '\0');
    int64_t count = kUnwritten;
    std::vector<std::shared_ptr<QvoPreadRange>> ranges;
    switch (s.op) {
      case Op::kPread:
        facade.pread(ctx, s.a, s.b, buffer.data(), count);
        break;
      case Op::kRead:
        facade.read(ctx, s.a, buffer.data(), count);
        break;
      case Op::kReadFully:
        facade.readFully(ctx, s.a, buffer.data());
        break;
      case Op::kSeek:
        facade.seek(ctx, s.a);
        break;
      case Op::kPreadv:
        facade.preadv(ctx, ranges, count);
        break;
    }
    EXPECT_EQ(count, s.count) << s.name;
    EXPECT_EQ(ctx->getErrCode(), s.code) << s.name << ": " << message(ctx);
    if (s.text != nullptr) {
      EXPECT_EQ(message(ctx), s.text) << s.name;
    }
    EXPECT_EQ(facade.tell(ctx), s.endPos) << s.name;
    EXPECT_EQ(reader.requests.load() - before, s.requests) << s.name;
    const int64_t from = s.op == Op::kPread ? s.a : s.startPos;
    const int64_t got = s.op == Op::kReadFully && s.code == 0 ? s.a : count;
    if (got > 0 && got != kUnwritten) {
      EXPECT_EQ(buffer.substr(0, static_cast<size_t>(got)), content.substr(static_cast<size_t>(from), got)) << s.name;
    }
    ctx->clear();
  }
};

class ReadOnlyFacadeTest : public FacadeTest {
 protected:
  cachefs::Settings settings() const override { return {{"vozedevo.read.only.enable", "true"}}; }
};

// Known length 100; a read-only client, so reaching past the end never reopens.
TEST_F(ReadOnlyFacadeTest, CountsPositionsAndStatuses) {
  const std::string u = url("dist", "f.bin");
  const std::string content = pattern(100);
  const std::vector<Step> steps = {
      {"pread of nothing", Op::kPread, 0, 0, 0, 0, 0, nullptr, 0, 0},
      {"pread at a negative offset", Op::kPread, -1, 10, 0, -1, 4120, "Invalid argument.", 0, 0},
      {"pread of a negative length", Op::kPread, 0, -1, 0, -1, 4120, "Invalid argument.", 0, 0},
      {"pread at the end", Op::kPread, 100, 10, 0, -1, 0, nullptr, 0, 0},
      {"pread across the end", Op::kPread, 90, 20, 5, 10, 0, nullptr, 5, 1},
      {"read of nothing", Op::kRead, 0, 0, 0, 0, 0, nullptr, 0, 0},
      {"read of a negative length", Op::kRead, -1, 0, 0, kUnwritten, 4120, "Invalid argument.", 0, 0},
      {"read across the end", Op::kRead, 50, 0, 80, 20, 0, nullptr, 100, 1},
      {"read at the end", Op::kRead, 10, 0, 100, -1, 0, nullptr, 100, 0},
      {"readFully across the end", Op::kReadFully, 20, 0, 90, kUnwritten, 4126, "Reach EOF", 90, 0},
      {"readFully to the end", Op::kReadFully, 10, 0, 90, kUnwritten, 0, nullptr, 100, 1},
      {"readFully of a negative length", Op::kReadFully, -1, 0, 3, kUnwritten, 4120, "Invalid argument.", 3, 0},
      {"seek to the end", Op::kSeek, 100, 0, 3, kUnwritten, 0, nullptr, 100, 0},
      {"seek past the end", Op::kSeek, 101, 0, 3, kUnwritten, 4126, "Reach EOF", 3, 0},
      {"seek to a negative position", Op::kSeek, -1, 0, 3, kUnwritten, 4120, "Seek offset less than 0.", 3, 0},
      {"preadv", Op::kPreadv, 0, 0, 3, -1, 4001, "qvfsx not support preadv yet.", 3, 0},
  };
  for (const auto& s : steps) {
    QvfsxReader facade(storeContext());
    auto reader = scripted(u, content, 100);
    facade.setReader(reader);
    auto ctx = handleFor(u);
    runStep(facade, s, ctx, *reader, content);
    EXPECT_EQ(facade.getFileLength(ctx), 100) << s.name;
  }
  EXPECT_TRUE(fake.ns.requests(QvfsxClientOpenObjectCall::kMethodId).empty());
}

TEST_F(ReadOnlyFacadeTest, ReaderFailuresAreExportedAndMoveNothing) {
  const std::string u = url("dist", "f.bin");
  struct Case {
    int32_t internal;
    const char* reported;
    int32_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {112, "connection reset", 2000, "ErrorCode=112, ErrorMsg: connection reset"},
      {-1, "timed out", 2000, "ErrorCode=-1, ErrorMsg: timed out"},
      {13005, "File Not Found", 3005, "File Not Found"},
      {11002, "Request length exceeds file length", 1002, "Request length exceeds file length"},
  };
  for (const auto& c : cases) {
    QvfsxReader facade(storeContext());
    auto reader = scripted(u, pattern(100), 100);
    reader->failCode = c.internal;
    reader->failText = c.reported;
    facade.setReader(reader);
    auto ctx = handleFor(u);
    char buffer[16];
    int64_t count = 0;
    facade.pread(ctx, 0, 10, buffer, count);
    EXPECT_EQ(count, -1) << c.internal;
    EXPECT_EQ(ctx->getErrCode(), c.code) << c.internal;
    EXPECT_EQ(message(ctx), c.text) << c.internal;
    ctx->clear();
    facade.seek(ctx, 40);
    facade.read(ctx, 10, buffer, count);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(ctx->getErrCode(), c.code);
    EXPECT_EQ(facade.tell(ctx), 40);
    ctx->clear();
    facade.readFully(ctx, 10, buffer);
    EXPECT_EQ(ctx->getErrCode(), c.code);
    EXPECT_EQ(facade.tell(ctx), 40);
  }
}

// Reaching past the known length: a read-only client never asks the namespace (here the file
// grew); otherwise each reach asks once and keeps the reader of a file that did not grow.
class RecheckFacadeTest : public FacadeTest, public ::testing::WithParamInterface<bool> {
 protected:
  cachefs::Settings settings() const override { return {{"vozedevo.read.only.enable", GetParam() ? "true" : "false"}}; }
};

TEST_P(RecheckFacadeTest, PastTheEndKeepsTheReaderOfAFileThatDidNotGrowOrIsNotAsked) {
  const bool readOnly = GetParam();
  const std::string u = url("dist", "f.bin");
  putFile(u, pattern(150), readOnly ? 150 : 100);
  QvfsxReader facade(storeContext());
  auto reader = scripted(u, pattern(100), 100);
  facade.setReader(reader);
  auto ctx = handleFor(u);
  const size_t streams = registry->size();
  char buffer[16];
  int64_t count = 0;
  facade.pread(ctx, 120, 10, buffer, count);
  EXPECT_EQ(count, -1);
  facade.seek(ctx, 101);
  EXPECT_EQ(ctx->getErrCode(), 4126);
  EXPECT_EQ(message(ctx), "Reach EOF");
  ctx->clear();
  // Within the known length nothing is asked.
  facade.pread(ctx, 10, 10, buffer, count);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(fake.ns.requests(QvfsxClientOpenObjectCall::kMethodId).size(), readOnly ? 0u : 2u);
  EXPECT_EQ(facade.getReader(), reader);
  EXPECT_EQ(facade.getFileLength(ctx), 100);
  EXPECT_EQ(reader->closes.load(), 0);
  EXPECT_EQ(registry->size(), streams);
}

INSTANTIATE_TEST_SUITE_P(ReadOnly, RecheckFacadeTest, ::testing::Bool());

// A file the namespace reports as grown is reopened, swapped in and read at its new end.
TEST_F(FacadeTest, RecheckOfAGrownFileSwapsTheReader) {
  const std::string u = url("dist", "grow.bin");
  const std::string bytes = pattern(150);
  putFile(u, bytes, 100);
  std::shared_ptr<QvfsxStoreHandleCtx> ctx;
  auto first = OpenFixture::open(u, &ctx);
  ASSERT_TRUE(first) << message(ctx);
  QvfsxReader facade(storeContext());
  facade.setReader(first);
  EXPECT_EQ(facade.getFileLength(ctx), 100);
  const size_t streams = registry->size();

  fake.ns.putFile(u, 150);
  char buffer[10];
  int64_t count = 0;
  facade.pread(ctx, 120, 10, buffer, count);
  ASSERT_EQ(count, 10) << message(ctx);
  EXPECT_EQ(std::string(buffer, 10), bytes.substr(120, 10));
  EXPECT_EQ(facade.getFileLength(ctx), 150);
  auto second = facade.getReader();
  EXPECT_NE(second, first);
  EXPECT_FALSE(first->getStreamId()->isRegistered());
  EXPECT_TRUE(second->getStreamId()->isRegistered());
  EXPECT_EQ(registry->size(), streams);
  EXPECT_EQ(fake.ns.requests(QvfsxClientOpenObjectCall::kMethodId).size(), 2u);

  // A reopen that finds no more bytes closes the new reader again and keeps the current one.
  facade.pread(ctx, 150, 10, buffer, count);
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(facade.getReader(), second);
  EXPECT_EQ(registry->size(), streams);
  EXPECT_EQ(fake.ns.requests(QvfsxClientOpenObjectCall::kMethodId).size(), 3u);
  facade.close(ctx);
  EXPECT_EQ(registry->size(), streams - 1);
}

class IdleFacadeTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    registry->setClock([this] { return now.load(); });
  }
  std::atomic<int64_t> now{1700000000000};
};

// The idle limit is 60 s by default: a reader left alone that long is replaced by a fresh open
// on the next read, and by nothing else.
TEST_F(IdleFacadeTest, IdleReaderIsReplacedByTheNextRead) {
  const std::string u = url("dht", "f.bin");
  QvfsxReader facade(storeContext());
  auto reader = scripted(u, pattern(100), 100);
  reader->setAccessTime(now.load());
  facade.setReader(reader);
  auto ctx = handleFor(u);
  char buffer[16];
  int64_t count = 0;

  now += 59999;
  facade.pread(ctx, 0, 10, buffer, count);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(facade.getReader(), reader);

  reader->setAccessTime(now.load() - 59999);  // reads of the scripted reader record nothing
  now += 1;
  facade.seek(ctx, 5);
  facade.tell(ctx);
  facade.getFileLength(ctx);
  EXPECT_EQ(facade.getReader(), reader);
  EXPECT_EQ(reader->closes.load(), 0);

  facade.pread(ctx, 0, 10, buffer, count);
  auto replacement = facade.getReader();
  ASSERT_NE(replacement, reader);
  EXPECT_EQ(reader->closes.load(), 1);
  EXPECT_FALSE(reader->getStreamId()->isRegistered());
  ASSERT_TRUE(replacement->getStreamId());
  EXPECT_TRUE(replacement->getStreamId()->isRegistered());
  // The hash-ring open's made-up status leaves the length unknown.
  EXPECT_EQ(facade.getFileLength(ctx), -1);
  EXPECT_EQ(count, -1);
  facade.close(ctx);
  EXPECT_FALSE(replacement->getStreamId()->isRegistered());
}

TEST_F(IdleFacadeTest, IdleOpenedReaderIsReopenedAndReadsOn) {
  const std::string u = url("dist", "idle.bin");
  const std::string bytes = pattern(64);
  putFile(u, bytes);
  std::shared_ptr<QvfsxStoreHandleCtx> ctx;
  auto first = OpenFixture::open(u, &ctx);
  ASSERT_TRUE(first) << message(ctx);
  QvfsxReader facade(storeContext());
  facade.setReader(first);
  char buffer[8];
  int64_t count = 0;
  facade.read(ctx, 8, buffer, count);
  ASSERT_EQ(count, 8) << message(ctx);
  now += 60000;
  facade.read(ctx, 8, buffer, count);
  ASSERT_EQ(count, 8) << message(ctx);
  EXPECT_EQ(std::string(buffer, 8), bytes.substr(8, 8));
  EXPECT_NE(facade.getReader(), first);
  EXPECT_FALSE(first->getStreamId()->isRegistered());
  EXPECT_EQ(fake.ns.requests(QvfsxClientOpenObjectCall::kMethodId).size(), 2u);
  facade.close(ctx);
}

// Positional reads from several threads beside one sequential reader: every pread gets its own
// bytes and the sequential reads together cover the file once, in order.
TEST_F(ReadOnlyFacadeTest, PositionalAndSequentialReadsOfOneStreamRunTogether) {
  const std::string u = url("dist", "f.bin");
  const std::string content = pattern(4096);
  QvfsxReader facade(storeContext());
  facade.setReader(scripted(u, content, static_cast<int64_t>(content.size())));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto ctx = handleFor(u);
      char buffer[64];
      for (int i = 0; i < 200; ++i) {
        const int64_t offset = (t * 997 + i * 131) % 4096;
        int64_t count = 0;
        facade.pread(ctx, offset, 64, buffer, count);
        const int64_t expected = std::min<int64_t>(64, 4096 - offset);
        if (count != expected || std::string(buffer, static_cast<size_t>(count)) != content.substr(offset, expected)) {
          ++wrong;
        }
      }
    });
  }
  std::string sequential;
  {
    auto ctx = handleFor(u);
    char buffer[100];
    int64_t count = 0;
    for (facade.read(ctx, 100, buffer, count); count > 0; facade.read(ctx, 100, buffer, count)) {
      sequential.append(buffer, static_cast<size_t>(count));
    }
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(sequential == content);
}

TEST_F(FacadeTest, CloseEndsTheStreamUnlessTheRuntimeStopped) {
  const std::string u = url("dist", "f.bin");
  QvfsxReader facade(storeContext());
  auto reader = scripted(u, pattern(100), 100);
  facade.setReader(reader);
  auto ctx = handleFor(u);
  const size_t streams = registry->size();
  facade.close(ctx);
  EXPECT_EQ(reader->closes.load(), 1);
  EXPECT_EQ(registry->size(), streams - 1);
  EXPECT_TRUE(ctx->isOk());

  QvfsxReader later(storeContext());
  auto other = scripted(u, pattern(100), 100);
  later.setReader(other);
  runtime->stop();
  const int closedByStop = other->closes.load();
  later.close(ctx);
  EXPECT_EQ(other->closes.load(), closedByStop);
  EXPECT_TRUE(ctx->isOk());
}

class HashRingFacadeTest : public FacadeTest {};

TEST_F(HashRingFacadeTest, CountsPositionsAndStatuses) {
  const std::string u = url("dht", "f.bin");
  const std::string content = pattern(100);
  const std::vector<Step> steps = {
      {"pread of nothing", Op::kPread, 0, 0, 0, 0, 0, nullptr, 0, 0},
      {"pread at a negative offset", Op::kPread, -1, 10, 0, kUnwritten, 4120, "Invalid argument.", 0, 0},
      {"pread across the end moves the position", Op::kPread, 90, 20, 5, 10, 0, nullptr, 15, 1},
      {"pread at the end", Op::kPread, 100, 10, 5, -1, 0, nullptr, 5, 1},
      {"read of nothing", Op::kRead, 0, 0, 0, 0, 0, nullptr, 0, 0},
      {"read of a negative length", Op::kRead, -1, 0, 0, kUnwritten, 4120, "Invalid argument.", 0, 0},
      {"read across the end", Op::kRead, 50, 0, 80, 20, 0, nullptr, 100, 1},
      {"read at the end", Op::kRead, 10, 0, 100, -1, 0, nullptr, 100, 1},
      {"readFully across the end", Op::kReadFully, 20, 0, 90, kUnwritten, 3005, "Reach EOF", 90, 1},
      {"readFully to the end", Op::kReadFully, 10, 0, 90, kUnwritten, 0, nullptr, 100, 1},
      {"readFully of nothing", Op::kReadFully, 0, 0, 90, kUnwritten, 0, nullptr, 90, 0},
      {"seek to the end", Op::kSeek, 100, 0, 3, kUnwritten, 0, nullptr, 100, 0},
      {"seek past the end", Op::kSeek, 101, 0, 3, kUnwritten, 4126, "Reach EOF", 3, 0},
      {"seek past 32 bits", Op::kSeek, (int64_t{1} << 32) + 50, 0, 3, kUnwritten, 4126, "Reach EOF", 3, 0},
      {"seek to a negative position", Op::kSeek, -1, 0, 3, kUnwritten, 4120, "Seek offset less than 0.", 3, 0},
      {"preadv", Op::kPreadv, 0, 0, 3, -1, 4001, "qvfsx not support preadv yet.", 3, 0},
  };
  for (const auto& s : steps) {
    QvfsxDHTReader facade(storeContext());
    auto reader = scripted(u, content, 100, true);
    facade.setReader(reader);
    auto ctx = handleFor(u);
    runStep(facade, s, ctx, *reader, content);
  }
}

TEST_F(HashRingFacadeTest, InnerFailureIsExportedAndThePositionStays) {
  const std::string u = url("dht", "f.bin");
  QvfsxDHTReader facade(storeContext());
  auto reader = scripted(u, pattern(100), 100, true);
  reader->failCode = 13005;
  reader->failText = "File Not Found";
  facade.setReader(reader);
  auto ctx = handleFor(u);
  char buffer[16];
  int64_t count = 0;
  facade.read(ctx, 10, buffer, count);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(ctx->getErrCode(), 3005);
  EXPECT_EQ(message(ctx), "File Not Found");
  EXPECT_EQ(facade.tell(ctx), 0);
}

// The made-up status of a hash-ring open leaves the length unknown. The cluster here has no ring
// and so no record of the file: the length comes from the backend the stream reads, is asked
// again after a failure and kept once learned.
TEST_F(HashRingFacadeTest, LengthIsLearnedLazilyAndAskedAgainAfterAFailure) {
  const std::string u = url("dht", "lazy.bin");
  QvfsxDHTReader facade(storeContext());
  facade.setReader(scripted(u, "", -1, true));
  auto ctx = handleFor(u);
  EXPECT_EQ(facade.getFileLength(ctx), -1);
  EXPECT_FALSE(ctx->isOk());
  EXPECT_NE(ctx->getErrCode(), 1007);

  putFile(u, pattern(37));
  ctx = handleFor(u);
  EXPECT_EQ(facade.getFileLength(ctx), 37);
  EXPECT_TRUE(ctx->isOk()) << message(ctx);

  // Learned: the backend may change, the stream keeps what it learned.
  putFile(u, pattern(50));
  EXPECT_EQ(facade.getFileLength(ctx), 37);
}

// A hash-ring stream opens on a status of unknown length; a seek inside the file before the first
// read is taken on the length learned from the backend.
TEST_F(HashRingFacadeTest, SeekBeforeTheFirstReadLearnsTheLength) {
  const std::string u = url("dht", "seek.bin");
  const std::string bytes = pattern(37);
  putFile(u, bytes);
  QvfsxDHTReader facade(storeContext());
  auto reader = scripted(u, bytes, -1, true);
  facade.setReader(reader);
  auto ctx = handleFor(u);
  facade.seek(ctx, 20);
  EXPECT_TRUE(ctx->isOk()) << message(ctx);
  EXPECT_EQ(facade.tell(ctx), 20);
  char buffer[32];
  int64_t count = 0;
  facade.read(ctx, 32, buffer, count);
  EXPECT_EQ(count, 17);
  EXPECT_EQ(std::string(buffer, 17), bytes.substr(20));
  facade.seek(ctx, 38);
  EXPECT_EQ(ctx->getErrCode(), 4126);
  EXPECT_EQ(facade.tell(ctx), 37);
}

}  // namespace cacheread_open_facade_test
