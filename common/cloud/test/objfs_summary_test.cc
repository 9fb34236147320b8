// Content summaries and file checksums of the object store through the C interface, in both
// dialects: counts of the sequential and parallel walks (the task scheduler held to parallelism
// 1 and 2), the per-call keys, the checksum values the store keeps, refusals, and the
// asynchronous forms.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_file_checksum.h"
#include "core/qvo_namespace_records.h"
#include "helpers/objfs_record_support.h"
#include "helpers/objfs_test_support.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::Options;
using objfs_test::recordHeaders;
using objfs_test::recordOf;

// The -1 defaults stand for "no summary came back", so a failed call, which yields Counts{}, can't
// be mistaken for a folder that holds nothing and counts 0 files.
struct Counts {
  int64_t files = -1;
  int64_t bytes = -1;
  int64_t dirs = -1;
  bool operator==(const Counts&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Counts; without it a failed comparison would print raw bytes.
void PrintTo(const Counts& c, std::ostream* os) {
  *os << "{files " << c.files << ", bytes " << c.bytes << ", dirs " << c.dirs << "}";
}

// One small tree serves every summary test. The file sizes 1, 2, 3, 4, 5 and 7 are all different,
// so a wrong byte total hints at which file was missed or counted twice.
class ObjfsSummaryTest : public ObjfsTest {
 protected:
  // Only "d/" is put as a key of its own; "d/sub", "d/sub/deeper" and "implied" exist just as
  // prefixes of other keys and still count as directories. The whole tree is 6 files, 7+1+2+3+4+5
  // = 22 bytes and 5 directories: those four and the root. Changing a key here changes the
  // expected counts of the tests below.
  void SetUp() override {
    ObjfsTest::SetUp();
    put("top", "1234567");
    put("d/");
    put("d/a", "1");
    put("d/b", "22");
    put("d/sub/c", "333");
    put("d/sub/deeper/e", "4444");
    put("implied/x", "55555");
  }
  // Runs one synchronous summary and copies its counts out before the record is freed. A null
  // result returns the all -1 Counts and leaves the reason in status(), which the caller checks.
  // The space and quota checks run on each summary obtained, so every case covers them too.
  Counts summary(const std::string& key, bool recursive, const std::map<std::string, std::string>& opts = {}) {
    Options options(opts);
    qvo_content_summary_t s = qvo_getContentSummary(ctx_, path(key).c_str(), recursive, options.get());
    if (s == nullptr) return {};
    Counts c{qvo_getContentSummaryFileCount(s), qvo_getContentSummaryFileSize(s),
             qvo_getContentSummaryDirectoryCount(s)};
    auto record = recordOf<QvoContentSummary>(s);
    EXPECT_EQ(record->getSpaceConsumed(), c.bytes);
    EXPECT_EQ(record->getQuota(), -1);
    EXPECT_EQ(record->getSpaceQuota(), -1);
    qvo_freeContentSummary(s);
    return c;
  }
};

TEST_P(ObjfsSummaryTest, CountsOfBothWalksAtParallelismOneAndTwo) {
  const std::map<std::string, std::string> parallel = {{"QVO_GET_CONTENT_SUMMARY_OPTS_PARALLEL", "true"}};
  struct Case {
    std::string key;
    bool recursive;
    std::map<std::string, std::string> opts;
    Counts want;
  };
  // Under "d" lie files of 1, 2, 3 and 4 bytes, hence 4 files and 10 bytes; the 3 directories are
  // "d" itself, "sub" and "deeper". Stopping at the first level leaves "a" and "b", 3 bytes, with
  // "d" and "sub". A path that is a file counts itself and no directory.
  const std::vector<Case> cases = {
      {"d", true, {}, {4, 10, 3}},
      // The sequential walk counts every level whatever the recursive flag says.
      {"d", false, {}, {4, 10, 3}},
      {"d", true, parallel, {4, 10, 3}},
      // The parallel walk without recursion counts the directories directly under the path.
      {"d", false, parallel, {2, 3, 2}},
      // An invalid recursion text turns recursion off.
      {"d", true, {{"QVO_GET_CONTENT_SUMMARY_OPTS_PARALLEL", "true"}, {"QVO_GET_CONTENT_SUMMARY_OPTS_IS_RECURSIVE", "maybe"}},
       {2, 3, 2}},
      {"d", false, {{"QVO_GET_CONTENT_SUMMARY_OPTS_PARALLEL", "true"}, {"QVO_GET_CONTENT_SUMMARY_OPTS_IS_RECURSIVE", "true"}},
       {4, 10, 3}},
      {"top", true, {}, {1, 7, 0}},
      {"top", true, parallel, {1, 7, 0}},
      {"implied", true, {}, {1, 5, 1}},
      {"", true, {}, {6, 22, 5}},
      {"", true, parallel, {6, 22, 5}},
      // Pages of two keys give the same counts.
      {"d", true, {{"QVO_LIST_OPTS_MAX_KEYS", "2"}}, {4, 10, 3}},
      {"d", true, {{"QVO_LIST_OPTS_MAX_KEYS", "2"}, {"QVO_GET_CONTENT_SUMMARY_OPTS_PARALLEL", "true"}}, {4, 10, 3}},
  };
  // The limit lasts as long as the control object, so each pass sets its own. At 1 the parallel
  // walk has to finish without a second worker thread; at 2 its tasks can overlap, and the totals
  // must not change.
  for (size_t parallelism : {1, 2}) {
    tbb::global_control control(tbb::global_control::max_allowed_parallelism, parallelism);
    for (const Case& c : cases) {
      // Only the first option in key order is shown. For the two cases that also set the recursion
      // key, that is the recursion key, so their traces differ by its value.
      SCOPED_TRACE("p" + std::to_string(parallelism) + " '" + c.key + "'" + (c.recursive ? " recursive" : "") +
                   (c.opts.empty() ? "" : " " + c.opts.begin()->first + "=" + c.opts.begin()->second));
      EXPECT_EQ(summary(c.key, c.recursive, c.opts), c.want);
      EXPECT_EQ(status().code, 0) << status().message;
    }
    // A missing path must fail in both walks with a status, and not pass as an empty folder with
    // zero counts.
    for (bool par : {false, true}) {
      EXPECT_EQ(summary("none", true, par ? parallel : std::map<std::string, std::string>{}), Counts{});
      EXPECT_EQ(status().code, 3001) << status().message;
    }
  }
}

// Checks the page size as it is sent to the server, since the counts are the same for any page
// size and would not reveal a wrong one.
TEST_P(ObjfsSummaryTest, ThePageSizeComesFromTheRecordOrTheKey) {
  struct Case {
    std::map<std::string, std::string> opts;
    std::string maxKeys;
  } cases[] = {
      {{}, "1000"},
      {{{"QVO_LIST_OPTS_MAX_KEYS", "7"}}, "7"},
      // Not a number: the key's fallback, not the record's default.
      {{{"QVO_LIST_OPTS_MAX_KEYS", "lots"}}, "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxKeys);
    // Drops the requests of the setup and of the previous case, so the loop below sees the
    // listings of this summary alone.
    fake().clearOperations();
    EXPECT_EQ(summary("d", true, c.opts), (Counts{4, 10, 3}));
    // Guards the loop from passing without a check: if no listing with a delimiter was sent, the
    // comparison inside would never run.
    bool seen = false;
    for (const auto& op : fake().operations()) {
      // The walk lists one level at a time; the status probe's listings have no delimiter.
      if (op.name != "ListObjects" && op.name != "ListObjectsV2") continue;
      if (op.params.count("delimiter") == 0 || op.params.at("delimiter") != "/") continue;
      seen = true;
      EXPECT_EQ(op.params.count("max-keys") ? op.params.at("max-keys") : "<none>", c.maxKeys) << op.describe();
    }
    EXPECT_TRUE(seen);
  }
}

// Turns a summary into text, such as "4 10 3" for "d", so that two results can be compared after
// their records are gone. It does not free the record.
std::string describeSummary(qvo_content_summary_t s) {
  return std::to_string(qvo_getContentSummaryFileCount(s)) + " " + std::to_string(qvo_getContentSummaryFileSize(s)) +
         " " + std::to_string(qvo_getContentSummaryDirectoryCount(s));
}

// The synchronous call supplies the expected result for a folder, a file and a missing path, so
// this test needs no counts of its own.
TEST_P(ObjfsSummaryTest, TheAsynchronousSummaryCallsBackWithTheSameResult) {
  using SummaryGot = objfs_test::Got<qvo_content_summary_t>;
  for (const std::string key : {"d", "top", "none"}) {
    SCOPED_TRACE(key);
    qvo_content_summary_t s = qvo_getContentSummary(ctx_, path(key).c_str(), true, nullptr);
    const std::string want = s == nullptr ? "<null>" : describeSummary(s);
    qvo_freeContentSummary(s);
    // Copied before the asynchronous call starts, because that call runs on the same ctx_ and may
    // replace its status.
    const objfs_test::Status wantStatus = status();
    SummaryGot got{.describe = describeSummary, .release = qvo_freeContentSummary};
    Options options;
    // The callback is a plain function pointer, so the context pointer is what leads it to this
    // round's got. Since got and options are locals, the call has to be over before the round
    // ends.
    qvo_setCallbackContext(options.get(), &got);
    qvo_setContentSummaryCallback(options.get(), &SummaryGot::callback);
    objfs_test::runToEnd(ctx_, qvo_getContentSummaryAsync(ctx_, path(key).c_str(), true, options.get()));
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.code, wantStatus.code);
    // On success the message is compared with itself, so it counts only when the synchronous call
    // failed.
    EXPECT_EQ(got.message, wantStatus.code == 0 ? got.message : wantStatus.message);
    EXPECT_EQ(got.result, want);
  }
}

// ---- checksums ----

// CRC-64/XZ (ECMA-182 polynomial, reflected) and MD5 of "123456789".
constexpr const char* kSumCrc64 = "11051210869376104954";
// The hex and base64 texts spell the same 16 digest bytes: the first three, 25 f9 e7, become
// "Jfnn". The S3 dialect is expected to show the hex form as its ETag, the other dialect the
// base64 form.
constexpr const char* kSumMd5Hex = "25f9e794323b453885f5181f1b624d0b";
constexpr const char* kSumMd5Base64 = "JfnnlDI7RTiF9RgfG2JNCw==";

class ObjfsChecksumTest : public ObjfsTest {
 protected:
  // The CRC-32 of the nine digits is handed over as object metadata, so a type 1 request has a
  // stored value to return. The body is 9 bytes long, which is the length the tests expect.
  void SetUp() override {
    ObjfsTest::SetUp();
    fake().putObject("alpha", "f", "123456789", recordHeaders(vos(), "", "3421780262"));
    put("d/");
  }
  struct Sum {
    int32_t code = 0;
    std::string message;
    std::string value = "<none>";  // "<none>": no record
    int32_t mode = -1;
    int64_t length = -1;
  };
  // Makes one synchronous checksum call and gathers status and record fields into a Sum that
  // outlives the record. The status is copied first, so it is set even when there is no record and
  // the other fields keep their defaults. The algorithm name is expected to be the same whichever
  // type was asked for.
  Sum checksum(const std::string& key, int type, const std::map<std::string, std::string>& opts = {}) {
    Options options(opts);
    qvo_file_checksum_t sum = qvo_getFileChecksum(ctx_, path(key).c_str(), static_cast<signed char>(type),
                                                  options.get());
    Sum out;
    out.code = status().code;
    out.message = status().message;
    if (sum == nullptr) return out;
    out.value = objfs_test::takeText(qvo_getFileChecksumToString(sum));
    out.mode = qvo_getFileChecksumMode(sum);
    auto record = recordOf<QvoFileChecksum>(sum);
    out.length = record->getLength();
    EXPECT_EQ(*record->getAlgorithmName(), "CRC64ECMA");
    qvo_freeFileChecksum(sum);
    return out;
  }
};

TEST_P(ObjfsChecksumTest, TheValuesTheStoreKeeps) {
  struct Case {
    std::string key;
    int type;
    std::map<std::string, std::string> opts;
    std::string value;
  };
  const std::map<std::string, std::string> shortStatus = {{"QVO_GET_FILE_STATUS_OPTS_IS_EXTENDED", "false"}};
  std::vector<Case> cases;
  if (vos()) {
    cases = {
        {"f", 1, {}, "3421780262"},
        {"f", 2, {}, kSumCrc64},
        {"f", 3, {}, kSumMd5Base64},
        // The short status carries none of them: a record whose value is empty.
        {"f", 1, shortStatus, ""},
        {"f", 2, shortStatus, ""},
        {"f", 3, shortStatus, ""},
    };
  } else {
    cases = {
        {"f", 1, {}, "3421780262"},
        // S3 tells no CRC-64: the ETag stands in for it; and no MD5 at all.
        {"f", 2, {}, std::string("\"") + kSumMd5Hex + "\""},
        {"f", 3, {}, ""},
    };
  }
  // Mode and length are checked even where the value is empty: such a record still names the type
  // asked for and the file's 9 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " type " + std::to_string(c.type) + (c.opts.empty() ? "" : " short"));
    Sum s = checksum(c.key, c.type, c.opts);
    EXPECT_EQ(s.code, 0) << s.message;
    // Quotes are added only to the ETag row. The type is tested before front() is called, so the
    // empty type 3 value never reaches it.
    std::string value = s.value;
    // ETags may come quoted or not; compare the digest.
    if (!vos() && c.type == 2 && value.front() != '"') value = "\"" + value + "\"";
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(s.mode, c.type);
    EXPECT_EQ(s.length, 9);
  }
}

TEST_P(ObjfsChecksumTest, RefusalsAndFailures) {
  struct Case {
    std::string key;
    int type;
    int32_t code;
    std::string message;  // empty: only the code is compared
    size_t requests;      // requests sent; -1 (max): some
  };
  // The largest size_t marks rows whose number of requests is not compared: looking up a folder or
  // a missing path does send requests, but how many is left open.
  const size_t some = static_cast<size_t>(-1);
  std::vector<Case> cases = {
      {"d", 2, 4001, "The path is a folder.", some},
      {"none", 2, 3001, "", some},
  };
  if (vos()) {
    // Unknown types are refused before anything is sent, the default type 0 among them.
    cases.push_back({"f", 0, 4001, "The checksum type 0 is not supported.", 0});
    cases.push_back({"f", 4, 4001, "The checksum type 4 is not supported.", 0});
    cases.push_back({"f", -1, 4001, "The checksum type -1 is not supported.", 0});
  } else {
    // On S3 the status is asked first, then the type refused.
    cases.push_back({"f", 0, 4001, "The checksum type is not supported.", 1});
    cases.push_back({"f", 4, 4001, "The checksum type is not supported.", 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " type " + std::to_string(c.type));
    // The expected 0 or 1 requests hold only if nothing from the setup or the previous row is
    // still counted.
    fake().clearOperations();
    Sum s = checksum(c.key, c.type);
    EXPECT_EQ(s.code, c.code) << s.message;
    if (!c.message.empty()) {
      EXPECT_EQ(s.message, c.message);
    }
    // A refusal must give no record at all, which differs from the empty value of a record that
    // lacks the checksum.
    EXPECT_EQ(s.value, "<none>");
    if (c.requests != some) {
      EXPECT_EQ(fake().countOperations("*"), c.requests);
    }
  }
}

TEST_P(ObjfsChecksumTest, ALinksChecksumIsItsTargets) {
  if (!vos()) GTEST_SKIP() << "symbolic links exist on the vendor store only";
  ASSERT_TRUE(qvo_createSymlink(ctx_, path("f").c_str(), path("ln").c_str(), false, nullptr)) << status().message;
  for (int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    Sum s = checksum("ln", type);
    EXPECT_EQ(s.code, 0) << s.message;
    // The CRC-32 too is the target's, from the target's own metadata.
    EXPECT_EQ(s.value, type == 1 ? "3421780262" : type == 2 ? kSumCrc64 : kSumMd5Base64);
    EXPECT_EQ(s.length, 9);
  }
}

// Puts the mode before the value, as in "1 3421780262", so a result of the wrong type fails the
// comparison even if both values are empty.
std::string describeChecksum(qvo_file_checksum_t sum) {
  return std::to_string(qvo_getFileChecksumMode(sum)) + " " + objfs_test::takeText(qvo_getFileChecksumToString(sum));
}

TEST_P(ObjfsChecksumTest, TheAsynchronousChecksumCallsBackWithTheSameResult) {
  using SumGot = objfs_test::Got<qvo_file_checksum_t>;
  struct Case {
    const char* key;
    int type;
  } cases[] = {{"f", 1}, {"f", 2}, {"f", 0}, {"d", 2}, {"none", 1}};
  // The rows cover two stored values, a refused type, a folder and a missing path, so both the
  // result and the error route of the callback are taken in each dialect.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.type));
    qvo_file_checksum_t sum = qvo_getFileChecksum(ctx_, path(c.key).c_str(), static_cast<signed char>(c.type), nullptr);
    const std::string want = sum == nullptr ? "<null>" : describeChecksum(sum);
    qvo_freeFileChecksum(sum);
    const objfs_test::Status wantStatus = status();
    SumGot got{.describe = describeChecksum, .release = qvo_freeFileChecksum};
    Options options;
    qvo_setCallbackContext(options.get(), &got);
    qvo_setFileChecksumCallback(options.get(), &SumGot::callback);
    objfs_test::runToEnd(ctx_, qvo_getFileChecksumAsync(ctx_, path(c.key).c_str(), static_cast<signed char>(c.type),
                                                        options.get()));
    EXPECT_EQ(got.calls, 1);
    EXPECT_EQ(got.code, wantStatus.code);
    if (wantStatus.code != 0) {
      EXPECT_EQ(got.message, wantStatus.message);
    }
    EXPECT_EQ(got.result, want);
  }
}

// A TEST_P body runs only through an instantiation, once for each parameter; vos() then picks the
// expectations for the dialect at hand. A new fixture class needs a line of its own here.
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsSummaryTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsChecksumTest, OBJFS_SCHEMES);

}  // namespace
