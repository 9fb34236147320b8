/*
 * Runs a cache cluster inside a test process: each node has its own RPC server and address, and
 * all nodes share one state object. A request enters serve, which checks the node's state and the
 * request under the shared mutex, takes a queued fault and a copy of the handler, then releases
 * the mutex so that answer can run the handler and shape the reply. Built-in handlers pass work on
 * to helper services for blocklets, transfers, commands and peers, which tests steer through the
 * public methods. Dynamic caches are queued for a background thread with its own mutex. Nodes must
 * exist before the handlers are installed, and the servers must end before the state they use.
 */
#include "testing/fake_cache_cluster.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "cache_blocklets.h"
#include "cache_commands.h"
#include "cache_p2p.h"
#include "cache_transfer.h"
#include "cache_wire.h"
#include "testing/baidu_std_server.h"
#include "testing/rpc_zstd_frames.h"

namespace qvtest {

namespace {

// These values match brpc's own error numbers, so a client that speaks baidu_std sees the codes it
// would get from a brpc server.
constexpr int kENoMethod = 1002;
constexpr int kERequest = 1003;
constexpr int kEInternal = 2001;
constexpr int kELogoff = 2003;

// Set while a handler builds a reply that takes the bad cache-set entry fault.
thread_local bool tlBadCacheSetEntry = false;

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives "1003 (name)" for an id with a known name and plain "1003" otherwise; the null check
// matters because a std::string cannot be built from a null pointer.
std::string idText(CacheService s, int id) {
  const char* name = cacheMethodIdName(s, id);
  return std::to_string(id) + (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

}  // namespace

// The handler does not run under this fault, so the cluster's state stays as if the request had
// never been applied. The name goes into the log entry of the request that takes the fault.
CacheFault CacheFault::rpcError(int code, std::string text) {
  CacheFault f;
  f.kind = Kind::kRpcError;
  f.code = code;
  f.text = std::move(text);
  f.name = "rpc error " + std::to_string(code);
  return f;
}

// The handler runs at once and only the reply is held back: answer passes the time to the server
// in RpcReply::delay and does not sleep itself.
CacheFault CacheFault::delayed(std::chrono::milliseconds d) {
  CacheFault f;
  f.kind = Kind::kDelay;
  f.delay = d;
  f.name = "delay " + std::to_string(d.count()) + " ms";
  return f;
}

// With afterHandler false the handler is skipped and nothing changes. With true its effects stay
// while the client sees only a lost connection, so a client that retries meets a request that was
// already applied.
CacheFault CacheFault::drop(bool afterHandler) {
  CacheFault f;
  f.kind = Kind::kDrop;
  f.after_handler = afterHandler;
  f.name = afterHandler ? "apply, then drop the connection" : "drop the connection";
  return f;
}

// Differs from drop in that the connection stays open: the client has to notice the silence by its
// own timeout.
CacheFault CacheFault::noAnswer(bool afterHandler) {
  CacheFault f;
  f.kind = Kind::kNoAnswer;
  f.after_handler = afterHandler;
  f.name = afterHandler ? "apply, then no answer" : "no answer";
  return f;
}

namespace {

// Shared by the faults that change reply bytes. The function gets the reply after encoding, so it
// sees the bytes that would have gone out, and it runs only when the handler succeeded.
CacheFault rewriting(std::string name, std::function<std::string(const std::string&)> fn) {
  CacheFault f;
  f.kind = CacheFault::Kind::kRewriteReply;
  f.rewrite = std::move(fn);
  f.name = std::move(name);
  return f;
}

}  // namespace

CacheFault CacheFault::replaceReply(std::string bytes) {
  return rewriting("replaced reply", [bytes = std::move(bytes)](const std::string&) { return bytes; });
}

// Cuts the encoded form: with keep 10, a 200-byte reply that was compressed to 60 bytes goes out
// as the first 10 of those 60. A reply shorter than keep passes unchanged, since substr stops at
// the end.
CacheFault CacheFault::truncateReply(std::size_t keep) {
  return rewriting("reply truncated to " + std::to_string(keep) + " bytes",
                   [keep](const std::string& r) { return r.substr(0, keep); });
}

CacheFault CacheFault::emptyReply() {
  return rewriting("empty reply", [](const std::string&) { return std::string(); });
}

// Works on the encoded reply, so the method needs a zstd reply encoding for there to be a frame to
// damage.
CacheFault CacheFault::corruptFrame() {
  return rewriting("corrupt zstd frame", [](const std::string& r) { return qvtest::corruptZstdMarked(r); });
}

// The length is passed along with the marker so that its bytes are taken by count and not up to
// the first zero byte.
CacheFault CacheFault::markerOnly() {
  return rewriting("marker only", [](const std::string&) { return std::string(kCacheZstdMarker, kCacheZstdMarkerSize); });
}

// Puts the marker in front of whatever the reply already is. On a plain reply the client is told
// to expect compressed data and finds bytes that were never compressed.
CacheFault CacheFault::markerInside() {
  return rewriting("marker inside", [](const std::string& r) {
    return std::string(kCacheZstdMarker, kCacheZstdMarkerSize) + r;
  });
}

// The first four bytes, read as a little-endian offset, give 240 in a buffer of 8 bytes. The
// explicit length 8 is needed because a plain C string would end at the first zero byte and leave
// one byte.
CacheFault CacheFault::invalidFlatBuffers() {
  // A root offset that points past the end.
  return rewriting("invalid FlatBuffers", [](const std::string&) { return std::string("\xf0\x00\x00\x00\x01\x02\x03\x04", 8); });
}

// Unlike the rewriting faults this one acts while the reply is built: answer raises a thread-local
// flag that the built-in connect and heartbeat handlers read. Under any handler that does not read
// the flag, the reply comes out unchanged.
CacheFault CacheFault::badCacheSetEntry() {
  CacheFault f;
  f.kind = Kind::kBadCacheSetEntry;
  f.name = "cache-set list with a bad entry";
  return f;
}

// State behind the cluster. mu guards the plain members and is not recursive, so handlers run
// without it and take it for short stretches. Loads has its own mutex, and the two are not held
// together, so a slow dynamic cache does not hold up requests.
struct FakeCacheCluster::Impl {
  using Key = std::pair<CacheService, int>;

  // Held by unique_ptr because the server callbacks keep a raw pointer to their node, which must
  // stay valid while the list grows. The hung and logoff members change under mu.
  struct Node {
    CacheService service = CacheService::kNamespace;
    int index = 0;
    std::string address;
    std::string storage_id;  // storage nodes
    bool hung = false;
    int logoff = 0;
    std::unique_ptr<BaiduStdServer> server;
  };

  Options opts;
  mutable std::mutex mu;
  std::map<CacheService, std::vector<std::unique_ptr<Node>>> nodes;
  int active = 0;
  CacheClusterView view;
  // Unset means the system clock; once set, time stands still at that value.
  std::optional<std::int64_t> clock;
  std::map<Key, CacheHandler> handlers;
  std::map<Key, CacheReplyEncoding> encodings;
  // One queue per method, used from the front, one fault for each request that passes the checks.
  std::map<Key, std::deque<CacheFault>> faults;
  std::map<int, std::string> transfer_data;
  std::vector<CacheLogEntry> log;
  // Keyed by node address, method id and call id, so the same call sent to another node starts
  // again at 1.
  std::map<std::string, int> attempts;
  std::vector<CacheHeartbeat> heartbeats;
  std::vector<CacheConnect> connects;
  std::vector<CacheTransmit> transmits;
  std::vector<CacheClose> closes;
  std::vector<CacheAddBlocklets> added_blocklets;
  // Reported blocklets (id, node) not placed yet (locations_from_reports), and the served bytes
  // counted before the last reset.
  struct Report {
    std::string blocklet_id;
    int node = 0;
    std::uint64_t size = 0;
  };
  std::vector<Report> unplaced_reports;
  // Subtracted from the running total, because the records that the total is summed from are not
  // cleared by a reset.
  std::uint64_t served_base = 0;
  std::int32_t next_client_id = 1;
  std::unique_ptr<cacheblocklets::Store> blocklets;
  std::unique_ptr<cachetransfer::Service> transfer;
  cachecommands::Store commands;
  // Requests of these methods skip verifyRequest, so their calls reach the handler without the
  // user and transmit values that the check fills in.
  std::set<Key> unchecked;  // cache commands a test answers itself
  cachep2p::Service p2p;
  std::map<Key, std::vector<std::string>> kept_requests;
  // Dynamic caches taken and not done yet, done one after the other by the loader thread (started
  // with the first) after their answer.
  struct Loads {
    std::mutex mu;
    std::condition_variable changed;
    std::deque<CacheDynamicCache> queue;
    bool running = false;  // one is being done
    bool stopping = false;
    std::thread loader;
    // Options::dynamic_cache_source, or the one set since; replaced while no load runs.
    std::function<std::optional<SharedBytes>(const std::string&, std::int64_t, std::int64_t)> source;
  } loads;

  // Callers hold mu once the cluster is running. An index outside the list throws
  // std::out_of_range; so does a service with no entry at all, through at().
  Node& node(CacheService s, int i) {
    auto& list = nodes.at(s);
    if (i < 0 || static_cast<std::size_t>(i) >= list.size()) throw std::out_of_range("no such cache node");
    return *list[static_cast<std::size_t>(i)];
  }

  // Server options are set before the address is read and any handler is added. The address is
  // stored once and not read again, so a restarted server has to come back on the same one.
  void addNode(CacheService s, int index) {
    auto n = std::make_unique<Node>();
    n->service = s;
    n->index = index;
    n->server = std::make_unique<BaiduStdServer>();
    n->server->answerOnIoThread(opts.answer_on_io_thread);
    if (opts.io_threads > 1) n->server->ioThreads(opts.io_threads);
    n->address = n->server->address();
    Node* raw = n.get();
    auto serveIt = [this, raw](RpcRequest& req) { return serve(*raw, req); };
    n->server->handle(cacheServiceName(s), cacheMethodName(s), serveIt);
    // Requests for a service or method the server does not know also go to serve, which logs them
    // and refuses them with its own error text.
    n->server->fallback(serveIt);
    nodes[s].push_back(std::move(n));
  }

  // Reads clock without locking, so the caller must hold mu; lockedClock is the form for callers
  // that do not.
  std::int64_t clockNow() const { return clock ? *clock : nowMs(); }

  // Answers one request of a node: node state, strict checks, faults, handler, encoding, log.
  // The attachment moves to the handler's call: a transmit's data is copied nowhere on its way.
  RpcReply serve(Node& n, RpcRequest& req) {
    CacheLogEntry e;
    e.time = std::chrono::system_clock::now();
    e.service = n.service;
    e.node = n.index;
    e.address = n.address;
    e.service_name = req.service;
    e.method_name = req.method;
    e.attachment_size = req.attachment.size();
    // Size and digest are taken here because the attachment is moved into the call below. Above
    // the limit the digest stays empty, which spares hashing large data.
    if (req.attachment.size() <= kCacheLogDigestLimit) e.attachment_sha256 = cachewire::sha256Hex(req.attachment);
    e.connection = req.connection;

    RpcReply out;
    // Fills the reply and the log entry together so that the two cannot disagree about a refusal.
    const auto refuse = [&](int code, std::string text) {
      out.error_code = code;
      out.error_text = std::move(text);
      e.outcome = CacheOutcome::kRpcError;
      e.error_code = out.error_code;
      e.error_text = out.error_text;
    };

    CacheCall call;
    call.service = n.service;
    call.node = n.index;
    call.address = n.address;
    call.attachment = std::move(req.attachment);
    call.connection = req.connection;

    std::optional<CacheFault> fault;
    CacheHandler handler;
    CacheReplyEncoding encoding = CacheReplyEncoding::kPlain;
    bool checked = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      cachewire::Envelope env;
      // The envelope is parsed only when the names match this node's service, since its layout
      // depends on the service. Otherwise the log entry keeps its default ids.
      if (req.service == cacheServiceName(n.service) && req.method == cacheMethodName(n.service)) {
        env = cachewire::parseEnvelope(n.service, req.payload);
        e.method_id = env.method_id;
        e.call_id = env.call_id;
      }
      // Counted before any check, so refused and unanswered tries count too. The same call sent
      // three times to one node gets 1, 2 and 3; a request with no call id is counted under "-".
      e.attempt = ++attempts[n.address + "|" + std::to_string(e.method_id) + "|" +
                             (e.call_id ? std::to_string(*e.call_id) : std::string("-"))];
      // The order decides which state wins. A hung node stays silent without using up its logoff
      // count, and a standby namespace node refuses even a malformed request as standby, as a
      // client probing for the active node would expect.
      if (n.hung) {
        e.outcome = CacheOutcome::kNoAnswer;
        e.fault = "node hung";
        out.no_reply = true;
      } else if (n.logoff > 0) {
        --n.logoff;
        refuse(kELogoff, "Server " + n.address + " is stopping");
      } else if (n.service == CacheService::kNamespace && n.index != active) {
        refuse(opts.standby_error_code, "Namespace node " + n.address + " is standby");
      } else if (req.service != cacheServiceName(n.service) || req.method != cacheMethodName(n.service)) {
        refuse(kENoMethod, "Fail to find method=" + req.method + " of service=" + req.service);
      } else if (req.compress_type != 0) {
        refuse(kERequest, "Request sets compress_type " + std::to_string(req.compress_type) +
                              "; the service takes uncompressed requests only");
      } else if (!env.ok) {
        refuse(kERequest, env.error);
      } else {
        checked = true;
      }
      if (checked) {
        call.method_id = env.method_id;
        call.call_id = env.call_id;
        std::string error;
        // The check also extracts the user and, for a transmit, the parsed frame footer into the
        // call, so later steps need not parse the attachment again.
        if (cachewire::hasKnownRequest(n.service, env.method_id) && unchecked.count({n.service, env.method_id}) == 0 &&
            !cachewire::verifyRequest(n.service, env.method_id, call.attachment, &call.user, &error,
                                      &call.transmit)) {
          refuse(kERequest, "Method id " + idText(n.service, env.method_id) + ": " + error);
          checked = false;
        }
        // The node is filled in here because the parser sees only the frame and not the node that
        // received it.
        if (call.transmit) call.transmit->node = n.index;
        e.user = call.user;
      }
      if (checked) {
        const Key key{n.service, env.method_id};
        auto f = faults.find(key);
        if (f != faults.end() && !f->second.empty()) {
          // Taken only now, after the checks, so a refused request leaves the fault for the next
          // one that is accepted.
          fault = std::move(f->second.front());
          f->second.pop_front();
          e.fault = fault->name;
        }
        // Copied out under mu so that a test may replace the handler while this call runs; the
        // running call keeps the old one.
        auto h = handlers.find(key);
        if (h != handlers.end()) handler = h->second;
        auto enc = encodings.find(key);
        if (enc != encodings.end()) encoding = enc->second;
        auto keep = kept_requests.find(key);
        // Copied before the handler runs, because the transmit handler moves the attachment away.
        if (keep != kept_requests.end()) keep->second.push_back(call.attachment);
      }
    }
    if (checked) {
      // Runs without mu: the built-in handlers lock it themselves and would block forever if it
      // were still held here.
      answer(n, call, fault, handler, encoding, &e, &out);
    }
    // Measured after encoding and rewriting, so it is the size sent. Lost and refused replies
    // count as 0.
    e.reply_size = out.attachment.size() + out.shared_attachment.view.size();
    std::lock_guard<std::mutex> lock(mu);
    // Entries are added when the answer is ready, so the log is in order of completion and not of
    // arrival. The reply is returned after that, so a client that has its answer finds the entry
    // in the log.
    log.push_back(std::move(e));
    return out;
  }

  // Turns a checked call into a reply. Faults that stop the handler come first, then the handler,
  // then faults that lose the reply, then errors, and last the encoding and the faults that change
  // or delay a good reply. Moving a step changes which effects a test sees.
  void answer(Node& n, CacheCall& call, const std::optional<CacheFault>& fault, const CacheHandler& handler,
              CacheReplyEncoding encoding, CacheLogEntry* e, RpcReply* out) {
    using Kind = CacheFault::Kind;
    const auto fail = [&](int code, std::string text) {
      out->error_code = code;
      out->error_text = std::move(text);
      e->outcome = CacheOutcome::kRpcError;
      e->error_code = code;
      e->error_text = out->error_text;
    };
    if (fault && fault->kind == Kind::kRpcError) {
      fail(fault->code, fault->text);
      return;
    }
    if (fault && (fault->kind == Kind::kDrop || fault->kind == Kind::kNoAnswer) && !fault->after_handler) {
      lose(*fault, e, out);
      return;
    }
    if (!handler) {
      fail(kENoMethod, std::string("No handler for method id ") + idText(n.service, call.method_id) + " of " +
                           cacheServiceName(n.service));
      return;
    }
    CacheReply reply;
    // The flag reaches handlers without being part of their signature. It works because the
    // handler runs on this same thread, and it is cleared afterwards so that the thread's next
    // request does not inherit it.
    tlBadCacheSetEntry = fault && fault->kind == Kind::kBadCacheSetEntry;
    try {
      reply = handler(call);
    } catch (const std::exception& ex) {
      // A throwing handler becomes an error reply, so the exception does not reach the server's
      // thread and the request is still logged.
      reply = CacheReply{kEInternal, std::string("Handler failed: ") + ex.what()};
    }
    tlBadCacheSetEntry = false;
    // Set even when the handler threw or returned an error: it tells that the handler ran, not
    // that it succeeded.
    e->handled = true;
    // Checked before the error code, so a reply due to be lost is lost even when the handler
    // failed.
    if (fault && (fault->kind == Kind::kDrop || fault->kind == Kind::kNoAnswer)) {
      lose(*fault, e, out);
      return;
    }
    if (reply.error_code != 0) {
      fail(reply.error_code, reply.error_text);
      return;
    }
    std::string bytes = std::move(reply.attachment);
    SharedBytes shared;
    // The shared form is used only when the handler left attachment empty. It is passed on
    // uncopied unless its bytes must change; an encoding or a rewrite needs a string of its own,
    // so then the view is copied.
    if (bytes.empty() && reply.shared.owner) {
      const bool changed = (!reply.data && encoding != CacheReplyEncoding::kPlain) ||
                           (fault && fault->kind == Kind::kRewriteReply);
      if (changed) {
        bytes.assign(reply.shared.view);
      } else {
        shared = std::move(reply.shared);
      }
    }
    // Replies flagged as data go out as they are, whatever encoding is set for the method. An
    // empty reply is not encoded either.
    if (!reply.data && !bytes.empty() && encoding != CacheReplyEncoding::kPlain) {
      bytes = cachewire::zstdMarked(bytes, encoding == CacheReplyEncoding::kZstd);
    }
    // After the encoding on purpose: truncation and frame damage have to hit the bytes on the
    // wire.
    if (fault && fault->kind == Kind::kRewriteReply) bytes = fault->rewrite(bytes);
    if (fault && fault->kind == Kind::kDelay) out->delay = fault->delay;
    out->attachment = std::move(bytes);
    out->shared_attachment = std::move(shared);
  }

  // Keeps the reply's flag and the logged outcome in step. Any kind other than kDrop counts as no
  // answer, so callers must pass only the two losing kinds.
  static void lose(const CacheFault& f, CacheLogEntry* e, RpcReply* out) {
    if (f.kind == CacheFault::Kind::kDrop) {
      out->drop_connection = true;
      e->outcome = CacheOutcome::kDropped;
    } else {
      out->no_reply = true;
      e->outcome = CacheOutcome::kNoAnswer;
    }
  }

  // Built-in handlers.

  CacheClusterView currentView() {
    std::lock_guard<std::mutex> lock(mu);
    return view;
  }

  // Needs the finished node lists, since the blocklet and transfer installers read addresses and
  // storage ids from them. The later installers overwrite entries made here under the same key, so
  // their order matters.
  void installBuiltins() {
    handlers[{CacheService::kNamespace, 1003}] = [this](const CacheCall& c) {
      CacheConnect rec = cachewire::readConnect(c.service, c.attachment);
      rec.node = c.node;
      {
        std::lock_guard<std::mutex> lock(mu);
        connects.push_back(rec);
      }
      return CacheReply{0, {}, cachewire::cltConnectReply(currentView(), tlBadCacheSetEntry)};
    };
    handlers[{CacheService::kNamespace, 1004}] = [this](const CacheCall& c) {
      CacheHeartbeat hb = cachewire::readHeartbeat(c.service, c.attachment);
      hb.node = c.node;
      {
        std::lock_guard<std::mutex> lock(mu);
        heartbeats.push_back(hb);
      }
      return CacheReply{0, {}, cachewire::cltHeartbeatReply(currentView(), tlBadCacheSetEntry)};
    };
    handlers[{CacheService::kStorage, 1001}] = [this](const CacheCall& c) {
      CacheConnect rec = cachewire::readConnect(c.service, c.attachment);
      rec.node = c.node;
      std::string storageId, transfer;
      {
        std::lock_guard<std::mutex> lock(mu);
        // Taken and advanced under mu so that two clients connecting at once get different ids:
        // with a first id of 1 they get 1 and 2.
        rec.assigned_client_id = next_client_id++;
        connects.push_back(rec);
        storageId = node(CacheService::kStorage, c.node).storage_id;
        // Storage node i and transfer node i form a pair, as the constructor adds them together,
        // so one index serves for both.
        transfer = node(CacheService::kTransfer, c.node).address;
      }
      return CacheReply{0, {},
                        cachewire::stsConnectReply(currentView(), cachewire::nodeletInfo(storageId, transfer),
                                                   rec.assigned_client_id, opts.storage_start_time, tlBadCacheSetEntry)};
    };
    handlers[{CacheService::kStorage, 1002}] = [this](const CacheCall& c) {
      CacheHeartbeat hb = cachewire::readHeartbeat(c.service, c.attachment);
      hb.node = c.node;
      std::int64_t now = 0;
      {
        std::lock_guard<std::mutex> lock(mu);
        heartbeats.push_back(hb);
        now = clockNow();
      }
      return CacheReply{0, {},
                        cachewire::stsHeartbeatReply(currentView(), opts.storage_start_time, now, tlBadCacheSetEntry)};
    };
    // Takes the call by non-const reference, unlike the other handlers, because it moves the
    // attachment into the blocklet store. A scripted failure returns before anything is stored or
    // recorded, so a failed part leaves no trace in transmits.
    handlers[{CacheService::kTransfer, 3}] = [this](CacheCall& c) {
      // The checks parsed the frame; the node keeps its data (the frame less its footer) as it
      // arrived, uncopied.
      if (!c.transmit) return CacheReply{kERequest, "transmit frame was not checked"};
      // Copied so that it can still be used after the attachment has been moved away.
      CacheTransmit footer = *c.transmit;
      if (auto failed = transfer->transmitFailure(footer)) return *failed;
      std::string error;
      if (opts.keep_transmitted && !blocklets->receive(footer, std::move(c.attachment), &error)) {
        return CacheReply{kEInternal, std::move(error)};
      }
      std::lock_guard<std::mutex> lock(mu);
      transmits.push_back(footer);
      return transfer->transmitted(footer);
    };
    const auto close = [this](const CacheCall& c) {
      {
        std::lock_guard<std::mutex> lock(mu);
        closes.push_back(CacheClose{c.node, c.method_id, c.call_id, c.attachment.size()});
      }
      // Only method 4 gets an answer from the transfer service; method 6 is recorded and gets a
      // default reply.
      return c.method_id == 4 ? transfer->closed(c) : CacheReply{};
    };
    handlers[{CacheService::kTransfer, 4}] = close;
    handlers[{CacheService::kTransfer, 6}] = close;
    for (int id : {5, 7, 8}) {
      handlers[{CacheService::kTransfer, id}] = [this, id](const CacheCall&) {
        std::lock_guard<std::mutex> lock(mu);
        CacheReply r;
        r.attachment = transfer_data[id];
        r.data = true;
        return r;
      };
    }
    handlers[{CacheService::kPeer, 1001}] = [this](const CacheCall& c) { return p2p.download(c); };
    handlers[{CacheService::kStorage, 3001}] = [this](const CacheCall& c) { return p2p.track(c); };
    installBlockletHandlers();
    installTransferHandlers();
    installCommandHandlers();
  }

  void installTransferHandlers() {
    std::string proxies;
    // Joined with ";", unlike namespaceAddresses, which uses ",". Two nodes A and B give "A;B".
    for (const auto& n : nodes[CacheService::kTransfer]) proxies += (proxies.empty() ? "" : ";") + n->address;
    transfer = std::make_unique<cachetransfer::Service>(std::move(proxies));
    for (int id : {5, 7}) {
      handlers[{CacheService::kTransfer, id}] = [this, id](const CacheCall& c) {
        // Stays unset unless a test gave bytes for this id. Looking up with find keeps "never set"
        // apart from "set to an empty string".
        std::optional<std::string> fixed;
        {
          std::lock_guard<std::mutex> lock(mu);
          auto found = transfer_data.find(id);
          if (found != transfer_data.end()) fixed = found->second;
        }
        // The transfer service gets a reader and not the store itself, so it can fetch any range a
        // download asks for from the blocklets held by a node.
        return transfer->download(c, fixed, [this](const std::string& b, int node, std::int64_t at, std::int64_t n) {
          return blocklets->range(b, node, at, n);
        });
      };
    }
    handlers[{CacheService::kNamespace, 2011}] = [this](const CacheCall& c) { return transfer->proxyNodes(c); };
    // A node takes a dynamic cache and answers at once; it loads the blocklets afterwards.
    handlers[{CacheService::kStorage, 2015}] = [this](const CacheCall& c) {
      CacheDynamicCache d;
      auto reply = transfer->dynamicCache(c, &d);
      // Only an accepted request that lists blocklets is queued; a refused one must not leave
      // blocklets behind.
      if (d.blocklets && reply.error_code == 0) load(std::move(d));
      return reply;
    };
    handlers[{CacheService::kNamespace, 1006}] = [this](const CacheCall& c) {
      CacheAddBlocklets a;
      a.user = c.user;
      std::string error;
      cachewire::readAddBlocklets(c.attachment, &a.infos, &error);
      {
        std::lock_guard<std::mutex> lock(mu);
        if (opts.locations_from_reports) {
          for (const auto& info : a.infos) {
            // Recorded before the infos are moved into added_blocklets below, since the loop reads
            // them.
            unplaced_reports.push_back({info.blocklet_id, reportedNode(info.location), info.size});
          }
        }
        added_blocklets.push_back(std::move(a));
      }
      // Outside the block above because it takes mu itself.
      placeReportedBlocklets();
      return CacheReply{};
    };
  }

  // Without a source, or once stopping, the request is dropped here and its answer stays the same.
  // The thread is started by the first request, so a cluster that sees no dynamic cache has none.
  void load(CacheDynamicCache d) {
    std::lock_guard<std::mutex> lock(loads.mu);
    if (loads.stopping || !loads.source) return;
    loads.queue.push_back(std::move(d));
    if (!loads.loader.joinable()) loads.loader = std::thread([this] { loadAll(); });
    loads.changed.notify_all();
  }

  // Body of the loader thread. It holds loads.mu except while it reads and stores a blocklet list,
  // so requests can queue and waiters can look at the state during a long load.
  void loadAll() {
    std::unique_lock<std::mutex> lock(loads.mu);
    for (;;) {
      loads.changed.wait(lock, [this] { return loads.stopping || !loads.queue.empty(); });
      if (loads.stopping) return;
      CacheDynamicCache d = std::move(loads.queue.front());
      loads.queue.pop_front();
      // Tested again because the source may have been replaced by an empty one while this request
      // was queued.
      if (!loads.source) continue;
      loads.running = true;
      // Copied under the lock, so the call below does not read the shared member after unlocking.
      const auto source = loads.source;
      lock.unlock();
      cacheDynamically(d, source);
      lock.lock();
      loads.running = false;
      // Wakes both those waiting for an empty queue and a setDynamicCacheSource that waits for
      // this load to end.
      loads.changed.notify_all();
    }
  }

  // Queued loads are discarded, but one in progress runs to its end before join returns. The join
  // is outside the lock because the loader needs the lock to see the flag and leave.
  void stopLoads() {
    {
      std::lock_guard<std::mutex> lock(loads.mu);
      loads.stopping = true;
      loads.queue.clear();
      loads.changed.notify_all();
    }
    if (loads.loader.joinable()) loads.loader.join();
  }

  // The blocklets a dynamic cache lists, read from its source and held by the asked node.
  template <typename Source>
  void cacheDynamically(const CacheDynamicCache& d, const Source& source) {
    if (!d.blocklets) return;
    for (const auto& [index, size] : *d.blocklets) {
      if (index < 0 || size <= 0) continue;
      // The offset comes from the index: with a blocklet size of 1000, an entry {2, 300} reads 300
      // bytes at offset 2000.
      auto bytes = source(d.path, index * opts.dynamic_cache_blocklet_size, size);
      // A missing or short read skips this blocklet only and the rest are still loaded, so a
      // client may find a dynamic cache partly filled.
      if (!bytes || bytes->view.size() != static_cast<std::size_t>(size)) continue;
      // The replica names the node that was asked. Its second value is derived from the index, 1
      // for node 0 and 21 for node 2, so it differs between nodes.
      blocklets->put(d.blob_id, index, {CacheReplica{d.node, 10 * d.node + 1}}, std::move(*bytes));
    }
  }

  // The storage node a reported location ("<address>#<partition>") names; the first one when none.
  int reportedNode(const std::string& location) const {
    const std::string address = location.substr(0, location.find('#'));
    for (CacheService service : {CacheService::kTransfer, CacheService::kStorage}) {
      const auto& list = nodes.at(service);
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->address == address) return static_cast<int>(i);
      }
    }
    return 0;
  }

