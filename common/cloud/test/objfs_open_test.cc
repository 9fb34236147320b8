// Open of object-store paths through the C interface: the decision table of the open flags against
// the state of the path (missing, file, directory, appendable object, lookup refused by the
// store), with the status, the stream made (writer kind, start offset, initial CRC-64) and at most
// one status lookup per open; then the per-call keys of the open, and the restore of a key that an
// unfinished conversion to an appendable object left only under its backup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/objfs_test_support.h"
#include "helpers/streams_writer_support.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::Stream;

enum class PathState { kMissing, kFile, kDir, kAppendable, kRefused };
enum class Made { kNothing, kCommon, kAppendable, kReader };

const char* stateName(PathState s) {
  switch (s) {
    case PathState::kMissing:
      return "missing";
    case PathState::kFile:
      return "file";
    case PathState::kDir:
      return "dir";
    case PathState::kAppendable:
      return "appendable";
    case PathState::kRefused:
      return "refused";
  }
  return "?";
}

struct Outcome {
  int32_t code;        // 0: success
  const char* prefix;  // the message starts with it (nullptr: not checked)
  Made made;
  int64_t startOffset = 0;
};

struct OpenCase {
  int flags;
  PathState state;
  Outcome vos;
  Outcome s3;
};

constexpr int kRead = QVO_OPEN_READ_ONLY;
constexpr const char* kNotSupported = "open flags not supported";
constexpr const char* kExists = "open failed, because file already exists, path: ";
constexpr const char* kLookup = "open failed, get file internal error:";
constexpr const char* kNotFile = "open failed, path is not a file: ";
constexpr const char* kNotFileCreate = "qvobj_open failed, path is not a file: ";
constexpr const char* kS3Append = "open writer failed, internal error:create appendable object only support vos.";
constexpr const char* kWriterLookup = "open writer failed, internal error:";

Outcome ok(Made made, int64_t offset = 0) { return {0, nullptr, made, offset}; }
Outcome fails(int32_t code, const char* prefix) { return {code, prefix, Made::kNothing}; }

// "file" holds 5 bytes; "appendable" 3 bytes written by an appendable stream.
const std::vector<OpenCase>& openCases() {
  static const std::vector<OpenCase> cases = {
      {0, PathState::kFile, fails(4001, kNotSupported), fails(4001, kNotSupported)},
      {-1, PathState::kFile, fails(4001, kNotSupported), fails(4001, kNotSupported)},
      {262143, PathState::kMissing, fails(4001, kNotSupported), fails(4001, kNotSupported)},
      // Create only.
      {1, PathState::kMissing, ok(Made::kCommon), ok(Made::kCommon)},
      {1, PathState::kFile, fails(4111, kExists), fails(4111, kExists)},
      {1, PathState::kDir, fails(4111, kExists), fails(4111, kExists)},
      {1, PathState::kRefused, fails(6403, kLookup), fails(6403, kLookup)},
      // Create and truncate.
      {3, PathState::kMissing, ok(Made::kCommon), ok(Made::kCommon)},
      {3, PathState::kFile, ok(Made::kCommon), ok(Made::kCommon)},
      {3, PathState::kDir, fails(4119, kNotFileCreate), fails(4119, kNotFileCreate)},
      {3, PathState::kRefused, ok(Made::kCommon), ok(Made::kCommon)},
      // Append without create: the path must be a file.
      {4, PathState::kMissing, fails(3001, kLookup), fails(3001, kLookup)},
      {4, PathState::kFile, ok(Made::kAppendable, 5), fails(4001, kS3Append)},
      {4, PathState::kDir, fails(4119, kNotFile), fails(4119, kNotFile)},
      {4, PathState::kAppendable, ok(Made::kAppendable, 3), {}},
      {4, PathState::kRefused, fails(6403, kLookup), fails(6403, kLookup)},
      // Create and append: the writer continues an existing file, a lookup it cannot trust fails.
      {5, PathState::kMissing, ok(Made::kAppendable, 0), fails(4001, kS3Append)},
      {5, PathState::kFile, ok(Made::kAppendable, 5), fails(4001, kS3Append)},
      {5, PathState::kAppendable, ok(Made::kAppendable, 3), {}},
      {5, PathState::kRefused, fails(6403, kWriterLookup), fails(4001, kS3Append)},
      // Read.
      {kRead, PathState::kMissing, fails(3001, kLookup), fails(3001, kLookup)},
      {kRead, PathState::kFile, ok(Made::kReader), ok(Made::kReader)},
      {kRead, PathState::kDir, fails(4119, kNotFile), fails(4119, kNotFile)},
      {kRead, PathState::kAppendable, ok(Made::kReader), {}},
      {kRead, PathState::kRefused, fails(6403, kLookup), fails(6403, kLookup)},
      // None of the stream bits: nothing is opened, and that is no error.
      {8, PathState::kFile, ok(Made::kNothing), ok(Made::kNothing)},
      {8, PathState::kMissing, fails(3001, kLookup), fails(3001, kLookup)},
      // Every bit but create: the file is continued.
      {262142, PathState::kFile, ok(Made::kAppendable, 5), fails(4001, kS3Append)},
      {262142, PathState::kMissing, fails(3001, kLookup), fails(3001, kLookup)},
  };
  return cases;
}

