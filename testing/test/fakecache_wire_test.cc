// The fake cache cluster against oracles nobody here wrote: envelopes encoded by protoc, request
// tables built by flatc from JSON written from the tables, replies decoded by flatc, compressed
// replies unpacked by the zstd program.
#include <gtest/gtest.h>
#include <zstd.h>

#include <sstream>

#include "fakecache_client.h"
#include "helpers/run_program.h"

namespace fakecache {
namespace {

using qvo::testing::runProgram;
using qvo::testing::TempDir;

std::string vectorFile(const std::string& name) {
  return qvo::testing::readFile(std::string(QVO_FAKECACHE_VECTORS) + "/" + name);
}

std::string schemaOf(const std::string& rootType) {
  if (rootType == "QvfsxRequestHeader") return std::string(QVO_CACHE_COMMON_FBS) + "/qvfsx_request_header.fbs";
  if (rootType == "QvfsxStsTransmitBlockletRequest") return std::string(QVO_CACHE_COMMON_FBS) + "/qvfsx_transmit.fbs";
  if (rootType == "QvfsxCacheSetList" || rootType == "QvfsxClientletInfo")
    return std::string(QVO_CACHE_COMMON_FBS) + "/qvfsx_records.fbs";
  return std::string(QVO_CACHE_CLIENT_FBS) + "/qvfsx_connect.fbs";
}

// flatc -b of a JSON text.
std::string flatcBuild(const std::string& json, const std::string& rootType) {
  TempDir dir;
  qvo::testing::writeFile(dir.file("in.json"), json);
  auto r = runProgram({QVO_FLATC, "-b", "--no-warnings", "--allow-non-utf8", "--root-type", "qvfsx.fb." + rootType, "-o", dir.path(), schemaOf(rootType),
                       dir.file("in.json")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return qvo::testing::readFile(dir.file("in.bin"));
}

// JSON text without whitespace outside strings and without a comma before a closing brace.
std::string compactText(const std::string& text) {
  std::string compact;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) inString = !inString;
    if (!inString && (c == ' ' || c == '\n')) continue;
    compact.push_back(c);
  }
  for (std::size_t p; (p = compact.find(",}")) != std::string::npos;) compact.erase(p, 1);
  return compact;
}

std::string expectedJson(const std::string& file) { return compactText(vectorFile(file)); }

// flatc's JSON of a buffer, compacted, with the top-level fields named in `drop` left out.
std::string flatcJson(const std::string& bytes, const std::string& rootType, const std::vector<std::string>& drop = {}) {
  TempDir dir;
  qvo::testing::writeFile(dir.file("buf.bin"), bytes);
  auto r = runProgram({QVO_FLATC, "--json", "--no-warnings", "--strict-json", "--raw-binary", "--allow-non-utf8", "--root-type",
                       "qvfsx.fb." + rootType, "-o", dir.path(), schemaOf(rootType), "--", dir.file("buf.bin")});
  if (r.exitCode != 0) return "<flatc refused the buffer>";
  std::istringstream lines(qvo::testing::readFile(dir.file("buf.json")));
  std::string kept, line;
  while (std::getline(lines, line)) {
    bool skip = false;
    for (const auto& d : drop) skip = skip || line.rfind("  \"" + d + "\":", 0) == 0;
    if (!skip) kept += line + "\n";
  }
  return compactText(kept);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t p; (p = text.find(from)) != std::string::npos;) text.replace(p, from.size(), to);
  return text;
}

// A request JSON with its nested header (and client record) built by flatc.
std::string requestFromJson(const std::string& file, const std::string& rootType) {
  const std::string header = flatcBuild(vectorFile("request_header.json"), "QvfsxRequestHeader");
  const std::string client = flatcBuild(vectorFile("clientlet_info.json"), "QvfsxClientletInfo");
  std::string json = replaced(vectorFile(file), "@HEADER@", qvo::testing::hexEscaped(header));
  json = replaced(json, "@CLIENT@", qvo::testing::hexEscaped(client));
  return flatcBuild(json, rootType);
}

TEST(FakeCacheEnvelope, GeneratedEnvelopesEqualProtocEncodings) {
  tarvofsxrpc::NamespaceRequest ns;
  ns.set_method(tarvofsxrpc::nssClientConnectRequestId);
  EXPECT_EQ(ns.SerializeAsString(), std::string("\x08\xeb\x07", 3));
  EXPECT_EQ(ns.SerializeAsString(), vectorFile("namespace_1003.bin"));
  ns.set_callid(1);
  EXPECT_EQ(ns.SerializeAsString(), std::string("\x08\xeb\x07\x10\x01", 5));
  EXPECT_EQ(ns.SerializeAsString(), vectorFile("namespace_1003_call1.bin"));
  ns.set_method(tarvofsxrpc::nssEchoTestRequestId);
  ns.set_callid(~std::uint64_t{0});
  EXPECT_EQ(ns.SerializeAsString(), vectorFile("namespace_5000_callmax.bin"));

  tarvofsxrpc::StorageRequest st;
  st.set_method(tarvofsxrpc::stsHeartbeatRequestId);
  st.set_callid(7);
  EXPECT_EQ(st.SerializeAsString(), vectorFile("storage_1002_call7.bin"));
  tarvofsxrpc::TransferRequest tr;
  tr.set_method(tarvofsxrpc::transmitRequestId);
  tr.set_callid(0);
  EXPECT_EQ(tr.SerializeAsString(), vectorFile("transfer_3_call0.bin"));
  tarvofsxrpc::ClientRequest cl;
  cl.set_method(tarvofsxrpc::clientP2PDownloadRequestId);
  EXPECT_EQ(cl.SerializeAsString(), vectorFile("client_1001.bin"));
}

TEST(FakeCacheEnvelope, EnumerationsKeepTheirCountsAndGaps) {
  EXPECT_EQ(tarvofsxrpc::NamespaceMethod_descriptor()->value_count(), 70);
  EXPECT_EQ(tarvofsxrpc::StorageMethod_descriptor()->value_count(), 21);
  EXPECT_EQ(tarvofsxrpc::TransferMethod_descriptor()->value_count(), 8);
  EXPECT_EQ(tarvofsxrpc::ClientMethod_descriptor()->value_count(), 1);
  for (int gap : {1014, 2009, 2012, 2016, 2020, 2035, 2037, 3000, 3028, 3030, 3048, 4099, 4102, 4299, 4304, 4999}) {
    EXPECT_EQ(qvtest::cacheMethodIdName(CacheService::kNamespace, gap), nullptr) << gap;
  }
  EXPECT_STREQ(qvtest::cacheMethodIdName(CacheService::kNamespace, 2010), "nssBlockFinalizeFileletRequestId");
  EXPECT_STREQ(qvtest::cacheMethodIdName(CacheService::kStorage, 2010), "stsShortCircuitReadRequestId");
  EXPECT_STREQ(qvtest::cacheMethodIdName(CacheService::kPeer, 1001), "clientP2PDownloadRequestId");
  EXPECT_STREQ(qvtest::cacheMethodIdName(CacheService::kStorage, 1001), "stsConnectRequestId");
}

// protoc's bytes go to the fake as they are and are read as the envelope they encode.
TEST(FakeCacheEnvelope, ProtocBytesAreReadByTheFake) {
  qvtest::FakeCacheCluster cluster;
  const std::string req = requestFromJson("clt_connect_request.json", "QvfsxCltConnectRequest");
  for (const char* file : {"namespace_1003_call1.bin", "namespace_1003.bin"}) {
    auto r = rawCall(cluster.address(CacheService::kNamespace, 0), "tarvofsxrpc.NamespaceService", "namespaceRpcCall",
                     vectorFile(file), req);
    ASSERT_TRUE(r.answered) << file;
    EXPECT_EQ(r.code, 0) << r.text;
  }
  auto log = cluster.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method_id, 1003);
  EXPECT_EQ(log[0].call_id, std::optional<std::uint64_t>(1));
  EXPECT_EQ(log[1].method_id, 1003);
  EXPECT_EQ(log[1].call_id, std::nullopt);
  EXPECT_EQ(log[1].user, "hadoop");
}