  // Reported blocklets whose bytes have arrived become blocklets held by the reporting node, as
  // transmitted last (a blocklet written again replaces the one held), cut to the reported size:
  // the parts as they arrived, recorded, not copied.
  void placeReportedBlocklets() {
    std::vector<Report> pending;
    {
      std::lock_guard<std::mutex> lock(mu);
      pending.swap(unplaced_reports);
    }
    std::vector<Report> left;
    for (const auto& r : pending) {
      const bool named = r.blocklet_id.rfind('-') != std::string::npos;
      // A report that cannot be placed yet goes back on the list and is tried again at the next
      // report or ask, which covers bytes that arrive after their report.
      if (!named || !blocklets->place(r.blocklet_id, r.node, static_cast<std::int64_t>(r.size))) left.push_back(r);
    }
    std::lock_guard<std::mutex> lock(mu);
    // Appended and not assigned, because new reports may have come in while mu was free.
    unplaced_reports.insert(unplaced_reports.end(), left.begin(), left.end());
  }

  // Adds the bytes served by downloads and the full size of each granted lock, whatever the client
  // then reads through it; a negative size counts as 0. Downloads of 100 and 50 and a lock of 4096
  // give 4246.
  std::uint64_t servedTotal() const {
    std::uint64_t total = 0;
    for (const auto& d : transfer->downloads()) total += d.served;
    for (const auto& l : blocklets->granted()) total += static_cast<std::uint64_t>(std::max<std::int64_t>(l.size, 0));
    return total;
  }