class ObjfsOpenTest : public ObjfsTest {
 protected:
  // Makes the state of `key` and clears the operation log.
  void prepare(const std::string& key, PathState state) {
    switch (state) {
      case PathState::kMissing:
        break;
      case PathState::kFile:
        put(key, "12345");
        break;
      case PathState::kDir:
        put(key + "/");
        break;
      case PathState::kRefused:
        put(key, "12345");
        // The open asks for the extended status, whose object probe is a HEAD in both dialects.
        fake().failOperation("HeadObject", "alpha", key, 403, "AccessDenied");
        break;
      case PathState::kAppendable: {
        auto s = open(key, QVO_OPEN_CREATE | QVO_OPEN_APPEND);
        ASSERT_TRUE(*s) << status().message;
        ASSERT_EQ(qvo_write(s->ctx(), "abc", 3, nullptr), 3) << s->status().message;
        ASSERT_TRUE(qvo_close(s->ctx(), nullptr)) << s->status().message;
        break;
      }
    }
    fake().clearOperations();
  }
};

TEST_P(ObjfsOpenTest, FlagsAgainstThePathStateGiveTheStatusAndTheStream) {
  int index = 0;
  for (const OpenCase& c : openCases()) {
    if (c.state == PathState::kAppendable && !vos()) continue;
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " on " + stateName(c.state));
    const Outcome& want = vos() ? c.vos : c.s3;
    const std::string key = "p" + std::to_string(index++);
    prepare(key, c.state);

    auto s = open(key, c.flags);
    const objfs_test::Status st = status();
    EXPECT_EQ(st.code, want.code) << st.message;
    if (want.prefix != nullptr) {
      EXPECT_EQ(st.message.rfind(want.prefix, 0), 0u) << st.message;
    }
    EXPECT_LE(probesOf(key), 1u) << "one status lookup at most";
    if (c.flags < 1 || c.flags > 262142) {
      EXPECT_EQ(probesOf(key), 0u) << "refused flags look nothing up";
    }

    switch (want.made) {
      case Made::kNothing:
        // The unified layer hands out a stream handle also for an open that opened nothing.
        if (*s) {
          EXPECT_EQ(s->real(), nullptr);
        }
        break;
      case Made::kReader:
        ASSERT_TRUE(*s);
        ASSERT_NE(s->reader(), nullptr);
        EXPECT_EQ(s->writer(), nullptr);
        EXPECT_EQ(s->reader()->getFileLength(nullptr), c.state == PathState::kAppendable ? 3 : 5);
        break;
      case Made::kCommon:
      case Made::kAppendable: {
        ASSERT_TRUE(*s);
        QvdcWriter* w = s->writer();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(s->reader(), nullptr);
        const QvdcWriter::Options& o = w->getOptions();
        EXPECT_EQ(o.appendable, want.made == Made::kAppendable);
        EXPECT_FALSE(o.flushable);
        EXPECT_EQ(o.startPosition, want.startOffset);
        if (want.made == Made::kAppendable) {
          // Only a new or appendable object is appended to as it is; a found object passes on
          // its length and stored CRC-64.
          EXPECT_EQ(o.appendState, c.state == PathState::kMissing || c.state == PathState::kAppendable);
          if (c.state == PathState::kMissing) {
            EXPECT_EQ(o.initialCrc64, 0u);
          } else {
            EXPECT_EQ(std::to_string(o.initialCrc64),
                      writer_test::writerCrcText(c.state == PathState::kAppendable ? "abc" : "12345"));
          }
        }
        // A create-only open guards its object with the store's forbid-overwrite.
        EXPECT_EQ(o.forbidOverwrite, c.flags == 1);
        break;
      }
    }
    if (*s) qvo_close(s->ctx(), nullptr);
  }
}

