// The highly available namespace client against a three-node fake service: the address loop,
// leader hints, host-down failover, credential renewal, namespace changes that must not be sent
// twice, and concurrent requests sharing one address book.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/http/qvfs_http_client.h"
#include "namespace_ha.h"
#include "testing/log_capture.h"
#include "testing/unanswered_port.h"
#include "runtime/coro/io_context_pool.h"

namespace nshaclient {

using nsha::countOf;
using nsha::str;
using qvo::testing::FakeFault;
using qvo::testing::FakeNamespaceService;
using qvo::testing::LeaderHintMode;
using qvo::testing::LeaderHintPlace;

// ---- the address loop as a table

struct LoopRow {
  // It becomes the test's suffix through the name generator at the end of the table, and gtest
  // takes only unique names made of letters, digits and underscores.
  std::string name;
  // Runs once the service is up and before the client exists, so the client's very first request
  // already meets this state.
  std::function<void(FakeNamespaceService&)> setup;
  int serviceCode;            // of the reply
  int sdkCode;                // after the handle context's conversion
  std::vector<size_t> calls;  // getFileInfo requests each node saw
  // Waits the loop made, read from the counter that makeClient returns with the client.
  int pauses;
};

// The instantiation prefix turns this suite into Table/NamespaceAddressLoop, so the plain TESTs
// below can reuse the bare name with the default gtest fixture.
class NamespaceAddressLoop : public ::testing::TestWithParam<LoopRow> {};

// Sends one getFileInfo and checks it from four sides: the service code in the response, the SDK
// code after conversion, the requests each node counted, and the pauses. The counts matter as much
// as the codes, since a wrong path through the nodes can still end at the leader.
TEST_P(NamespaceAddressLoop, AttemptsPerNodeAndOutcome) {
  const auto& row = GetParam();
  // Declared before the client, so it is destroyed after it and the nodes outlive whatever the
  // client still holds.
  FakeNamespaceService ns(nsha::serviceOptions());
  row.setup(ns);
  auto c = nsha::makeClient(nsha::haOptions(ns.addressList(), nsha::staticKeys()));
  ASSERT_NE(c.client, nullptr);
  ASSERT_TRUE(c.client->isHaMode());

  auto rsp = nsha::getFileInfo(*c.client);
  EXPECT_EQ(rsp->getQvfsStatus()->code(), row.serviceCode) << rsp->getQvfsStatus()->toString();
  QvfsStoreHandleCtx ctx;
  // The context does the conversion: in the first row service code 30008 goes in and 4130 comes
  // out of getErrCode.
  ctx.setStatus(rsp->getStatus());
  EXPECT_EQ(ctx.getErrCode(), row.sdkCode);
  // The three nodes are fixed here, so each row must list three counts; calls is indexed without a
  // range check.
  for (size_t node = 0; node < 3; ++node) {
    // The fake counts what it received. A refused connection leaves no trace, which is why the
    // stopped node in RefusedThenLeader shows 0 although it was tried first.
    EXPECT_EQ(countOf(ns, node, "getFileInfo"), row.calls[node]) << "node " << node;
  }
  EXPECT_EQ(c.pauses->load(), row.pauses);
  // Hints never add an address to the book.
  EXPECT_EQ(c.client->getAddresses(), (std::vector<std::string>{ns.address(0), ns.address(1), ns.address(2)}));
}

// Gives each node three standby replies, nine in all. A request makes at most three rounds over
// three nodes, so alone it meets a standby on every attempt; with only two flips each, the third
// round would find the leader.
void allStandby(FakeNamespaceService& ns) {
  ns.setHint(LeaderHintMode::kNone);
  for (size_t n = 0; n < 3; ++n) ns.flipToStandby(n, 3);
}

// In the counts, {1, 0, 1} means A answered standby and the client jumped straight to C, while {1,
// 1, 1} means it walked the book in order. A standby reply costs no pause until the whole book has
// been tried, but a refused connection costs one at once.
INSTANTIATE_TEST_SUITE_P(
    Table, NamespaceAddressLoop,
    ::testing::Values(
        // 3 x 3 attempts, one transfer each (no base back-off on a standby), a pause after each
        // round through the book.
        LoopRow{"AllStandbyNoHint", allStandby, 30008, 4130, {3, 3, 3}, 3},
        // A refuses connections: one pause, then B answers; the refusal is host-down after its
        // conversion to 30005, so the loop moves on.
        LoopRow{"RefusedThenLeader",
                [](FakeNamespaceService& ns) {
                  // B leads, so a single step from the stopped A ends the request.
                  ns.setLeader(1);
                  ns.stopNode(0);
                },
                0, 0, {0, 1, 0}, 1},
        LoopRow{"HintToLeader",
                [](FakeNamespaceService& ns) {
                  // C leads, not B. With B as the leader, following the hint and taking the next
                  // address would give the same counts and the row would prove nothing.
                  ns.setLeader(2);
                  ns.setHint(LeaderHintMode::kRaw);
                },
                0, 0, {1, 0, 1}, 0},
        LoopRow{"EncodedHintInErrorHeader",
                [](FakeNamespaceService& ns) {
                  // Both the encoding and the place differ from the row above, yet the counts must
                  // be the same: the client has to decode the header text before it can find the
                  // address in it.
                  ns.setLeader(2);
                  ns.setHint(LeaderHintMode::kPercentEncoded, LeaderHintPlace::kErrHeader);
                },
                0, 0, {1, 0, 1}, 0},
        // A points at B (standby), B points back at A (excluded): the book's next address, C.
        LoopRow{"HintToAnotherStandby",
                [](FakeNamespaceService& ns) {
                  // A must stay excluded after its standby reply. If B's hint back to A were
                  // followed, the request would bounce between two standbys and not reach C.
                  ns.setLeader(2);
                  ns.setHint(LeaderHintMode::kOtherStandby);
                },
                0, 0, {1, 1, 1}, 0},
        // Ignored hints: the loop walks the book A, B, C.
        LoopRow{"UnlistedHintIgnored",
                [](FakeNamespaceService& ns) {
                  // In this row and the two after it the service does send a hint, but the counts
                  // must equal those of a walk without one. A hint that was followed would change
                  // the path or cost a transfer to an address that is no node.
                  ns.setLeader(2);
                  ns.setHint(LeaderHintMode::kOutsideList);
                },
                0, 0, {1, 1, 1}, 0},
        LoopRow{"HostNameHintIgnored",
                [](FakeNamespaceService& ns) {
                  ns.setLeader(2);
                  ns.setHint(LeaderHintMode::kHostName);
                },
                0, 0, {1, 1, 1}, 0},
        LoopRow{"ZeroAddressHintIgnored",
                [](FakeNamespaceService& ns) {
                  ns.setLeader(2);
                  ns.setHint(LeaderHintMode::kZeroAddress);
                },
                0, 0, {1, 1, 1}, 0}),
    [](const auto& info) { return info.param.name; });

// The position in the book belongs to the client, not to a request. The first request goes A,
// hint, B; the second starts at B. After the leader moves, the third goes B, hint, C and the
// fourth starts at C, so the totals are A 1, B 3, C 2.
TEST(NamespaceAddressLoop, LeaderKeptAndFollowedWhenItMoves) {
  FakeNamespaceService ns(nsha::serviceOptions());
  ns.setHint(LeaderHintMode::kRaw);
  ns.setLeader(1);
  auto c = nsha::makeClient(nsha::haOptions(ns.addressList(), nsha::staticKeys()));
  // A service error from the hinted node still shows it leads.
  ASSERT_EQ(nsha::getFileInfo(*c.client, "/missing")->getQvfsStatus()->code(), QVFS_FILE_NOT_FOUND);
  ASSERT_TRUE(nsha::getFileInfo(*c.client)->getQvfsStatus()->isOk());  // straight to B
  // A's one call is its standby reply to the first request; a second one would mean that the
  // position had not been kept.
  EXPECT_EQ(countOf(ns, 0, "getFileInfo"), 1u);
  EXPECT_EQ(countOf(ns, 1, "getFileInfo"), 2u);

  ns.setLeader(2);
  ASSERT_TRUE(nsha::getFileInfo(*c.client)->getQvfsStatus()->isOk());  // B hints C
  ASSERT_TRUE(nsha::getFileInfo(*c.client)->getQvfsStatus()->isOk());  // straight to C
  // Still 1: B's hint led straight to C and did not send the request round the book through A.
  EXPECT_EQ(countOf(ns, 0, "getFileInfo"), 1u);
  EXPECT_EQ(countOf(ns, 1, "getFileInfo"), 3u);
  EXPECT_EQ(countOf(ns, 2, "getFileInfo"), 2u);
  std::shared_ptr<std::string> current;
  int32_t count = 0;
  c.client->getCurrentAddressInfo(current, count);
  EXPECT_EQ(*current, ns.address(2));
  // The second value is the size of the book, here three, and not a number of attempts.
  EXPECT_EQ(count, 3);
}

// Eight requests fail on A at the same moment and each asks for the next address. The book moves
// only if its current address is one the caller has already tried, so the first caller moves it
// from A to B and the other seven find it already moved.
TEST(NamespaceAddressLoop, ManyThreadsFailingOnOneAddressMoveOnce) {
  FakeNamespaceService ns(nsha::serviceOptions());
  ns.setHint(LeaderHintMode::kNone);
  ns.setLeader(1);
  // A holds its standby replies a moment so that the threads fail on it together.
  ns.addTransportFaults("getFileInfo", std::vector<FakeFault>(8, FakeFault::delayed(std::chrono::milliseconds(200))),
                        0);
  auto c = nsha::makeClient(nsha::haOptions(ns.addressList(), nsha::staticKeys()));
  // Must equal the number of delayed faults above, so that each thread's first request is held on
  // A.
  constexpr int kThreads = 8;
  std::promise<void> go;
  // A shared_future can be copied, so each thread waits on its own copy; a plain future could be
  // waited for through one object only.
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<int>> results;
  for (int i = 0; i < kThreads; ++i) {
    // The async policy forces a real thread. A deferred task would run inside get(), one after
    // another, and the requests would not overlap.
    results.push_back(std::async(std::launch::async, [&, start] {
      start.wait();
      return static_cast<int>(nsha::getFileInfo(*c.client)->getQvfsStatus()->code());
    }));
  }
  go.set_value();
  // get() waits for each thread, so the counts read below are final.
  for (auto& r : results) EXPECT_EQ(r.get(), 0);
  // Had any thread moved the position a second time, C (standby) would have been tried.
  EXPECT_EQ(countOf(ns, 2, "getFileInfo"), 0u);
  // Each thread reached the leader with one request after its failure on A, eight in all.
  EXPECT_EQ(countOf(ns, 1, "getFileInfo"), static_cast<size_t>(kThreads));
  std::shared_ptr<std::string> current;
  int32_t count = 0;
  c.client->getCurrentAddressInfo(current, count);
  EXPECT_EQ(*current, ns.address(1));
}

// Holds one request inside its pause and shows that a second one can still use the client. If the
// pause ran under the lock of the address book, the second request would hang until the first was
// released.
TEST(NamespaceAddressLoop, AllTriedPauseHoldsUpNoOtherRequest) {
  FakeNamespaceService ns(nsha::serviceOptions());
  allStandby(ns);  // the first request uses up the flips; node 0 leads afterwards
  auto c = nsha::makeClient(nsha::haOptions(ns.addressList(), nsha::staticKeys()));
  std::promise<void> paused;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Atomic because two requests on different threads may reach the pause.
  std::atomic<bool> first{true};
  // Replaces the client's pause. The exchange lets only the first one block; later pauses return
  // at once, whichever request makes them. The promises and the flag are captured by reference and
  // so must outlive both requests.
  c.client->setPause([&, released](int64_t) {
    if (first.exchange(false)) {
      paused.set_value();
      released.wait();
    }
  });
  auto slow = std::async(std::launch::async, [&] { return nsha::getFileInfo(*c.client); });
  // Waits until the slow request really is inside its pause; without this the second request might
  // run before there was anything to be blocked by.
  paused.get_future().wait();
  // The book was rebuilt (node 0 current) before the pause: another request goes through.
  ns.clearLog();
  auto other = std::async(std::launch::async, [&] { return nsha::getFileInfo(*c.client); });
  // The 60 seconds only bound a failing run. When all is well the future is ready as soon as the
  // request ends.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "blocked behind the pause";
  EXPECT_TRUE(other.get()->getQvfsStatus()->isOk());
  // A wait of zero only asks for the state. The time-out proves that the first request was still
  // held when the second one finished, so the second did not merely run after it.
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Must come before slow.get(), which would otherwise wait for ever on a request that is held
  // here.
  release.set_value();
  EXPECT_TRUE(slow.get()->getQvfsStatus()->isOk());
}

// With an empty address list the client is not in HA mode: there is no book and no loop, and the
// request goes once to the endpoint it carries.
TEST(NamespaceAddressLoop, EndpointModeSendsOneStep) {
  FakeNamespaceService ns(nsha::serviceOptions(1));
  auto options = nsha::haOptions("", nsha::staticKeys());
  options->setEndpoint(str(ns.address(0)));
  options->setSecondLevelDomain(true);
  auto c = nsha::makeClient(options);
  ASSERT_FALSE(c.client->isHaMode());
  auto req = nsha::request<QvfsGetFileInfoRequest>("/");
  // The endpoint is needed on the request itself. The bare request below fails although the
  // options name the same endpoint.
  req->setEndpoint(str(ns.address(0)));
  req->setSecondLevelDomain(true);
  auto rsp = std::make_shared<QvfsGetFileInfoResponse>();
  c.client->sendRequest(req, rsp);
  EXPECT_TRUE(rsp->getQvfsStatus()->isOk()) << rsp->getQvfsStatus()->toString();
  EXPECT_EQ(countOf(ns, 0, "getFileInfo"), 1u);
  EXPECT_TRUE(c.client->getAddresses().empty());

  // Without an endpoint nothing is sent.
  auto bare = nsha::request<QvfsGetFileInfoRequest>("/");
  // Reuses the response of the successful call, so the checks below also show that its old OK
  // status is replaced.
  c.client->sendRequest(bare, rsp);
  // QvfsStatus gives only the low 16 bits of a code. 23005 is below 65536, so the mask leaves it
  // unchanged; it is written out to show which code is meant.
  EXPECT_EQ(rsp->getQvfsStatus()->code(), 23005 & 0xffff);
  EXPECT_EQ(*rsp->getQvfsStatus()->getErrMsg(), "Failed to get object endpoint, please check your configuration.");
}

// The loop waits for replies and sleeps between rounds. On an I/O thread that would hold up the
// very threads that complete other requests, so it refuses there before it sends.
TEST(NamespaceAddressLoop, NoBlockingLoopOnAnIoThread) {
  FakeNamespaceService ns(nsha::serviceOptions());
  auto options = nsha::haOptions(ns.addressList(), nsha::staticKeys());
  options->setHttpLib(QVO_HTTP_LIB_CURL);  // a synchronous backend: only the loop itself refuses
  auto c = nsha::makeClient(options);
  std::promise<std::shared_ptr<QvfsGetFileInfoResponse>> done;
  // Checked with ASSERT because a task that was not scheduled would never set the promise, and
  // get() below would wait for ever.
  ASSERT_TRUE(qvrt::coro::globalIoContextPool().getExecutor()->schedule(
      [&] { done.set_value(nsha::getFileInfo(*c.client)); }));
  auto rsp = done.get_future().get();
  EXPECT_FALSE(rsp->getQvfsStatus()->isOk());
  // All three nodes are checked: the refusal comes before the first attempt and not after a failed
  // one.
  for (size_t n = 0; n < 3; ++n) EXPECT_EQ(ns.server(n).countRequests("POST"), 0u);
  // The same client then works, so the refusal depends on the calling thread and leaves no damage
  // in the client.
  EXPECT_TRUE(nsha::getFileInfo(*c.client)->getQvfsStatus()->isOk());  // from a plain thread
}

// ---- the address book on its own

TEST(NamespaceAddressBook, BuildNextConfirmAndHints) {
  auto c = nsha::makeClient(nsha::haOptions(" ,10.0.0.1:1 , 10.0.0.2:2,10.0.0.3:3, 10.0.0.1:1,", nsha::staticKeys()));
  ASSERT_NE(c.client, nullptr);
  EXPECT_EQ(c.client->getAddresses(), (std::vector<std::string>{"10.0.0.1:1", "10.0.0.2:2", "10.0.0.3:3"}));

  // The set holds the addresses a request has already tried. The first is current and in the set,
  // so the position moves to the second.
  QvfsHttpClient::AddressSet one{"10.0.0.1:1"};
  EXPECT_EQ(*c.client->getNextAddress(one), "10.0.0.2:2");
  QvfsHttpClient::AddressSet again{"10.0.0.1:1"};
  EXPECT_EQ(*c.client->getNextAddress(again), "10.0.0.2:2");  // already moved: no second move
  // Every address has been tried: the call rebuilds the book from its first address, empties the
  // caller's set so that a new round can start, and pauses once.
  QvfsHttpClient::AddressSet all{"10.0.0.1:1", "10.0.0.2:2", "10.0.0.3:3"};
  EXPECT_EQ(*c.client->getNextAddress(all), "10.0.0.1:1");
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(c.pauses->load(), 1);

  // The address is already in the book, so only the position changes. It also becomes the last
  // leader, on which the replacement further down depends.
  c.client->confirmLeaderAddress(str("10.0.0.2:2"));
  std::shared_ptr<std::string> current;
  int32_t count = 0;
  c.client->getCurrentAddressInfo(current, count);
  EXPECT_EQ(*current, "10.0.0.2:2");

  const QvfsHttpClient::AddressSet none;
  // A valid address that counts as tried, to show that exclusion alone is enough to refuse a hint.
  const QvfsHttpClient::AddressSet excludedThird{"10.0.0.3:3"};
  struct HintCase {
    std::string text;
    const char* hint;  // null: none
    bool valid;
  };
  const std::vector<HintCase> cases = {
      {"x <leaderEndpoint>10.0.0.3:3</leaderEndpoint> y", "10.0.0.3:3", true},
      {"%3CleaderEndpoint%3E10.0.0.3%3A3%3C%2FleaderEndpoint%3E", "10.0.0.3:3", true},
      {"<leaderEndpoint></leaderEndpoint>", nullptr, false},
      {"<leaderEndpoint>10.0.0.3:3", nullptr, false},
      {"%zz<leaderEndpoint>10.0.0.3:3</leaderEndpoint>", nullptr, false},
      {"<leaderEndpoint>node3:3</leaderEndpoint>", "node3:3", false},
      {"<leaderEndpoint>0.0.0.0:0</leaderEndpoint>", "0.0.0.0:0", false},
      {"<leaderEndpoint>10.0.0.9:9</leaderEndpoint>", "10.0.0.9:9", false},  // not in the book
  };
  for (const auto& hc : cases) {
    auto hint = c.client->getLeaderHintFromString(hc.text.data(), static_cast<int64_t>(hc.text.size()));
    if (hc.hint == nullptr) {
      EXPECT_EQ(hint, nullptr) << hc.text;
    } else {
      ASSERT_NE(hint, nullptr) << hc.text;
      EXPECT_EQ(*hint, hc.hint);
    }
    // Also runs for a null hint, which the check must answer with false.
    EXPECT_EQ(c.client->checkLeaderHintValid(hint, none), hc.valid) << hc.text;
  }
  EXPECT_FALSE(c.client->checkLeaderHintValid(str("10.0.0.3:3"), excludedThird));

  // A confirmed address outside the book takes the slot after the last leader.
  c.client->confirmLeaderAddress(str("10.0.0.7:7"));
  EXPECT_EQ(c.client->getAddresses(), (std::vector<std::string>{"10.0.0.1:1", "10.0.0.2:2", "10.0.0.7:7"}));
  c.client->refreshAddressList();
  EXPECT_EQ(c.client->getAddresses(), (std::vector<std::string>{"10.0.0.1:1", "10.0.0.2:2", "10.0.0.3:3"}));

  auto noStatus = std::make_shared<QvfsGetFileInfoResponse>();
  // A response without a status, like a null one, is neither a standby reply nor a host that is
  // down, so it gives the loop no reason to move on.
  EXPECT_FALSE(c.client->isStandbyError(noStatus));
  EXPECT_FALSE(c.client->isHostDownError(noStatus));
  EXPECT_FALSE(c.client->isStandbyError(nullptr));
}

TEST(NamespaceAddressBook, IdentityAndCreation) {
  auto options = nsha::haOptions("10.0.0.1:1", nsha::staticKeys());
  // The identity contains the options' cache key, so two sets of options with different keys give
  // different identities. A null context is accepted when there is no error to record.
  EXPECT_EQ(QvfsHttpClient::identify(nullptr, options), "TYPE:Qvfs;" + *options->getCacheKey());
  auto ctx = std::make_shared<QvoHandleCtx>();
  // Null options still give the bare type, but the error is left in the context; a caller that
  // looks only at the string would miss it.
  EXPECT_EQ(QvfsHttpClient::identify(ctx, nullptr), "TYPE:Qvfs");
  EXPECT_EQ(ctx->getErrCode(), 4120);
  // A fresh context, since the 4120 recorded above would otherwise still be there when isOk is
  // checked.
  ctx = std::make_shared<QvoHandleCtx>();
  // Unlike identify, create answers null options with a null client and records no error, so the
  // caller must test the pointer and not only the context.
  EXPECT_EQ(QvfsHttpClient::create(ctx, nullptr), nullptr);
  EXPECT_TRUE(ctx->isOk());
  auto noProvider = nsha::haOptions("10.0.0.1:1", nullptr);
  EXPECT_EQ(QvfsHttpClient::create(ctx, noProvider), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(*ctx->getErrMsg(), "credential provider options is null");
}

// ---- credentials

TEST(NamespaceCredentials, RejectedSignatureRenewsTemporaryCredentialsOnce) {
  auto o = nsha::serviceOptions();
  // The service knows K1 with the secret "right" while the provider first hands out K1 with
  // "wrong", so the first signature is refused. The forced renewal gives K2, whose secret and
  // token match on both sides.
  o.keys = {{"K1", "right", "T1", std::nullopt}, {"K2", "SK2", "T2", std::nullopt}};
  FakeNamespaceService ns(o);
  auto provider = std::make_shared<nsha::TestProvider>(true, std::vector<nsha::Key>{{"K1", "wrong", "T1"},
                                                                                    {"K2", "SK2", "T2"}});
  auto c = nsha::makeClient(
      nsha::haOptions(ns.addressList(), std::make_shared<nsha::TestProviderOptions>(nsha::uniqueId(), provider)));
  auto rsp = nsha::getFileInfo(*c.client);
  EXPECT_TRUE(rsp->getQvfsStatus()->isOk()) << rsp->getQvfsStatus()->toString();
  EXPECT_EQ(provider->forced(), 1);
  // The refused request and its repeat both went to node 0: a rejected signature is no reason to
  // change the node.
  EXPECT_EQ(ns.server(0).countRequests("POST"), 2u);
  auto log = ns.logOfType(0, "getFileInfo");
  // ASSERT, because back() on an empty log is undefined.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().keyId, "K2");
}

// Renewing static keys would only give the same wrong secret again, so the first refusal is final.
TEST(NamespaceCredentials, StaticKeysAreNotRepeated) {
  FakeNamespaceService ns(nsha::serviceOptions());
  auto c = nsha::makeClient(nsha::haOptions(ns.addressList(), nsha::staticKeys("AK", "WRONG")));
  auto rsp = nsha::getFileInfo(*c.client);
  // The HTTP status appears as 6000 plus its number: 403 gives 6403 here, and 404 gives 6404 in
  // the next test.
  EXPECT_EQ(rsp->getQvfsStatus()->code(), 6403);
  EXPECT_NE(rsp->getQvfsStatus()->toString().find("SignatureDoesNotMatch"), std::string::npos);
  // Added up over all nodes, so that neither a repeat on A nor a move to B or C goes unnoticed.
  EXPECT_EQ(ns.server(0).countRequests("POST") + ns.server(1).countRequests("POST") +
                ns.server(2).countRequests("POST"),
            1u);
}

TEST(NamespaceCredentials, NotFoundIsNotRepeated) {
  FakeNamespaceService ns(nsha::serviceOptions());
  ns.addTransportFaults("getFileInfo", {FakeFault::withStatus(404, "404 Not Found")});
  auto provider = std::make_shared<nsha::TestProvider>(true, std::vector<nsha::Key>{{"AK", "SK", ""}});
  auto c = nsha::makeClient(
      nsha::haOptions(ns.addressList(), std::make_shared<nsha::TestProviderOptions>(nsha::uniqueId(), provider)));
  auto rsp = nsha::getFileInfo(*c.client);
  EXPECT_EQ(rsp->getQvfsStatus()->code(), 6404);
  EXPECT_EQ(ns.server(0).countRequests("POST"), 1u);
  // Only a credential refusal may force a renewal; a 404 says nothing about the keys.
  EXPECT_EQ(provider->forced(), 0);
}

TEST(NamespaceCredentials, ProviderFailingBeforeSendingFailsAndSendsNothing) {
  FakeNamespaceService ns(nsha::serviceOptions());
  auto provider = std::make_shared<nsha::TestProvider>(true, std::vector<nsha::Key>{{"AK", "SK", ""}});
  auto c = nsha::makeClient(
      nsha::haOptions(ns.addressList(), std::make_shared<nsha::TestProviderOptions>(nsha::uniqueId(), provider)));
  // Set after the client was made, so creation succeeds and the failure falls on the request.
  provider->setFail(true);
  auto rsp = nsha::getFileInfo(*c.client);
  EXPECT_FALSE(rsp->getQvfsStatus()->isOk());
  // Asks the base class for the whole code, which QvfsStatus::code() would cut to its low 16 bits.
  EXPECT_EQ(rsp->getQvfsStatus()->QvoStatus::code(), 23005);
  for (size_t n = 0; n < 3; ++n) EXPECT_EQ(ns.server(n).countRequests("POST"), 0u);
  QvfsStoreHandleCtx ctx;
  ctx.setStatus(rsp->getStatus());
  EXPECT_FALSE(ctx.isOk());
}

TEST(NamespaceCredentials, UnpreparedRequestIsNotSent) {
  FakeNamespaceService ns(nsha::serviceOptions());
  auto c = nsha::makeClient(nsha::haOptions(ns.addressList(), nsha::staticKeys()));
  auto req = nsha::request<QvfsGetFileInfoRequest>("/");
  // The request fails while it is being prepared, so the response gets an argument error and no
  // node sees a POST.
  req->setSignerVersion(7);  // no signer serves it
  auto rsp = std::make_shared<QvfsGetFileInfoResponse>();
  c.client->sendRequest(req, rsp);
  EXPECT_EQ(rsp->getQvfsStatus()->code(), QVFS_INVALID_ARGUMENT);
  EXPECT_EQ(ns.server(0).countRequests("POST"), 0u);
}

TEST(NamespaceCredentials, TokenOverPlainHttpWarnsOncePerClient) {
  auto o = nsha::serviceOptions(1);
  o.keys = {{"K1", "S1", "TOKEN-SECRET-1", std::nullopt}};
  FakeNamespaceService ns(o);
  auto provider = std::make_shared<nsha::TestProvider>(true, std::vector<nsha::Key>{{"K1", "S1", "TOKEN-SECRET-1"}});
  // 0.0.0.0 reaches this machine but is no loopback name.
  const std::string endpoint = "0.0.0.0:" + std::to_string(ns.port(0));
  auto options = nsha::haOptions("", std::make_shared<nsha::TestProviderOptions>(nsha::uniqueId(), provider));
  auto c = nsha::makeClient(options);
  // Takes the client as a parameter so that two clients can send exactly the same request and
  // differ only in what they remember about the warning.
  auto send = [&](QvfsHttpClient& client) {
    auto req = nsha::request<QvfsGetFileInfoRequest>("/");
    req->setEndpoint(str(endpoint));
    req->setSecondLevelDomain(true);
    auto rsp = std::make_shared<QvfsGetFileInfoResponse>();
    client.sendRequest(req, rsp);
    return rsp->getQvfsStatus()->isOk();
  };
  // Must exist before the first send, because the client writes the warning only once.
  qvo::testing::LogCapture capture;
  EXPECT_TRUE(send(*c.client));
  EXPECT_TRUE(send(*c.client));
  const std::string warning = "A security token is sent over plain HTTP to 0.0.0.0";
  auto count = [&] {
    const std::string text = capture.text();
    size_t n = 0;
    // Starting one character further on after each hit counts repeated warnings and still ends at
    // npos.
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(), 1u);
  // The warning may name the host but must not put the token itself into the log.
  EXPECT_EQ(capture.text().find("TOKEN-SECRET-1"), std::string::npos);
  // A second client made from the same options warns again, which brings the total to 2: the
  // memory of having warned belongs to the client and not to the process or the options.
  auto other = nsha::makeClient(options);
  EXPECT_TRUE(send(*other.client));
  EXPECT_EQ(count(), 2u);
}

// ---- namespace changes are never sent twice once they may have reached the service

struct ChangeRow {
  std::string name;
  FakeFault fault;
  bool applied;  // the directory exists afterwards
};

// Each fault breaks a mkdirs at a point where the client cannot tell whether it was applied.
class NamespaceChangeNotReplayed : public ::testing::TestWithParam<ChangeRow> {};

TEST_P(NamespaceChangeNotReplayed, MarkedLostAfterOneTransfer) {
  const auto& row = GetParam();
  FakeNamespaceService ns(nsha::serviceOptions());
  // The fault is used up by one request. If the client sent the change again, that transfer would
  // succeed and create the directory, so the checks on status, count and existence would all
  // notice it.
  ns.addTransportFaults("mkdirs", {row.fault}, 0);
  auto c = nsha::makeClient(nsha::haOptions(ns.addressList(), nsha::staticKeys()));
  auto req = nsha::request<QvfsMkdirsInnerRequest>("/d");
  auto rsp = std::make_shared<QvfsMkdirsInnerResponse>();
  c.client->sendRequest(req, rsp);
  EXPECT_FALSE(rsp->getQvfsStatus()->isOk());
  // Tells the caller that the outcome is unknown, as opposed to a change that was plainly refused.
  EXPECT_TRUE(rsp->isReplyLost());
  size_t sent = 0;
  for (size_t n = 0; n < 3; ++n) sent += ns.server(n).countRequests("POST");
  EXPECT_EQ(sent, 1u);
  // In AppliedThenReset the directory exists although the client saw an error, in the other rows
  // it does not. The client gets the same kind of answer in both cases, which is why it may not
  // decide for itself to repeat.
  EXPECT_EQ(ns.exists("bucket", "/d"), row.applied);
}

// The 500 and 503 rows were not applied by the fake, but a server error does not prove that to the
// client, so they count as lost like the resets.
INSTANTIATE_TEST_SUITE_P(Faults, NamespaceChangeNotReplayed,
                         ::testing::Values(ChangeRow{"AppliedThenReset", FakeFault::resetAfterHandling(), true},
                                           ChangeRow{"ResetBeforeReply", FakeFault::resetBeforeReply(), false},
                                           ChangeRow{"ServerError", FakeFault::withStatus(500, "oops"), false},
                                           ChangeRow{"Unavailable", FakeFault::withStatus(503, "busy"), false}),
                         [](const auto& info) { return info.param.name; });

// A standby refuses the change without applying it, so moving on to B cannot apply it twice. This
// is the other side of the rule tested above.
TEST(NamespaceChangeNotReplayed, RefusalsAndStandbyStillMoveOn) {
  FakeNamespaceService ns(nsha::serviceOptions());
  ns.setLeader(1);
  ns.setHint(LeaderHintMode::kNone);
  auto c = nsha::makeClient(nsha::haOptions(ns.addressList(), nsha::staticKeys()));
  auto rsp = std::make_shared<QvfsMkdirsInnerResponse>();
  c.client->sendRequest(nsha::request<QvfsMkdirsInnerRequest>("/d"), rsp);
  EXPECT_TRUE(rsp->getQvfsStatus()->isOk()) << rsp->getQvfsStatus()->toString();
  EXPECT_FALSE(rsp->isReplyLost());
  EXPECT_TRUE(ns.exists("bucket", "/d"));

  // A read is repeated after a server error.
  ns.addTransportFaults("getFileInfo", {FakeFault::withStatus(500, "oops")}, 1);
  // Taken after the mkdirs, which B has already counted, so the difference covers the read alone:
  // one transfer that got the 500 and its repeat.
  const size_t before = ns.server(1).countRequests("POST");
  auto info = nsha::getFileInfo(*c.client, "/d");
  EXPECT_TRUE(info->getQvfsStatus()->isOk()) << info->getQvfsStatus()->toString();
  EXPECT_FALSE(info->isReplyLost());
  EXPECT_EQ(ns.server(1).countRequests("POST") - before, 2u);
}

// ---- nodes that do not answer: a connect time-out (nothing sent) and a request time-out

// HA options over `addresses` with short time-outs: connect 200 ms, request 400 ms.
std::shared_ptr<QvfsHttpOptions> shortTimeOuts(const std::string& addresses) {
  auto o = nsha::haOptions(addresses, nsha::staticKeys(), 1);
  // Shorter than the request limit, so a node that does not even accept the connection fails as a
  // connect time-out, with nothing sent.
  o->setConnectionTimeout(200);
  // Well below the 1500 ms by which the tests delay a hung node, so the client gives up first.
  o->setTimeout(400);
  return o;
}

std::string currentAddress(QvfsHttpClient& client) {
  std::shared_ptr<std::string> current;
  int32_t count = 0;
  client.getCurrentAddressInfo(current, count);
  // A client without a current address gives an empty string and not a null dereference.
  return current ? *current : "";
}

// Sends getFileInfo from `threads` threads at once; their service codes.
std::vector<int> sendTogether(QvfsHttpClient& client, int threads) {
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<int>> results;
  for (int i = 0; i < threads; ++i) {
    // The client is captured by reference; that holds because every future is waited for before
    // this function returns.
    results.push_back(std::async(std::launch::async, [&client, start] {
      start.wait();
      return static_cast<int>(nsha::getFileInfo(client)->getQvfsStatus()->code());
    }));
  }
  go.set_value();
  std::vector<int> codes;
  // Waits in the order of starting, so the codes line up with the threads and none is still
  // running afterwards.
  for (auto& r : results) codes.push_back(r.get());
  return codes;
}

// A powered-off node: the change never left the host, so it goes to the next node, once, and is
// not taken for a lost reply.
TEST(MendUnansweredNode, ConnectTimeOutIsHostDown) {
  qvo::testing::UnansweredPort off;
  FakeNamespaceService ns(nsha::serviceOptions(1));
  // The unanswered port comes first in the list, so the request must fail there before it reaches
  // the live node.
  auto c = nsha::makeClient(shortTimeOuts(off.address() + "," + ns.address(0)));
  auto rsp = std::make_shared<QvfsMkdirsInnerResponse>();
  c.client->sendRequest(nsha::request<QvfsMkdirsInnerRequest>("/d"), rsp);
  EXPECT_TRUE(rsp->getQvfsStatus()->isOk()) << rsp->getQvfsStatus()->toString();
  EXPECT_FALSE(rsp->isReplyLost());
  EXPECT_TRUE(ns.exists("bucket", "/d"));
  EXPECT_EQ(countOf(ns, 0, "mkdirs"), 1u);
  // The same single pause as for a refused connection: a host that is down costs a wait before the
  // next address is tried.
  EXPECT_EQ(c.pauses->load(), 1);
  EXPECT_EQ(currentAddress(*c.client), ns.address(0));
}

// Threads timing out on one powered-off node together move the position once: a second move
// would reach C, a standby.
TEST(MendUnansweredNode, ThreadsTimingOutOnConnectMoveOnce) {
  qvo::testing::UnansweredPort off;
  FakeNamespaceService ns(nsha::serviceOptions(2));
  ns.setHint(LeaderHintMode::kNone);
  // The order matters: dead node, leader, standby. One move lands on the leader, and a second one
  // would land on the standby and show up in its count.
  auto c = nsha::makeClient(shortTimeOuts(off.address() + "," + ns.address(0) + "," + ns.address(1)));
  constexpr int kThreads = 8;
  for (int code : sendTogether(*c.client, kThreads)) EXPECT_EQ(code, 0);
  EXPECT_EQ(countOf(ns, 0, "getFileInfo"), static_cast<size_t>(kThreads));
  EXPECT_EQ(countOf(ns, 1, "getFileInfo"), 0u);
  EXPECT_EQ(currentAddress(*c.client), ns.address(0));
}

// A hung node: each request that timed out there fails, once, but the position moves on (once,
// however many fail together), so later requests reach the leader.
TEST(MendUnansweredNode, RequestTimeOutFailsItsRequestAndMovesOnOnce) {
  FakeNamespaceService ns(nsha::serviceOptions());
  ns.setHint(LeaderHintMode::kNone);
  ns.setLeader(1);
  constexpr int kThreads = 8;
  // One delay for each thread; a request without one would get its standby reply in time and move
  // on to B instead of timing out.
  ns.addTransportFaults("getFileInfo",
                        std::vector<FakeFault>(kThreads, FakeFault::delayed(std::chrono::milliseconds(1500))), 0);
  auto c = nsha::makeClient(shortTimeOuts(ns.addressList()));
  // 2002 is the time-out code the caller sees. These requests are not repeated on B, although they
  // are reads.
  for (int code : sendTogether(*c.client, kThreads)) EXPECT_EQ(code, 2002);
  EXPECT_EQ(nsha::arrived(ns, "getFileInfo", 0), static_cast<size_t>(kThreads));  // each sent once
  EXPECT_EQ(currentAddress(*c.client), ns.address(1));
  EXPECT_TRUE(nsha::getFileInfo(*c.client)->getQvfsStatus()->isOk());
  // Only the request sent after the eight failures reached B, and it started there without going
  // through A again.
  EXPECT_EQ(countOf(ns, 1, "getFileInfo"), 1u);
  EXPECT_EQ(countOf(ns, 2, "getFileInfo"), 0u);
}

// A change that timed out on a hung node may have been applied there: it is not sent again, but
// the next change goes to the next node.
TEST(MendUnansweredNode, TimedOutChangeIsNotSentAgain) {
  FakeNamespaceService ns(nsha::serviceOptions(2));
  ns.addTransportFaults("mkdirs", {FakeFault::delayed(std::chrono::milliseconds(1500))}, 0);
  auto c = nsha::makeClient(shortTimeOuts(ns.addressList()));
  auto rsp = std::make_shared<QvfsMkdirsInnerResponse>();
  c.client->sendRequest(nsha::request<QvfsMkdirsInnerRequest>("/d"), rsp);
  EXPECT_EQ(rsp->getQvfsStatus()->code(), 2002);
  EXPECT_TRUE(rsp->isReplyLost());
  // Added over both nodes, so a second transfer would be noticed wherever it went.
  EXPECT_EQ(nsha::arrived(ns, "mkdirs", 0) + nsha::arrived(ns, "mkdirs", 1), 1u);
  // The failed change still moved the position, so the next request does not spend another
  // time-out on the hung node.
  EXPECT_EQ(currentAddress(*c.client), ns.address(1));
}

}  // namespace nshaclient