  void installCommandHandlers() {
    // Points at a member of this object, so the handlers that capture it must not outlive the
    // Impl.
    cachecommands::Store* store = &commands;
    handlers[{CacheService::kTransfer, 8}] = [this, store](const CacheCall& c) {
      std::string raw;
      {
        std::lock_guard<std::mutex> lock(mu);
        raw = transfer_data[8];
      }
      return store->slicelet(c, raw);
    };
    handlers[{CacheService::kStorage, 2014}] = [store](const CacheCall& c) { return store->batch(c); };
    for (int id : {2016, 2017}) {
      handlers[{CacheService::kStorage, id}] = [store](const CacheCall& c) { return store->storageStatus(c); };
    }
    for (int id : {3009, 3045}) {
      handlers[{CacheService::kNamespace, id}] = [store](const CacheCall& c) { return store->namespaceStatus(c); };
    }
    handlers[{CacheService::kNamespace, 3010}] = [store](const CacheCall& c) { return store->listing(c); };
    handlers[{CacheService::kNamespace, 3019}] = [store](const CacheCall& c) { return store->dataCacheOpen(c); };
    handlers[{CacheService::kNamespace, 3024}] = [store](const CacheCall& c) { return store->atomicCache(c); };
  }

  // Builds the store from two lists in which position i means the same node, which is why both are
  // filled in one loop. The store has to exist before its pointer is captured below.
  void installBlockletHandlers() {
    std::vector<std::string> transfer, storageIds;
    for (std::size_t i = 0; i < nodes[CacheService::kStorage].size(); ++i) {
      transfer.push_back(nodes[CacheService::kTransfer][i]->address);
      storageIds.push_back(nodes[CacheService::kStorage][i]->storage_id);
    }
    blocklets = std::make_unique<cacheblocklets::Store>(std::move(transfer), std::move(storageIds));
    cacheblocklets::Store* store = blocklets.get();
    handlers[{CacheService::kNamespace, 1005}] = [this, store](const CacheCall& c) {
      // Tries the waiting reports first, so that the answer to this ask includes blocklets whose
      // bytes came after their report.
      if (opts.locations_from_reports) placeReportedBlocklets();
      return store->ask(c);
    };
    handlers[{CacheService::kStorage, 2010}] = [this, store](const CacheCall& c) {
      // The time is read under mu and passed as a value, so the store follows setClock without
      // knowing the cluster's lock.
      return store->shortCircuit(c, lockedClock());
    };
    handlers[{CacheService::kStorage, 2005}] = [this, store](const CacheCall& c) {
      return store->renew(c, lockedClock());
    };
    handlers[{CacheService::kStorage, 2004}] = [store](const CacheCall& c) { return store->release(c); };
  }