// A create-only open of a path that appears between the lookup and the upload does not replace
// it on the vendor store: the upload carries forbid-overwrite.
TEST_P(ObjfsOpenTest, ExclusiveCreateDoesNotReplaceAnObjectThatAppearedMeanwhile) {
  auto s = open("late", QVO_OPEN_CREATE);
  ASSERT_TRUE(*s) << status().message;
  put("late", "theirs");
  EXPECT_EQ(qvo_write(s->ctx(), "mine", 4, nullptr), 4);
  const bool closed = qvo_close(s->ctx(), nullptr);
  if (vos()) {
    EXPECT_FALSE(closed);
    EXPECT_NE(s->status().code, 0);
    EXPECT_EQ(fake().objectData("alpha", "late"), "theirs");
  } else {
    // The S3 dialect has no forbid-overwrite: the lookup is its only guard.
    EXPECT_TRUE(closed) << s->status().message;
  }
}

TEST_P(ObjfsOpenTest, ASuppliedStatusMakesNoLookupAndGivesTheReaderItsLength) {
  put("f", "0123456789");
  fake().clearOperations();
  auto s = open("f", kRead, {{"QVO_OPEN_OPTS_HAS_GET_FILE_STATUS", "true"}, {"QVO_OPEN_OPTS_FILE_LENGTH", "4"}});
  ASSERT_TRUE(*s) << status().message;
  EXPECT_EQ(probesOf("f"), 0u);
  EXPECT_EQ(fake().countOperations("*"), 0u) << "no request before the reader is built";
  EXPECT_EQ(qvo_getFileLength(s->ctx(), nullptr), 4);
  char buf[8] = {};
  EXPECT_EQ(qvo_readFully(s->ctx(), buf, 4, nullptr), 4) << s->status().message;
  EXPECT_EQ(std::string(buf, 4), "0123");

  // With a supplied status a create-only open always finds the path.
  auto c = open("nothing-here", QVO_OPEN_CREATE, {{"QVO_OPEN_OPTS_HAS_GET_FILE_STATUS", "true"}});
  EXPECT_FALSE(*c);
  EXPECT_EQ(status().code, 4111);
}

TEST_P(ObjfsOpenTest, SkippedChecksAndTheStreamId) {
  put("d/");
  fake().clearOperations();
  // Overwriting a directory is allowed by the key: no lookup at all.
  auto w = open("d", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE, {{"QVO_CREATE_OPTS_ALLOW_FILE_OVERWRITE_DIR", "true"}});
  ASSERT_TRUE(*w) << status().message;
  EXPECT_EQ(probesOf("d"), 0u);

  // Forbid-overwrite skips the open's check; the reader's own lookup reports the missing path.
  auto r = open("gone", kRead, {{"QVO_CREATE_OPTS_IS_FORBID_OVERWRITE", "true"}});
  EXPECT_FALSE(*r);
  EXPECT_EQ(status().code, 3001);
  EXPECT_EQ(status().message.rfind("open reader failed, internal error:open path FileStatus failed, msg: ", 0), 0u)
      << status().message;

  put("f", "x");
  auto a = open("f", kRead, {{"QVO_OPEN_OPTS_READ_WRITE_UUID", "my-stream"}});
  auto b = open("f", kRead);
  auto c = open("f", kRead);
  ASSERT_TRUE(*a && *b && *c);
  EXPECT_EQ(*a->real()->getUUID(), "my-stream");
  EXPECT_EQ(b->real()->getUUID()->size(), 36u);
  EXPECT_NE(*b->real()->getUUID(), *c->real()->getUUID());
}

// A flush-enabled store opens flushable writers; an append open on it starts at the file's end.
class ObjfsFlushOpenTest : public ObjfsTest {
 protected:
  std::map<std::string, std::string> storeSettings() const override { return {{"fuse.flush.enable", "true"}}; }
};

