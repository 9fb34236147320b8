// QvoInputStream and QvoOutputStream on the local store: operations beside their C functions,
// refusals by state with their exact texts, and destruction of open streams.
#include <cstring>

#include "convenience_fixture.h"
#include "qvo_input_stream.h"
#include "qvo_output_stream.h"

namespace {

// Shared by the C++ opens and the C side's `qvo_open` in the finalize reply test, so both ask for
// the same mode.
constexpr int32_t kWriteCreate = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY;

// Each test gets a fresh directory, an inited system on the local store and a 36-byte file `data`.
// `dir` is declared before `system`, so the fixture lets go of its system pointer before the
// directory object is destroyed.
class ConvenienceStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    system = convLocalSystem();
    convWriteFile(dir.path() + "/data", content);
  }
  // Some tests have already destroyed the system by the time this runs, directly or through an
  // owning stream, so `destroy` has to accept a second call. The null test covers a SetUp that
  // stopped before assigning it.
  void TearDown() override {
    if (system) system->destroy();
  }
  QvoSharedString uri(const std::string& rest) { return convStr(dir.uri(rest)); }

  // The C interface's view of the same reads, through a store of its own.
  struct CReader {
    void* options = qvo_createOptions();
    void* store = nullptr;
    void* io = nullptr;
    // The context serves only for init and open and is freed here, while `io` lives on as a
    // member. Nothing is checked inside the constructor, so a test must assert that `io` is not
    // null before it calls `run`.
    explicit CReader(const std::string& path) {
      store = qvo_createStore(options, "local:///");
      void* ctx = qvo_createHandleCtx1(store);
      qvo_init(ctx, "tester");
      io = qvo_open(ctx, path.c_str(), QVO_OPEN_READ_ONLY, 0777, nullptr);
      qvo_freeHandleCtx(ctx);
    }
    // Released in reverse order of creation: the open file before the store it came from, and the
    // store before its options.
    ~CReader() {
      qvo_freeIOContext(io);
      qvo_freeStore(store);
      qvo_freeOptions(options);
    }
    // Every call gets a new context over the same store and `io`. The file position therefore
    // carries over from one call to the next, as it does in the C++ stream, while each outcome
    // comes from that call's own context. The outcome must be taken after `fn` has run and before
    // the context is freed.
    template <typename Fn>
    ConvOutcome run(Fn&& fn) {
      void* ctx = qvo_createHandleCtx2(store, io);
      std::string result = fn(ctx);
      ConvOutcome out = convOutcomeOfCtx(ctx, result);
      qvo_freeHandleCtx(ctx);
      return out;
    }
  };

  ConvTempDir dir;
  std::shared_ptr<QvoSystem> system;
  // Offsets are easy to work out: 0 to 9 hold the digits and 10 onwards the letters, so offset 20
  // is 'k'.
  const std::string content = "0123456789abcdefghijklmnopqrstuvwxyz";
};

}  // namespace

