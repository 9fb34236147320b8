// The cache-set refresh: a cache-set file read into cache-set records and sent whole to the
// namespace service (4300), or refused with nothing sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cachefs_rename_fixture.h"
#include "call/qvfsx_refresh_cache_set_call.h"
#include "client/qvfsx_client_main.h"
#include "common/qvfsx_cache_set_manager.h"

namespace cachefs_rename_refresh_test {

using cachefs_rename::RenameCluster;
using cachefs_rename::str;
using Fields = std::map<std::string, std::string>;

constexpr int kRefresh = 4300;

// Standard error is kept beside the status because a file that cannot be found is reported in both
// places.
struct Outcome {
  bool result = false;
  int32_t code = 0;
  std::string message;
  std::vector<qvtest::CacheFsRequest> sent;
  std::string stderrText;
};

// The fields of a refresh's cache sets as the namespace decoded them (the raw list left out).
Fields setsOf(const qvtest::CacheFsRequest& r) {
  Fields f = r.fields;
  f.erase("cacheSets");
  return f;
}

// Every field of cache set `i` with the record's defaults, then `changes`.
Fields defaults(int i, const Fields& changes = {}) {
  // The decoded fields are keyed by set index and field name, as in "cacheSets[1].writePolicy".
  const std::string at = "cacheSets[" + std::to_string(i) + "].";
  Fields f = {{"disabled", "0"},           {"cacheStrategy", "0"},     {"metaPolicy", "0"},
              {"readPolicy", "0"},         {"writePolicy", "0"},       {"metaPolicyTTL", "60"},
              {"readCacheReplica", "1"},   {"writeCacheReplica", "1"}, {"evictPolicy", "0"},
              {"evictTtlSecond", "60"},    {"preadPolicy", "0"},       {"preadThreshold", "0.000000"}};
  // Changes are laid over the defaults before the prefix goes on, so callers write bare names:
  // defaults(1, {{"cacheStrategy", "1"}}) yields "cacheSets[1].cacheStrategy" with "1". Name, path
  // and realPath are not among the defaults; a test lists them itself when the file gives them.
  for (const auto& [k, v] : changes) f[k] = v;
  Fields out;
  for (const auto& [k, v] : f) out[at + k] = v;
  return out;
}

// insert keeps the value already there when a key comes twice, so a later part cannot override an
// earlier one. Values that differ from the defaults belong in the `changes` of defaults().
Fields merged(std::initializer_list<Fields> parts) {
  Fields out;
  for (const auto& p : parts) out.insert(p.begin(), p.end());
  return out;
}

class CacheFsRenameRefreshTest : public cachefs_rename::RenameSuite {
 protected:
  static std::string filePath() {
    // The process id keeps test processes that run side by side apart. Within one process the
    // tests share this single name, and each new text replaces the last.
    return ::testing::TempDir() + "qvfsx-cachesets-" + std::to_string(::getpid()) + ".xml";
  }
  // Runs after every test, also those that wrote no file; remove then merely fails, and its result
  // is not looked at.
  void TearDown() override { std::remove(filePath().c_str()); }

