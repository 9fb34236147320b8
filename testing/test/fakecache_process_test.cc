// The fake cache cluster as a process: it prints its addresses, answers a connect and ends on
// SIGTERM; its mounts are served from their back ends, its cache sets carry the policies its
// flags name, and it refuses flags it cannot carry out.
#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <sstream>

#include "fakecache_client.h"
#include "fbs/qvfsx_fs_generated.h"
#include "helpers/run_program.h"

namespace fakecache {
namespace {

// "key=value" words of a line.
std::map<std::string, std::string> wordsOf(const std::string& line) {
  std::map<std::string, std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) {
    // The split is at the first '=', so a value may hold more of them: "a=b=c" gives a -> "b=c". A
    // word without '=' is dropped, and a key repeated within the line keeps its last value.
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
    // Keys match whole words, so the "namespaces" summary word is not taken for a "namespace" node
    // line.
    if (w.count("namespace")) namespaces.push_back(w);
    if (w.count("storage")) storages.push_back(w);
    if (w.count("peer")) peer = w["peer"];
    if (w.count("namespaces")) all = w["namespaces"];
  }
  // Both counts are asserted before the vectors are indexed below. A word missing from a line
  // reads as an empty string through operator[], so it shows up as a failed comparison.
  ASSERT_EQ(namespaces.size(), 2u) << text;
  ASSERT_EQ(storages.size(), 1u) << text;
  // --active counts from zero: with two namespaces and --active 1, the first node is the standby
  // and the second the active one.
  EXPECT_EQ(namespaces[0]["role"], "standby");
  EXPECT_EQ(namespaces[1]["role"], "active");
  EXPECT_EQ(all, namespaces[0]["address"] + "," + namespaces[1]["address"]);
  EXPECT_EQ(storages[0]["storage_id"], "storage-1");
  EXPECT_FALSE(peer.empty());

  const std::string req = connectRequest(CacheService::kNamespace, headerBytes("hadoop"), std::nullopt);
  // The same request bytes go to both nodes, so the differing codes, 2003 and 0, come from the
  // node's role alone.
  EXPECT_EQ(cacheCall(CacheService::kNamespace, namespaces[0]["address"], 1003, 1, req).code, 2003);
  auto r = cacheCall(CacheService::kNamespace, namespaces[1]["address"], 1003, 1, req);
  ASSERT_EQ(r.code, 0) << r.text;
  // Guards the subtraction below: "orvelrpc_zstd" is 13 characters, and a shorter attachment would
  // wrap the unsigned offset and make substr throw.
  ASSERT_GT(r.attachment.size(), 13u);
  EXPECT_EQ(r.attachment.substr(r.attachment.size() - 13), "orvelrpc_zstd");
  auto sc = cacheCall(CacheService::kStorage, storages[0]["address"], 1001, 2,
                      connectRequest(CacheService::kStorage, headerBytes("hadoop"), std::nullopt));
  EXPECT_EQ(sc.code, 0) << sc.text;

