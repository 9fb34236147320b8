/*
 * Checks what opening a local stream does to the file, the stream and the store's record of write
 * descriptors. A table drives one open per flag combination and then follows the stream through
 * tell, write and close; separate tests cover permissions, races, links, parent directories, bad
 * URIs and directories. Opens go through the fixture's open or openUri, apart from the background
 * case, which builds its call by hand to attach a callback and wait. A successful open for writing
 * adds a record under the local path and close removes it, so a test that skips close must tidy up
 * itself. The last fixture repeats a round trip on a store created with another setting.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/qvo_io_calls.h"
#include "localio_fixture.h"

namespace localio_test {
namespace {

// Ten bytes, so a size of 10 after the open means the content was kept and 0 means it was
// truncated.
constexpr const char* kContent = "0123456789";

// One row of the flag table. When code is not 0 the test stops after the size check, so osFlags,
// position and writable have no effect in such rows.
struct FlagCase {
  const char* name;
  int32_t flags;
  bool existing;
  int32_t code;          // expected status of the open
  int32_t osFlags;       // operating-system flags kept by the stream
  // -1 means that the file must not exist, matching what sizeOf returns for a missing file.
  int64_t sizeAfterOpen;
  int64_t position;      // tell right after the open
  bool writable;
};

// Every row writes "ab" after the open; a writable stream must then hold it at the position.
const FlagCase kFlagCases[] = {
    {"read only", 0x10000, true, 0, O_RDONLY, 10, 0, false},
    {"no bits", 0, true, 0, O_RDONLY, 10, 0, false},
    {"create only, existing", 0x1, true, 4111, 0, 10, 0, false},
    {"create only, missing", 0x1, false, 0, O_CREAT | O_WRONLY, 0, 0, true},
    {"create overwrite", 0x3, true, 0, O_CREAT | O_TRUNC | O_WRONLY, 0, 0, true},
    {"create append", 0x5, true, 0, O_CREAT | O_APPEND | O_WRONLY, 10, 10, true},
    {"overwrite, missing", 0x2, false, 3001, 0, -1, 0, false},
    {"overwrite", 0x2, true, 0, O_TRUNC | O_WRONLY, 0, 0, true},
    {"append", 0x4, true, 0, O_APPEND | O_WRONLY, 10, 10, true},
    {"write only", 0x8000, true, 0, O_WRONLY, 10, 0, true},
    {"read write", 0x20000, true, 0, O_RDWR, 10, 0, true},
    {"create write only, existing", 0x8001, true, 0, O_CREAT | O_WRONLY, 10, 0, true},
    {"create read only, existing", 0x10001, true, 4111, 0, 10, 0, false},
    {"create read only, missing", 0x10001, false, 0, O_CREAT | O_WRONLY, 0, 0, true},
    // Creating, truncating or appending without an access mode opens for writing, so the file
    // is never emptied behind a stream that cannot write.
    {"create overwrite append", 0x7, true, 0, O_CREAT | O_TRUNC | O_APPEND | O_WRONLY, 0, 0, true},
    {"overwrite append", 0x6, true, 0, O_TRUNC | O_APPEND | O_WRONLY, 0, 0, true},
};

class LocalIOOpenTest : public LocalIOTest {};

TEST_F(LocalIOOpenTest, FlagTable) {
  int n = 0;
  for (const FlagCase& c : kFlagCases) {
    SCOPED_TRACE(c.name);
    // A fresh name per row keeps a file left by one row from changing the "missing" or "existing"
    // state of the next.
    const std::string name = "f" + std::to_string(n++);
    if (c.existing) writeFile(name, kContent);
    Opened o = open(name, c.flags, 0640);
    // Fatal on purpose: with an unexpected status the stream may be null, and the steps below
    // would dereference it.
    ASSERT_EQ(o.code(), c.code) << o.message();
    if (c.code != 0) {
      EXPECT_EQ(o.io, nullptr);
      EXPECT_FALSE(hasWriteFd(name));
      EXPECT_EQ(sizeOf(name), c.sizeAfterOpen);
      if (c.code == 4111) {
        EXPECT_EQ(o.message(), "file already exists");
      }
      continue;
    }
    ASSERT_NE(o.io, nullptr);
    EXPECT_EQ(o.io->getFlags(), c.osFlags);
    EXPECT_EQ(sizeOf(name), c.sizeAfterOpen);
    // Append rows expect 10 here before anything is written, so the open itself has to place the
    // position at the end.
    EXPECT_EQ(tell(o.io).result(), c.position);
    // O_RDONLY is 0, so flags other than 0 mean a stream opened for writing, and such streams are
    // the ones recorded.
    EXPECT_EQ(hasWriteFd(name), c.osFlags != 0);

    auto w = write(o.io, "ab");
    if (c.writable) {
      EXPECT_TRUE(w.ok()) << w.message();
      EXPECT_EQ(w.result(), 2);
      // Three outcomes are possible. A truncated or new file ends as "ab"; a kept file at position
      // 0 is overwritten in place, giving "ab23456789"; a kept file at position 10 grows to
      // "0123456789ab".
      std::string expected = c.sizeAfterOpen == 0 ? "" : kContent;
      if (c.position == 0 && !expected.empty()) {
        expected.replace(0, 2, "ab");
      } else {
        expected += "ab";
      }
      EXPECT_EQ(readFile(name), expected);
    } else {
      // A write on a read-only stream is refused with a status and -1, and the file keeps its
      // content.
      EXPECT_EQ(w.code(), 1000);
      EXPECT_EQ(w.result(), -1);
      EXPECT_EQ(readFile(name), kContent);
    }
    auto cl = close(o.io);
    EXPECT_TRUE(cl.ok()) << cl.message();
    EXPECT_TRUE(cl.result());
    EXPECT_FALSE(hasWriteFd(name));
  }
}

TEST_F(LocalIOOpenTest, CreatedFileTakesThePermission) {
  // The umask belongs to the whole process. 022 clears no bit of 0640, so the exact mode can be
  // expected whatever the caller's umask was. It is restored before the first assertion, as a
  // fatal one would leave the function early.
  const mode_t old = ::umask(022);
  Opened o = open("p", 0x1, 0640);
  ::umask(old);
  ASSERT_TRUE(o.ok()) << o.message();
  struct stat st {};
  ASSERT_EQ(::stat(local("p").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  close(o.io);
}

// Many openers race to create one file: exactly one wins each round, every other one is refused.
TEST_F(LocalIOOpenTest, CreateOnlyIsExclusiveUnderRaces) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    const std::string name = "race" + std::to_string(round);
    std::atomic<int> wins{0};
    std::atomic<int> refused{0};
    // Shared by the threads under the mutex. If exclusivity broke, several threads would push at
    // once, and the test should then report a wrong count and not corrupt the vector.
    std::vector<Opened> winners;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        Opened o = open(name, 0x1);
        if (o.ok()) {
          ++wins;
          std::lock_guard<std::mutex> lock(mutex);
          winners.push_back(o);
        } else if (o.code() == 4111) {
          ++refused;
        }
      });
    }
    // All threads must have ended before the counters are compared and winners is read without the
    // lock.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins.load(), 1) << "round " << round;
    EXPECT_EQ(refused.load(), kThreads - 1) << "round " << round;
    for (auto& w : winners) close(w.io);
  }
}

TEST_F(LocalIOOpenTest, CreateOnlyRefusesAPlantedSymbolicLink) {
  // The link's target does not exist, so a create that followed the link would succeed and make
  // "target". The open must instead treat the link itself as an existing file, and the last check
  // shows that nothing appeared behind it.
  fs::create_symlink(local("target"), local("planted"));  // dangling
  Opened o = open("planted", 0x1);
  EXPECT_EQ(o.code(), 4111);
  EXPECT_EQ(o.message(), "file already exists");
  EXPECT_FALSE(fs::exists(local("target")));
}

TEST_F(LocalIOOpenTest, CreateParentOption) {
  struct Case {
    std::optional<std::string> value;
    bool creates;
  };
  // "true" is accepted in either case shown, as is "1". "yes" counts as false, the same as leaving
  // the option out.
  const Case cases[] = {{std::string("true"), true}, {std::string("1"), true},   {std::string("TRUE"), true},
                        {std::nullopt, false},       {std::string("yes"), false}, {std::string("false"), false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<absent>"));
    // Each row has its own top directory, so both "d0" and "d0/sub" are missing for the first row
    // and no row profits from parents made by an earlier one.
    const std::string name = "d" + std::to_string(n++) + "/sub/file";
    Opened o = open(name, 0x1, 0644, c.value);
    if (c.creates) {
      ASSERT_TRUE(o.ok()) << o.message();
      EXPECT_TRUE(fs::is_regular_file(local(name)));
      close(o.io);
    } else {
      EXPECT_EQ(o.code(), 3001);
      EXPECT_EQ(o.message(), std::string(std::strerror(ENOENT)) + ": " + local(name));
      EXPECT_FALSE(fs::exists(local(name)));
    }
  }
}

TEST_F(LocalIOOpenTest, CreateParentBelowARegularFileFails) {
  // "plain" is a file, so no directory can be made below it. The test asks for a failure without
  // fixing the code, and for the file to be left as it was.
  writeFile("plain", "x");
  Opened o = open("plain/sub/file", 0x1, 0644, std::string("true"));
  EXPECT_FALSE(o.ctx->isOk());
  EXPECT_EQ(o.io, nullptr);
  EXPECT_EQ(readFile("plain"), "x");
}

TEST_F(LocalIOOpenTest, UnresolvableUris) {
  struct Case {
    std::string uri;
    std::string message;
  };
  const Case cases[] = {
      {local("x"), "path is invalid, should begin with local:///"},
      {"LOCAL://" + local("x"), "path is invalid, should begin with local:///"},
      {"file://" + local("x"), "path is invalid, should begin with local:///"},
      {"", "url is NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    Opened o = openUri(c.uri, 0x1);
    EXPECT_EQ(o.code(), 1001);
    EXPECT_EQ(o.message(), c.message);
    EXPECT_EQ(o.io, nullptr);
  }
  EXPECT_FALSE(fs::exists(local("x")));
}

TEST_F(LocalIOOpenTest, Directories) {
  fs::create_directory(local("dir"));
  // A directory can be opened for reading and fails only at the read, while opening it for writing
  // fails at once. Both report 4119.
  Opened reading = open("dir", 0x10000);
  ASSERT_TRUE(reading.ok()) << reading.message();
  char buf[8];
  auto r = read(reading.io, buf, sizeof(buf), true);
  EXPECT_EQ(r.code(), 4119);
  EXPECT_EQ(r.result(), -1);
  close(reading.io);

  Opened writing = open("dir", 0x8000);
  EXPECT_EQ(writing.code(), 4119);
  // The text here is the system's alone, without the path that a missing file or a denied
  // permission adds.
  EXPECT_EQ(writing.message(), std::strerror(EISDIR));
}

TEST_F(LocalIOOpenTest, PermissionDeniedForAnUnprivilegedUser) {
  writeFile("secret", "s");
  ::chmod(local("secret").c_str(), 0600);
  const int rc = runAsNobody([&] {
    Opened o = open("secret", 0x10000);
    if (o.code() != 5002) return 1;
    if (o.message() != std::string(std::strerror(EACCES)) + ": " + local("secret")) return 2;
    // Create with overwrite must be refused before it truncates; the parent confirms this by
    // reading the secret again.
    Opened c = open("secret", 0x3);
    if (c.code() != 5002) return 3;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readFile("secret"), "s");
}

TEST_F(LocalIOOpenTest, BackgroundOpenHandsTheStreamToTheCallback) {
  auto ctx = newCtx();
  auto options = _io->openOptions(ctx);
  options->setPath(s(uri("bg")));
  options->setFlags(0x1);
  auto call = _io->openCall(ctx, options);
  // Written by the callback and read after wait, so the test must not look at it earlier. The
  // captured locals also have to outlive the call, which the wait ensures.
  std::shared_ptr<QvoIOContext> delivered;
  std::atomic<int> calls{0};
  call->setCallback([&](std::shared_ptr<QvoStoreHandleCtx> cbCtx, std::shared_ptr<QvoCoreTask> task) {
    // If the task handed over were not the open call, the cast would give null, delivered would
    // stay empty and the assertion on io below would fail.
    auto finished = std::dynamic_pointer_cast<QvoOpenCall>(task);
    if (finished != nullptr) delivered = finished->getResult();
    ++calls;
  });
  _store->perform(ctx, call);
  call->wait(ctx);
  EXPECT_TRUE(ctx->isOk()) << msgOf(ctx);
  EXPECT_EQ(calls.load(), 1);
  auto io = std::dynamic_pointer_cast<LocalIOContext>(delivered);
  ASSERT_NE(io, nullptr);
  EXPECT_TRUE(fs::exists(local("bg")));
  EXPECT_EQ(write(io, "xyz").result(), 3);
  EXPECT_TRUE(close(io).result());
  EXPECT_EQ(readFile("bg"), "xyz");
}

// The stream goes out of scope without a close. Destroying it neither closes the descriptor nor
// drops the record, so whoever lets go of a stream still has to close it.
TEST_F(LocalIOOpenTest, DroppingTheStreamKeepsTheDescriptorRecorded) {
  int fd = -1;
  {
    Opened o = open("kept", 0x1);
    ASSERT_TRUE(o.ok());
    fd = o.io->getFd();
  }
  EXPECT_TRUE(hasWriteFd("kept"));
  // F_GETFD would return -1 on a closed descriptor, so this shows both that it is still open and
  // that it is closed on exec.
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);
  ::close(fd);
  // The raw close above bypasses the store, so the record has to be removed by hand.
  storeContext()->removeWriteFd(s(local("kept")));
}

// With the store's asynchronous switch on, results are final when perform returns.
class LocalIOAsyncStoreTest : public LocalIOTest {
 protected:
  // Read by SetUp when it creates the store, so the setting holds for the whole test.
  std::map<std::string, std::string> storeOptions() const override { return {{"fs.local.async.enable", "true"}}; }
};

// Each result is read straight after its call, without a wait. "hello" leaves the position at 5,
// the seek moves it to 1, and reading 4 bytes gives "ello" and brings it back to 5.
TEST_F(LocalIOAsyncStoreTest, ResultsAreCompleteWhenPerformReturns) {
  Opened o = open("a", 0x20000 | 0x1);
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(write(o.io, "hello").result(), 5);
  EXPECT_EQ(seek(o.io, 1).result(), 1);
  char buf[8] = {};
  auto r = read(o.io, buf, 4, true);
  EXPECT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r.result(), 4);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_EQ(tell(o.io).result(), 5);
  EXPECT_EQ(length(o.io).result(), 5);
  EXPECT_TRUE(close(o.io).result());
  EXPECT_FALSE(hasWriteFd("a"));
}

}  // namespace
}  // namespace localio_test
