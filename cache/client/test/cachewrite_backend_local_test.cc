// The local backend writer on the local file store of a started runtime: the create flags and
// mode of the write context, sequential writes only, the flush that does nothing; and what every
// backend writer does with a write context it cannot use or an operation before a good init.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "cachewrite_backend_fixture.h"
#include "readwrite/qvfsx_client_hdfs_writer.h"
#include "readwrite/qvfsx_client_local_writer.h"
#include "readwrite/qvfsx_client_object_writer.h"
#include "testing/log_capture.h"

namespace cachewrite_backend_local_test {

using namespace cachewrite_backend;

std::string readLocal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void putLocal(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

class LocalBackendWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qvfsx-cachewrite-local-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    runtime_ = backendRuntime({});
  }
  void TearDown() override {
    runtime_->stop();
    std::system(("rm -rf " + dir_).c_str());
  }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  std::string url(const std::string& name) const { return "local://" + file(name); }

  std::string dir_;
  std::shared_ptr<QvfsxClientMain> runtime_;
};

// Each create flag as the local store reads it: a new file gets the context's permission as its
// mode; bit 2 replaces an existing file, bit 4 writes from its end; without either an existing
// name is refused; an append target that is a directory is refused by the store (13005).
TEST_F(LocalBackendWriterTest, CreateFlagsAndModeOfTheWriteContext) {
  struct Case {
    const char* name;
    int32_t flags;
    int16_t permission;
    const char* existing;  // the file's bytes before the open, or nullptr
    bool directory;        // the name is a directory
    int initCode;
    int64_t tellAfter;     // tell after writing "new"
    const char* after;     // the file's bytes after the close
  };
  const Case cases[] = {
      {"new file", 1, 0600, nullptr, false, 0, 3, "new"},
      {"other mode", 1, 0640, nullptr, false, 0, 3, "new"},
      {"replace", 1 | 2, 0644, "old contents", false, 0, 3, "new"},
      {"append", 1 | 4, 0644, "abc", false, 0, 6, "abcnew"},
      {"exists without either bit", 1, 0644, "keep", false, 14111, 0, "keep"},
      {"append to a directory", 1 | 4, 0644, nullptr, true, 13005, 0, nullptr},
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "f" + std::to_string(n++);
    if (c.existing) putLocal(file(name), c.existing);
    if (c.directory) {
      ASSERT_EQ(::mkdir(file(name).c_str(), 0755), 0);
    }
    WriteSetup setup;
    setup.url = url(name);
    setup.flags = c.flags;
    setup.permission = c.permission;
    auto writer = std::make_shared<QvfsxClientLocalWriter>(runtime_);
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    const int rc = writer->init(writeContextOf(setup), ctx);
    ASSERT_EQ(rc, c.initCode == 0 ? 0 : -1) << wbMsg(ctx);
    EXPECT_EQ(wbCode(ctx), c.initCode) << wbMsg(ctx);
    if (rc != 0) {
      if (c.existing) {
        EXPECT_EQ(readLocal(file(name)), c.existing);
      }
      continue;
    }
    const std::string data = "new";
    auto w = writeCall(data);
    writer->write(w);
    EXPECT_TRUE(succeeded(w));
    EXPECT_EQ(writer->tell(ctx), c.tellAfter);
    auto close = finalizeCall();
    writer->close(close);
    EXPECT_TRUE(succeeded(close));
    EXPECT_EQ(readLocal(file(name)), c.after);
    if (!c.existing) {
      struct stat st {};
      ASSERT_EQ(::stat(file(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(c.permission) & ~mask);
    }
  }
}

// Positional writes and seeks are refused on the call without moving the stream, a flush
// succeeds before any write and after, the close logs at INFO whatever the verbosity, and nothing
// reaches the caller's handle context.
TEST_F(LocalBackendWriterTest, SequentialOnlyAndAFlushThatDoesNothing) {
  auto writer = std::make_shared<QvfsxClientLocalWriter>(runtime_);
  WriteSetup setup;
  setup.url = url("seq");
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  ASSERT_EQ(writer->init(writeContextOf(setup), ctx), 0) << wbMsg(ctx);
  EXPECT_TRUE(writer->isFlushEnabled());

  auto early = flushCall();
  writer->flush(early);
  EXPECT_TRUE(succeeded(early));

  const std::string abc = "abc";
  auto first = writeCall(abc);
  writer->write(first);
  ASSERT_TRUE(succeeded(first));

  const std::string xy = "XY";
  auto positional = writeCall(xy, 1);
  writer->randomWrite(positional);
  auto seek = seekCall(0);
  writer->seek(seek);
  const Outcome p = outcomeOf(positional);
  const Outcome s = outcomeOf(seek);
  EXPECT_TRUE(p.completed);
  EXPECT_EQ(p.code, 14001);
  EXPECT_EQ(p.message, "Local not support randomWrite currently.");
  EXPECT_TRUE(s.completed);
  EXPECT_EQ(s.code, 14001);
  EXPECT_EQ(s.message, "Local not support seek currently.");
  EXPECT_EQ(writer->tell(ctx), 3);

  const std::string def = "def";
  auto second = writeCall(def);
  writer->write(second);
  EXPECT_TRUE(succeeded(second));
  auto late = flushCall();
  writer->flush(late);
  EXPECT_TRUE(succeeded(late));

  qvo::testing::LogCapture log;
  auto close = finalizeCall();
  writer->close(close);
  EXPECT_TRUE(succeeded(close));
  EXPECT_TRUE(log.contains("close local writer.")) << log.text();
  EXPECT_EQ(readLocal(file("seq")), "abcdef");
  EXPECT_TRUE(ctx->isOk()) << wbMsg(ctx);
}

// A stream failure travels on the call with the stream's code and message, the caller's context
// stays as it was: a write after the close fails in the local stream.
TEST_F(LocalBackendWriterTest, AStreamFailureStaysOnTheCall) {
  auto writer = std::make_shared<QvfsxClientLocalWriter>(runtime_);
  WriteSetup setup;
  setup.url = url("closed");
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  ASSERT_EQ(writer->init(writeContextOf(setup), ctx), 0) << wbMsg(ctx);
  auto close = finalizeCall();
  writer->close(close);
  ASSERT_TRUE(succeeded(close));
  const std::string data = "late";
  auto late = writeCall(data);
  writer->write(late);
  const Outcome o = outcomeOf(late);
  EXPECT_TRUE(o.completed);
  EXPECT_NE(o.code, 0);
  EXPECT_FALSE(o.message.empty());
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(readLocal(file("closed")), "");
}

using MakeWriter = std::function<std::shared_ptr<QvfsxClientAbstractWriter>(std::shared_ptr<QvfsxClientMain>)>;

struct WriterKind {
  const char* name;
  MakeWriter make;
  const char* invalidUrl;  // a file name the path rules refuse
  bool flushBeforeInit;
  int flushCode;  // a flush without a stream: the local writer's flush never touches one
};

std::vector<WriterKind> writerKinds() {
  return {
      {"object", [](auto r) { return std::make_shared<QvfsxClientObjectWriter>(r); }, "vos:///key", false, 14001},
      {"hdfs", [](auto r) { return std::make_shared<QvfsxClientHdfsWriter>(r); }, "::not a url", true, 14001},
      {"local", [](auto r) { return std::make_shared<QvfsxClientLocalWriter>(r); }, "::not a url", true, 0},
  };
}

// Every writer: no write context is 13006 with the same warning, a name that is no valid URL is
// 14112 "Invalid path.", and after a failed init every stream operation completes its call with
// 14001 and tell reports -1 in the caller's context, without touching a stream that does not
// exist.
TEST_F(LocalBackendWriterTest, EveryWriterRefusesWhatItCannotInitialise) {
  for (const auto& kind : writerKinds()) {
    SCOPED_TRACE(kind.name);
    {
      auto writer = kind.make(runtime_);
      qvo::testing::LogCapture log;
      Ctx ctx = std::make_shared<QvoHandleCtx>(14120, "stale");
      EXPECT_EQ(writer->init(nullptr, ctx), -1);
      EXPECT_EQ(wbCode(ctx), 13006);
      EXPECT_EQ(wbMsg(ctx), "Failed to convert context to cache context");
      EXPECT_TRUE(log.contains("Failed to convert context to cache context")) << log.text();
    }
    auto writer = kind.make(runtime_);
    WriteSetup setup;
    setup.url = kind.invalidUrl;
    Ctx ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(writer->init(writeContextOf(setup), ctx), -1);
    EXPECT_EQ(wbCode(ctx), 14112);
    EXPECT_EQ(wbMsg(ctx), "Invalid path.");
    EXPECT_EQ(writer->isFlushEnabled(), kind.flushBeforeInit);

    const std::string data = "x";
    auto w = writeCall(data);
    writer->write(w);
    auto f = flushCall();
    writer->flush(f);
    auto c = finalizeCall();
    writer->close(c);
    for (const Outcome& o : {outcomeOf(w), outcomeOf(c)}) {
      EXPECT_TRUE(o.completed);
      EXPECT_EQ(o.code, 14001) << o.message;
    }
    EXPECT_TRUE(outcomeOf(f).completed);
    EXPECT_EQ(outcomeOf(f).code, kind.flushCode);
    Ctx tellCtx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(writer->tell(tellCtx), -1);
    EXPECT_EQ(wbCode(tellCtx), 14001);
    writer->cleanUp();
  }
}

}  // namespace cachewrite_backend_local_test