  std::int64_t lockedClock() {
    std::lock_guard<std::mutex> lock(mu);
    return clockNow();
  }
};

FakeCacheCluster::FakeCacheCluster() : FakeCacheCluster(Options{}) {}

FakeCacheCluster::FakeCacheCluster(Options options) : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  m.opts = options;
  m.loads.source = options.dynamic_cache_source;
  // Only the node with this index answers as active; an index that names no node leaves all
  // namespace nodes on standby.
  m.active = options.active_namespace;
  m.next_client_id = options.first_client_id;
  // A count of zero or less still gives one node, here and for the other services, so index 0
  // exists for each service.
  for (int i = 0; i < std::max(1, options.namespace_nodes); ++i) m.addNode(CacheService::kNamespace, i);
  for (int i = 0; i < std::max(1, options.storage_nodes); ++i) {
    m.addNode(CacheService::kStorage, i);
    m.addNode(CacheService::kTransfer, i);
    m.node(CacheService::kStorage, i).storage_id = "storage-" + std::to_string(i + 1);
    // A node's transfer service answers on its storage address too, as the ring's reads expect.
    Impl* raw = &m;
    auto* transfer = &m.node(CacheService::kTransfer, i);
    // Requests that arrive this way are served as the transfer node: its hung and logoff state
    // applies and the log names its address, although the storage server received them.
    m.node(CacheService::kStorage, i)
        .server->handle(cacheServiceName(CacheService::kTransfer), cacheMethodName(CacheService::kTransfer),
                        [raw, transfer](RpcRequest& req) { return raw->serve(*transfer, req); });
    // Its storage service answers on its transfer address too: the proxy nodes the namespace names
    // are transfer addresses, and a dynamic cache (storage 2015) goes to the first of them.
    auto* storage = &m.node(CacheService::kStorage, i);
    transfer->server->handle(cacheServiceName(CacheService::kStorage), cacheMethodName(CacheService::kStorage),
                             [raw, storage](RpcRequest& req) { return raw->serve(*storage, req); });
  }
  for (int i = 0; i < std::max(1, options.peer_nodes); ++i) m.addNode(CacheService::kPeer, i);
  std::vector<std::string> storage;
  for (const auto& n : m.nodes[CacheService::kStorage]) storage.push_back(n->address);
  // The view starts with the real storage addresses. It is only what replies report, so a later
  // setView changes no node.
  m.view.storage_nodes = storage;
  // Last, because it reads the node lists and the storage ids set above.
  m.installBuiltins();
}