// Request tables built by flatc are read: the heartbeats and connects record what they carry.
TEST(FakeCacheFlatc, RequestsBuiltByFlatcAreRead) {
  qvtest::FakeCacheCluster cluster;
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  const auto st = cluster.address(CacheService::kStorage, 0);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1004, 3,
                      requestFromJson("clt_heartbeat_request.json", "QvfsxCltHeartbeatRequest")).code, 0);
  EXPECT_EQ(cacheCall(CacheService::kStorage, st, 1002, 4,
                      requestFromJson("sts_heartbeat_request.json", "QvfsxStsHeartbeatRequest")).code, 0);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 1003, 5,
                      requestFromJson("clt_connect_request.json", "QvfsxCltConnectRequest")).code, 0);
  auto st1001 = cacheCall(CacheService::kStorage, st, 1001, 6,
                          requestFromJson("sts_connect_request.json", "QvfsxStsConnectRequest"));
  EXPECT_EQ(st1001.code, 0) << st1001.text;

  auto hbs = cluster.heartbeats();
  ASSERT_EQ(hbs.size(), 2u);
  EXPECT_EQ(hbs[0].service, CacheService::kNamespace);
  EXPECT_EQ(hbs[0].client_id, 1);
  EXPECT_EQ(hbs[0].mount_version, -1);
  EXPECT_EQ(hbs[0].report_metrics, std::optional<std::string>("{\"reads\":3}"));
  EXPECT_EQ(hbs[1].service, CacheService::kStorage);
  EXPECT_EQ(hbs[1].client_id, 5);
  EXPECT_EQ(hbs[1].mount_version, 12);
  EXPECT_EQ(hbs[1].report_metrics, std::optional<std::string>(""));  // present and empty
  auto cs = cluster.connects();
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].client_id, std::optional<std::int32_t>(2147483647));
  EXPECT_EQ(cs[0].storage_id, std::optional<std::string>("storage-1"));
  EXPECT_EQ(cs[1].assigned_client_id, 1);

  // A transmit frame around a flatc-built footer.
  const std::string footer = requestFromJson("transmit_footer.json", "QvfsxStsTransmitBlockletRequest");
  auto tr = cacheCall(CacheService::kTransfer, cluster.address(CacheService::kTransfer, 0), 3, 99,
                      transmitFrame("hello world", footer));
  EXPECT_EQ(tr.code, 0) << tr.text;
  auto kept = cluster.transmits();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].call_id, 99u);
  EXPECT_EQ(kept[0].offset, 4096);
  EXPECT_EQ(kept[0].local_replica_policy, 2);
  EXPECT_TRUE(kept[0].end_of_blocklet);
  EXPECT_EQ(kept[0].user, "hadoop");
  EXPECT_EQ(cluster.transmitted("/data/a", "blk-7", 4096), std::optional<std::string>("hello world"));
}

