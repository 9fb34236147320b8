// The cache calls' reading of decoded replies, each fed its reply's attachment through its
// processReply as the RPC layer hands it over: byte 0 picks the call, the rest is the reply
// (behind the parameter bytes a call takes first).
//   0 ask-blocklets (bytes 1-2: start and end index), 1 short-circuit read, 2 renew read lock,
//   3 peer-to-peer tracking, 4 atomic cache, 5 filelet list, 6 ring (DHT) status, 7 inode id,
//   8 content summary, 9 proxy nodes
// Aborts when a call reports success for a reply its table does not decode from, or another
// count of blocklets than asked, or a result other than the reply's own (entries, locks, table
// rows, bytes); when a failed call leaves a result.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corecall/admin/qvfsx_client_admin_calls.h"
#include "corecall/fs/qvfsx_client_list_calls.h"
#include "corecall/qvfsx_cache_ask_blocklets_call.h"
#include "corecall/qvfsx_cache_atomic_cache_call.h"
#include "corecall/qvfsx_cache_proxy_nodes_call.h"
#include "corecall/qvfsx_cache_renew_read_lock_call.h"
#include "corecall/qvfsx_cache_short_circuit_read_call.h"
#include "corecall/qvfsx_client_get_dht_status_call.h"
#include "corecall/qvfsx_client_list_filelet_call.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_cache_commands_proto.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_p2p_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_transfer_calls_proto.h"
#include "fuzz_input.h"
#include "p2p/qvfsx_client_p2p_calls.h"