FakeCacheCluster::~FakeCacheCluster() {
  // Servers first: they wait for running calls, which use the state below; then the loads and the
  // container writer.
  for (auto& [service, list] : impl_->nodes) {
    // Done without holding mu, because a running call still needs mu to finish.
    for (auto& n : list) n->server.reset();
  }
  // The loader puts blocklets into the store, so it has to end before the store's writer is
  // stopped.
  impl_->stopLoads();
  impl_->blocklets->stopWriter();
}

// Waits for the current load to finish, so the old source is not in use when this returns. It must
// not be called from inside a source, which would then wait for itself. Requests still queued use
// the new source.
void FakeCacheCluster::setDynamicCacheSource(
    std::function<std::optional<SharedBytes>(const std::string&, std::int64_t, std::int64_t)> source) {
  auto& loads = impl_->loads;
  std::unique_lock<std::mutex> lock(loads.mu);
  loads.changed.wait(lock, [&] { return !loads.running; });
  loads.source = std::move(source);
}

// Returns true once nothing is queued or running, and false if that takes longer than the given
// time. Blocklets that were skipped do not show in the result.
bool FakeCacheCluster::waitDynamicCaches(std::chrono::milliseconds within) {
  auto& loads = impl_->loads;
  std::unique_lock<std::mutex> lock(loads.mu);
  return loads.changed.wait_for(lock, within, [&] { return loads.queue.empty() && !loads.running; });
}