  EXPECT_EQ(qvo::testing::stopServing(proc.pid), 0);
}

// A status request (namespace 3009) for `path` as alice.
std::string processStatusRequest(const std::string& path) {
  flatbuffers::FlatBufferBuilder b(1024);
  const std::string header = headerBytes("alice");
  // The length is passed explicitly because the header is serialized bytes, which may contain
  // zeros.
  auto h = b.CreateString(header.data(), header.size());
  // FlatBuffers forbids creating a string while a table is being built. The path is created as an
  // argument, so it is finished before the call starts the table.
  b.Finish(fb::CreateQvfsxCltStatusRequest(b, h, b.CreateString(path)));
  return fbBytes(b);
}

// The file size a status reply names; none when the reply does not verify down to the inode.
std::optional<std::int64_t> processStatusSize(const std::string& reply) {
  // The pointer only carries the table type to verify and is never dereferenced, so callers pass a
  // typed null. The nullptr given to VerifyBuffer means that no file identifier is checked.
  auto verified = [](const std::string& bytes, auto* type) {
    flatbuffers::Verifier v(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return v.VerifyBuffer<std::remove_pointer_t<decltype(type)>>(nullptr);
  };
  // The reply is three buffers deep: its status field holds the bytes of a second FlatBuffer,
  // whose inode field holds a third. Verifying the outer one says nothing about the bytes inside,
  // so each level is verified before its root is read.
  if (!verified(reply, static_cast<fb::QvfsxNssFileletStatusReply*>(nullptr))) return std::nullopt;
  const auto* r = flatbuffers::GetRoot<fb::QvfsxNssFileletStatusReply>(reply.data());
  // A buffer can verify with an optional field absent, so null needs its own test.
  if (r->status() == nullptr) return std::nullopt;
  const std::string status = r->status()->str();
  if (!verified(status, static_cast<fb::QvfsxFileletStatus*>(nullptr))) return std::nullopt;
  const auto* f = flatbuffers::GetRoot<fb::QvfsxFileletStatus>(status.data());
  if (f->inode() == nullptr) return std::nullopt;
  const std::string inode = f->inode()->str();
  if (!verified(inode, static_cast<fb::QvfsxInodeStatus*>(nullptr))) return std::nullopt;
  return flatbuffers::GetRoot<fb::QvfsxInodeStatus>(inode.data())->fileSize();
}

TEST(FakeCacheProcess, ServesMountsFromTheirBackEndsUnderTheCacheSetPoliciesItIsGiven) {
  qvo::testing::TempDir dir;
  qvo::testing::writeFile(dir.file("f"), "12345");
  const std::string log = dir.file("requests.log");
  const std::string lake = "local://" + dir.path();
  const qvo::testing::ServingProcess proc = qvo::testing::startServing(
      {QVO_FAKE_CACHE_CLUSTER_BIN, "--namespaces", "1", "--mount", "/lake=" + lake, "--mount",
       "/objs=vos://bkt/data/", "--cache-set", "hot=/lake/hot", "--cache-set", "objs=/objs", "--strategy", "DHT",
       "--write-policy", "WRITE_THROUGH", "--meta-policy", "ONCE", "--read-policy", "HIT_ONLY", "--log", log},
      "namespaces=");
  ASSERT_GT(proc.pid, 0);
  std::map<std::string, std::string> words;
  std::istringstream lines(proc.output);
  for (std::string line; std::getline(lines, line);) {
    // emplace keeps the first value seen for a key over the whole output, unlike the assignment in
    // wordsOf. Words repeated from node to node, such as address, would therefore show only the
    // first node's; this test reads just objects and namespaces.
    for (const auto& [k, v] : wordsOf(line)) words.emplace(k, v);
  }
  EXPECT_EQ(words["objects"].rfind("127.0.0.1:", 0), 0u) << proc.output;
  const std::string ns = words["namespaces"];

  // The cache sets: real paths below their mounts' back ends, the policies the flags named.
  auto connect = cacheCall(CacheService::kNamespace, ns, 1003, 1,
                           connectRequest(CacheService::kNamespace, headerBytes("hadoop"), std::nullopt));
  ASSERT_EQ(connect.code, 0) << connect.text;
  const auto* reply = flatbuffers::GetRoot<fb::QvfsxCltConnectReply>(connect.attachment.data());
  ASSERT_TRUE(reply->cacheSetList());
  const std::string setBytes = reply->cacheSetList()->str();
  flatbuffers::Verifier v(reinterpret_cast<const std::uint8_t*>(setBytes.data()), setBytes.size());
  ASSERT_TRUE(v.VerifyBuffer<fb::QvfsxCacheSetList>(nullptr));
  const auto* sets = flatbuffers::GetRoot<fb::QvfsxCacheSetList>(setBytes.data())->statuses();
  // The null test comes first, so a list without statuses fails here instead of being
  // dereferenced.
  ASSERT_TRUE(sets && sets->size() == 2u);
  const std::pair<const char*, std::string> expected[] = {{"hot", lake + "/hot"}, {"objs", "vos://bkt/data"}};
  for (unsigned i = 0; i < 2; ++i) {
    const auto* set = sets->Get(i);
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(set->name()->str(), expected[i].first);
    EXPECT_EQ(set->realPath()->str(), expected[i].second);
    EXPECT_EQ(set->cacheStrategy(), fb::QvfsxCacheStrategy_DHT);
    EXPECT_EQ(set->writePolicy(), fb::QvfsxWritePolicy_WRITE_THROUGH);
    EXPECT_EQ(set->metaPolicy(), fb::QvfsxMetaPolicy_ONCE);
    EXPECT_EQ(set->readPolicy(), fb::QvfsxReadPolicy_HIT_ONLY);
    // No flag sets the replica counts, so these are the values the process uses by itself.
    EXPECT_EQ(set->readCacheReplica(), 1);
    EXPECT_EQ(set->writeCacheReplica(), 1);
  }

  // The local mount's status answers come from the directory.
  auto present = cacheCall(CacheService::kNamespace, ns, 3009, 2, processStatusRequest(lake + "/f"));
  ASSERT_EQ(present.code, 0) << present.text;
  // The file written at the start holds "12345", hence 5 bytes.
  EXPECT_EQ(processStatusSize(present.attachment), 5);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 3009, 3, processStatusRequest(lake + "/missing")).code, 13001);

