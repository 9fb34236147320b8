// Streams whose system goes while they still have a file open, and closed streams asked to open
// again: what an open stream wrote is stored (or its close reports the failure), and a refused
// open takes nothing over.
#include <cstring>

#include "object_fixture.h"
#include "qvo_input_stream.h"
#include "qvo_output_stream.h"

namespace {

constexpr int32_t kTeardownWrite = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY;

QvoSharedString teardownKey(const std::string& name) { return convStr(convObjectUri("vos", name)); }

// The object's first `length` bytes as a store of its own reads them; "<code>" when the read fails.
std::string teardownObject(CObjectStore& store, const std::string& name, size_t length) {
  std::string buf(length, '\0');
  int64_t got = -1;
  ConvOutcome out = store.run([&](void* ctx) {
    got = qvo_getObject(ctx, convObjectUri("vos", name).c_str(), buf.data(), static_cast<int64_t>(length), 0, nullptr);
    return std::string();
  });
  if (out.code != 0) return "<" + std::to_string(out.code) + ">";
  return buf.substr(0, static_cast<size_t>(got > 0 ? got : 0));
}

// A system on the fake at `port` with few and short retries, so that a close against a store that
// is gone fails soon.
std::shared_ptr<QvoSystem> teardownSystem(const std::string& port) {
  std::shared_ptr<QvoOptions> options = convObjectStoreOptions("vos", port);
  options->setString("fs.vos.retry.count", "1");
  options->setString("fs.vos.retry.interval.millisecond", "10");
  auto system = std::make_shared<QvoSystem>(options);
  QvoStatusPtr s = system->init(convStr(convObjectUri("vos", "")), std::make_shared<QvoLoginUser>(convStr("tester")));
  EXPECT_EQ(s->getErrCode(), 0) << *s->getErrMsg();
  return system;
}

// How the system of an open output stream goes.
enum class TeardownEnd { kDestroy, kOwningStreamGone };

class MendStreamTeardown : public ::testing::TestWithParam<TeardownEnd> {
 protected:
  void SetUp() override {
    fake = convStartObjectStore("vos", kConvBucket);
    port = fake->value("port");
    ASSERT_FALSE(port.empty()) << fake->firstLine();
    system = teardownSystem(port);
    if (GetParam() == TeardownEnd::kOwningStreamGone) {
      // Opened while the store answers: an open for writing asks the store about the key.
      owner = std::make_unique<QvoOutputStream>();
      ASSERT_EQ(owner->open(system, teardownKey("owner"), kTeardownWrite, 0644, false, nullptr, true)->getErrCode(),
                0);
      ASSERT_EQ(owner->write("owner bytes", 11)->getErrCode(), 0);
    }
  }
  // Ends the system the way the parameter says, while `out` is still open.
  void endSystem() {
    if (GetParam() == TeardownEnd::kDestroy) {
      system->destroy();
      return;
    }
    owner.reset();  // closes its own file, then destroys the system it owns
  }

  std::unique_ptr<ConvFakeProcess> fake;
  std::string port;
  std::shared_ptr<QvoSystem> system;
  std::unique_ptr<QvoOutputStream> owner;  // kOwningStreamGone: the stream that owns the system
};

}  // namespace

