// The data-lake input and output streams over files of the fake namespace service whose blocks
// lie in the fake object store.
#include <gtest/gtest.h>

#include <string>

#include "lakestore_fixture.h"
#include "runtime/coro/sync_await.h"
#include "testing/log_capture.h"

namespace lakefs {
namespace {

using qvo::testing::LogCapture;

class LakeStreamTest : public LakeFixture {
 protected:
  void SetUp() override { store = readyStore(); }

  QvfsxFileStore::InputStreamPtr openFile(const std::string& path) {
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    QvfsxFileStore::InputStreamPtr in;
    store->open(ctx, lakePath(path), in, nullptr);
    EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);
    return in;
  }

  std::shared_ptr<QvfsxWykeFileStore> store;
};

// Sequential reads: exactly the rest succeeds and leaves the caller's status as it was; one past
// the end is the end-of-file status; a negative length the SDK's invalid argument.
TEST_F(LakeStreamTest, SequentialReads) {
  const std::string data = putFile("/d/seq", {1024, 300});
  auto in = openFile("/d/seq");
  ASSERT_NE(in, nullptr);
  Ctx ctx = std::make_shared<QvoHandleCtx>(14120, "stale");
  std::string head(1000, '\0');
  in->readFully(ctx, head.data(), 1000);
  EXPECT_EQ(head, data.substr(0, 1000));
  std::string rest(324, '\0');
  in->readFully(ctx, rest.data(), 324);
  EXPECT_EQ(lakeCode(ctx), 14120);  // untouched
  EXPECT_EQ(rest, data.substr(1000));

  auto past = openFile("/d/seq");
  Ctx eof = std::make_shared<QvoHandleCtx>();
  std::string all(1325, '\0');
  past->readFully(eof, all.data(), 1325);
  EXPECT_EQ(lakeCode(eof), 14126) << lakeMsg(eof);
  EXPECT_EQ(lakeMsg(eof).rfind("Caused by error ", 0), 0u) << lakeMsg(eof);

  auto negative = openFile("/d/seq");
  Ctx bad = std::make_shared<QvoHandleCtx>();
  char one = 0;
  negative->readFully(bad, &one, -1);
  EXPECT_EQ(lakeCode(bad), 14120) << lakeMsg(bad);
}

// Positional reads leave the sequential position; one answered short is 13005 with an ERROR
// line naming both sizes; seek moves the sequential position and clears the caller's status.
TEST_F(LakeStreamTest, PositionalReadsAndSeek) {
  const std::string data = putFile("/d/pos", {1024, 1024});
  auto in = openFile("/d/pos");
  ASSERT_NE(in, nullptr);
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  std::string a(10, '\0'), b(500, '\0'), c(10, '\0');
  in->readFully(ctx, a.data(), 10);
  in->readFully(ctx, 1000, b.data(), 500);
  in->readFully(ctx, c.data(), 10);
  EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);
  EXPECT_EQ(b, data.substr(1000, 500));
  EXPECT_EQ(c, data.substr(10, 10));

  LogCapture capture;
  std::string tail(100, '\0');
  in->readFully(ctx, 2000, tail.data(), 100);
  EXPECT_EQ(lakeCode(ctx), 13005);
  EXPECT_EQ(lakeMsg(ctx), "actual read size not equals to read size.");
  EXPECT_TRUE(capture.contains("read from wyke wyke://ns1/d/pos pos 2000 size 100 actual size 48")) << capture.text();

  Ctx sought = std::make_shared<QvoHandleCtx>(14120, "stale");
  in->seek(sought, 1500);
  EXPECT_EQ(lakeCode(sought), 0) << lakeMsg(sought);
  in->readFully(sought, c.data(), 10);
  EXPECT_EQ(c, data.substr(1500, 10));
}