  // The object mount's come from the fake object store the process runs (it takes any request
  // without --object-key), under the bucket's name alone or with the endpoint the cache reached it on.
  const std::string objects = words["objects"];
  // --noproxy keeps a proxy set in the environment from taking the loopback request. Without a
  // fail option curl exits 0 even on an HTTP error status, so it is the status calls below that
  // prove the object was stored.
  const auto put = qvo::testing::runProgram({"curl", "-sS", "--noproxy", "*", "-X", "PUT", "--data-binary", "abc",
                                             "http://" + objects + "/bkt/data/o"});
  ASSERT_EQ(put.exitCode, 0) << put.err;
  const std::string port = objects.substr(objects.rfind(':'));
  // Continues after call ids 1 to 3 used above; the two URLs take 4 and 5.
  std::uint64_t callId = 4;
  for (const std::string& url : {std::string("vos://bkt/data/o"), "vos://bkt.127.0.0.1" + port + "/data/o"}) {
    auto object = cacheCall(CacheService::kNamespace, ns, 3009, callId++, processStatusRequest(url));
    ASSERT_EQ(object.code, 0) << url << ": " << object.text;
    EXPECT_EQ(processStatusSize(object.attachment), 3) << url;
  }

  // The process is ended before its log is read, so nothing can be appended during the comparison.
  ASSERT_EQ(qvo::testing::stopServing(proc.pid), 0);
  const std::string served = qvo::testing::readFile(log);
  // One line per cache call, in the order made: the connect, the present file, the missing one and
  // the two object URLs. The curl upload adds no line, and the status calls log an empty user
  // although their header was built for alice.
  EXPECT_EQ(served,
            "namespace 1003 user=hadoop code=0\n"
            "namespace 3009 user= code=0\n"
            "namespace 3009 user= code=13001\n"
            "namespace 3009 user= code=0\n"
            "namespace 3009 user= code=0\n");
}

// Each storage line names the node's own data directory, where its containers lie (the directory
// a short-circuit client is given), after the words the demo scripts take from it.
TEST(ErrorsFakeCacheProcess, PrintsEachStorageNodesDataDirectory) {
  const qvo::testing::ServingProcess proc =
      qvo::testing::startServing({QVO_FAKE_CACHE_CLUSTER_BIN, "--namespaces", "1", "--storages", "2"}, "namespaces=");
  ASSERT_GT(proc.pid, 0);
  std::vector<std::string> lines, dirs;
  std::vector<bool> present;
  std::istringstream text(proc.output);
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("storage=", 0) != 0) continue;
    lines.push_back(line);
    dirs.push_back(wordsOf(line)["data_dir"]);
    // Sampled while the process still runs, because the directory is expected to be gone once it
    // has stopped.
    present.push_back(!dirs.back().empty() && std::filesystem::is_directory(dirs.back()));
  }
  // Stopped ahead of the assertions on the lines, so a failure among them cannot leave the process
  // running.
  EXPECT_EQ(qvo::testing::stopServing(proc.pid), 0);
  ASSERT_EQ(lines.size(), 2u) << proc.output;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The line's start is rebuilt from its own words, which pins their order and single spaces as
    // well as their presence. The closing space demands that more follows the address.
    auto w = wordsOf(lines[i]);
    // As examples/run_cache_demo.sh reads the address: "storage=0 address=<host:port> ...".
    EXPECT_EQ(lines[i].rfind("storage=" + w["storage"] + " address=" + w["address"] + " ", 0), 0u);
    // front() on an empty string is undefined, so this check has to end the test first.
    ASSERT_FALSE(dirs[i].empty());
    EXPECT_EQ(dirs[i].front(), '/');
    EXPECT_TRUE(present[i]) << "a directory while the process serves";
    EXPECT_FALSE(std::filesystem::exists(dirs[i])) << "removed when the process ends";
  }
  EXPECT_NE(dirs[0], dirs[1]) << "each node has a directory of its own";
}

TEST(FakeCacheProcess, RefusesFlagsItCannotCarryOut) {
  // Each case needs at least two arguments, since the trace below prints the first two; says is a
  // fragment that the error output must contain.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Policy names are case-sensitive: "once" is refused here, while the mount test above starts
  // with ONCE.
  const Case cases[] = {
      {{"--write-policy", "WRITE_SOMETIMES"}, "--write-policy takes one of WRITE_AROUND, WRITE_THROUGH, WRITE_ASYNC, CACHE_ONLY"},
      {{"--meta-policy", "once"}, "--meta-policy takes one of ALWAYS, ONCE, NEVER, TTL"},
      {{"--mount", "/x=local:///no/such/directory"}, "no such directory"},
      {{"--mount", "/x=local://relative"}, "no such directory"},
      {{"--mount", "/o=vos://"}, "a vos:// mount names a bucket"},
      {{"--object-key", "no-colon"}, "--object-key takes A:B"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {QVO_FAKE_CACHE_CLUSTER_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // Flags that were accepted would leave the process serving instead of exiting, hence the 30
    // seconds passed here.
    const auto r = qvo::testing::runProgram(argv, {}, std::chrono::seconds(30));
    // The exit code and the message are both checked, so a process that ends for another reason
    // does not pass as a refusal.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace fakecache
