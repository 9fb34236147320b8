// The fake cluster's checks of the placement, lock and transfer requests, as strict as the services: a
// request the service could not serve is refused (1003, with the reason) before any handler
// runs. Requests are built with flatc's code of the tests' own schema.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cachecalls_fixture.h"
#include "proto/vozedevo_rpc_namespace.pb.h"
#include "proto/vozedevo_rpc_storage.pb.h"
#include "proto/vozedevo_transfer_file.pb.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"

namespace cachecalls_test {
namespace {

// Posts hand-built request bytes to the fake cluster over an RPC channel and checks whether they
// are served or refused. Small builders turn their arguments into FlatBuffers bytes, where a null
// argument leaves its field out; the header is a finished buffer of its own that the outer request
// carries as a string. One table of cases pairs such bytes with a service, a method id and the
// expected refusal. The test then compares the returned code and text with the cluster's log entry
// for that call.
struct RawOutcome {
  int code = 0;
  std::string text;
};

// The protobuf message carries only the method id; the FlatBuffers request travels beside it in
// the attachment, so broken or empty bytes can be posted as easily as good ones. The outcome is
// read straight after the stub returns, so the call has to be finished by then; no completion
// callback is passed.
RawOutcome rawCall(CacheService s, const std::string& address, int methodId, const std::string& attachment) {
  qvrt::net::Channel channel;
  qvrt::net::ChannelOptions opts;
  opts.timeout_ms = 5000;
  // -1 is neither 0 nor 1003, so a channel that cannot be set up fails a case of either kind.
  if (channel.Init(address, &opts) != 0) return {-1, "channel init failed"};
  qvrt::net::Controller cntl;
  cntl.request_attachment().append(attachment);
  if (s == CacheService::kTransfer) {
    tarvofsxrpc::TransferRequest req;
    req.set_method(static_cast<tarvofsxrpc::TransferMethod>(methodId));
    tarvofsxrpc::TransferReply reply;
    tarvofsxrpc::TransferService_Stub(&channel).n4nTransferCall(&cntl, &req, &reply, nullptr);
  } else if (s == CacheService::kNamespace) {
    tarvofsxrpc::NamespaceRequest req;
    req.set_method(static_cast<tarvofsxrpc::NamespaceMethod>(methodId));
    tarvofsxrpc::NamespaceReply reply;
    tarvofsxrpc::NamespaceService_Stub(&channel).namespaceRpcCall(&cntl, &req, &reply, nullptr);
  } else {
    tarvofsxrpc::StorageRequest req;
    req.set_method(static_cast<tarvofsxrpc::StorageMethod>(methodId));
    tarvofsxrpc::StorageReply reply;
    tarvofsxrpc::StorageService_Stub(&channel).storageRpcCall(&cntl, &req, &reply, nullptr);
  }
  return {cntl.ErrorCode(), cntl.ErrorText()};
}

// The builder must be finished first, as FlatBuffers gives out the buffer only then. The bytes are
// copied with their explicit length, because they can contain zeros and the builder's memory is
// gone once the caller returns.
std::string finished(flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

std::string header(const char* user) {
  flatbuffers::FlatBufferBuilder b;
  // Offset 0 makes FlatBuffers leave the field out, so a null user gives a well-formed header
  // without a user. The builders below treat their optional arguments alike.
  b.Finish(oracle::CreateHeader(b, user ? b.CreateString(user) : 0));
  return finished(b);
}

std::string lock() {
  flatbuffers::FlatBufferBuilder b;
  b.Finish(oracle::CreateLock(b, 1, b.CreateString("/d/cntr_1"), 1, 0, 8, 5, 1));
  return finished(b);
}

std::string askRequest(const char* user, const char* blob) {
  flatbuffers::FlatBufferBuilder b;
  // Strings come before the table that refers to them, since FlatBuffers cannot build one object
  // inside another unfinished one. Making them in the argument list is fine too, as arguments are
  // evaluated before the Create function starts its table.
  const auto h = b.CreateString(header(user));
  const auto id = blob ? b.CreateString(blob) : 0;
  b.Finish(oracle::CreateAskRequest(b, h, id, 0, 4));
  return finished(b);
}

// Takes the lock list as ready bytes, so a case can pass a valid list, broken bytes or, with null,
// no list; the header is good each time.
std::string releaseRequest(const std::string* locks) {
  flatbuffers::FlatBufferBuilder b;
  const auto h = b.CreateString(header("u"));
  b.Finish(oracle::CreateReleaseRequest(b, h, locks ? b.CreateString(*locks) : 0));
  return finished(b);
}

std::string renewRequest(const char* blocklet, const std::string* expired) {
  flatbuffers::FlatBufferBuilder b;
  const auto h = b.CreateString(header("u"));
  const auto id = blocklet ? b.CreateString(blocklet) : 0;
  b.Finish(oracle::CreateRenewRequest(b, h, id, expired ? b.CreateString(*expired) : 0));
  return finished(b);
}

std::string shortCircuitRequest(bool withList, const char* entryId) {
  flatbuffers::FlatBufferBuilder b;
  const auto h = b.CreateString(header("u"));
  // A default offset is null, so without withList the vector is absent from the request, not
  // empty, and entryId is ignored. With it there is one entry, whose id may itself be missing; the
  // two gaps have different refusals.
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<oracle::ShortCircuitEntry>>> list;
  if (withList) {
    std::vector<flatbuffers::Offset<oracle::ShortCircuitEntry>> entries{
        oracle::CreateShortCircuitEntry(b, entryId ? b.CreateString(entryId) : 0, 1)};
    list = b.CreateVector(entries);
  }
  b.Finish(oracle::CreateShortCircuitRequest(b, h, true, list));
  return finished(b);
}

// Used for methods 5 and 7, which take the same layout. Offset and length go in unchecked, so -1
// and -1 give a well-formed table whose range alone is wrong.
std::string downloadRequest(const char* user, const char* blocklet, int64_t offset, int64_t length) {
  flatbuffers::FlatBufferBuilder b;
  const auto h = b.CreateString(header(user));
  const auto id = blocklet ? b.CreateString(blocklet) : 0;
  b.Finish(oracle::CreateDownloadRequest(b, h, 0, id, 1, offset, length));
  return finished(b);
}

std::string closeTransmitRequest(const char* user) {
  flatbuffers::FlatBufferBuilder b;
  b.Finish(oracle::CreateCloseTransmitRequest(b, b.CreateString(header(user))));
  return finished(b);
}

std::string proxyNodesRequest(const char* user) {
  flatbuffers::FlatBufferBuilder b;
  b.Finish(oracle::CreateProxyNodesRequest(b, b.CreateString(header(user))));
  return finished(b);
}

// Path and blob id can be left out one at a time; either gap is expected to give the same refusal
// text.
std::string dynamicCacheRequest(const char* path, const char* blob) {
  flatbuffers::FlatBufferBuilder b;
  const auto h = b.CreateString(header("u"));
  const auto p = path ? b.CreateString(path) : 0;
  const auto id = blob ? b.CreateString(blob) : 0;
  b.Finish(oracle::CreateDynamicCacheRequest(b, h, p, id));
  return finished(b);
}

TEST_F(CacheCallsTest, TheFakeRefusesRequestsTheServicesCouldNotServe) {
  // Gives blocklet inode-1-0 64 bytes on node 0, the node the cases call. The served download
  // ranges lie inside it: offset 8 with length 8 ends at byte 16.
  cluster.putBlocklet({"inode-1", 0, std::string(64, 'd'), {{0, 1}}});
  // The list holds no locks but its vector is present: releasing nothing is served, while a
  // missing list is refused.
  const std::string goodLocks = [] {
    flatbuffers::FlatBufferBuilder b;
    b.Finish(oracle::CreateLockList(b, b.CreateVector(std::vector<flatbuffers::Offset<oracle::Lock>>{})));
    return finished(b);
  }();
  const std::string goodLock = lock();
  // FlatBuffers reads the first four bytes as a little-endian offset to the root table. Here they
  // are n, o, t and a space, which is 0x20746f6e and far beyond the 11 bytes, so verification has
  // to fail.
  const std::string broken = "not a table";
  struct Case {
    const char* name;
    CacheService service;
    int methodId;
    std::string request;
    const char* refusal;  // null: served
  };
  const std::vector<Case> cases = {
      {"ask", CacheService::kNamespace, 1005, askRequest("u", "inode-1"), nullptr},
      {"ask without a blob id", CacheService::kNamespace, 1005, askRequest("u", nullptr), "names no blob id"},
      {"ask whose header names no user", CacheService::kNamespace, 1005, askRequest(nullptr, "inode-1"),
       "request header names no user"},
      {"ask that is no table", CacheService::kNamespace, 1005, broken, "not a valid QvfsxNssGetBlockletRequest"},
      {"release", CacheService::kStorage, 2004, releaseRequest(&goodLocks), nullptr},
      {"release without a lock list", CacheService::kStorage, 2004, releaseRequest(nullptr),
       "locks are not a valid QvfsxReadBlockletLockList"},
      {"release whose lock list is broken", CacheService::kStorage, 2004, releaseRequest(&broken),
       "locks are not a valid QvfsxReadBlockletLockList"},
      {"renew", CacheService::kStorage, 2005, renewRequest("inode-1-0", &goodLock), nullptr},
      {"renew without a blocklet", CacheService::kStorage, 2005, renewRequest(nullptr, &goodLock), "names no blocklet"},
      {"renew without the expired lock", CacheService::kStorage, 2005, renewRequest("inode-1-0", nullptr),
       "expired lock is not a valid QvfsxReadBlockletLock"},
      {"short circuit", CacheService::kStorage, 2010, shortCircuitRequest(true, "inode-1-0"), nullptr},
      {"short circuit without entries", CacheService::kStorage, 2010, shortCircuitRequest(false, nullptr),
       "has no blocklet requests"},
      {"short circuit with an entry naming no blocklet", CacheService::kStorage, 2010,
       shortCircuitRequest(true, nullptr), "entry names no blocklet"},
      {"download", CacheService::kTransfer, 5, downloadRequest("u", "inode-1-0", 0, 8), nullptr},
      {"random download", CacheService::kTransfer, 7, downloadRequest("u", "inode-1-0", 8, 8), nullptr},
      {"download without a blocklet", CacheService::kTransfer, 5, downloadRequest("u", nullptr, 0, 8),
       "download request names no blocklet"},
      {"download without a range", CacheService::kTransfer, 7, downloadRequest("u", "inode-1-0", -1, -1),
       "is not a range"},
      {"download whose header names no user", CacheService::kTransfer, 5,
       downloadRequest(nullptr, "inode-1-0", 0, 8), "request header names no user"},
      {"download that is no table", CacheService::kTransfer, 5, broken, "not a valid QvfsxStsDownloadBlockletRequest"},
      {"close of a transmit", CacheService::kTransfer, 4, closeTransmitRequest("u"), nullptr},
      {"close of a transmit without its request", CacheService::kTransfer, 4, "",
       "expected a QvfsxStsCloseTransmitRequest"},
      {"close of a download", CacheService::kTransfer, 6, "", nullptr},
      {"close of a download with an attachment", CacheService::kTransfer, 6, closeTransmitRequest("u"),
       "carries an attachment"},
      {"proxy nodes", CacheService::kNamespace, 2011, proxyNodesRequest("u"), nullptr},
      {"proxy nodes whose header names no user", CacheService::kNamespace, 2011, proxyNodesRequest(nullptr),
       "request header names no user"},
      {"dynamic cache", CacheService::kStorage, 2015, dynamicCacheRequest("/d/f", "inode-1"), nullptr},
      {"dynamic cache without a path", CacheService::kStorage, 2015, dynamicCacheRequest(nullptr, "inode-1"),
       "names no path or no blob id"},
      {"dynamic cache without a blob id", CacheService::kStorage, 2015, dynamicCacheRequest("/d/f", nullptr),
       "names no path or no blob id"},
  };
  for (const auto& c : cases) {
    // Without this, entries of earlier cases would remain and log[0] would not be this call.
    cluster.clearLog();
    const auto out = rawCall(c.service, cluster.address(c.service, 0), c.methodId, c.request);
    const auto log = cluster.log();
    // A refused request is logged too, so one entry is expected either way. It is an ASSERT
    // because log[0] is read below.
    ASSERT_EQ(log.size(), 1u) << c.name;
    if (!c.refusal) {
      EXPECT_EQ(out.code, 0) << c.name << ": " << out.text;
      EXPECT_TRUE(log[0].handled) << c.name;
      continue;
    }
    EXPECT_EQ(out.code, 1003) << c.name;
    EXPECT_NE(out.text.find(c.refusal), std::string::npos) << c.name << ": " << out.text;
    // The handled flag shows that the refusal came before the handler, which the code and text
    // alone would not.
    EXPECT_FALSE(log[0].handled) << c.name;
  }
}

}  // namespace
}  // namespace cachecalls_test