namespace {

using Bytes = std::shared_ptr<std::string>;

// Empty input still gives a non-null pointer to an empty string, so a call is fed an empty reply
// here, not an absent one.
Bytes text(std::string s) { return std::make_shared<std::string>(std::move(s)); }

// Null equals only null: a field that is absent on one side and empty on the other counts as a
// difference.
bool same(const Bytes& a, const Bytes& b) { return (!a && !b) || (a && b && *a == *b); }

// Reading past the end gives 0, so short inputs still yield both indexes. The cast to uint8_t
// keeps a byte of 0x80 or more from sign-extending into a huge unsigned value.
unsigned byteAt(const std::string& s, std::size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0u; }

// ---- calls fed their reply directly ----

void askBlocklets(const std::string& body) {
  // The byte is taken as signed, so indexes run from -128 to 127 (0xFF is -1), and negative or
  // reversed ranges get tried too.
  const int32_t start = static_cast<int8_t>(byteAt(body, 0));
  const int32_t end = static_cast<int8_t>(byteAt(body, 1));
  // The size test comes first because substr(2) throws on a body shorter than two bytes; such a
  // body gives an empty reply.
  const Bytes reply = text(body.size() > 2 ? body.substr(2) : std::string());
  auto call = std::make_shared<QvfsxCacheAskBlockletsCall>(nullptr, text("inode-1"), start, end, nullptr);
  call->processReply(reply);
  // The same bytes are decoded a second time, apart from the call, to get the expected result. A
  // null at any level (reply, list, entries) ends as null entries, which means the call must fail.
  const auto decoded = QvfsxNssGetBlockletReplyProto::fromData(reply);
  const auto list = decoded ? decoded->getBlocklets() : nullptr;
  const auto entries = list ? list->getBlocklets() : nullptr;
  // The range is half-open: start 2 and end 5 need exactly 3 entries. The subtraction is signed
  // and 64-bit, so an end below start gives a negative count that no list matches, while equal
  // indexes accept a list that is present but empty.
  const bool answers = entries && static_cast<int64_t>(entries->size()) == static_cast<int64_t>(end) - start;
  QVO_FUZZ_CHECK(call->isSuccess() == answers);
  const auto got = call->getBlocklets();
  if (!answers) {
    QVO_FUZZ_CHECK(got == nullptr && call->getResponse() == nullptr);
    return;
  }
  QVO_FUZZ_CHECK(got && got->size() == entries->size());
  for (std::size_t k = 0; k < got->size(); ++k) {
    const auto& a = (*got)[k];
    const auto& b = (*entries)[k];
    // A null entry has to stay null at the same position; it is then skipped, as there are no
    // fields to compare.
    QVO_FUZZ_CHECK((a == nullptr) == (b == nullptr));
    if (!a) continue;
    QVO_FUZZ_CHECK(same(a->getBlockletId(), b->getBlockletId()) && same(a->getHosts(), b->getHosts()));
    QVO_FUZZ_CHECK(a->getBlockletSize() == b->getBlockletSize());
  }
}

// Two null locks do not count as the same, so a caller for which an absent lock is valid must
// compare presence first, as shortCircuit does.
bool sameLock(const std::shared_ptr<QvfsxReadBlockletLockProto>& a, const std::shared_ptr<QvfsxReadBlockletLockProto>& b) {
  return a && b && a->getContainerId() == b->getContainerId() && same(a->getContainerPath(), b->getContainerPath()) &&
         a->getPartitionId() == b->getPartitionId() && a->getOffset() == b->getOffset() && a->getSize() == b->getSize() &&
         a->getId() == b->getId() && a->getTimestamp() == b->getTimestamp();
}

void shortCircuit(const std::string& body) {
  const Bytes reply = text(body);
  auto call = std::make_shared<QvfsxCacheShortCircuitReadCall>(nullptr, nullptr, true, nullptr);
  call->processReply(reply);
  const auto decoded = QvfsxStsShortCircuitReadReplyProto::fromData(reply);
  const auto entries = decoded ? decoded->getBlockletReplys() : nullptr;
  // No count was asked for here, so one entry is enough, but an empty list is a failure just like
  // a missing one.
  const bool answers = entries && !entries->empty();
  QVO_FUZZ_CHECK(call->isSuccess() == answers);
  const auto got = call->getBlockletReplies();
  if (!answers) {
    // After a failure the list may be null or empty, but the response itself must be gone.
    QVO_FUZZ_CHECK((got == nullptr || got->empty()) && call->getResponse() == nullptr);
    return;
  }
  QVO_FUZZ_CHECK(got && got->size() == entries->size());
  for (std::size_t k = 0; k < got->size(); ++k) {
    const auto& a = (*got)[k];
    const auto& b = (*entries)[k];
    // Unlike in askBlocklets, a null entry fails the check even when both sides have it.
    QVO_FUZZ_CHECK(a && b && same(a->getBlockletId(), b->getBlockletId()) && same(a->getThumbnail(), b->getThumbnail()));
    const auto lockA = a->getReadLock();
    const auto lockB = b->getReadLock();
    // An entry may come without a lock. Presence is compared first because sameLock returns false
    // for two nulls.
    QVO_FUZZ_CHECK((lockA == nullptr) == (lockB == nullptr));
    if (lockA) QVO_FUZZ_CHECK(sameLock(lockA, lockB));
  }
}

void renew(const std::string& body) {
  const Bytes reply = text(body);
  auto call = std::make_shared<QvfsxCacheRenewReadLockCall>(nullptr, text("inode-1-0"), nullptr, nullptr);
  call->processReply(reply);
  const auto decoded = QvfsxStsRenewReadLockReplyProto::fromData(reply);
  const auto lock = decoded ? decoded->getReadLock() : nullptr;
  // Decoding alone is not success: a reply that decodes but carries no lock must be reported as
  // failed.
  QVO_FUZZ_CHECK(call->isSuccess() == (lock != nullptr));
  if (!lock) {
    QVO_FUZZ_CHECK(call->getReadLock() == nullptr && call->getResponse() == nullptr);
    return;
  }
  QVO_FUZZ_CHECK(sameLock(call->getReadLock(), lock));
}

void tracking(const std::string& body) {
  const Bytes reply = text(body);
  auto call = std::make_shared<QvfsxClientP2PTrackingCall>(nullptr, text("127.0.0.1:1"), P2PObject());
  call->processReply(reply);
  const auto decoded = QvfsxStsP2PTrackingReplyProto::fromData(reply);
  // Decoding is all that success takes. A reply without dists still succeeds and must give a
  // table, only one with no addresses in it.
  QVO_FUZZ_CHECK(call->isSuccess() == (decoded != nullptr));
  const auto table = call->getResult();
  if (!decoded) {
    QVO_FUZZ_CHECK(table == nullptr);
    return;
  }
  // The table holds exactly the reply's (offset, location) pairs with a location.
  std::map<int64_t, std::set<std::string>> expected;
  if (const auto dists = decoded->getDists()) {
    for (const auto& d : *dists) {
      const auto locations = d ? d->getLocations() : nullptr;
      if (!locations) continue;
      for (const auto& l : *locations) {
        // The offset's key is created only once a usable location turns up, so offsets with none
        // stay out of the map. Repeats merge: (0, "a"), (0, "a") and (0, "b") become 0 -> {"a",
        // "b"}.
        if (l && !l->empty()) expected[d->getOffset()].insert(*l);
      }
    }
  }
  QVO_FUZZ_CHECK(table != nullptr);
  P2PDistTable::Map got;
  table->getMap(got);
  std::map<int64_t, std::set<std::string>> seen;
  for (const auto& [offset, addresses] : got) {
    // The table is brought to the same form as the expected map: offsets without addresses are
    // dropped, and the sets remove order and duplicates, so neither can cause a mismatch.
    if (!addresses.empty()) seen[offset] = std::set<std::string>(addresses.begin(), addresses.end());
  }
  QVO_FUZZ_CHECK(seen == expected);
}

void atomic(const std::string& body) {
  const Bytes reply = text(body);
  auto call = std::make_shared<QvfsxCacheAtomicCacheCall>(nullptr, std::make_shared<QvfsxNssAtomicCacheRequestProto>());
  call->processReply(reply);
  const auto decoded = QvfsxNssAtomicCacheReplyProto::fromData(reply);
  QVO_FUZZ_CHECK(call->isSuccess() == (decoded != nullptr));
  const auto got = call->getResult();
  // This ties the result to the decode, so past the return below both got and decoded are
  // non-null.
  QVO_FUZZ_CHECK((got != nullptr) == (decoded != nullptr));
  if (!got) return;
  QVO_FUZZ_CHECK(same(got->getTaskId(), decoded->getTaskId()) && got->getMetaSynced() == decoded->getMetaSynced());
  QVO_FUZZ_CHECK(got->getNextMarker4Updated() == decoded->getNextMarker4Updated());
  QVO_FUZZ_CHECK(got->getNextMarker4Unchanged() == decoded->getNextMarker4Unchanged());
}

void listFilelets(const std::string& body) {
  const Bytes reply = text(body);
  // The call leaves its result in this request object, not in itself, so the checks read the
  // request after processReply.
  auto request = std::make_shared<QvfsxSimpleRequest>();
  auto call = std::make_shared<QvfsxClientListFileletCall>(nullptr, request);
  call->processReply(reply);
  const auto decoded = QvfsxNssFileletListReplyProto::fromData(reply);
  QVO_FUZZ_CHECK(call->isSuccess() == (decoded != nullptr));
  if (!decoded) {
    QVO_FUZZ_CHECK(request->getReplyBytes() == nullptr);
    return;
  }
  // Only the statuses field is handed over, not the whole reply. If a decoded reply lacks it, the
  // request must hold null although the call succeeded.
  QVO_FUZZ_CHECK(same(request->getReplyBytes(), decoded->getStatusesData()));
}

void ringStatus(const std::string& body) {
  const Bytes reply = text(body);
  auto call = std::make_shared<QvfsxClientGetDHTStatusCall>(nullptr, std::make_shared<QvfsxCltStatusRequestProto>(),
                                                            text("127.0.0.1:1"));
  call->processReply(reply);
  const auto decoded = QvfsxNssFileletStatusReplyProto::fromData(reply);
  QVO_FUZZ_CHECK(call->isSuccess() == (decoded != nullptr));
  if (!decoded) {
    QVO_FUZZ_CHECK(call->getDHTStatus() == nullptr && call->getResponse() == nullptr);
    return;
  }
  // Status data may be missing from a reply that decodes; the call still succeeds, and both sides
  // are then null.
  QVO_FUZZ_CHECK(same(call->getDHTStatus(), decoded->getStatusData()));
}

void inodeId(const std::string& body) {
  const Bytes reply = text(body);
  auto request = std::make_shared<QvfsxSimpleRequest>();
  auto call = std::make_shared<QvfsxClientGetInodeIdCall>(nullptr);
  // The request must be attached before processReply, since that is where the reply's bytes are
  // expected afterwards.
  call->setRequestObject(request);
  call->processReply(reply);
  const bool decodes = QvfsxNssCacheGetInodeIdReplyProto::fromData(reply) != nullptr;
  QVO_FUZZ_CHECK(call->isSuccess() == decodes);
  // Here the raw reply is passed on whole and the decode only decides whether it is: bytes that do
  // not decode must leave null.
  QVO_FUZZ_CHECK(same(request->getReplyBytes(), decodes ? reply : nullptr));
}

void summary(const std::string& body) {
  const Bytes reply = text(body);
  auto call = std::make_shared<QvfsxClientGetContentSummaryCall>(nullptr);
  call->setRequestObject(std::make_shared<QvfsxSimpleRequest>());
  call->processReply(reply);
  const auto decoded = QvfsxNssFileletSummaryReplyProto::fromData(reply);
  const auto expected = decoded ? decoded->getSummary() : nullptr;
  const auto& got = call->getSummary();
  // A reply without a summary leaves none: the caller refuses it.
  QVO_FUZZ_CHECK((got != nullptr) == (expected != nullptr));
  // The check above makes expected non-null whenever got is.
  if (got) {
    QVO_FUZZ_CHECK(got->getFileLength() == expected->getFileLength() && got->getFileCount() == expected->getFileCount());
    QVO_FUZZ_CHECK(got->getDirectoryCount() == expected->getDirectoryCount());
  }
}

void proxyNodes(const std::string& body) {
  const Bytes reply = text(body);
  auto call = std::make_shared<QvfsxCacheProxyNodesCall>(nullptr, nullptr, nullptr);
  call->processReply(reply);
  const auto decoded = QvfsxNssProxyNodesReplyProto::fromData(reply);
  // A reply that does not decode and one that decodes without addresses look alike here: both must
  // leave null. The call's success flag is not compared.
  QVO_FUZZ_CHECK(same(call->getNodeAddresses(), decoded ? decoded->getNodeAddresses() : nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The 10 is the number of choices below, nine numbered cases plus the default, so a new call
  // needs a higher count as well as its own case.
  const auto in = qvo::fuzz::split(data, size, 10);
  switch (in.pick) {
    case 0: askBlocklets(in.body); break;
    case 1: shortCircuit(in.body); break;
    case 2: renew(in.body); break;
    case 3: tracking(in.body); break;
    case 4: atomic(in.body); break;
    case 5: listFilelets(in.body); break;
    case 6: ringStatus(in.body); break;
    case 7: inodeId(in.body); break;
    case 8: summary(in.body); break;
    default: proxyNodes(in.body);
  }
  return 0;
}
