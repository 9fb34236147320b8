// The transfer-service client: the LRU table of RPC clients per address, each operation's
// envelope and attachment as the fake cache cluster logged it, data replies handed over as they
// came, failures reaching the call, and operations without an RPC client.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_lru_cache.h"
#include "client/qvfsx_store_config.h"
#include "common/qvfsx_host_port.h"
#include "core/rpc/qvo_rpc_client.h"
#include "corecall/qvfsx_stream_rpc_client.h"
#include "corecall/qvfsx_transfer_calls.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"
#include "fbproto/qvfsx_transmit_proto.h"
#include "rpc/qvfsx_brpc_util.h"
#include "runtime/net/channel.h"
#include "testing/fake_cache_cluster.h"
#include "testing/log_capture.h"

namespace {

using qvtest::CacheFault;
using qvtest::CacheService;
using qvtest::FakeCacheCluster;
using Bytes = std::shared_ptr<std::string>;

// The protos and the client take strings by shared pointer, so literals are wrapped here.
Bytes tstr(const std::string& s) { return std::make_shared<std::string>(s); }

// The header travels as already encoded bytes inside another request, so it is returned encoded
// and not as an object.
Bytes aliceHeader() {
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  header->setUsername(tstr("alice"));
  return header->encode();
}

// The requests the transfer service takes: a range of a blocklet, and a transmit's close.
Bytes rangeRequest() {
  // Both kinds of download call send exactly these bytes. The tests build the request again to
  // learn the attachment size they expect in the log, so the content has to stay the same from
  // call to call.
  QvfsxStsDownloadBlockletRequestProto r;
  r.setRequestHeaderData(aliceHeader());
  r.setBlockletId(tstr("b1"));
  r.setOffset(0);
  r.setLength(16);
  return r.encode();
}

Bytes closeTransmitRequest() {
  // Also built a second time by the test that compares attachment sizes, so it must not contain
  // anything that varies.
  QvfsxStsCloseTransmitRequestProto r;
  r.setRequestHeaderData(aliceHeader());
  return r.encode();
}

TEST(LruCache, EvictsTheLeastRecentlyUsed) {
  QvfsxLruCache<std::string, int> cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  // Reading counts as use. Without this lookup "a" would be the oldest entry and the insertion of
  // "c" would evict it in place of "b".
  EXPECT_EQ(cache.get2("a"), 1);  // a is now the most recently used
  cache.put("c", 3);
  EXPECT_FALSE(cache.get2("b"));
  EXPECT_EQ(cache.get2("a"), 1);
  EXPECT_EQ(cache.get2("c"), 3);
  // Writing to a key that is present evicts nothing and makes it the newest. The order is then
  // "a", "c", so "d" pushes out "a".
  cache.put("c", 4);  // replaces and refreshes
  cache.put("d", 5);
  EXPECT_FALSE(cache.get2("a"));
  EXPECT_EQ(cache.get2("c"), 4);
  // Only "d" is left after this, hence the size of 1.
  cache.remove("c");
  EXPECT_FALSE(cache.get2("c"));
  EXPECT_EQ(cache.size(), 1u);

  // A capacity of 0 is raised to 1, so the latest entry can always be found again: "y" replaces
  // "x".
  QvfsxLruCache<std::string, int> none(0);  // at least one entry
  none.put("x", 1);
  none.put("y", 2);
  EXPECT_EQ(none.capacity(), 1u);
  EXPECT_FALSE(none.get2("x"));
  EXPECT_EQ(none.get2("y"), 2);
}

TEST(ReplyAddresses, OnlyHostAndPortAreDialled) {
  struct Case {
    const char* address;
    bool usable;
  };
  // The port must be all digits and lie between 1 and 65535, so 0, 65536 and "80x" fail. An IPv6
  // host needs both brackets. Spaces, slashes and a trailing newline make an address unusable,
  // while dashes and underscores in a host name are accepted.
  const std::vector<Case> cases = {
      {"10.0.0.1:8001", true},   {"node-1.cluster_a:65535", true}, {"[fe80::1]:80", true},
      {"10.0.0.1", false},       {":8001", false},                 {"10.0.0.1:", false},
      {"10.0.0.1:0", false},     {"10.0.0.1:65536", false},        {"10.0.0.1:80x", false},
      {"a b:80", false},         {"host/path:80", false},          {"[fe80::1:80", false},
      {"h:80\n", false},         {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qvfsxIsHostPort(c.address), c.usable) << c.address;
}

// A transmit call that sends one part of a blocklet and keeps what came back.
class TestTransmitCall : public QvfsxCacheTransmitCall {
 public:
  TestTransmitCall(std::string data, uint64_t callId)
      : QvfsxCacheTransmitCall(nullptr, nullptr, nullptr), _data(std::move(data)) {
    // The id is chosen by the test so that it can be recognised in the cluster's log.
    setCallId(callId);
  }
  // Called while the call is being sent. It describes the part in a footer, with the same id, path
  // and blocklet the test later looks up, and has the footer and the data framed together into the
  // output buffer.
  void prepareTransmitRequest(qvrt::net::IOBuf& out, LentData&) override {
    auto footer = std::make_shared<QvfsxStsTransmitBlockletRequestProto>();
    footer->setRequestHeaderData(aliceHeader());
    footer->setCallId(getCallId());
    footer->setFullPath(tstr("/t/file"));
    footer->setBlockletId(tstr("b1"));
    // The length in the footer must match the data framed below, so both come from _data.
    footer->setLength(static_cast<int32_t>(_data.size()));
    footer->setEndOfBlocklet(true);
    QvfsxBrpcUtil::generateTransmitBuf(footer, tstr(_data), out, false);
    // Measured after framing, so it covers footer, data and framing. This is the attachment size
    // the cluster should log; it stays 0 until the call has been transmitted.
    frameSize = out.size();
  }
  Bytes prepareCloseRequest() override { return closeTransmitRequest(); }
  std::size_t frameSize = 0;

 private:
  std::string _data;
};

// A download call (either kind) that sends a fixed request and records what came back.
template <typename Base>
class RecordingDownloadCall : public Base {
 public:
  // Passes everything after the id on to the base constructor, since the two download calls take
  // different arguments.
  template <typename... Args>
  explicit RecordingDownloadCall(uint64_t callId, Args&&... args) : Base(std::forward<Args>(args)...) {
    // Needs this-> because the base depends on the template parameter, and the compiler does not
    // look names up there otherwise.
    this->setCallId(callId);
  }
  Bytes prepareDownloadRequest() override { return rangeRequest(); }
  // Swapping takes the data over without a copy and also replaces whatever was held before, so an
  // empty reply leaves an empty buffer and not the old content. The counter tells an empty reply
  // from no reply.
  void processBlockletReply(qvrt::net::IOBuf& data) override {
    ++blockletReplies;
    received.swap(data);
  }
  // Counted because the reply itself may be null: a null reply with a count of 1 means that the
  // call was answered without an attachment.
  void processReply(Bytes bytes) override {
    ++replies;
    reply = std::move(bytes);
  }
  // A null message is stored as a visible marker, so it cannot be confused with an empty one.
  void processError(int32_t code, Bytes message) override {
    errCode = code;
    errMsg = message ? *message : "<absent>";
  }
  int blockletReplies = 0;
  int replies = 0;
  qvrt::net::IOBuf received;
  Bytes reply;
  int32_t errCode = 0;
  std::string errMsg;
};

struct TestDownloadCall : RecordingDownloadCall<QvfsxClientDownloadCall> {
  // The base gets null for its collaborators; the overrides above handle the request, the replies
  // and the error without them.
  explicit TestDownloadCall(uint64_t callId) : RecordingDownloadCall(callId, nullptr, nullptr, nullptr) {}
};

struct TestRandomDownloadCall : RecordingDownloadCall<QvfsxClientRandomDownloadCall> {
  // Offset 0 and length 16 are the same range as the one in the fixed request.
  explicit TestRandomDownloadCall(uint64_t callId)
      : RecordingDownloadCall(callId, nullptr, nullptr, nullptr, 0, 16, nullptr, true) {}
};

class TransferClientTest : public ::testing::Test {
 protected:
  // Without a key the configuration stays untouched and the defaults apply; otherwise a single
  // setting is changed.
  std::shared_ptr<QvfsxCacheConnectorOptions> options(const std::string& key = "", const std::string& value = "") {
    auto c = std::make_shared<QvfsxStoreConfig>();
    if (!key.empty()) c->setString(key, value);
    return std::make_shared<QvfsxCacheConnectorOptions>(c);
  }
  Bytes transferAddress() { return tstr(_cluster.address(CacheService::kTransfer)); }

  FakeCacheCluster _cluster;
};

TEST_F(TransferClientTest, OneClientPerAddressInABoundedTable) {
  QvfsxStreamRpcClient transfer(options());
  qvo::testing::LogCapture log;
  auto first = transfer.initClient(transferAddress());
  ASSERT_TRUE(first);
  // The same pointer, not merely an equal client: the table has to return the entry it already
  // holds.
  EXPECT_EQ(transfer.initClient(transferAddress()), first);
  const std::string created = "Create a new rpc channel for address " + *transferAddress();
  // The first and the last position of the text coincide when it is not written a second time.
  EXPECT_EQ(log.text().find(created), log.text().rfind(created)) << "only the first lookup creates";

  // 100 entries by default: the 101st address evicts the least recently used one.
  std::vector<std::shared_ptr<QvoRpcClient>> clients;
  // The table holds the transfer address plus 99 of these; the hundredth, port 20099, pushes the
  // transfer address out. The pointers are kept so that a client evicted from the table stays
  // alive and a new one cannot turn up at the same memory address, which would spoil the
  // comparisons below.
  for (int i = 0; i < 100; ++i) clients.push_back(transfer.initClient(tstr("127.0.0.1:" + std::to_string(20000 + i))));
  EXPECT_NE(transfer.initClient(transferAddress()), first) << "the first address was the least recently used";
  // Now 20001 is the oldest; a lookup of it protects it and 20002 goes instead.
  EXPECT_EQ(transfer.initClient(tstr("127.0.0.1:20001")), clients[1]);
  // One more new address. Because 20001 was just looked up, 20002 is now the oldest and has to go.
  transfer.initClient(tstr("127.0.0.1:29999"));
  EXPECT_EQ(transfer.initClient(tstr("127.0.0.1:20001")), clients[1]);
  EXPECT_NE(transfer.initClient(tstr("127.0.0.1:20002")), clients[2]);

  // An address whose channel cannot be made: null and a WARNING every time, nothing kept.
  for (const auto* bad : {"no-port", "127.0.0.1:0", "bad host:80"}) {
    qvo::testing::LogCapture again;
    // Asked twice on purpose: a failure must not be stored, so the second attempt fails afresh and
    // logs its own warning.
    EXPECT_FALSE(transfer.initClient(tstr(bad))) << bad;
    EXPECT_FALSE(transfer.initClient(tstr(bad))) << bad;
    const std::string text = again.text();
    const auto firstWarning = text.find("Failed to initialize client");
    ASSERT_NE(firstWarning, std::string::npos) << bad;
    EXPECT_NE(text.find("Failed to initialize client", firstWarning + 1), std::string::npos) << bad;
  }

  // A capacity setting below 1 keeps one entry.
  QvfsxStreamRpcClient small(options("vozedevo.storage.connection.max", "0"));
  // Held in a local so that the client made after the eviction cannot reuse its memory and compare
  // equal.
  auto a = small.initClient(tstr("127.0.0.1:21000"));
  ASSERT_TRUE(a);
  EXPECT_EQ(small.initClient(tstr("127.0.0.1:21000")), a);
  // With room for one entry, the second address replaces the first.
  small.initClient(tstr("127.0.0.1:21001"));
  EXPECT_NE(small.initClient(tstr("127.0.0.1:21000")), a);
}

// A slicelet request the fake's transfer service accepts.
std::shared_ptr<std::string> transferTestSliceletRequest() {
  QvfsxStsGetSliceletRequestProto request;
  request.setPath(tstr("tarvo://b/any"));
  return request.encode();
}

TEST_F(TransferClientTest, EachOperationsEnvelopeAndOutcome) {
  QvfsxStreamRpcClient transfer(options());
  auto rpc = transfer.initClient(transferAddress());
  ASSERT_TRUE(rpc);
  // The replies are keyed by method id and differ from each other, so a reply that reached the
  // wrong operation would show.
  _cluster.setTransferData(5, "blocklet-bytes");
  _cluster.setTransferData(7, "random-bytes");
  _cluster.setTransferData(8, "slicelet-bytes");

  // The id does not fit in 32 bits, so a cut anywhere on its way to the cluster would show in the
  // log.
  auto transmit = std::make_shared<TestTransmitCall>("part-data", 0x1234567890ULL);
  transfer.transmit(transmit, rpc);
  EXPECT_TRUE(transmit->isSuccess()) << transmit->getErrCode();
  EXPECT_EQ(_cluster.transmitted("/t/file", "b1", 0), "part-data");
  // The same call object is used again, so its id must appear under method 4 as well, this time
  // with the close request as attachment.
  transfer.close(transmit, rpc);
  EXPECT_TRUE(transmit->isSuccess());

  auto download = std::make_shared<TestDownloadCall>(501);
  transfer.download(download, rpc);
  EXPECT_EQ(download->received.to_string(), "blocklet-bytes");
  auto random = std::make_shared<TestRandomDownloadCall>(701);
  transfer.randomDownload(random, rpc);
  EXPECT_EQ(random->received.to_string(), "random-bytes");
  transfer.stop();  // a stopped client still sends
  // The cast states which kind of call is being closed, so that the download's close is chosen,
  // logged as method 6, and not the transmit's, logged as method 4.
  transfer.close(std::static_pointer_cast<QvfsxClientDownloadCall>(download), rpc);
  EXPECT_EQ(download->replies, 1);
  EXPECT_FALSE(download->reply) << "a close without attachment gives an absent reply";
  const auto sliceletBytes = transferTestSliceletRequest();
  auto slicelet = std::make_shared<QvfsxClientGetSliceletCall>(sliceletBytes);
  transfer.getSlicelet(slicelet, rpc);
  // A wait of zero does not block. False goes with a call that has already finished, and its reply
  // is read right below.
  EXPECT_FALSE(slicelet->waitFinish(0));
  EXPECT_EQ(slicelet->getReply().to_string(), "slicelet-bytes");

  struct Row {
    int method;
    uint64_t callId;
    std::size_t attachment;
  };
  // In the order the operations were sent, so the close of the download comes after the random
  // download. Its attachment is 0 because that close sends no request body. The slicelet call's id
  // is not set by this test, so it is read back from the call.
  const std::vector<Row> expected = {
      {3, 0x1234567890ULL, transmit->frameSize},
      {4, 0x1234567890ULL, closeTransmitRequest()->size()},
      {5, 501, rangeRequest()->size()},
      {7, 701, rangeRequest()->size()},
      {6, 501, 0},
      {8, slicelet->getCallId(), sliceletBytes->size()},
  };
  const auto log = _cluster.log();
  // An ASSERT, because the loop indexes the log by the rows expected and would run past the end of
  // a shorter log.
  ASSERT_EQ(log.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log[i].service_name, "tarvofsxrpc.TransferService") << i;
    EXPECT_EQ(log[i].method_name, "n4nTransferCall") << i;
    EXPECT_EQ(log[i].method_id, expected[i].method) << i;
    EXPECT_EQ(log[i].call_id, expected[i].callId) << i;
    EXPECT_EQ(log[i].attachment_size, expected[i].attachment) << i;
  }
  ASSERT_EQ(_cluster.closes().size(), 2u);
  EXPECT_EQ(_cluster.closes()[1].method_id, 6);
  EXPECT_EQ(_cluster.closes()[1].attachment_size, 0u);
}

TEST_F(TransferClientTest, DataRepliesAndFailures) {
  QvfsxStreamRpcClient transfer(options());
  auto rpc = transfer.initClient(transferAddress());
  ASSERT_TRUE(rpc);

  _cluster.setTransferData(5, "");
  auto empty = std::make_shared<TestDownloadCall>(1);
  // Filled beforehand, so that the emptiness checked below can only come from the reply and not
  // from a fresh buffer.
  empty->received = qvrt::net::IOBuf(std::string("stale"));
  transfer.download(empty, rpc);
  EXPECT_EQ(empty->blockletReplies, 1);
  EXPECT_TRUE(empty->received.empty()) << "an empty reply hands over an empty buffer";

  // The same fault for each operation that returns data. Slicelet calls keep code and message on
  // the call object, while the download calls get them through processError, so the two are read
  // in different ways and then checked alike.
  for (int method : {5, 7, 8}) {
    _cluster.addFault(CacheService::kTransfer, method, CacheFault::rpcError(5123, "blocklet gone"));
    qvo::testing::LogCapture log;
    int32_t code = 0;
    std::string message;
    if (method == 8) {
      auto call = std::make_shared<QvfsxClientGetSliceletCall>(transferTestSliceletRequest());
      transfer.getSlicelet(call, rpc);
      code = call->getErrCode();
      message = call->getErrMsg() ? *call->getErrMsg() : "";
    } else {
      // Generic in the call type, because the two download calls share a template but no common
      // recording base. A failed call must not hand over data as well.
      const auto run = [&](auto call, auto send) {
        send(call);
        EXPECT_EQ(call->blockletReplies, 0);
        code = call->errCode;
        message = call->errMsg;
      };
      if (method == 5) {
        run(std::make_shared<TestDownloadCall>(2), [&](const auto& c) { transfer.download(c, rpc); });
      } else {
        run(std::make_shared<TestRandomDownloadCall>(2), [&](const auto& c) { transfer.randomDownload(c, rpc); });
      }
    }
    EXPECT_EQ(code, 5123) << method;
    // Searched for and not compared whole, since the client may put text of its own around the
    // cluster's message. The log check after it then uses the complete message the call received.
    EXPECT_NE(message.find("blocklet gone"), std::string::npos) << method << ": " << message;
    EXPECT_TRUE(log.contains("RpcClientCall _cntl.Failed() errorCode: 5123, errMsg: " + message)) << method;
  }

  // No text is given for this error, and the message the call receives must still name the code.
  _cluster.addFault(CacheService::kTransfer, 4, CacheFault::rpcError(5124));
  auto transmit = std::make_shared<TestTransmitCall>("d", 9);
  transfer.close(transmit, rpc);
  EXPECT_EQ(transmit->getErrCode(), 5124);
  ASSERT_TRUE(transmit->getErrMsg());
  EXPECT_NE(transmit->getErrMsg()->find("5124"), std::string::npos);

  // Emptied so that the last check can show that nothing was sent without a client.
  _cluster.clearLog();
  auto call = std::make_shared<TestDownloadCall>(3);
  // Written out and not left to EXPECT_THROW, because the text of the exception is checked too.
  try {
    transfer.download(call, nullptr);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to initialize client");
  }
  EXPECT_THROW(transfer.transmit(transmit, nullptr), std::runtime_error);
  EXPECT_TRUE(_cluster.log().empty());
}

using MendTransferConnectionsTest = TransferClientTest;

// Parts sent at once from many threads to one node, as the writers of many files send them: the
// node never holds more of the client's connections than the per-node bound and the channel's
// own I/O-thread connection, and the idle ones close after the idle time with no call to see it.
TEST_F(MendTransferConnectionsTest, TransmitsFromManyThreadsKeepAtMostTheBoundAndIdleOnesClose) {
  auto config = std::make_shared<QvfsxStoreConfig>();
  // At most 3 connections for calling threads, each closed after 100 ms without use.
  config->setString("vozedevo.storage.connection.per.node.max", "3");
  config->setString("vozedevo.storage.connection.idle.millisecond", "100");
  QvfsxStreamRpcClient transfer(std::make_shared<QvfsxCacheConnectorOptions>(config));
  auto rpc = transfer.initClient(transferAddress());
  ASSERT_TRUE(rpc);
  // The count of caller connections is offered by the concrete channel, so the interface returned
  // here is cast down, and the test ends if it is another kind.
  auto channel = std::dynamic_pointer_cast<qvrt::net::Channel>(rpc->getChannel(false));
  ASSERT_TRUE(channel);
  constexpr int kThreads = 12;
  // Each part waits at the node, so the threads' parts are out at once.
  _cluster.addFault(CacheService::kTransfer, 3, CacheFault::delayed(std::chrono::milliseconds(300)), kThreads);
  std::vector<std::thread> writers;
  // Sized before the threads start, so each writes its own element and the vector never moves. A
  // value of -1 at the end would mean that the thread stored no result.
  std::vector<int32_t> codes(kThreads, -1);
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it; the rest is shared by
    // reference and outlives the threads, which are joined below.
    writers.emplace_back([&, t] {
      auto part = std::make_shared<TestTransmitCall>("part-" + std::to_string(t), 100 + t);
      transfer.transmit(part, rpc);
      codes[t] = part->getErrCode();
    });
  }
  for (auto& w : writers) w.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(codes[t], 0) << t;
  // The highest connection number among the transfer calls stands for the number of connections
  // the node has accepted. Twelve threads may bring it to 4 at most: 3 for the callers and 1 for
  // the I/O thread.
  std::size_t accepted = 0;
  for (const auto& e : _cluster.log()) {
    if (e.service == CacheService::kTransfer) accepted = std::max<std::size_t>(accepted, e.connection);
  }
  EXPECT_LE(accepted, 4u) << "connections the node accepted";
  EXPECT_LE(channel->callerThreadConnections(), 3u);

  // Tries up to 2000 times, 5 ms apart, so for about 10 seconds, and then gives the condition a
  // last look.
  const auto settled = [](auto done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  // No call is made while waiting, so the closing has to come from the channel itself. On the
  // node's side one connection may stay open, that of the I/O thread.
  EXPECT_TRUE(settled([&] { return channel->callerThreadConnections() == 0; }));
  EXPECT_TRUE(settled([&] { return _cluster.openConnections(CacheService::kTransfer) <= 1; }))
      << _cluster.openConnections(CacheService::kTransfer) << " open";
  // With the idle connections gone, the same client must still be able to send.
  auto later = std::make_shared<TestTransmitCall>("later", 999);
  transfer.transmit(later, rpc);
  EXPECT_TRUE(later->isSuccess()) << later->getErrCode();
}

}  // namespace