// After close every call but close is refused without reaching the SDK stream.
TEST_F(LakeStreamTest, ClosedStreamRefusesEverything) {
  putFile("/d/closed", {100});
  auto in = openFile("/d/closed");
  ASSERT_NE(in, nullptr);
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  in->close(ctx);
  EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);
  ns.clearLog();
  const size_t objectOps = objects->operations().size();
  char buffer[10];
  const std::vector<std::pair<std::string, std::function<void(Ctx&)>>> calls = {
      {"init", [&](Ctx& c) { in->init(c); }},
      {"read", [&](Ctx& c) { in->readFully(c, buffer, 10); }},
      {"pread", [&](Ctx& c) { in->readFully(c, 0, buffer, 10); }},
      {"async read", [&](Ctx& c) { qvrt::coro::syncAwait(in->asyncReadFully(c, buffer, 10)); }},
      {"async pread", [&](Ctx& c) { qvrt::coro::syncAwait(in->asyncReadFully(c, 0, buffer, 10)); }},
      {"seek", [&](Ctx& c) { in->seek(c, 5); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Ctx c = std::make_shared<QvoHandleCtx>();
    call(c);
    EXPECT_EQ(lakeCode(c), 13005);
    EXPECT_EQ(lakeMsg(c), "Wyke input stream has been closed!");
  }
  EXPECT_EQ(objects->operations().size(), objectOps);
  EXPECT_TRUE(sent().empty());
}

// The asynchronous read does nothing until awaited, then reads as readFully does.
TEST_F(LakeStreamTest, AsyncReadRunsWhenAwaited) {
  const std::string data = putFile("/d/async", {200});
  auto in = openFile("/d/async");
  ASSERT_NE(in, nullptr);
  Ctx ctx = std::make_shared<QvoHandleCtx>(14120, "stale");
  std::string seq(50, '\0'), pos(50, '\0');
  auto sequential = in->asyncReadFully(ctx, seq.data(), 50);
  auto positional = in->asyncReadFully(ctx, 100, pos.data(), 50);
  EXPECT_EQ(seq, std::string(50, '\0'));
  EXPECT_EQ(pos, std::string(50, '\0'));
  qvrt::coro::syncAwait(std::move(positional));
  qvrt::coro::syncAwait(std::move(sequential));
  EXPECT_EQ(pos, data.substr(100, 50));
  EXPECT_EQ(seq, data.substr(0, 50));
  EXPECT_EQ(lakeCode(ctx), 14120);
}

// The output stream: sequential writes, a positional write at the position tell reports (no
// seek), one elsewhere refused by the SDK stream with nothing written, a negative seek refused,
// flush always offered; the file reads back as written.
TEST_F(LakeStreamTest, OutputStreamWrites) {
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  QvfsxFileStore::OutputStreamPtr out;
  store->create(ctx, lakePath("/d/out"), out, std::make_shared<CreateFSOptions>(3, 0644, false, 1, 134217728));
  ASSERT_NE(out, nullptr) << lakeCode(ctx) << " " << lakeMsg(ctx);
  ASSERT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);

  Ctx stale = std::make_shared<QvoHandleCtx>(14120, "stale");
  EXPECT_TRUE(out->isFlushEnabled(stale));
  EXPECT_EQ(lakeCode(stale), 14120);  // untouched

  out->write(stale, "abc", 3);
  EXPECT_EQ(lakeCode(stale), 0) << lakeMsg(stale);  // every SDK call's outcome is carried over
  EXPECT_EQ(out->tell(ctx), 3);
  out->write(ctx, 3, "def", 3);
  EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);
  out->flush(ctx);
  EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);

  out->write(ctx, 1, "XY", 2);  // not at the stream's position: a seek the stream refuses
  EXPECT_EQ(lakeCode(ctx), 13005) << lakeMsg(ctx);
  EXPECT_EQ(out->tell(ctx), 6);
  out->seek(ctx, -1);
  EXPECT_EQ(lakeCode(ctx), 14120) << lakeMsg(ctx);
  out->close(ctx);
  EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);

  auto in = openFile("/d/out");
  ASSERT_NE(in, nullptr);
  std::string back(6, '\0');
  in->readFully(ctx, 0, back.data(), 6);
  EXPECT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);
  EXPECT_EQ(back, "abcdef");
  EXPECT_EQ(ns.fileLength(kLakeBucket, "/d/out"), 6u);
}

// Creating over an existing file without the overwrite flag fails with the service's code and
// hands out no stream.
TEST_F(LakeStreamTest, CreateRefusedLeavesNoStream) {
  putFile("/d/exists", {10});
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  QvfsxFileStore::OutputStreamPtr out;
  store->create(ctx, lakePath("/d/exists"), out, std::make_shared<CreateFSOptions>(1, 0644, false, 1, 134217728));
  EXPECT_EQ(out, nullptr);
  EXPECT_GT(lakeCode(ctx), 10000) << lakeMsg(ctx);
}

}  // namespace
}  // namespace lakefs