  static std::string fileWith(const std::string& text) {
    const std::string path = filePath();
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // refresh that opens the path next sees the whole text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  // Runs one refresh and gathers its result, status, requests and standard error. Unlike a rename
  // it runs on the store's context without a handle, so the status is read from the call's own
  // state.
  static Outcome refresh(const std::string& path) {
    _cluster->clearLogs();
    auto call = std::make_shared<QvfsxRefreshCacheSetCall>(str(path));
    ::testing::internal::CaptureStderr();
    call->execute(_cluster->context());
    Outcome o;
    // This ends the capture as well as reading it, so it comes straight after execute and before
    // anything else that might write to standard error.
    o.stderrText = ::testing::internal::GetCapturedStderr();
    o.result = call->getResult();
    o.code = call->getState().errCode;
    o.message = call->getState().errMsg ? *call->getState().errMsg : "";
    o.sent = _cluster->fake.ns.requests(kRefresh);
    return o;
  }
  static Outcome refreshText(const std::string& text) { return refresh(fileWith(text)); }

};

TEST_F(CacheFsRenameRefreshTest, TheExampleFileBecomesTheExactRequest) {
  const auto manager = _cluster->store->getInternalSystem()->getCacheSetManager();
  // Taken before the refresh, to show at the end that sending two sets to the service adds none to
  // the client's list.
  const std::size_t before = manager->listCacheSet()->size();
  const Outcome o = refreshText(R"(<?xml version="1.0"?>
<cachesets>
  <preadPolicy>THRESHOLD_DYNAMIC</preadPolicy>
  <preadThreshold>0.25</preadThreshold>
  <cacheset>
    <name>warm-logs</name>
    <path>s3://bucket/logs</path>
    <cacheStrategy>DISTRIBUTED</cacheStrategy>
    <metaPolicy><type>TTL</type><interval>300</interval></metaPolicy>
    <writePolicy>WRITE_THROUGH</writePolicy>
    <readCacheReplica>2</readCacheReplica>
  </cacheset>
  <cacheset>
    <name>tables</name>
    <path>s3://bucket/tables</path>
    <cacheStrategy>DHT</cacheStrategy>
    <evictPolicy><type>TTL</type><interval>3600</interval></evictPolicy>
  </cacheset>
</cachesets>
)");
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.stderrText, "");
  ASSERT_EQ(o.sent.size(), 1u);
  // Worked from the text: the two pread settings stand outside the sets and so reach both, as
  // policy 1 and threshold 0.250000. In set 0, TTL becomes metaPolicy 3 with its interval of 300
  // and WRITE_THROUGH becomes 1, while DISTRIBUTED is the default 0 and so is not listed. In set
  // 1, DHT becomes 1 and the eviction type TTL becomes 1 with 3600. The real paths carry the
  // endpoint that the fixture's settings give this bucket.
  const Fields expected = merged(
      {{{"cacheSets.count", "2"},
        {"cacheSets[0].name", "warm-logs"},
        {"cacheSets[0].path", "s3://bucket/logs"},
        {"cacheSets[0].realPath", "s3://bucket.s3.example:9000/logs"},
        {"cacheSets[1].name", "tables"},
        {"cacheSets[1].path", "s3://bucket/tables"},
        {"cacheSets[1].realPath", "s3://bucket.s3.example:9000/tables"}},
       defaults(0, {{"metaPolicy", "3"},
                    {"metaPolicyTTL", "300"},
                    {"writePolicy", "1"},
                    {"readCacheReplica", "2"},
                    {"preadPolicy", "1"},
                    {"preadThreshold", "0.250000"}}),
       defaults(1, {{"cacheStrategy", "1"},
                    {"evictPolicy", "1"},
                    {"evictTtlSecond", "3600"},
                    {"preadPolicy", "1"},
                    {"preadThreshold", "0.250000"}})});
  EXPECT_EQ(setsOf(o.sent[0]), expected);
  // The client's own table is not touched.
  EXPECT_EQ(manager->listCacheSet()->size(), before);
}

// `fields` is compared whole with what the namespace decoded, so each row states the complete
// outcome of its file, defaults included.
struct ReadCase {
  const char* name;
  std::string text;
  Fields fields;  // the cache sets sent (with the count); empty: nothing is sent
};

// Every file here is accepted, odd as some are: unknown elements, missing names and half-readable
// numbers do not stop a refresh. An empty list of sets is sent as well, with a count of 0.
TEST_F(CacheFsRenameRefreshTest, WhatTheFileSays) {
  // In the row with the <ignored> element, what stands before the first set is skipped, but the
  // <preadPolicy> after it counts as a second, nameless set and still sets policy 3 for both. In
  // the numbers row, leading blanks and trailing text are dropped, so "  42s" gives 42 and "
  // 1.5e1x" gives 15. "often" gives 0, and 99999999999 is held at the largest 32-bit value,
  // 2147483647. A threshold of "inf" leaves the default 0.
  const ReadCase cases[] = {
      {"no cache sets", "<cachesets><preadPolicy>AS_READ</preadPolicy></cachesets>", {{"cacheSets.count", "0"}}},
      {"neither name nor path", "<cachesets><cacheset/></cachesets>",
       merged({{{"cacheSets.count", "1"}}, defaults(0)})},
      {"pread settings inside a set are not read",
       "<cachesets><cacheset><preadPolicy>NONE</preadPolicy><preadThreshold>3</preadThreshold></cacheset></cachesets>",
       merged({{{"cacheSets.count", "1"}}, defaults(0)})},
      {"everything after the first set is a set",
       "<cachesets><ignored><name>x</name></ignored><cacheset><name>a</name></cacheset>"
       "<preadPolicy>NONE</preadPolicy></cachesets>",
       merged({{{"cacheSets.count", "2"}, {"cacheSets[0].name", "a"}},
               defaults(0, {{"preadPolicy", "3"}}),
               defaults(1, {{"preadPolicy", "3"}})})},
      {"the first of an element counts",
       "<cachesets><cacheset><name>one</name><name>two</name><readCacheReplica>4</readCacheReplica>"
       "<readCacheReplica>5</readCacheReplica></cacheset></cachesets>",
       merged({{{"cacheSets.count", "1"}, {"cacheSets[0].name", "one"}}, defaults(0, {{"readCacheReplica", "4"}})})},
      {"numbers",
       "<cachesets><preadThreshold> 1.5e1x</preadThreshold><cacheset><metaPolicy><interval>  42s</interval>"
       "</metaPolicy><evictPolicy><interval>often</interval></evictPolicy><readCacheReplica>-3</readCacheReplica>"
       "<writeCacheReplica>99999999999</writeCacheReplica></cacheset></cachesets>",
       merged({{{"cacheSets.count", "1"}},
               defaults(0, {{"metaPolicyTTL", "42"},
                            {"evictTtlSecond", "0"},
                            {"readCacheReplica", "-3"},
                            {"writeCacheReplica", "2147483647"},
                            {"preadThreshold", "15.000000"}})})},
      {"no number in the threshold", "<cachesets><preadThreshold>inf</preadThreshold><cacheset/></cachesets>",
       merged({{{"cacheSets.count", "1"}}, defaults(0)})},
      {"a type or interval alone keeps the other default",
       "<cachesets><cacheset><metaPolicy><type>ONCE</type></metaPolicy><evictPolicy><interval>5</interval>"
       "</evictPolicy></cacheset></cachesets>",
       merged({{{"cacheSets.count", "1"}}, defaults(0, {{"metaPolicy", "1"}, {"evictTtlSecond", "5"}})})},
      {"text as written, references expanded, comments skipped",
       "<!-- sets --><cachesets><cacheset><name> default </name></cacheset><cacheset><name>a&amp;b</name>"
       "<readPolicy>HIT_ONLY</readPolicy><writePolicy>CACHE_ONLY</writePolicy></cacheset></cachesets>",
       merged({{{"cacheSets.count", "2"}, {"cacheSets[0].name", " default "}, {"cacheSets[1].name", "a&b"}},
               defaults(0),
               defaults(1, {{"readPolicy", "3"}, {"writePolicy", "3"}})})},
      {"a path through the mount points",
       "<cachesets><cacheset><path>tarvo://ns/data/x</path></cacheset></cachesets>",
       merged({{{"cacheSets.count", "1"},
                {"cacheSets[0].path", "tarvo://ns/data/x"},
                {"cacheSets[0].realPath", "vos://bkt/dist/x"}},
               defaults(0)})},
  };
  for (const ReadCase& c : cases) {
    const Outcome o = refreshText(c.text);
    EXPECT_TRUE(o.result) << c.name;
    EXPECT_EQ(o.code, 0) << c.name << ": " << o.message;
    // Stops the test when the count is wrong, since the next line reads the first element.
    ASSERT_EQ(o.sent.size(), 1u) << c.name;
    EXPECT_EQ(setsOf(o.sent[0]), c.fields) << c.name;
  }
}

// `message` is the complete text, because the checks below use equality and not a search.
struct RefusedCase {
  const char* name;
  std::string text;
  int32_t code;
  std::string message;
};

TEST_F(CacheFsRenameRefreshTest, RefusedFilesSendNothing) {
  // Sound sets are placed around the bad one to show that a single bad set refuses the whole file,
  // with none of the good ones sent.
  const std::string fine = "<cacheset><name>a</name></cacheset>";
  std::string deep = "<cachesets>";
  // With the root this opens 201 elements and closes none. The error named is the depth and not
  // the missing end, so the depth limit is met before the text runs out.
  for (int i = 0; i < 200; ++i) deep += "<a>";
  // Four kinds of refusal: the reserved name gives 4001, a wrong root 14116, an unknown value or
  // broken XML 4120, and a bad path the code of the path check, 1002 or 4112. Values are matched
  // exactly, so " P2P" with its blank and "Distributed" in another case are unknown. The reserved
  // name is matched the same way: " default " with blanks is accepted in the test above.
  const RefusedCase cases[] = {
      {"the reserved name, third of five",
       "<cachesets>" + fine + fine + "<cacheset><name>default</name></cacheset>" + fine + fine + "</cachesets>", 4001,
       "cant't set cacheset name to default which used by system default cacheset"},
      {"no root", "<cacheset><name>a</name></cacheset>", 14116, "cacheset xml file is unrecognized"},
      {"a root of another case", "<CacheSets><cacheset/></CacheSets>", 14116, "cacheset xml file is unrecognized"},
      {"unknown eviction type", "<cachesets><cacheset><evictPolicy><type>LFU</type></evictPolicy></cacheset></cachesets>",
       4120, "Invalid argument: unknown evict policy LFU"},
      {"read policy with a blank", "<cachesets><cacheset><readPolicy> P2P</readPolicy></cacheset></cachesets>", 4120,
       "Invalid argument: unknown read policy  P2P"},
      {"strategy of another case", "<cachesets><cacheset><cacheStrategy>Distributed</cacheStrategy></cacheset></cachesets>",
       4120, "Invalid argument: unknown cache strategy Distributed"},
      {"unknown write policy", "<cachesets><cacheset><writePolicy>LAZY</writePolicy></cacheset></cachesets>", 4120,
       "Invalid argument: unknown write policy LAZY"},
      {"unknown metadata policy", "<cachesets><cacheset><metaPolicy><type></type></metaPolicy></cacheset></cachesets>",
       4120, "Invalid argument: unknown meta policy "},
      {"unknown positional-read policy", "<cachesets><preadPolicy>SOME</preadPolicy><cacheset/></cachesets>", 4120,
       "Invalid argument: unknown pread policy SOME"},
      {"an unserved scheme", "<cachesets><cacheset><path>ftp://host/x</path></cacheset></cachesets>", 1002,
       "Scheme ftp not supported"},
      {"an empty path", "<cachesets><cacheset><path></path></cacheset></cachesets>", 4112, "Input path is empty."},
      {"text outside an element", "cachesets", 4120, "expected <"},
      {"cut short", "<cachesets><cacheset>", 4120, "unexpected end of data"},
      {"nested too deep", deep, 4120, "elements nest too deep"},
  };
  for (const RefusedCase& c : cases) {
    const Outcome o = refreshText(c.text);
    EXPECT_FALSE(o.result) << c.name;
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.message;
    EXPECT_EQ(o.message, c.message) << c.name;
    // Both the decoded requests and the cluster's log are checked, so a request that arrived
    // without being recorded by the namespace would be noticed too.
    EXPECT_TRUE(o.sent.empty()) << c.name;
    EXPECT_FALSE(_cluster->received(kRefresh)) << c.name;
  }
}

TEST_F(CacheFsRenameRefreshTest, AFileThatIsNotThereIsSaidOnStandardError) {
  const std::string missing = ::testing::TempDir() + "qvfsx-no-such-cachesets.xml";
  // The second path is the temporary directory itself: it exists but is no file to read, and it is
  // treated just like a missing one.
  for (const std::string& path : {missing, ::testing::TempDir()}) {
    const Outcome o = refresh(path);
    // Compared whole, so nothing else may be printed during the call. The status carries its own
    // wording of the same failure.
    EXPECT_EQ(o.stderrText, path + " Not Exist\n");
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.code, 4120);
    EXPECT_EQ(o.message, "cannot open file " + path);
    EXPECT_FALSE(_cluster->received(kRefresh));
  }
}