int FakeCacheCluster::nodes(CacheService s) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return static_cast<int>(impl_->nodes.at(s).size());
}

std::string FakeCacheCluster::address(CacheService s, int node) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->node(s, node).address;
}

std::string FakeCacheCluster::namespaceAddresses() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::string out;
  for (const auto& n : impl_->nodes.at(CacheService::kNamespace)) {
    if (!out.empty()) out += ",";
    out += n->address;
  }
  return out;
}

std::string FakeCacheCluster::storageId(int node) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->node(CacheService::kStorage, node).storage_id;
}

// Only the pointer is fetched under mu. The stop itself runs without it, since calls in progress
// need mu and could otherwise never end.
void FakeCacheCluster::stopNode(CacheService s, int node) {
  BaiduStdServer* server = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    server = impl_->node(s, node).server.get();
  }
  server->stop();
}

void FakeCacheCluster::restartNode(CacheService s, int node) {
  BaiduStdServer* server = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    server = impl_->node(s, node).server.get();
  }
  server->start();
}

std::size_t FakeCacheCluster::openConnections(CacheService s, int node) const {
  const BaiduStdServer* server = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    server = impl_->node(s, node).server.get();
  }
  return server->openConnections();
}

// A hung node still counts and logs each request but sends no reply; its connections stay open.
void FakeCacheCluster::hangNode(CacheService s, int node, bool hung) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->node(s, node).hung = hung;
}

