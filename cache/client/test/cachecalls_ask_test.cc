// The ask-blocklets call against the fake namespace: a positional answer of exactly the asked
// number of entries is taken (hosts "address#partition;..."), anything else fails with 13006
// and leaves no list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cachecalls_fixture.h"
#include "corecall/qvfsx_cache_ask_blocklets_call.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "testing/log_capture.h"

namespace cachecalls_test {
namespace {

using qvtest::CacheAskAnswer;
using qvtest::CacheFault;

// Runs the call for blocklets from start up to but not including end. The test takes a false
// waitFinish to mean that execute had already finished the call, so callers can read the result
// straight away.
std::shared_ptr<QvfsxCacheAskBlockletsCall> ask(const std::shared_ptr<QvfsxDistCacheEngine>& e, int32_t start,
                                                int32_t end) {
  auto call = std::make_shared<QvfsxCacheAskBlockletsCall>(e, text("inode-9"), start, end, userHeader("alice"));
  call->execute();
  EXPECT_FALSE(call->waitFinish(5)) << "completed inside execute";
  return call;
}

TEST_F(CacheCallsTest, AskBlockletsTakesAPositionalAnswer) {
  // Only blocklets 17 and 19 of the sixteen asked for exist. The pairs are storage node and
  // partition, so {0, 1}, {1, 2} must come back as node 0's address with #1, then node 1's with
  // #2.
  cluster.putBlocklet({"inode-9", 17, std::string(1000, 'a'), {{0, 1}, {1, 2}}});
  cluster.putBlocklet({"inode-9", 19, std::string(20, 'c'), {{1, 3}}});
  // Declared outside the block so that the entries are read after the call and its reply have been
  // destroyed.
  std::vector<QvfsxCacheAskBlockletsCall::BlockletList::value_type> kept;
  {
    auto call = ask(engine(), 16, 32);
    ASSERT_EQ(call->getErrCode(), 0) << *call->getErrMsg();
    const auto list = call->getBlocklets();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 16u);
    kept.assign(list->begin(), list->end());
  }
  // The entries outlive the call; entry k stands for blocklet 16 + k.
  const std::string t0 = cluster.address(CacheService::kTransfer, 0);
  const std::string t1 = cluster.address(CacheService::kTransfer, 1);
  // Blocklet 17 is entry 17 - 16 = 1, and 19 is entry 3. The gaps between them keep their places,
  // otherwise every later index would name the wrong blocklet.
  EXPECT_EQ(*kept[1]->getHosts(), t0 + "#1;" + t1 + "#2");
  EXPECT_EQ(kept[1]->getBlockletSize(), 1000u);
  EXPECT_EQ(*kept[3]->getHosts(), t1 + "#3");
  EXPECT_EQ(*kept[0]->getHosts(), "") << "an entry without replicas is taken: read from the backend";
  EXPECT_EQ(kept[0]->getBlockletSize(), 0u);
}

TEST_F(CacheCallsTest, AskBlockletsRefusesAnswersItCannotUse) {
  struct Case {
    const char* name;
    int32_t start, end;
    std::function<void()> script;
    bool ok;
    const char* logged;  // the WARNING's text, when it fails
  };
  const char* kParse = "Failed to parse blocklet reply from namespace for inode inode-9, will mock VOS locations";
  const char* kCount = "Blocklet reply from namespace for inode inode-9 does not match request number";
  // An empty range needs a present but empty vector; a missing vector fails even though the number
  // asked for is 0. The range from 8 to 4 asks for -4 entries, which is reported as a count
  // mismatch rather than a parse failure.
  const std::vector<Case> cases = {
      {"exact", 0, 16, [] {}, true, nullptr},
      {"one more", 0, 16, [&] { cluster.setAskAnswer(CacheAskAnswer::kOneMore); }, false, kCount},
      {"one less", 0, 16, [&] { cluster.setAskAnswer(CacheAskAnswer::kOneLess); }, false, kCount},
      {"a list without its vector", 0, 16, [&] { cluster.setAskAnswer(CacheAskAnswer::kNoVector); }, false, kCount},
      {"no list", 0, 16, [&] { cluster.setAskAnswer(CacheAskAnswer::kNoList); }, false, kParse},
      {"an empty range answered by an empty vector", 5, 5, [] {}, true, nullptr},
      {"an empty range answered without a vector", 5, 5, [&] { cluster.setAskAnswer(CacheAskAnswer::kNoVector); },
       false, kCount},
      {"a range ending before its start", 8, 4, [] {}, false, kCount},
      {"empty reply bytes", 0, 16, [&] { cluster.addFault(CacheService::kNamespace, 1005, CacheFault::emptyReply()); },
       false, kParse},
      {"bytes no table verifies", 0, 16,
       [&] { cluster.addFault(CacheService::kNamespace, 1005, CacheFault::invalidFlatBuffers()); }, false, kParse},
      {"a blocklets field that is not a list", 0, 16,
       [&] {
         // The outer reply is a proper table here and only its inner blocklets field holds plain
         // text, so this case reaches the decoding of the list itself.
         QvfsxNssGetBlockletReplyProto reply;
         reply.setBlockletsData(text("not a blocklet list"));
         cluster.addFault(CacheService::kNamespace, 1005, CacheFault::replaceReply(*reply.encode()));
       },
       false, kParse},
  };
  const auto e = engine();
  for (const auto& c : cases) {
    // The answer mode stays set on the cluster, so it goes back to exact before the next script
    // runs.
    cluster.setAskAnswer(CacheAskAnswer::kExact);
    c.script();
    // A new capture per case keeps an earlier case's WARNING from satisfying this one.
    qvo::testing::LogCapture log;
    auto call = ask(e, c.start, c.end);
    EXPECT_EQ(call->isSuccess(), c.ok) << c.name;
    if (c.ok) {
      ASSERT_TRUE(call->getBlocklets()) << c.name;
      EXPECT_EQ(static_cast<int32_t>(call->getBlocklets()->size()), c.end - c.start) << c.name;
      continue;
    }
    EXPECT_EQ(call->getErrCode(), 13006) << c.name;
    EXPECT_EQ(*call->getErrMsg(), "Failed to parse blocklet reply") << c.name;
    EXPECT_FALSE(call->getBlocklets()) << c.name;
    // Both kinds of failure share one code and message, so the WARNING is what tells a parse
    // failure from a wrong count.
    EXPECT_TRUE(log.contains(c.logged)) << c.name << ": " << log.text();
  }
}

}  // namespace
}  // namespace cachecalls_test