TEST_P(ObjfsFlushOpenTest, FlushableWritersStartAtTheEndOfAnExistingFile) {
  put("f", "12345");
  auto s = open("f", QVO_OPEN_CREATE | QVO_OPEN_APPEND);
  ASSERT_TRUE(*s) << status().message;
  ASSERT_NE(s->writer(), nullptr);
  EXPECT_TRUE(s->writer()->getOptions().flushable);
  EXPECT_EQ(s->writer()->getOptions().startPosition, 5);
  auto n = open("new", QVO_OPEN_CREATE | QVO_OPEN_APPEND);
  ASSERT_TRUE(*n) << status().message;
  EXPECT_EQ(n->writer()->getOptions().startPosition, 0);
  // Readers of such a store read every object as appendable.
  auto r = open("f", kRead);
  ASSERT_TRUE(*r) << status().message;
  char buf[5];
  EXPECT_EQ(qvo_readFully(r->ctx(), buf, 5, nullptr), 5) << r->status().message;
}


// A conversion to an appendable object that ended between the removal of the key and the append
// that brings it back (here: the append and the restoring copy both refused) leaves the content
// only under its backup key; the next open that reads or continues the key restores it.
class MendObjfsConversionWindowTest : public ObjfsTest {
 protected:
  void leaveOnlyTheBackup(const std::string& key) {
    put(key, "precious");
    fake().server().addFaults("POST", "/" + key, {fake().errorFault(403, "AccessDenied", "No append")});
    fake().failOperation("CopyObject", "alpha", key, 500, "InternalError", 1);
    auto s = open(key, QVO_OPEN_CREATE | QVO_OPEN_APPEND);
    ASSERT_TRUE(*s) << status().message;
    EXPECT_LE(qvo_write(s->ctx(), "+more", 5, nullptr), 0);
    qvo_close(s->ctx(), nullptr);
    ASSERT_FALSE(fake().objectData("alpha", key).has_value());
    size_t backups = 0;
    for (const auto& k : fake().listKeys("alpha")) backups += k.rfind(key + ".qvo-append-backup-", 0) == 0 ? 1 : 0;
    ASSERT_EQ(backups, 1u);
  }
};

TEST_P(MendObjfsConversionWindowTest, TheNextOpenRestoresTheKeyFromItsBackup) {
  leaveOnlyTheBackup("r");
  // An unrelated key that only looks like a backup is left alone.
  put("r.qvo-append-backup-not-a-uuid", "other");
  auto r = open("r", QVO_OPEN_READ_ONLY);
  ASSERT_TRUE(*r) << status().message;
  char buf[8] = {};
  EXPECT_EQ(qvo_readFully(r->ctx(), buf, 8, nullptr), 8) << r->status().message;
  EXPECT_EQ(std::string(buf, 8), "precious");
  EXPECT_EQ(fake().listKeys("alpha"), (std::vector<std::string>{"r", "r.qvo-append-backup-not-a-uuid"}));

  leaveOnlyTheBackup("a");
  auto a = open("a", QVO_OPEN_CREATE | QVO_OPEN_APPEND);
  ASSERT_TRUE(*a) << status().message;
  EXPECT_EQ(qvo_write(a->ctx(), "+more", 5, nullptr), 5) << a->status().message;
  EXPECT_TRUE(qvo_close(a->ctx(), nullptr)) << a->status().message;
  EXPECT_EQ(fake().objectData("alpha", "a"), "precious+more");
  EXPECT_EQ(fake().listKeys("alpha"), (std::vector<std::string>{"a", "r", "r.qvo-append-backup-not-a-uuid"}));

  // A missing key without a backup is still missing.
  auto none = open("none", QVO_OPEN_READ_ONLY);
  EXPECT_EQ(status().code, 3001) << status().message;
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsOpenTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsFlushOpenTest, OBJFS_SCHEMES);
// Appendable objects exist on the vendor store only.
INSTANTIATE_TEST_SUITE_P(Vos, MendObjfsConversionWindowTest,
                         ::testing::Values(objfs_test::Scheme{"vos", qvo::testing::ObjectDialect::kVos}),
                         objfs_test::schemeName);

}  // namespace