// Sets the count and does not add to it. With n of 2 the next two requests are refused as stopping
// and the third is served.
void FakeCacheCluster::logoffNode(CacheService s, int node, int n) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->node(s, node).logoff = n;
}

void FakeCacheCluster::setActiveNamespace(int node) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Called only for its range check: it throws before active is changed.
  impl_->node(CacheService::kNamespace, node);
  impl_->active = node;
}

int FakeCacheCluster::activeNamespace() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->active;
}

void FakeCacheCluster::setView(CacheClusterView view) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->view = std::move(view);
}

CacheClusterView FakeCacheCluster::view() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->view;
}

// Time then stands at ms until the next call; a test moves it by hand to age locks. Log entries
// keep using the system clock.
void FakeCacheCluster::setClock(std::int64_t ms) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->clock = ms;
}

std::int64_t FakeCacheCluster::clockMs() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->clockNow();
}

// Replaces a built-in handler under the same key. Calls already running finish with the handler
// they copied.
void FakeCacheCluster::handle(CacheService s, int methodId, CacheHandler h) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handlers[{s, methodId}] = std::move(h);
  // A test's own answer to a cache command takes its request as sent, checked or not.
  if (cachecommands::isCommandRequest(s, methodId)) impl_->unchecked.insert({s, methodId});
}

// Has no effect on replies that the handler flags as data.
void FakeCacheCluster::setReplyEncoding(CacheService s, int methodId, CacheReplyEncoding e) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->encodings[{s, methodId}] = e;
}

// Queues n copies behind those already there; zero or less adds none. Two RPC errors followed by
// one drop make requests 1 and 2 fail, request 3 lose its connection and request 4 succeed.
void FakeCacheCluster::addFault(CacheService s, int methodId, CacheFault fault, int n) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto& q = impl_->faults[{s, methodId}];
  for (int i = 0; i < n; ++i) q.push_back(fault);
}

// Faults that a running request has already taken still apply to it.
void FakeCacheCluster::clearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults.clear();
}

void FakeCacheCluster::setTransferData(int methodId, std::string bytes) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->transfer_data[methodId] = std::move(bytes);
}

std::optional<std::string> FakeCacheCluster::transmitted(const std::string& path, const std::string& blockletId,
                                                         std::int32_t offset) const {
  return impl_->blocklets->received(path, blockletId, offset);
}

std::vector<CacheLogEntry> FakeCacheCluster::log() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->log;
}

// Also restarts the attempt numbers, so a call repeated after this is logged as attempt 1 again.
void FakeCacheCluster::clearLog() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->log.clear();
  impl_->attempts.clear();
}

