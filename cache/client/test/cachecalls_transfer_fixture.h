// What the transfer, placement, fetcher and in-process tests share beside the service-call
// fixture: read and write contexts of a file, I/O buffers whose page holds given bytes, and the
// describers of the transfer tables (flatc's code of the tests' own schema).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cachecalls_fixture.h"
#include "common/qvfsx_client.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_write_cache_context.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_io_buffer.h"
#include "core/qvo_page.h"

namespace cachecalls_test {

// Makes the inode the contexts are built on. The id is what the tests' blocklet ids start with
// (inode-6 gives inode-6-0), and the name is what the transmit footer carries as fullPath.
inline std::shared_ptr<QvfsxInodeInfo> fileOf(const std::string& id, int64_t size, const std::string& name = "/d/f") {
  auto inode = std::make_shared<QvfsxInodeInfo>();
  inode->setId(text(id));
  inode->setName(text(name));
  inode->setSize(size);
  return inode;
}

// A client record registered with the storage node whose transfer address is `local` (none
// when empty).
inline std::shared_ptr<QvfsxClient> clientAt(const std::string& local, int64_t stsStartTime = 0) {
  auto c = std::make_shared<QvfsxClient>();
  // Leaves the address unset for an empty string, so that "no address" is not confused with an
  // address of length zero.
  if (!local.empty()) c->setStorageTransferAddress(text(local));
  c->setStsStartTime(stsStartTime);
  return c;
}

// Varies only what the tests need to vary; the remaining constructor arguments are fixed here.
// Without a client argument the context is made with a null client record.
inline std::shared_ptr<QvfsxReadCacheContext> readContext(std::shared_ptr<QvfsxInodeInfo> file,
                                                          std::shared_ptr<QvfsxClient> client = nullptr,
                                                          bool dataVerify = true, const std::string& user = "alice") {
  return std::make_shared<QvfsxReadCacheContext>(std::move(file), userHeader(user), dataVerify, 1 << 20,
                                                 std::move(client), true);
}

// Only the policy, the RAM cache flag and the user vary; the other arguments are fixed. With the
// defaults a footer shows localReplicaPolicy=1 but no useRamCache, since false is not written.
inline std::shared_ptr<QvfsxWriteCacheContext> writeContext(std::shared_ptr<QvfsxInodeInfo> file,
                                                            int32_t localReplicaPolicy = 1, bool ramCache = false,
                                                            const std::string& user = "alice") {
  return std::make_shared<QvfsxWriteCacheContext>(std::move(file), userHeader(user), nullptr, localReplicaPolicy,
                                                  ramCache, nullptr, text("s3://b/d/f"), 10, 1, false);
}

// A page of `pageSize` bytes that starts with `data`, and the buffer on it; the page lives as
// long as `page` is held (the buffer does not keep it).
struct PageBuffer {
  // Resetting this while the buffer is still held is how a test makes a buffer whose page is gone.
  std::shared_ptr<QvoPage> page;
  std::shared_ptr<QvoIOBuffer> buffer;
};

// Fills the page through the buffer's own write, so the buffer has gone through the same steps as
// one filled by a caller. Bytes after the data are not set here, and tests should not rely on
// them.
inline PageBuffer pageWith(const std::string& data, int64_t pageSize) {
  PageBuffer p;
  p.page = std::make_shared<QvoPage>(1, pageSize, nullptr);
  p.buffer = std::make_shared<QvoIOBuffer>(p.page, pageSize, nullptr);
  auto ctx = std::make_shared<QvoHandleCtx>();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one. A short write therefore fails the test but still gives
  // back the buffer.
  EXPECT_EQ(p.buffer->write(ctx, data.data(), static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
  return p;
}

// Turns the request into one line of text that a test can compare whole. Each field goes in with
// its vtable slot as well as its value, because a FlatBuffers getter returns the default for an
// absent scalar and the value alone cannot tell the two apart.
inline std::string describeDownload(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::DownloadRequest>(bytes);
  // A root that cannot be read gives a fixed text, so the comparison fails with a readable message
  // instead of a null dereference.
  if (!r) return "<not a download request>";
  using R = oracle::DownloadRequest;
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .scalar(R::VT_CALLID, "callId", r->callId())
      .string(R::VT_BLOCKLETID, "blockletId", r->blockletId())
      .scalar(R::VT_READLOCATION, "readLocation", r->readLocation())
      .scalar(R::VT_OFFSET, "offset", r->offset())
      .scalar(R::VT_LENGTH, "length", r->length())
      .scalar(R::VT_PARTITIONID, "partitionId", r->partitionId())
      .flag(R::VT_DATAVERIFY, "dataVerify", r->dataVerify())
      .str();
}

// Expects the footer bytes alone, as footerOfFrame cuts them out, not the whole frame. Fields left
// at their default do not appear: a first part at offset 0 has length=10 but no offset.
inline std::string describeFooter(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::TransmitFooter>(bytes);
  if (!r) return "<not a transmit footer>";
  using R = oracle::TransmitFooter;
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .scalar(R::VT_CALLID, "callId", r->callId())
      .string(R::VT_FULLPATH, "fullPath", r->fullPath())
      .string(R::VT_BLOCKLETID, "blockletId", r->blockletId())
      .scalar(R::VT_OFFSET, "offset", r->offset())
      .scalar(R::VT_LENGTH, "length", r->length())
      .scalar(R::VT_VOSREPLICAPOLICY, "vosReplicaPolicy", r->vosReplicaPolicy())
      .scalar(R::VT_LOCALREPLICAPOLICY, "localReplicaPolicy", r->localReplicaPolicy())
      .flag(R::VT_ENDOFBLOCKLET, "endOfBlocklet", r->endOfBlocklet())
      .flag(R::VT_USERAMCACHE, "useRamCache", r->useRamCache())
      .str();
}

// The footer of a transmit frame [data][footer][six digits]; empty when the frame has none.
inline std::string footerOfFrame(const std::string& frame) {
  // Without this check the unsigned subtraction below would wrap and substr would throw.
  if (frame.size() < 6) return {};
  // The last six characters give the footer's length. For 10 data bytes, an 80-byte footer and
  // "000080" the frame has 96 bytes, n is 80 and the footer starts at 96 - 6 - 80 = 10. Characters
  // that are no number make stoul throw.
  const std::size_t n = std::stoul(frame.substr(frame.size() - 6));
  // Compared before subtracting, so that a length larger than the frame cannot wrap the start
  // position.
  return n > frame.size() - 6 ? std::string() : frame.substr(frame.size() - 6 - n, n);
}

// Only the header is described. The call id of a close is checked through the log entry's call_id
// instead.
inline std::string describeCloseTransmit(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::CloseTransmitRequest>(bytes);
  if (!r) return "<not a close-transmit request>";
  return Fields(tableOf(r))
      .nested(oracle::CloseTransmitRequest::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .str();
}

// Describes the entries first and then the request around them, in the order of the vector, so a
// changed order changes the text.
inline std::string describeDynamicCache(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::DynamicCacheRequest>(bytes);
  if (!r) return "<not a dynamic-cache request>";
  using R = oracle::DynamicCacheRequest;
  std::vector<std::string> items;
  // The getter returns null for an absent vector. Items stays empty for an absent and for an empty
  // list alike; the slot passed to list() below is what separates no text from blocklets=[].
  if (r->blocklets()) {
    for (const auto* b : *r->blocklets()) {
      using B = oracle::DynamicCacheBlocklet;
      items.push_back(Fields(tableOf(b))
                          .scalar(B::VT_BLOCKLETIDX, "blockletIdx", b->blockletIdx())
                          .scalar(B::VT_SIZE, "size", b->size())
                          .str());
    }
  }
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .string(R::VT_PATH, "path", r->path())
      .string(R::VT_BLOBID, "blobId", r->blobId())
      .list(R::VT_BLOCKLETS, "blocklets", items)
      .flag(R::VT_USERAMCACHE, "useRamCache", r->useRamCache())
      .str();
}

// Includes excludedAddresses although no test expects it: a request that wrote the field would
// show it here and fail the comparison.
inline std::string describeProxyNodes(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::ProxyNodesRequest>(bytes);
  if (!r) return "<not a proxy-nodes request>";
  using R = oracle::ProxyNodesRequest;
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .string(R::VT_PREFERREDADDRESS, "preferredAddress", r->preferredAddress())
      .string(R::VT_EXCLUDEDADDRESSES, "excludedAddresses", r->excludedAddresses())
      .str();
}

// Same scheme as the other describers: the text names the fields that were written, in the order
// given here.
inline std::string describeFilelet(const std::string& bytes) {
  const auto* r = oracleRoot<oracle::FileletRequest>(bytes);
  if (!r) return "<not a filelet request>";
  using R = oracle::FileletRequest;
  return Fields(tableOf(r))
      .nested(R::VT_REQUESTHEADER, "requestHeader", r->requestHeader(), describeHeader)
      .string(R::VT_PATH, "path", r->path())
      .string(R::VT_INODEID, "inodeId", r->inodeId())
      .scalar(R::VT_SIZE, "size", r->size())
      .str();
}

// The log entries of (service, method id), in arrival order.
inline std::vector<qvtest::CacheLogEntry> logOf(const FakeCacheCluster& cluster, CacheService s, int id) {
  // Copies the matching entries, so the result does not change with later calls. No match gives an
  // empty vector, over which a loop of checks passes without checking anything.
  std::vector<qvtest::CacheLogEntry> out;
  for (const auto& e : cluster.log()) {
    if (e.service == s && e.method_id == id) out.push_back(e);
  }
  return out;
}

}  // namespace cachecalls_test
