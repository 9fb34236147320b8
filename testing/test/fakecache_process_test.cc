// The fake cache cluster as a process: it prints its addresses, answers a connect and ends on
// SIGTERM.
#include <gtest/gtest.h>
#include <map>
#include <sstream>

#include "fakecache_client.h"
#include "helpers/run_program.h"

namespace fakecache {
namespace {

// "key=value" words of a line.
std::map<std::string, std::string> wordsOf(const std::string& line) {
  std::map<std::string, std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) {
    const auto eq = w.find('=');
    if (eq != std::string::npos) out[w.substr(0, eq)] = w.substr(eq + 1);
  }
  return out;
}

TEST(FakeCacheProcess, PrintsAddressesAnswersAConnectAndEndsOnSigterm) {
  const qvo::testing::ServingProcess proc = qvo::testing::startServing(
      {QVO_FAKE_CACHE_CLUSTER_BIN, "--namespaces", "2", "--active", "1", "--mount", "/data=s3://bucket/data",
       "--mount-version", "7", "--cache-set", "hot=/data", "--zstd"},
      "namespaces=");
  ASSERT_GT(proc.pid, 0);
  const std::string& text = proc.output;
  std::istringstream lines(text);
  std::string line;
  std::vector<std::map<std::string, std::string>> namespaces, storages;
  std::string all, peer;
  while (std::getline(lines, line)) {
    auto w = wordsOf(line);
    if (w.count("namespace")) namespaces.push_back(w);
    if (w.count("storage")) storages.push_back(w);
    if (w.count("peer")) peer = w["peer"];
    if (w.count("namespaces")) all = w["namespaces"];
  }
  ASSERT_EQ(namespaces.size(), 2u) << text;
  ASSERT_EQ(storages.size(), 1u) << text;
  EXPECT_EQ(namespaces[0]["role"], "standby");
  EXPECT_EQ(namespaces[1]["role"], "active");
  EXPECT_EQ(all, namespaces[0]["address"] + "," + namespaces[1]["address"]);
  EXPECT_EQ(storages[0]["storage_id"], "storage-1");
  EXPECT_FALSE(peer.empty());

  const std::string req = connectRequest(CacheService::kNamespace, headerBytes("hadoop"), std::nullopt);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, namespaces[0]["address"], 1003, 1, req).code, 2003);
  auto r = cacheCall(CacheService::kNamespace, namespaces[1]["address"], 1003, 1, req);
  ASSERT_EQ(r.code, 0) << r.text;
  ASSERT_GT(r.attachment.size(), 13u);
  EXPECT_EQ(r.attachment.substr(r.attachment.size() - 13), "orvelrpc_zstd");
  auto sc = cacheCall(CacheService::kStorage, storages[0]["address"], 1001, 2,
                      connectRequest(CacheService::kStorage, headerBytes("hadoop"), std::nullopt));
  EXPECT_EQ(sc.code, 0) << sc.text;

  EXPECT_EQ(qvo::testing::stopServing(proc.pid), 0);
}

}  // namespace
}  // namespace fakecache