TEST_F(ConvenienceStreams, InputOperationsMatchTheCFunctions) {
  QvoInputStream in;
  // The final `false` leaves the system with the fixture; with `true` the stream would own it and
  // destroy it.
  ASSERT_EQ(CONV_AFTER(in.open(system, uri("data"), nullptr, false)), (ConvOutcome{0, "", ""}));
  CReader c(dir.uri("data"));
  ASSERT_NE(c.io, nullptr);

  char a[64] = {};
  char b[64] = {};
  // No successful read gives -5, so a call that never sets `n` shows up in the compared text.
  int64_t n = -5;
  // Sequential read, then position.
  EXPECT_EQ(CONV_AFTER(in.read(a, 10, n), std::to_string(n) + std::string(a, 10)),
            c.run([&](void* ctx) { int64_t m = qvo_read(ctx, b, 10, nullptr); return std::to_string(m) + std::string(b, 10); }));
  int64_t pos = -1;
  // Both sides have read 10 bytes in sequence, so this depends on the read above having moved both
  // positions alike.
  EXPECT_EQ(CONV_AFTER(in.tell(pos), std::to_string(pos)),
            c.run([&](void* ctx) { return std::to_string(qvo_tell(ctx, nullptr)); }));
  EXPECT_EQ(pos, 10);
  // Seek and read fully.
  EXPECT_EQ(CONV_AFTER(in.seek(20)), c.run([&](void* ctx) { qvo_seek(ctx, 20, nullptr); return std::string(); }));
  EXPECT_EQ(CONV_AFTER(in.readFully(a, 6), std::string(a, 6)),
            c.run([&](void* ctx) { qvo_readFully(ctx, b, 6, nullptr); return std::string(b, 6); }));
  // A fixed value as well as the comparison, since both sides could be wrong in the same way. The
  // read covered offsets 20 to 25 and leaves the position at 26, with 10 bytes to go. The next
  // request for 60 therefore runs out of file, though the 64-byte buffers could hold it.
  EXPECT_EQ(std::string(a, 6), "klmnop");
  // Read fully past the end fails the same way.
  EXPECT_EQ(CONV_AFTER(in.readFully(a, 60)), c.run([&](void* ctx) { qvo_readFully(ctx, b, 60, nullptr); return std::string(); }));
  // Positional and vectored reads.
  EXPECT_EQ(CONV_AFTER(in.pread(3, a, 4, n), std::to_string(n) + std::string(a, 4)),
            c.run([&](void* ctx) { int64_t m = qvo_pread(ctx, b, 4, 3, nullptr); return std::to_string(m) + std::string(b, 4); }));
  // Vectored reads (which the local store does not serve) answer as the C function does.
  char v1[4] = {}, v2[4] = {}, w1[4] = {}, w2[4] = {};
  // The three lists run in parallel: 2 bytes from offset 0 go to `v1` and 3 bytes from offset 30
  // to `v2`. The C call shares the lengths and offsets but fills buffers of its own.
  std::vector<char*> bufs = {v1, v2};
  std::vector<int64_t> lens = {2, 3};
  std::vector<int64_t> offs = {0, 30};
  EXPECT_EQ(CONV_AFTER(in.preadv(bufs, lens, offs, n), std::to_string(n)),
            c.run([&](void* ctx) {
              std::vector<char*> cb = {w1, w2};
              return std::to_string(qvo_preadv(ctx, &cb, &lens, &offs, nullptr));
            }));
  // preadv's own refusal reaches the caller with the total -1.
  std::vector<int64_t> shortLens = {1};
  // One length against two buffers and two offsets. Here the refusal does write `n`, unlike a
  // `read` on an unopened stream, which leaves it alone.
  EXPECT_EQ(CONV_AFTER(in.preadv(bufs, shortLens, offs, n), std::to_string(n)),
            (ConvOutcome{4120, "buffers or lengths or offsets size is not equal", "-1"}));
  EXPECT_EQ(in.getFileLength(), static_cast<int64_t>(content.size()));
  QvoStatusPtr closed = in.close();
  EXPECT_EQ(CONV_AFTER(closed), (ConvOutcome{0, "", ""}));
  // A second close makes no C call: code 0 and no message at all.
  QvoStatusPtr again = in.close();
  EXPECT_EQ(again->getErrCode(), 0);
  EXPECT_EQ(again->getErrMsg(), nullptr);
}