qvtest::CacheClusterView scriptedView() {
  qvtest::CacheClusterView v;
  v.storage_nodes = std::vector<std::string>{"10.0.0.1:7001", "10.0.0.2:7001"};
  v.mount_version = 12;
  v.mounts = std::vector<qvtest::CacheMount>{{"/data", "s3://bucket/data", 1, "", "", ""},
                                            {"/logs", "vos://logs", 0, "AK", "SK", "static"}};
  qvtest::CacheSetEntry hot;
  hot.name = "hot";
  hot.path = "/data";
  hot.real_path = "/data";
  hot.cache_strategy = 1;
  hot.read_policy = 1;
  hot.write_policy = 1;
  hot.read_cache_replica = 2;
  hot.pread_threshold = 0.5f;
  v.cache_sets = std::vector<qvtest::CacheSetEntry>{hot};
  v.configuration = "opaque-configuration";
  v.staging_addresses = std::vector<std::string>{"10.0.0.9:7100"};
  return v;
}

template <typename T>
const T* replyRoot(const std::string& bytes) {
  return flatbuffers::GetRoot<T>(bytes.data());
}

// The fake's replies decoded by flatc equal the JSON written from the tables, nested lists too.
TEST(FakeCacheFlatc, RepliesDecodedByFlatcEqualTheExpectedJson) {
  qvtest::FakeCacheCluster cluster;
  cluster.setView(scriptedView());
  cluster.setClock(1760000000123);
  const auto ns = cluster.address(CacheService::kNamespace, 0);
  const auto st = cluster.address(CacheService::kStorage, 0);
  const std::string header = headerBytes("hadoop");
  const std::vector<std::string> nested = {"node", "configuration", "mountPoints", "cacheSetList"};
  const std::string mounts = expectedJson("mount_list.json");
  const std::string sets = expectedJson("cache_set_list.json");

  auto c = cacheCall(CacheService::kNamespace, ns, 1003, 1, connectRequest(CacheService::kNamespace, header, std::nullopt));
  ASSERT_EQ(c.code, 0) << c.text;
  EXPECT_EQ(flatcJson(c.attachment, "QvfsxCltConnectReply", nested), expectedJson("clt_connect_reply.json"));
  const auto* cr = replyRoot<fb::QvfsxCltConnectReply>(c.attachment);
  EXPECT_EQ(cr->configuration()->str(), "opaque-configuration");
  EXPECT_EQ(flatcJson(cr->mountPoints()->str(), "QvfsxMountPointletList"), mounts);
  EXPECT_EQ(flatcJson(cr->cacheSetList()->str(), "QvfsxCacheSetList"), sets);

  auto h = cacheCall(CacheService::kNamespace, ns, 1004, 2, heartbeatRequest(CacheService::kNamespace, header, 1, 12, ""));
  ASSERT_EQ(h.code, 0) << h.text;
  EXPECT_EQ(flatcJson(h.attachment, "QvfsxCltHeartbeatReply", nested), expectedJson("clt_heartbeat_reply.json"));
  EXPECT_EQ(flatcJson(replyRoot<fb::QvfsxCltHeartbeatReply>(h.attachment)->mountPoints()->str(), "QvfsxMountPointletList"),
            mounts);

  auto sc = cacheCall(CacheService::kStorage, st, 1001, 3, connectRequest(CacheService::kStorage, header, std::nullopt));
  ASSERT_EQ(sc.code, 0) << sc.text;
  EXPECT_EQ(flatcJson(sc.attachment, "QvfsxStsConnectReply", nested), expectedJson("sts_connect_reply.json"));
  const auto* scr = replyRoot<fb::QvfsxStsConnectReply>(sc.attachment);
  EXPECT_EQ(flatcJson(scr->node()->str(), "QvfsxNodeletInfo"),
            compactText(replaced(vectorFile("nodelet_info.json"), "@TRANSFER@", cluster.address(CacheService::kTransfer, 0))));
  EXPECT_EQ(flatcJson(scr->cacheSetList()->str(), "QvfsxCacheSetList"), sets);
  EXPECT_EQ(scr->mountPoints(), nullptr);

  auto sh = cacheCall(CacheService::kStorage, st, 1002, 4, heartbeatRequest(CacheService::kStorage, header, 1, 12, ""));
  ASSERT_EQ(sh.code, 0) << sh.text;
  EXPECT_EQ(flatcJson(sh.attachment, "QvfsxStsHeartbeatReply", nested), expectedJson("sts_heartbeat_reply.json"));
  EXPECT_EQ(flatcJson(replyRoot<fb::QvfsxStsHeartbeatReply>(sh.attachment)->cacheSetList()->str(), "QvfsxCacheSetList"),
            sets);
}