std::vector<CacheHeartbeat> FakeCacheCluster::heartbeats() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->heartbeats;
}

std::vector<CacheConnect> FakeCacheCluster::connects() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->connects;
}

std::vector<CacheTransmit> FakeCacheCluster::transmits() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->transmits;
}

std::vector<CacheClose> FakeCacheCluster::closes() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->closes;
}

void FakeCacheCluster::putSlicelet(const std::string& path, std::string bytes) {
  impl_->commands.putSlicelet(path, std::make_shared<const std::string>(std::move(bytes)));
}

// Shares the caller's bytes, so a large slicelet can be set without a copy; the overload above
// wraps its own string first.
void FakeCacheCluster::putSlicelet(const std::string& path, std::shared_ptr<const std::string> bytes) {
  impl_->commands.putSlicelet(path, std::move(bytes));
}

void FakeCacheCluster::setSliceletAnswer(CacheSliceletAnswer a) { impl_->commands.setSliceletAnswer(a); }

std::vector<CacheSliceletRead> FakeCacheCluster::sliceletReads() const { return impl_->commands.sliceletReads(); }

void FakeCacheCluster::putFileletStatus(const std::string& path, std::string status) {
  impl_->commands.putFileletStatus(path, std::move(status));
}

void FakeCacheCluster::putListing(const std::string& path, std::string list) {
  impl_->commands.putListing(path, std::move(list));
}

void FakeCacheCluster::setBatchProgress(std::vector<CacheBatchProgress> steps) {
  impl_->commands.setBatchProgress(std::move(steps));
}

std::vector<CacheBatch> FakeCacheCluster::batches() const { return impl_->commands.batches(); }

void FakeCacheCluster::setAtomicScript(CacheAtomicScript s) { impl_->commands.setAtomicScript(std::move(s)); }

std::vector<CacheAtomicStep> FakeCacheCluster::atomicSteps() const { return impl_->commands.atomicSteps(); }

void FakeCacheCluster::putBlocklet(CacheBlocklet b) { impl_->blocklets->put(std::move(b)); }

void FakeCacheCluster::setAskAnswer(CacheAskAnswer a) { impl_->blocklets->setAskAnswer(a); }

void FakeCacheCluster::setShortCircuitAnswer(CacheShortCircuitAnswer a) { impl_->blocklets->setShortCircuitAnswer(a); }

std::string FakeCacheCluster::dataDir(int node) const { return impl_->blocklets->dataDir(node); }

std::vector<CacheLock> FakeCacheCluster::grantedLocks() const { return impl_->blocklets->granted(); }

std::vector<CacheLock> FakeCacheCluster::releasedLocks() const { return impl_->blocklets->released(); }

std::vector<CacheRenewal> FakeCacheCluster::renewals() const { return impl_->blocklets->renewals(); }

void FakeCacheCluster::setTransmitAnswer(CacheTransmitAnswer a) { impl_->transfer->setTransmitAnswer(a); }

void FakeCacheCluster::failTransmitPart(std::string blockletId, std::int32_t offset, int code, std::string text) {
  impl_->transfer->failTransmitPart(std::move(blockletId), offset, code, std::move(text));
}

void FakeCacheCluster::setDownloadAnswer(CacheDownloadAnswer a) { impl_->transfer->setDownloadAnswer(std::move(a)); }

std::vector<CacheDownload> FakeCacheCluster::downloads() const { return impl_->transfer->downloads(); }

void FakeCacheCluster::setProxyNodes(std::optional<std::string> addresses) {
  impl_->transfer->setProxyNodes(std::move(addresses));
}

std::vector<CacheDynamicCache> FakeCacheCluster::dynamicCaches() const { return impl_->transfer->dynamicCaches(); }

void FakeCacheCluster::setTrackerDists(std::map<std::int64_t, std::vector<std::string>> dists) {
  impl_->p2p.setDists(std::move(dists));
}

void FakeCacheCluster::putPeerBlocklet(int peer, const std::string& path, std::int64_t offset, std::string data) {
  impl_->p2p.putBlocklet(peer, path, offset, std::move(data));
}

void FakeCacheCluster::setPeerAnswer(int peer, CachePeerAnswer answer) { impl_->p2p.setAnswer(peer, answer); }

std::vector<CacheTracking> FakeCacheCluster::trackings() const { return impl_->p2p.trackings(); }

std::vector<CachePeerDownload> FakeCacheCluster::peerDownloads() const { return impl_->p2p.downloads(); }

std::uint64_t FakeCacheCluster::bytesCopied() const { return impl_->blocklets->bytesCopied(); }
std::uint64_t FakeCacheCluster::containerBytes() const { return impl_->blocklets->containerBytes(); }

void FakeCacheCluster::forgetBlob(const std::string& blobId) { impl_->blocklets->forgetBlob(blobId); }

std::vector<CacheAddBlocklets> FakeCacheCluster::addBlocklets() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->added_blocklets;
}

// The total is summed before mu is taken, so the calls into the services run without it. The
// records behind the total must only grow, or the unsigned subtraction would wrap. After a reset
// at 4246, a total of 5000 gives 754.
std::uint64_t FakeCacheCluster::bytesServed() const {
  const std::uint64_t total = impl_->servedTotal();
  std::lock_guard<std::mutex> lock(impl_->mu);
  return total - impl_->served_base;
}

void FakeCacheCluster::resetBytesServed() {
  const std::uint64_t total = impl_->servedTotal();
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->served_base = total;
}

// The bare lookup creates an empty list, and its presence is what makes serve keep requests. A
// second call leaves those already kept in place.
void FakeCacheCluster::keepRequests(CacheService s, int methodId) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->kept_requests[{s, methodId}];
}

// Holds only requests that passed the checks after keepRequests was called. For a method never
// marked it returns an empty list and, using find, does not start keeping it.
std::vector<std::string> FakeCacheCluster::requests(CacheService s, int methodId) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->kept_requests.find({s, methodId});
  return it == impl_->kept_requests.end() ? std::vector<std::string>() : it->second;
}

}  // namespace qvtest
