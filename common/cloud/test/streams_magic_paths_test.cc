// The magic-committer paths and the pending-commit record: the path grammar as a table of worked
// examples, the record's setters and its JSON form (escapes, non-ASCII, invalid UTF-8).
#include <gtest/gtest.h>

#include <ctime>

#include "core/io/qvdc_magic_commit_paths.h"
#include "core/io/qvdc_object_commit_data.h"
#include "helpers/streams_writer_support.h"

using writer_test::writerStr;

namespace {

// Exercises the magic path parser and the pending-commit record on their own, with no store behind
// them. Each MagicPathCase row is a URI that is classified and turned into a destination; that
// destination is then fed to getFinalUri, so one column checks the input of the next. The record
// tests fill a QvdcObjectCommitData through its setters or by direct field writes, then compare
// the fields or the exact text of toJson. Each test builds its own objects, so their order does
// not matter.
struct MagicPathCase {
  const char* uri;
  bool magic;
  const char* destination;  // nullptr: the URI unchanged
  const char* finalUri;     // nullptr: not looked at
};

// The rows pin one rule: everything from the first element starting with "__magic" through the
// first "__base" after it is dropped, so "out/__magic_x/j/__base/a/__base/b" becomes
// "out/a/__base/b". A name that merely contains "__magic" does not count, nor does a URI ending in
// ".pending" or ".pendingset".
TEST(MagicPathsTest, WorkedExamples) {
  const MagicPathCase cases[] = {
      {"vos://bkt/out/__magic/job_01/task_07/__base/year=2024/data.csv", true, "vos://bkt/out/year=2024/data.csv",
       "vos://bkt/out/year=2024/data.csv"},
      {"vos://bkt/out/__magic/job_01/__base/my file.txt", true, "vos://bkt/out/my file.txt",
       "vos://bkt/out/my%20file.txt"},
      {"vos://bkt/out/__magic/job_01/__base/a%20b", true, "vos://bkt/out/a%20b", "vos://bkt/out/a%2520b"},
      // Without "__base" the file keeps its name (not the directory key every file would share).
      {"vos://bkt/out/__magic/job_01/data.csv", true, "vos://bkt/out/data.csv", "vos://bkt/out/data.csv"},
      {"vos://bkt/__magic/job_01/data.csv", true, "vos://bkt/data.csv", "vos://bkt/data.csv"},
      {"vos://bkt/out/__magic", true, "vos://bkt/out", "vos://bkt/out"},
      {"vos://bkt/out/__magic_x/j/__base/a/__base/b", true, "vos://bkt/out/a/__base/b", "vos://bkt/out/a/__base/b"},
      {"vos://bkt/a//__magic/j/__base/f", true, "vos://bkt/a//f", "vos://bkt/a//f"},
      {"vos://bkt/out/__magicdata/j/__base/f", true, "vos://bkt/out/f", nullptr},
      {"vos://bkt/out/data__magic/j/__base/f", false, nullptr, nullptr},
      {"vos://bkt/out/__magic/job_01/data.csv.pending", false, nullptr, nullptr},
      {"vos://bkt/out/__magic/job_01/job.pendingset", false, nullptr, nullptr},
      {"vos://bkt/out/__magic/job_01/__base/x.pending.tmp", true, "vos://bkt/out/x.pending.tmp", nullptr},
      {"vos://bkt/out/data.csv", false, nullptr, nullptr},
      {"vos://bkt", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    QvdcMagicCommitPaths paths(writerStr(c.uri));
    EXPECT_EQ(paths.isMagicCommitPath(), c.magic);
    // The second call must not be affected by what the first one left in the object.
    EXPECT_EQ(paths.isMagicCommitPath(), c.magic) << "asked twice";
    auto dest = paths.getDestinationPath();
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(*dest, c.destination ? c.destination : c.uri);
    if (c.finalUri) {
      // The destination is a plain name, so its percent sign is escaped too: "a%20b" becomes
      // "a%2520b".
      EXPECT_EQ(*QvdcMagicCommitPaths::getFinalUri(dest), c.finalUri);
    }
  }
  QvdcMagicCommitPaths none(nullptr);
  EXPECT_FALSE(none.isMagicCommitPath());
}

// "a//b/" gives three elements with the empty one in the middle: the double slash survives, and
// the trailing slash adds no fourth.
TEST(MagicPathsTest, EmptyElementsStayAndTheSplitHappensOnce) {
  QvdcMagicCommitPaths paths(writerStr("vos://bkt/a//b/"));
  EXPECT_FALSE(paths.isMagicCommitPath());
  ASSERT_EQ(paths.getElements().size(), 3u);
  EXPECT_EQ(*paths.getElements()[1], "");
  // A repeated split that appended would leave six elements.
  paths.isMagicCommitPath();
  EXPECT_EQ(paths.getElements().size(), 3u);
}

TEST(MagicCommitDataTest, SettersKeepOrderIgnoreNullsAndTouchSetsBothTimes) {
  QvdcObjectCommitData d;
  d.setUri(writerStr("u"));
  // Null leaves the old value in place, while an empty string is a value and is stored.
  d.setUri(nullptr);
  EXPECT_EQ(d.uri, "u");
  d.setBucket(writerStr(""));
  EXPECT_EQ(d.bucket, "");
  d.addEtag(writerStr("b"));
  d.addEtag(nullptr);
  d.addEtag(writerStr("a"));
  d.addEtag(writerStr("b"));
  EXPECT_EQ(d.etags, (std::vector<std::string>{"b", "a", "b"}));
  d.addLength(5);
  d.addLength(7);
  EXPECT_EQ(d.length, 12);
  d.setLength(3);
  EXPECT_EQ(d.length, 3);
  // The last call wins. The times keep their milliseconds, but the date is cut to whole seconds:
  // 1999 gives second 1, not 2.
  d.touch(5000);
  d.touch(1999);
  EXPECT_EQ(d.created, 1999);
  EXPECT_EQ(d.saved, 1999);
  // The date is in local time, so the expected text is computed here rather than fixed for one
  // time zone.
  std::time_t one = 1;
  std::tm local{};
  localtime_r(&one, &local);
  char expected[64];
  std::strftime(expected, sizeof(expected), "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_EQ(d.date, expected);
}

TEST(MagicCommitDataTest, JsonGolden) {
  QvdcObjectCommitData d;
  d.uri = "vos://bkt/out/caf\xC3\xA9.csv";
  d.uploadId = "up\"load\\id";
  d.bucket = "bkt";
  d.destinationKey = "/out/a\tb\x01/\xF0\x9F\x98\x80";
  d.created = 1700000000123;
  d.saved = 1700000000123;
  d.date = "2023-11-14 22:13:20";
  d.etags = {"e1", "e2"};
  d.checksum = "42";
  d.length = 12582912;
  d.extraData = {{"z", "1"}, {"a", "\n"}};
  std::string json, error;
  ASSERT_TRUE(d.toJson(&json, &error)) << error;
  EXPECT_EQ(json,
            "{\"VERSION\":2,\"serialVersionUID\":65538,\"version\":2,\"filename\":\"\","
            "\"uri\":\"vos://bkt/out/caf\\u00E9.csv\",\"uploadId\":\"up\\\"load\\\\id\",\"bucket\":\"bkt\","
            "\"destinationKey\":\"/out/a\\tb\\u0001/\\uD83D\\uDE00\",\"created\":1700000000123,"
            "\"saved\":1700000000123,\"date\":\"2023-11-14 22:13:20\",\"jobId\":\"\",\"taskId\":\"\",\"text\":\"\","
            "\"etags\":[\"e1\",\"e2\"],\"checksum\":\"42\",\"extraData\":{\"a\":\"\\n\",\"z\":\"1\"},"
            "\"length\":12582912}");

  // Unset fields are written as empty values rather than left out.
  QvdcObjectCommitData empty;
  ASSERT_TRUE(empty.toJson(&json, &error));
  EXPECT_NE(json.find("\"uploadId\":\"\""), std::string::npos);
  EXPECT_NE(json.find("\"etags\":[]"), std::string::npos);
  EXPECT_NE(json.find("\"extraData\":{}"), std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 11), "\"length\":0}");
}

// The first four are malformed byte sequences; the last two are well formed but encode the
// surrogate U+D800 and U+110000, past the Unicode limit, hence the other message.
TEST(MagicCommitDataTest, InvalidUtf8IsRefused) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"\xFF", "illegal unicode character"},         {"a\xC3", "illegal unicode character"},
      {"\xC3(", "illegal unicode character"},        {"\xC0\xAF", "illegal unicode character"},
      {"\xED\xA0\x80", "illegal codepoint"},         {"\xF4\x90\x80\x80", "illegal codepoint"},
  };
  for (const auto& c : cases) {
    QvdcObjectCommitData d;
    d.bucket = c.text;
    // The preset text shows that a failed call leaves the output string alone.
    std::string json = "untouched", error;
    EXPECT_FALSE(d.toJson(&json, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(json, "untouched");
  }
}

}  // namespace