// Absent view fields are not written; an empty list is written empty.
TEST(FakeCacheFlatc, AbsentAndEmptyViewFields) {
  qvtest::FakeCacheCluster cluster;
  qvtest::CacheClusterView v;
  v.storage_nodes = std::vector<std::string>{};
  cluster.setView(v);
  auto h = cacheCall(CacheService::kNamespace, cluster.address(CacheService::kNamespace, 0), 1004, 1,
                     heartbeatRequest(CacheService::kNamespace, headerBytes("hadoop"), 1, -1, ""));
  ASSERT_EQ(h.code, 0);
  EXPECT_EQ(flatcJson(h.attachment, "QvfsxCltHeartbeatReply"), "{\"storageNodes\":[]}");
}

// Marked replies unpacked by the zstd program equal the plain reply; without the content size the
// frame header says so.
TEST(FakeCacheZstd, MarkedRepliesUnpackToThePlainOnes) {
  qvtest::FakeCacheCluster cluster;
  cluster.setView(scriptedView());
  cluster.setClock(1760000000123);
  const auto st = cluster.address(CacheService::kStorage, 0);
  const std::string req = heartbeatRequest(CacheService::kStorage, headerBytes("hadoop"), 1, 12, "");
  const std::string plain = cacheCall(CacheService::kStorage, st, 1002, 1, req).attachment;
  ASSERT_FALSE(plain.empty());
  for (auto enc : {qvtest::CacheReplyEncoding::kZstd, qvtest::CacheReplyEncoding::kZstdNoContentSize}) {
    cluster.setReplyEncoding(CacheService::kStorage, 1002, enc);
    const std::string marked = cacheCall(CacheService::kStorage, st, 1002, 2, req).attachment;
    ASSERT_GT(marked.size(), qvtest::kCacheZstdMarkerSize);
    EXPECT_EQ(marked.substr(marked.size() - 13), "orvelrpc_zstd");
    const std::string frame = marked.substr(0, marked.size() - 13);
    const auto size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (enc == qvtest::CacheReplyEncoding::kZstd) {
      EXPECT_EQ(size, plain.size());
    } else {
      EXPECT_EQ(size, ZSTD_CONTENTSIZE_UNKNOWN);
    }
    TempDir dir;
    qvo::testing::writeFile(dir.file("r.zst"), frame);
    auto r = runProgram({"zstd", "-q", "-d", "-f", dir.file("r.zst"), "-o", dir.file("r")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qvo::testing::readFile(dir.file("r")), plain);
  }
}

}  // namespace
}  // namespace fakecache