TEST_P(MendStreamTeardown, DestroyingTheSystemStoresWhatAnOpenStreamWrote) {
  auto out = std::make_unique<QvoOutputStream>();
  ASSERT_EQ(out->open(system, teardownKey("kept"), kTeardownWrite, 0644, false, nullptr, false)->getErrCode(), 0);
  ASSERT_EQ(out->write("stored bytes", 12)->getErrCode(), 0);
  endSystem();
  EXPECT_FALSE(system->isInited());
  // The file was closed by the system: writing is refused, close answers how that close went.
  EXPECT_EQ(CONV_AFTER(out->write("x", 1)), (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  EXPECT_EQ(CONV_AFTER(out->close()), (ConvOutcome{0, "", ""}));
  out.reset();

  CObjectStore check("vos", port);
  EXPECT_EQ(teardownObject(check, "kept", 12), "stored bytes");
  if (GetParam() == TeardownEnd::kOwningStreamGone) {
    EXPECT_EQ(teardownObject(check, "owner", 11), "owner bytes");
  }
}

TEST_P(MendStreamTeardown, AStreamDestroyedAfterItsSystemHasItsBytesStored) {
  // The stream is never closed by hand: its destructor finds its file closed by the system.
  {
    QvoOutputStream out;
    ASSERT_EQ(out.open(system, teardownKey("late"), kTeardownWrite, 0644, false, nullptr, false)->getErrCode(), 0);
    ASSERT_EQ(out.write("late bytes", 10)->getErrCode(), 0);
    // An input stream open on the same system is closed too, and its close says so.
    QvoInputStream in;
    int64_t n = 0;
    ASSERT_EQ(system->putObject(teardownKey("read"), "r", 1, n, nullptr)->getErrCode(), 0);
    ASSERT_EQ(in.open(system, teardownKey("read"), nullptr, false)->getErrCode(), 0);
    endSystem();
    EXPECT_EQ(CONV_AFTER(in.close()), (ConvOutcome{0, "", ""}));
    char c = 0;
    EXPECT_EQ(CONV_AFTER(in.read(&c, 1, n)), (ConvOutcome{1002, "InputStream is closed!", ""}));
  }
  CObjectStore check("vos", port);
  EXPECT_EQ(teardownObject(check, "late", 10), "late bytes");
}

TEST_P(MendStreamTeardown, AFailedCloseByTheSystemIsReportedByTheStreamAndSticks) {
  QvoOutputStream out;
  ASSERT_EQ(out.open(system, teardownKey("lost"), kTeardownWrite, 0644, false, nullptr, false)->getErrCode(), 0);
  ASSERT_EQ(out.write("lost bytes", 10)->getErrCode(), 0);
  fake.reset();  // the store is gone: the upload at close fails
  endSystem();
  // The failure of the close that ran (no connection), not a refusal by state.
  ConvOutcome first = convOutcomeOf(out.close());
  EXPECT_NE(first.code, 0) << first;
  EXPECT_NE(first.code, 1002) << first;
  // A later close answers the same failure, never success.
  EXPECT_EQ(convOutcomeOf(out.close()), first);
}

INSTANTIATE_TEST_SUITE_P(MendEnds, MendStreamTeardown,
                         ::testing::Values(TeardownEnd::kDestroy, TeardownEnd::kOwningStreamGone),
                         [](const ::testing::TestParamInfo<TeardownEnd>& info) {
                           return info.param == TeardownEnd::kDestroy ? std::string("Destroy")
                                                                      : std::string("OwningStreamGone");
                         });

// A close that failed by itself sticks as well: a second close answers the failure again.
TEST(MendStreamClose, AFailedCloseSticks) {
  auto fake = convStartObjectStore("vos", kConvBucket);
  const std::string port = fake->value("port");
  ASSERT_FALSE(port.empty()) << fake->firstLine();
  auto system = teardownSystem(port);
  QvoOutputStream out;
  ASSERT_EQ(out.open(system, teardownKey("failed"), kTeardownWrite, 0644, false, nullptr, false)->getErrCode(), 0);
  ASSERT_EQ(out.write("failed bytes", 12)->getErrCode(), 0);
  fake.reset();
  ConvOutcome first = convOutcomeOf(out.close());
  EXPECT_NE(first.code, 0) << first;
  EXPECT_EQ(convOutcomeOf(out.close()), first);
  system->destroy();
  EXPECT_EQ(convOutcomeOf(out.close()), first);
}

// A closed stream asked to open again on another system it would own: the refusal comes first, so
// the stream keeps the system it had (and destroys that one), and the other system stays usable.
TEST(MendStreamReopen, ARefusedOpenOfAClosedStreamTakesNothingOver) {
  ConvTempDir dir;
  convWriteFile(dir.path() + "/data", "data");
  auto first = convLocalSystem();
  auto other = convLocalSystem();
  bool found = false;

  {
    QvoInputStream in;
    ASSERT_EQ(in.open(first, convStr(dir.uri("data")), nullptr, true)->getErrCode(), 0);
    ASSERT_EQ(in.close()->getErrCode(), 0);
    EXPECT_EQ(CONV_AFTER(in.open(other, convStr(dir.uri("data")), nullptr, true)),
              (ConvOutcome{1002, "InputStream is already closed!", ""}));
  }
  EXPECT_EQ(CONV_AFTER(other->exists(convStr(dir.uri("data")), found, nullptr)), (ConvOutcome{0, "", ""}));
  EXPECT_EQ(CONV_AFTER(first->exists(convStr(dir.uri("data")), found, nullptr)),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));

  // The output stream reopens after close, but only a successful open takes the new system over:
  // not one that is closed, never inited, or whose file cannot be opened.
  auto owned = convLocalSystem();
  auto closedSystem = convLocalSystem();
  closedSystem->destroy();
  auto notInited = std::make_shared<QvoSystem>(std::make_shared<QvoOptions>());
  {
    QvoOutputStream out;
    ASSERT_EQ(out.open(owned, convStr(dir.uri("w")), kTeardownWrite, 0644, false, nullptr, true)->getErrCode(), 0);
    ASSERT_EQ(out.close()->getErrCode(), 0);
    EXPECT_EQ(CONV_AFTER(out.open(nullptr, convStr(dir.uri("w2")), kTeardownWrite, 0644, false, nullptr, true)),
              (ConvOutcome{1002, "QvoSystem is empty!", ""}));
    EXPECT_EQ(CONV_AFTER(out.open(closedSystem, convStr(dir.uri("w2")), kTeardownWrite, 0644, false, nullptr, true)),
              (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
    EXPECT_EQ(CONV_AFTER(out.open(notInited, convStr(dir.uri("w2")), kTeardownWrite, 0644, false, nullptr, true)),
              (ConvOutcome{1002, "QvoSystem is not inited yet!", ""}));
    QvoStatusPtr noParent =
        out.open(other, convStr(dir.uri("no/parent/w2")), kTeardownWrite, 0644, false, nullptr, true);
    EXPECT_NE(noParent->getErrCode(), 0);
    // Still closed, still on its first system.
    EXPECT_EQ(CONV_AFTER(out.write("x", 1)), (ConvOutcome{1002, "OutputStream is closed!", ""}));
  }
  EXPECT_EQ(CONV_AFTER(other->exists(convStr(dir.uri("data")), found, nullptr)), (ConvOutcome{0, "", ""}));
  EXPECT_EQ(CONV_AFTER(notInited->init(convStr("local:///"), std::make_shared<QvoLoginUser>(convStr("tester")))),
            (ConvOutcome{0, "", ""}));
  EXPECT_EQ(CONV_AFTER(owned->exists(convStr(dir.uri("data")), found, nullptr)),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  other->destroy();
  notInited->destroy();
}