TEST_F(ConvenienceStreams, InputRefusalsByStateAndArgument) {
  char buf[8];
  int64_t n = 42;
  QvoInputStream fresh;
  // Argument tests come before the state tests.
  EXPECT_EQ(CONV_AFTER(fresh.pread(-1, buf, 1, n)), (ConvOutcome{4120, "position is negative!", ""}));
  EXPECT_EQ(CONV_AFTER(fresh.pread(0, buf, -1, n)), (ConvOutcome{4120, "size is negative!", ""}));
  EXPECT_EQ(CONV_AFTER(fresh.readFully(buf, -1)), (ConvOutcome{4120, "size is negative!", ""}));
  EXPECT_EQ(CONV_AFTER(fresh.seek(-1)), (ConvOutcome{4120, "position is negative!", ""}));
  // The refused open leaves the stream unopened rather than closed, as the text of the next read
  // shows.
  EXPECT_EQ(CONV_AFTER(fresh.open(system, convStr(""), nullptr, false)), (ConvOutcome{4120, "path is empty!", ""}));
  EXPECT_EQ(CONV_AFTER(fresh.read(buf, 1, n)), (ConvOutcome{1002, "InputStream is not open!", ""}));
  // The refused calls above have not touched the caller's count.
  EXPECT_EQ(n, 42);
  EXPECT_EQ(fresh.getFileLength(), -1);

  QvoInputStream noSystem;
  EXPECT_EQ(CONV_AFTER(noSystem.open(nullptr, uri("data"), nullptr, true)), (ConvOutcome{1002, "QvoSystem is empty!", ""}));

  auto notInited = std::make_shared<QvoSystem>(std::make_shared<QvoOptions>());
  QvoInputStream early;
  // The input stream words this refusal differently from the output stream, which says "QvoSystem
  // is not inited yet!" for the same state.
  EXPECT_EQ(CONV_AFTER(early.open(notInited, uri("data"), nullptr, false)),
            (ConvOutcome{1002, "FileSystem may have already been closed!", ""}));

  QvoInputStream in;
  ASSERT_EQ(in.open(system, uri("data"), nullptr, false)->getErrCode(), 0);
  EXPECT_EQ(CONV_AFTER(in.open(system, uri("data"), nullptr, false)), (ConvOutcome{1002, "InputStream is already open!", ""}));
  ASSERT_EQ(in.close()->getErrCode(), 0);
  EXPECT_EQ(CONV_AFTER(in.read(buf, 1, n)), (ConvOutcome{1002, "InputStream is closed!", ""}));
  // Close is final for an input stream, even with the same system and path; an output stream can
  // be opened again.
  EXPECT_EQ(CONV_AFTER(in.open(system, uri("data"), nullptr, false)), (ConvOutcome{1002, "InputStream is already closed!", ""}));
  EXPECT_EQ(in.getFileLength(), -1);

  // A stream whose system was destroyed.
  QvoInputStream orphan;
  ASSERT_EQ(orphan.open(system, uri("data"), nullptr, false)->getErrCode(), 0);
  system->destroy();
  // The stream itself was not closed by hand, so the refusal names the file system and not the
  // stream.
  EXPECT_EQ(CONV_AFTER(orphan.read(buf, 1, n)), (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  EXPECT_EQ(orphan.getFileLength(), -1);
  // The destroy closed the file; close answers how that went.
  EXPECT_EQ(CONV_AFTER(orphan.close()), (ConvOutcome{0, "", ""}));
}

TEST_F(ConvenienceStreams, OutputWritesFlushesClosesAndGivesTheFinalizeReply) {
  auto options = std::make_shared<QvoOptions>();
  QvoOutputStream out;
  // The create-parent switch arrives as a per-call key: without it the missing parent fails.
  EXPECT_NE(out.open(system, uri("p/q/file"), kWriteCreate, 0644, false, options, false)->getErrCode(), 0);
  // The key is written even though the open failed. The same options object goes into the next
  // open, which has to replace "0" with "1".
  EXPECT_EQ(options->getAll().at("QVO_CREATE_OPTS_IS_CREATE_PARENT"), "0");
  ASSERT_EQ(CONV_AFTER(out.open(system, uri("p/q/file"), kWriteCreate, 0644, true, options, false)),
            (ConvOutcome{0, "", ""}));
  EXPECT_EQ(options->getAll().at("QVO_CREATE_OPTS_IS_CREATE_PARENT"), "1");
  EXPECT_EQ(CONV_AFTER(out.open(system, uri("other"), kWriteCreate, 0644, true, nullptr, false)),
            (ConvOutcome{1002, "OutputStream is already open!", ""}));
  EXPECT_EQ(CONV_AFTER(out.write("hello ", 6)), (ConvOutcome{0, "", ""}));
  EXPECT_EQ(CONV_AFTER(out.flush()), (ConvOutcome{0, "", ""}));
  EXPECT_EQ(CONV_AFTER(out.write("world", 5)), (ConvOutcome{0, "", ""}));
  EXPECT_EQ(CONV_AFTER(out.sync()), (ConvOutcome{0, "", ""}));
  int64_t pos = -1;
  EXPECT_EQ(CONV_AFTER(out.tell(pos)), (ConvOutcome{0, "", ""}));
  // 6 bytes of "hello " plus 5 of "world"; the flush and sync in between do not move the position.
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(CONV_AFTER(out.seek(-1)), (ConvOutcome{4120, "position is negative!", ""}));
  EXPECT_EQ(CONV_AFTER(out.close()), (ConvOutcome{0, "", ""}));
  EXPECT_EQ(convReadFile(dir.path() + "/p/q/file"), "hello world");
  QvoStatusPtr again = out.close();
  EXPECT_EQ(again->getErrCode(), 0);
  EXPECT_EQ(again->getErrMsg(), nullptr);
  EXPECT_EQ(CONV_AFTER(out.write("x", 1)), (ConvOutcome{1002, "OutputStream is closed!", ""}));

  // The finalize reply after close is asked of the C interface; the local store has none, so the
  // record stays as it was and the status is the C interface's.
  auto reply = std::make_shared<QvoGetFinalizeReplyResult>();
  // A second pointer to the same record, so that the comparison further down can tell whether
  // `getFinalizeReply` put another one in its place.
  auto kept = reply;
  QvoStatusPtr s = out.getFinalizeReply(reply);
  void* cOptions = qvo_createOptions();
  void* store = qvo_createStore(cOptions, "local:///");
  void* cctx = qvo_createHandleCtx1(store);
  qvo_init(cctx, "tester");
  qvo_freeHandleCtx(cctx);
  // Init, open and the calls on the file each use a context of their own. The last kind needs
  // `io`, so it can only be created once `qvo_open` has returned.
  void* octx = qvo_createHandleCtx1(store);
  void* io = qvo_open(octx, dir.uri("c-file").c_str(), kWriteCreate, 0644, nullptr);
  qvo_freeHandleCtx(octx);
  void* ictx = qvo_createHandleCtx2(store, io);
  // Closed before the reply is asked for, to match the state of the C++ stream at its own call.
  qvo_close(ictx, nullptr);
  void* handle = qvo_getFinalizeReply(ictx, nullptr);
  ConvOutcome c = convOutcomeOfCtx(ictx, handle == nullptr ? "none" : "reply");
  qvo_freeHandleCtx(ictx);
  qvo_freeIOContext(io);
  qvo_freeStore(store);
  qvo_freeOptions(cOptions);
  EXPECT_EQ(CONV_AFTER(s, reply == kept ? "none" : "reply"), c);
  // The handle is a heap-allocated `shared_ptr` that the caller must delete, and the cast restores
  // the type that a `void*` cannot destroy.
  if (handle != nullptr) delete static_cast<std::shared_ptr<QvoGetFinalizeReplyResult>*>(handle);

  // A closed stream opens again, for another file that is then written and closed.
  ASSERT_EQ(CONV_AFTER(out.open(system, uri("second"), kWriteCreate, 0644, false, nullptr, false)),
            (ConvOutcome{0, "", ""}));
  EXPECT_EQ(out.write("2nd", 3)->getErrCode(), 0);
  EXPECT_EQ(out.close()->getErrCode(), 0);
  EXPECT_EQ(convReadFile(dir.path() + "/second"), "2nd");
}

TEST_F(ConvenienceStreams, OutputRefusals) {
  QvoOutputStream out;
  // The read flag alone is refused; with other bits it goes on to qvo_open.
  EXPECT_EQ(CONV_AFTER(out.open(system, uri("f"), 0x10000, 0644, false, nullptr, false)),
            (ConvOutcome{4120, "it's not an open flag for OutputStream!", ""}));
  EXPECT_EQ(CONV_AFTER(out.open(system, convStr(""), 0x10000, 0644, false, nullptr, false)),
            (ConvOutcome{4120, "path is empty!", ""}));
  // Only the refusal text is ruled out here, whatever the outcome of the open; the message may be
  // null, hence the fallback to an empty string.
  QvoStatusPtr mixed = out.open(system, uri("g"), 0x10000 | QVO_OPEN_CREATE, 0644, false, nullptr, false);
  EXPECT_NE(mixed->getErrMsg() == nullptr ? "" : *mixed->getErrMsg(), "it's not an open flag for OutputStream!");

  QvoOutputStream fresh;
  EXPECT_EQ(CONV_AFTER(fresh.write("x", 1)), (ConvOutcome{1002, "OutputStream is not open!", ""}));
  EXPECT_EQ(CONV_AFTER(fresh.seek(-1)), (ConvOutcome{4120, "position is negative!", ""}));
  int64_t pos = 5;
  EXPECT_EQ(CONV_AFTER(fresh.tell(pos)), (ConvOutcome{1002, "OutputStream is not open!", ""}));
  // A refused `tell` leaves the caller's variable as it was.
  EXPECT_EQ(pos, 5);

  QvoOutputStream noSystem;
  EXPECT_EQ(CONV_AFTER(noSystem.open(nullptr, uri("f"), kWriteCreate, 0644, false, nullptr, false)),
            (ConvOutcome{1002, "QvoSystem is empty!", ""}));
  auto notInited = std::make_shared<QvoSystem>(std::make_shared<QvoOptions>());
  auto options = std::make_shared<QvoOptions>();
  QvoOutputStream early;
  EXPECT_EQ(CONV_AFTER(early.open(notInited, uri("f"), kWriteCreate, 0644, true, options, false)),
            (ConvOutcome{1002, "QvoSystem is not inited yet!", ""}));
  // The state of the system is tested before the create-parent key is written, so this refusal
  // leaves the caller's options unchanged even though the switch was on.
  EXPECT_EQ(options->getAll().count("QVO_CREATE_OPTS_IS_CREATE_PARENT"), 0u);
  std::shared_ptr<QvoGetFinalizeReplyResult> reply;
  EXPECT_EQ(CONV_AFTER(early.getFinalizeReply(reply)), (ConvOutcome{1002, "FileSystem may have already been closed!", ""}));

  QvoOutputStream open;
  ASSERT_EQ(open.open(system, uri("h"), kWriteCreate, 0644, false, nullptr, false)->getErrCode(), 0);
  system->destroy();
  EXPECT_EQ(CONV_AFTER(open.write("x", 1)), (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  // The write is refused, yet close succeeds, because it reports the result of the close that the
  // destroy carried out.
  EXPECT_EQ(CONV_AFTER(open.close()), (ConvOutcome{0, "", ""}));  // closed by the destroy
}

// The inner scopes matter: each stream has to be gone before its effect is checked, first on the
// file's bytes and then on the system it owned.
TEST_F(ConvenienceStreams, DestroyingOpenStreamsClosesThemAndOwnedSystems) {
  {
    QvoOutputStream out;
    ASSERT_EQ(out.open(system, uri("kept"), kWriteCreate, 0644, false, nullptr, false)->getErrCode(), 0);
    ASSERT_EQ(out.write("data", 4)->getErrCode(), 0);
  }  // closed by the destructor: the bytes are in the file
  EXPECT_EQ(convReadFile(dir.path() + "/kept"), "data");
  {
    auto in = std::make_unique<QvoInputStream>();
    ASSERT_EQ(in->open(system, uri("data"), nullptr, true)->getErrCode(), 0);
    in.reset();  // owns the system: destroys it
  }
  bool found = false;
  // Owning means calling `destroy` on the system, not holding the last pointer to it. The
  // fixture's pointer keeps the object alive, so it can still be asked and answers with a refusal.
  EXPECT_EQ(CONV_AFTER(system->exists(uri("data"), found, nullptr)), (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  QvoInputStream later;
  EXPECT_EQ(CONV_AFTER(later.open(system, uri("data"), nullptr, false)),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
}