TEST_F(CacheFsRenameRefreshTest, TheNamespaceAnswerDecides) {
  // Written once and used for both refreshes, so the two outcomes can differ only through the
  // service's answer.
  const std::string file = fileWith("<cachesets><cacheset><name>a</name></cacheset></cachesets>");
  // The fault serves a single call. Nothing clears it before the second refresh, which goes
  // through.
  _cluster->fake.cluster.addFault(qvtest::CacheService::kNamespace, kRefresh,
                                  qvtest::CacheFault::rpcError(14001, "refused by the service"));
  const Outcome refused = refresh(file);
  EXPECT_FALSE(refused.result);
  // The service's 14001 arrives less 10000, as with the rename answers.
  EXPECT_EQ(refused.code, 4001);
  EXPECT_NE(refused.message.find("refused by the service"), std::string::npos) << refused.message;
  // The request did reach the service, which sets this failure apart from the refusals above.
  EXPECT_TRUE(_cluster->received(kRefresh));

  // A new call object is made for each refresh, so the result, code and message of the refused one
  // leave no trace here.
  const Outcome accepted = refresh(file);
  EXPECT_TRUE(accepted.result);
  EXPECT_EQ(accepted.code, 0);
  EXPECT_EQ(accepted.message, "");
}

}  // namespace cachefs_rename_refresh_test
