/*
 * Tests a storage volume that keeps a table of path sizes and can fail operations at a set
 * probability. One table of operations, each with its outcome when whole and when broken, drives
 * two tests: one at the ends of the probability range, one at a half, where a second engine with
 * the same seed predicts each failure. The other tests set up their own state for table rules,
 * recursive removal, failing objects and disk objects. Outcomes come back through a context, so a
 * fresh one is taken where an earlier error could blur the next check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "common/qvfsx_simulated_storage_volume.h"
#include "runtime/net/iobuf.h"
#include "volume_test_util.h"

namespace {

using namespace volume_test;
using Ctx = std::shared_ptr<QvoHandleCtx>;

// Draws from a seeded engine and counts them, so a test can tell which operation was to fail.
class SeededSimulatedVolume : public QvfsxSimulatedStorageVolume {
 public:
  explicit SeededSimulatedVolume(uint32_t seed) : QvfsxSimulatedStorageVolume(sp("/sim")), _engine(seed) {}
  int draws = 0;

 protected:
  double drawUniform() override {
    ++draws;
    // The distribution is built anew for each draw, so just the engine carries state; another
    // engine with the same seed, asked the same way, gives the same sequence.
    return std::uniform_real_distribution<double>(0.0, 1.0)(_engine);
  }

 private:
  std::mt19937 _engine;
};

// What one operation left behind. Operations that hand out no object put their output value in
// kind instead, such as "dir" or "5".
struct Outcome {
  int32_t code;
  std::string message;
  std::string kind;  // what create/open handed out: "mock", "broken", "disk", "" (nothing)
};

// Names a reader by its dynamic type. "disk" is the fallback for a type that is neither broken nor
// mock, not a positive check.
std::string kindOf(const std::shared_ptr<QvfsxVolumeReader>& r) {
  if (!r) return "";
  if (dynamic_cast<QvfsxBrokenVolumeReader*>(r.get())) return "broken";
  if (dynamic_cast<QvfsxMockVolumeReader*>(r.get())) return "mock";
  return "disk";
}
std::string kindOf(const std::shared_ptr<QvfsxVolumeWriter>& w) {
  if (!w) return "";
  if (dynamic_cast<QvfsxBrokenVolumeWriter*>(w.get())) return "broken";
  if (dynamic_cast<QvfsxMockVolumeWriter*>(w.get())) return "mock";
  return "disk";
}

// The table holds /f (10 bytes), /dir and /dir/x (3 bytes) before each operation.
using Op = std::function<Outcome(QvfsxSimulatedStorageVolume&)>;
// Where draws is false, the operation is refused before chance comes in, so whole and broken are
// the same.
struct OpRow {
  const char* name;
  Op op;
  Outcome whole;   // at probability 0
  Outcome broken;  // at probability 1
  bool draws;      // makes a break decision
};

// Rows such as rename and remove change the table; without this reset a later row would find /f
// gone. Size -1 marks a directory.
void fillTable(QvfsxSimulatedStorageVolume& v) {
  auto& t = *v.fileTable();
  t.clear();
  t.insert("/f", 10);
  t.insert("/dir", -1);
  t.insert("/dir/x", 3);
}

Outcome outcomeOf(const Ctx& ctx, std::string kind = "") { return {ctx->getErrCode(), msgOf(ctx), std::move(kind)}; }

const std::vector<OpRow>& opRows() {
  // Built on the first call and shared by both table-driven tests. Paths with a trailing slash,
  // such as /f/ and /dir/, must reach the same entry as the bare path. The two size rows preset
  // their output to 5, so an unsupported call that wrote to it would show up.
  static const std::vector<OpRow> rows = {
      {"create",
       [](auto& v) { auto c = freshCtx(); std::shared_ptr<QvfsxVolumeWriter> w; v.create(c, sp("/new"), w); return outcomeOf(c, kindOf(w)); },
       {0, "", "mock"}, {0, "", "broken"}, true},
      {"open",
       [](auto& v) { auto c = freshCtx(); std::shared_ptr<QvfsxVolumeReader> r; v.open(c, sp("/f/"), r); return outcomeOf(c, kindOf(r)); },
       {0, "", "mock"}, {0, "", "broken"}, true},
      {"open absent",
       [](auto& v) { auto c = freshCtx(); std::shared_ptr<QvfsxVolumeReader> r; v.open(c, sp("/none"), r); return outcomeOf(c, kindOf(r)); },
       {13001, "File not exists in simulated volume.", ""}, {13001, "File not exists in simulated volume.", ""}, false},
      {"rename",
       [](auto& v) { auto c = freshCtx(); v.rename(c, sp("/f"), sp("/g/")); return outcomeOf(c); },
       {0, "", ""}, {13005, "Broken volume rename failed.", ""}, true},
      {"remove",
       [](auto& v) { auto c = freshCtx(); v.remove(c, sp("/f"), false); return outcomeOf(c); },
       {0, "", ""}, {13005, "Broken volume remove failed.", ""}, true},
      {"mkdir",
       [](auto& v) { auto c = freshCtx(); v.mkdir(c, sp("/d2")); return outcomeOf(c); },
       {0, "", ""}, {13005, "Broken volume mkdir failed.", ""}, true},
      {"checkIsDir",
       [](auto& v) { auto c = freshCtx(); bool d = false; v.checkIsDir(c, sp("/dir/"), d); return outcomeOf(c, d ? "dir" : "notdir"); },
       {0, "", "dir"}, {13005, "Broken volume checkIsDir failed.", "notdir"}, true},
      {"directorySize",
       [](auto& v) { auto c = freshCtx(); int64_t s = 5; v.directorySize(c, sp("/dir"), s); return outcomeOf(c, std::to_string(s)); },
       {14001, "Count dir size not supported for simulated volume.", "5"},
       {14001, "Count dir size not supported for simulated volume.", "5"}, false},
      {"directoryFileCount",
       [](auto& v) { auto c = freshCtx(); int64_t s = 5; v.directoryFileCount(c, sp("/dir"), s); return outcomeOf(c, std::to_string(s)); },
       {14001, "Count dir size not supported for simulated volume.", "5"},
       {14001, "Count dir size not supported for simulated volume.", "5"}, false},
      {"root refused",
       [](auto& v) { auto c = freshCtx(); v.mkdir(c, sp("/")); return outcomeOf(c); },
       {13005, "Root path '/' not allowed.", ""}, {13005, "Root path '/' not allowed.", ""}, false},
      {"empty refused",
       [](auto& v) { auto c = freshCtx(); v.remove(c, sp(""), true); return outcomeOf(c); },
       {14112, "path is empty.", ""}, {14112, "path is empty.", ""}, false},
  };
  return rows;
}

void expectOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.code, want.code);
  EXPECT_EQ(got.message, want.message);
  EXPECT_EQ(got.kind, want.kind);
}

// Values outside 0 to 1 act like the nearer end: -0.5 expects the same as 0.0, and 7.0 the same as
// 1.0. The outcome is then settled without a draw.
TEST(SimulatedVolume, OperationsAtBreakProbabilityZeroAndOne) {
  for (double p : {0.0, -0.5, 1.0, 7.0}) {
    SeededSimulatedVolume v(1);
    v.setBrokenRandom(p);
    for (const auto& row : opRows()) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(p));
      fillTable(v);
      expectOutcome(row.op(v), p > 0.5 ? row.broken : row.whole);
    }
    EXPECT_EQ(v.draws, 0) << "no draw at 0 or 1";
  }
}

// The mirror engine starts from the volume's seed and advances once per drawing row, so both stay
// in step over 20 rounds of 6 such rows, 120 draws.
TEST(SimulatedVolume, SeededHalfFailsExactlyAsDrawn) {
  constexpr uint32_t kSeed = 20261218;
  SeededSimulatedVolume v(kSeed);
  v.setBrokenRandom(0.5);
  std::mt19937 mirror(kSeed);
  int failed = 0, passed = 0;
  for (int round = 0; round < 20; ++round) {
    for (const auto& row : opRows()) {
      SCOPED_TRACE(std::string(row.name) + " round " + std::to_string(round));
      fillTable(v);
      const int drawsBefore = v.draws;
      const Outcome got = row.op(v);
      EXPECT_EQ(v.draws - drawsBefore, row.draws ? 1 : 0);
      // Rows that draw nothing must leave the mirror alone too; advancing it here would shift each
      // later prediction by one.
      if (!row.draws) {
        expectOutcome(got, row.whole);
        continue;
      }
      // The comparison is strict: a draw of 0.3 breaks the operation, while 0.5 itself would let
      // it pass.
      const bool brokenNow = std::uniform_real_distribution<double>(0.0, 1.0)(mirror) < 0.5;
      expectOutcome(got, brokenNow ? row.broken : row.whole);
      (brokenNow ? failed : passed)++;
    }
  }
  // Guards against a seed that reaches just one side, which would leave the other column unchecked
  // for the drawing rows.
  EXPECT_GT(failed, 0);
  EXPECT_GT(passed, 0);
}

// Each step builds on the table the earlier ones left, so the order matters: /a/f is created,
// opened, written and renamed in turn.
TEST(SimulatedVolume, TableRules) {
  QvfsxSimulatedStorageVolume v(sp("/sim"));
  auto ctx = freshCtx();
  EXPECT_EQ(*v.getType(), "simulated");
  ctx->setError(13005, "old");
  v.init(ctx);
  EXPECT_TRUE(ctx->isOk());

  std::shared_ptr<QvfsxVolumeWriter> w;
  // create hands out a writer without adding a table entry, so the reader's open below finds no
  // file. The writer's own open adds the entry, with size 0.
  v.create(ctx, sp("/a/f"), w);
  std::shared_ptr<QvfsxVolumeReader> r;
  v.open(ctx, sp("/a/f"), r);
  EXPECT_EQ(ctx->getErrCode(), 13001) << "created but never opened";
  EXPECT_FALSE(r);

  ctx = freshCtx();
  w->open(ctx);
  EXPECT_EQ(w->getCurrentSize(), 0);
  v.open(ctx, sp("/a/f"), r);
  ASSERT_TRUE(r);
  char buf[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  r->read(ctx, buf, 0, 1);
  EXPECT_EQ(msgOf(ctx), "Read exceeds file size in simulated volume.");

  ctx = freshCtx();
  w->write(ctx, "0123456789", 0, 10);
  // A read may end exactly at the size: 5 + 5 = 10 is allowed with 10 bytes written, while 6 + 5 =
  // 11 below is refused.
  r->read(ctx, buf, 5, 5);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(std::string(buf, 8), "axxxxxxx") << "only the first byte is set";
  r->read(ctx, buf, 6, 5);
  EXPECT_EQ(msgOf(ctx), "Read exceeds file size in simulated volume.");

  struct ArgRow {
    const char* name;
    std::function<void(Ctx&)> call;
    int32_t code;
    const char* message;
  };
  const std::vector<ArgRow> args = {
      {"reader negative offset", [&](Ctx& c) { r->read(c, buf, -1, 1); }, 14120, "Offset cannot be negative in simulated reader."},
      {"reader zero length", [&](Ctx& c) { r->read(c, buf, 0, 0); }, 14120, "Length must be positive in simulated reader."},
      {"writer negative offset", [&](Ctx& c) { w->write(c, "x", -1, 1); }, 14120, "Offset cannot be negative in simulated writer."},
      {"writer zero length", [&](Ctx& c) { w->write(c, "x", 0, 0); }, 14120, "Length must be positive in simulated writer."},
      {"null iobuf", [&](Ctx& c) { w->write(c, static_cast<const qvrt::net::IOBuf*>(nullptr)); }, 14120, "IO Buf is nullptr."},
      {"empty iobuf", [&](Ctx& c) { qvrt::net::IOBuf b; w->write(c, &b); }, 14120, "Length must be positive in simulated writer."},
  };
  for (const auto& a : args) {
    SCOPED_TRACE(a.name);
    auto c = freshCtx();
    a.call(c);
    EXPECT_EQ(c->getErrCode(), a.code);
    EXPECT_EQ(msgOf(c), a.message);
  }

  // Sizes: a positional write replaces the size, an I/O buffer appends.
  ctx = freshCtx();
  // Both writes start at 0, so the size goes to 100 and back down to 10; the buffer then adds its
  // 10 bytes to make 20.
  w->write(ctx, "x", 0, 100);
  w->write(ctx, "x", 0, 10);
  EXPECT_EQ(w->getCurrentSize(), 10);
  qvrt::net::IOBuf ten(std::string(10, 'y'));
  w->write(ctx, &ten);
  EXPECT_EQ(w->getCurrentSize(), 20);
  EXPECT_EQ(ten.size(), 10u) << "not consumed";

  // Directories: mkdir keeps a present one, refuses a file; rename never moves one.
  v.mkdir(ctx, sp("/a"));
  v.mkdir(ctx, sp("/a/"));
  EXPECT_TRUE(ctx->isOk());
  v.mkdir(ctx, sp("/a/f"));
  EXPECT_EQ(ctx->getErrCode(), 14111);
  EXPECT_EQ(msgOf(ctx), "Path exists as a file.");
  bool isDir = true;
  ctx = freshCtx();
  v.checkIsDir(ctx, sp("/a/f"), isDir);
  EXPECT_FALSE(isDir);
  v.checkIsDir(ctx, sp("/a/"), isDir);
  EXPECT_TRUE(isDir);
  v.checkIsDir(ctx, sp("/none"), isDir);
  EXPECT_FALSE(isDir);
  v.checkIsDir(ctx, sp("/"), isDir);
  EXPECT_TRUE(isDir);
  // /a is in the table, but as a directory, so it is reported like a missing source file.
  v.rename(ctx, sp("/a"), sp("/b"));
  EXPECT_EQ(msgOf(ctx), "Src file not exists in simulated volume.");
  ctx = freshCtx();
  v.fileTable()->insert("/g", 1);
  v.rename(ctx, sp("/a/f"), sp("/g"));
  EXPECT_EQ(ctx->getErrCode(), 14111);
  EXPECT_EQ(msgOf(ctx), "Dst file already exists in simulated volume.");
  ctx = freshCtx();
  v.rename(ctx, sp("/a/f"), sp("/a/h"));
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(*v.fileTable()->get("/a/h"), 20);
  EXPECT_FALSE(v.fileTable()->contains("/a/f"));
  EXPECT_EQ(w->getCurrentSize(), -1) << "the writer's path is gone";

  // A directory entry turns into an empty file when a writer opens it.
  std::shared_ptr<QvfsxVolumeWriter> dw;
  v.create(ctx, sp("/a/"), dw);
  // Size -1 stands for a directory as well as for a path with no entry, so the size alone does not
  // tell them apart.
  EXPECT_EQ(dw->getCurrentSize(), -1) << "a directory";
  dw->open(ctx);
  EXPECT_EQ(dw->getCurrentSize(), 0);
  dw->closeDelete(ctx);
  EXPECT_FALSE(v.fileTable()->contains("/a"));
}

// Removing /d covers /d/a and /d/b/c, while /dx shares the letters but not the component and
// stays. Without the flag just the named entry goes and its children remain in the table.
TEST(SimulatedVolume, RecursiveRemoveStopsAtComponentBoundaries) {
  for (bool recursive : {true, false}) {
    SCOPED_TRACE(recursive);
    QvfsxSimulatedStorageVolume v(sp("/sim"));
    auto& t = *v.fileTable();
    // The keys are inserted as files of size 1, /d included, so recursion follows the paths and
    // needs no directory entry.
    for (const char* k : {"/d", "/d/a", "/d/b/c", "/dx", "/dx/a", "/e"}) t.insert(k, 1);
    auto ctx = freshCtx();
    v.remove(ctx, sp("/d/"), recursive);
    EXPECT_TRUE(ctx->isOk());
    EXPECT_FALSE(t.contains("/d"));
    EXPECT_EQ(t.contains("/d/a"), !recursive);
    EXPECT_EQ(t.contains("/d/b/c"), !recursive);
    EXPECT_TRUE(t.contains("/dx"));
    EXPECT_TRUE(t.contains("/dx/a"));
    v.remove(ctx, sp("/d"), recursive);
    EXPECT_EQ(ctx->getErrCode(), 13001);
  }
}

// Calls the failing reader and writer directly, with no probability involved, then switches a
// volume to disk objects. close and closeDelete fail as well, so code under test gets no working
// cleanup call from these objects.
TEST(SimulatedVolume, BrokenObjectsFailEveryOperationAndUseDiskHandsOutDiskObjects) {
  QvfsxBrokenVolumeReader r(sp("/x"));
  QvfsxBrokenVolumeWriter w(sp("/x"));
  char c;
  qvrt::net::IOBuf b("x");
  const std::vector<std::pair<std::function<void(Ctx&)>, const char*>> rows = {
      {[&](Ctx& x) { r.open(x, false); }, "Broken reader open failed."},
      {[&](Ctx& x) { r.read(x, &c, 0, 1); }, "Broken reader read failed."},
      {[&](Ctx& x) { r.checkThumbnail(x, sp("t"), 0); }, "Broken reader checkThumbnail failed."},
      {[&](Ctx& x) { r.close(x); }, "Broken reader close failed."},
      {[&](Ctx& x) { w.open(x); }, "Broken writer open failed."},
      {[&](Ctx& x) { w.write(x, "x", 0, 1); }, "Broken writer write failed."},
      {[&](Ctx& x) { w.write(x, &b); }, "Broken writer write failed."},
      {[&](Ctx& x) { w.flush(x); }, "Broken writer flush failed."},
      {[&](Ctx& x) { w.close(x); }, "Broken writer close failed."},
      {[&](Ctx& x) { w.closeDelete(x); }, "Broken writer closeDelete failed."},
      {[&](Ctx& x) { w.deallocate(x, 0, 0); }, "Broken writer deallocate failed."},
  };
  for (const auto& [call, message] : rows) {
    auto ctx = freshCtx();
    call(ctx);
    EXPECT_EQ(ctx->getErrCode(), 13005);
    EXPECT_EQ(msgOf(ctx), message);
  }
  EXPECT_EQ(w.getCurrentSize(), -1);

  TempDir tmp;
  QvfsxSimulatedStorageVolume v(sp(tmp.path()));
  v.setUseDisk(true);
  EXPECT_TRUE(v.isUseDisk());
  auto ctx = freshCtx();
  std::shared_ptr<QvfsxVolumeWriter> dw;
  v.create(ctx, sp(tmp.path() + "/f"), dw);
  EXPECT_EQ(kindOf(dw), "disk");
  dw->open(ctx);
  dw->write(ctx, "hello", 0, 5);
  dw->close(ctx);
  EXPECT_EQ(readWhole(tmp.path() + "/f"), "hello");
  std::shared_ptr<QvfsxVolumeReader> dr;
  // Writing through a disk writer added no table entry, so open refuses the path although the file
  // is on disk. The insert below lets it through.
  v.open(ctx, sp(tmp.path() + "/f"), dr);
  EXPECT_EQ(ctx->getErrCode(), 13001) << "the table still decides which files exist";
  EXPECT_FALSE(dr);
  ctx = freshCtx();
  v.fileTable()->insert(tmp.path() + "/f", 5);
  v.open(ctx, sp(tmp.path() + "/f"), dr);
  ASSERT_EQ(kindOf(dr), "disk");
  dr->open(ctx, false);
  char buf[5];
  dr->read(ctx, buf, 0, 5);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(std::string(buf, 5), "hello");

  char random[64];
  QvfsxMockVolumeReader::fillWithRandom(random, 64);
  // isalnum is undefined for negative values other than EOF, which a plain char may hold, hence
  // the cast.
  for (char ch : random) EXPECT_TRUE(isalnum(static_cast<unsigned char>(ch)));
}

}  // namespace
