/*
 * Plays the auth service for tests: one or more server instances verify each call layer by layer
 * and answer from rules and tokens they share. A call enters through serve(), where check() parses
 * the protobuf envelope and the nested flatbuffers; then a queued fault, a test's handler or the
 * built-in answers decide the reply, which is encoded as the instance is set to and logged by
 * record(). One mutex guards rules, tokens, faults and logs, and serve() lets go of it only while
 * a test's handler runs. Permission checks are logged as raw bytes, which decode() turns into
 * fields when the log is read.
 */
#include "testing/fake_auth_service.h"

#include <flatbuffers/flatbuffers.h>

#include <deque>
#include <map>
#include <mutex>
#include <tuple>

#include "fbs/qvauth_request_generated.h"
#include "fbs/qvox_auth_token_generated.h"
#include "fbs/qvox_check_perm_generated.h"
#include "proto/tarvoauth_rpc_service.pb.h"
#include "testing/baidu_std_server.h"
#include "testing/rpc_zstd_frames.h"

namespace qvtest {

namespace fb = qvauth::fb;

namespace {

constexpr char kService[] = "tarvoauthrpc.TarvoAuthService";
constexpr char kMethod[] = "tarvoAuthRpcCall";

// The root table of the bytes, or null when they do not verify. The pointer leads into `bytes`, so
// it holds only while that string lives unchanged.
template <typename T>
const T* verified(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Bounds the work on malformed input: tables nested deeper than 64 or more than 1000000 of them
  // fail the verification.
  flatbuffers::Verifier verifier(p, bytes.size(), 64, 1000000, true);
  if (!verifier.VerifyBuffer<T>(nullptr)) return nullptr;
  return flatbuffers::GetRoot<T>(p);
}

// An absent string gives nullopt and an empty one an empty string, so a log entry can tell the two
// apart.
std::optional<std::string> str(const flatbuffers::String* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s->data(), s->size());
}

// Here absent and empty come out alike. The view leads into the flatbuffer and must not outlive
// its bytes.
std::string_view view(const flatbuffers::String* s) {
  return s == nullptr ? std::string_view() : std::string_view(s->data(), s->size());
}

// A scalar's getter returns the schema default when the field was not sent, so only the vtable
// tells whether it was.
bool present(const void* table, flatbuffers::voffset_t field) {
  return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(field);
}

AuthHeaderFields headerFields(const fb::QvauthRequestHeader* h) {
  using H = fb::QvauthRequestHeader;
  AuthHeaderFields f;
  f.username = str(h->username());
  f.ip = str(h->ip());
  f.credentials = str(h->credentials());
  f.endpoint = str(h->endpoint());
  f.authMethod = str(h->authMethod());
  f.authToken = str(h->authToken());
  f.actionPath = str(h->actionPath());
  if (present(h, H::VT_NSCONNECTORPTR)) f.nsConnectorPtr = h->nsConnectorPtr();
  if (present(h, H::VT_ENABLEHTTPS)) f.enableHttps = h->enableHttps();
  if (present(h, H::VT_RETRYCOUNT)) f.retryCount = h->retryCount();
  if (present(h, H::VT_TIMEOUT)) f.timeout = h->timeout();
  if (present(h, H::VT_CONNECTIONTIMEOUT)) f.connectionTimeout = h->connectionTimeout();
  if (present(h, H::VT_ACTIONTYPE)) f.actionType = h->actionType();
  if (h->userRequestHeaders() != nullptr) f.userRequestHeaders = h->userRequestHeaders()->size();
  return f;
}

// The envelope table of a method: header bytes and payload bytes, after verification.
template <typename Envelope>
bool readEnvelope(const std::string& attachment, std::string* header, std::string* message) {
  const Envelope* e = verified<Envelope>(attachment);
  if (e == nullptr) return false;
  const auto* h = e->requestHeader();
  const auto* m = e->message();
  // An absent header or message becomes empty bytes. check() refuses those wherever it verifies
  // the part, which for an init call is the header alone.
  header->assign(h == nullptr ? "" : h->c_str(), h == nullptr ? 0 : h->size());
  message->assign(m == nullptr ? "" : m->c_str(), m == nullptr ? 0 : m->size());
  return true;
}

std::string finished(flatbuffers::FlatBufferBuilder& b) {
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

const char* encodingName(AuthReplyEncoding e) {
  switch (e) {
    case AuthReplyEncoding::kPlain: return "plain";
    case AuthReplyEncoding::kZstd: return "zstd";
    case AuthReplyEncoding::kZstdNoContentSize: return "zstd without content size";
    case AuthReplyEncoding::kMarkerOnly: return "marker only";
    case AuthReplyEncoding::kCorruptFrame: return "corrupt frame";
    case AuthReplyEncoding::kNoAttachment: return "no attachment";
  }
  return "?";
}

}  // namespace

struct FakeAuthService::Impl {
  struct Rule {
    bool allowed = false;
    std::string message;
  };
  // A logged request. A check is logged with its envelope bytes only, and read into the entry's
  // fields when the log is read: answering it copies nothing but the bytes received.
  struct Kept {
    AuthLogEntry entry;
    std::string attachment;  // the request's attachment while the entry is not read
    // Once set, the entry's fields are complete and `attachment` is empty; decode() then does
    // nothing.
    bool decoded = false;
  };
  struct Instance {
    std::unique_ptr<BaiduStdServer> server;
    AuthReplyEncoding encoding = AuthReplyEncoding::kPlain;
    // Taken from the front, one for each request that passes check().
    std::deque<AuthFault> faults;
    // A deque: appending never moves the entries already kept. Under a log limit, once full, a
    // new entry takes the oldest one's place (and memory): `oldest` is where the log starts.
    std::deque<Kept> log;
    std::size_t oldest = 0;
    // The i-th entry by age. With 3 entries and `oldest` at 2, at(0) is log[2] and at(1) is
    // log[0]. The log must not be empty, since the remainder would divide by zero.
    Kept& at(std::size_t i) { return log[(oldest + i) % log.size()]; }
  };
  using RuleKey = std::tuple<std::string, std::string, int>;
  using RuleView = std::tuple<std::string_view, std::string_view, int>;
  // Rules are found by the request's own bytes, without copies of its user and path.
  struct RuleLess {
    using is_transparent = void;
    static RuleView viewOf(const RuleKey& k) { return {std::get<0>(k), std::get<1>(k), std::get<2>(k)}; }
    static const RuleView& viewOf(const RuleView& v) { return v; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      // Keys and views are both compared as views, so they order alike; a lookup by view in a map
      // sorted by key depends on that.
      return viewOf(a) < viewOf(b);
    }
  };

  mutable std::mutex mu;
  std::vector<Instance> instances;
  std::map<RuleKey, Rule, RuleLess> rules;
  Rule defaultRule{false, "no rule"};
  std::map<std::string, std::pair<AuthToken, int>> tokens;  // last issue and its number per user
  std::size_t issued = 0;
  AuthHandler initHandler;
  std::map<int, AuthHandler> overrides;
  // Applies to each instance's log by itself; 0 keeps every entry.
  std::size_t logLimit = 0;
  std::map<int, std::size_t> loggedPerMethod;
  // Reused by every request (under mu): the envelope, the nested buffers of a request whose entry
  // is read later, and the builder of check replies.
  tarvoauthrpc::TarvoAuthServiceRequest envelope;
  // Filled by check() without `fill`. serve() answers a permission check from scratchMessage while
  // still holding the lock, before another request can overwrite it.
  std::string scratchHeader, scratchMessage;
  flatbuffers::FlatBufferBuilder checkReply{256};

  // Logs the entry; memory the log let go of is left in `spare` (empty when none).
  void record(Instance& inst, Kept&& k, std::string* spare = nullptr);
  RpcReply serve(int index, RpcRequest& req);
  // Checks the request as the service does. With `fill` the entry gets the nested header and
  // message and the header's fields; without, they are only verified (in the scratch buffers).
  bool check(AuthLogEntry* e, const std::string& attachment, bool fill);
  // The entry's fields from its bytes, as check() with `fill` gives them.
  void decode(Kept& k);
  AuthReply answer(AuthLogEntry* e, const std::string& message);
  AuthReply checkPermission(const std::string& message);
  AuthReply securityToken(AuthLogEntry* e);
};

// Works from the outer layer inwards and stops at the first that fails, with the reason in
// `refusal`; what was filled in up to there stays. Needs mu, because the parsed envelope and the
// scratch buffers are shared by all requests.
bool FakeAuthService::Impl::check(AuthLogEntry* e, const std::string& attachment, bool fill) {
  std::string* headerBytes = fill ? &e->headerBytes : &scratchHeader;
  std::string* messageBytes = fill ? &e->message : &scratchMessage;
  envelope.Clear();
  // A partial parse does not fail on missing required fields, so the tests below can say which one
  // is lacking.
  if (!envelope.ParsePartialFromString(e->payload)) {
    e->refusal = "Fail to parse request message TarvoAuthServiceRequest";
    return false;
  }
  if (!envelope.has_method()) {
    e->refusal = "TarvoAuthServiceRequest lacks a method the service knows";
    return false;
  }
  e->method = envelope.method();
  if (envelope.has_callid()) e->callId = envelope.callid();
  if (e->method != kAuthInitAuthId && e->method != kAuthCheckPermissionId && e->method != kAuthGetSecurityTokenId) {
    e->refusal = "method " + std::to_string(e->method) + " is not served to clients";
    return false;
  }
  if (!e->callId) {
    e->refusal = "TarvoAuthServiceRequest lacks callId";
    return false;
  }
  bool ok = false;
  switch (e->method) {
    case kAuthInitAuthId:
      ok = readEnvelope<fb::QvauthInitAuthRequest>(attachment, headerBytes, messageBytes);
      break;
    case kAuthCheckPermissionId:
      ok = readEnvelope<fb::QvauthCheckPermissionRequest>(attachment, headerBytes, messageBytes);
      break;
    // Only the security-token method is left here, as others were refused above.
    default:
      ok = readEnvelope<fb::QvauthGetSecurityTokenRequest>(attachment, headerBytes, messageBytes);
      break;
  }
  if (!ok) {
    e->refusal = "the attachment is not a request envelope";
    return false;
  }
  // Points into *headerBytes, which must stay as it is until the last use of `header`.
  const auto* header = verified<fb::QvauthRequestHeader>(*headerBytes);
  if (header == nullptr) {
    e->refusal = "the request header does not verify";
    return false;
  }
  // Done before the remaining checks, so a request refused for its user or its message still shows
  // its header fields in the log.
  if (fill) e->header = headerFields(header);
  if (view(header->username()).empty()) {
    e->refusal = "the request header names no user";
    return false;
  }
  if (e->method == kAuthCheckPermissionId && verified<fb::QvoxCheckPermRequest>(*messageBytes) == nullptr) {
    e->refusal = "the message is not a check-permission request";
    return false;
  }
  if (e->method == kAuthGetSecurityTokenId && verified<fb::QvoxGetAuthTokenRequest>(*messageBytes) == nullptr) {
    e->refusal = "the message is not a security-token request";
    return false;
  }
  return true;
}

// check() verified the message of every call that reaches an answer.
AuthReply FakeAuthService::Impl::checkPermission(const std::string& message) {
  const auto* r = flatbuffers::GetRoot<fb::QvoxCheckPermRequest>(message.data());
  const std::string_view path = view(r->actionPath());
  const Rule* rule = &defaultRule;
  // User, path and action type must all match exactly: a rule for "/a" says nothing about "/a/b",
  // which gets the default rule.
  auto it = rules.find(RuleView{view(r->username()), path, r->actionType()});
  if (it != rules.end()) rule = &it->second;
  flatbuffers::FlatBufferBuilder& b = checkReply;
  // Clear keeps the builder's memory, so later replies can be built without allocating it anew.
  b.Clear();
  // Writes scalars that equal their schema default as well, so the verdict is present in the reply
  // whatever its value.
  b.ForceDefaults(true);
  const auto msg = b.CreateString(rule->message);
  const auto p = b.CreateString(path.data(), path.size());
  b.Finish(fb::CreateQvoxCheckPermReply(b, p, r->actionType(), rule->allowed, msg));
  return AuthReply{0, {}, finished(b)};
}

AuthReply FakeAuthService::Impl::securityToken(AuthLogEntry* e) {
  // Reads the entry's own copy of the message, which is there because serve() decodes token
  // requests before answering them.
  const auto* r = flatbuffers::GetRoot<fb::QvoxGetAuthTokenRequest>(e->message.data());
  // The header's user stands in only when the message has no user field at all; an empty name in
  // the message is used as it is.
  const std::string user = str(r->username()).value_or(e->header.username.value_or(""));
  e->forceUpdate = r->forceUpdate();
  e->tokenActionType = r->actionType();
  // A token stands for the permission: a rule that denies the action refuses it.
  auto rule = rules.find(RuleView{user, view(r->actionPath()), r->actionType()});
  // Only an explicit rule counts here. Without one the token is issued, even where the default
  // verdict denies checks.
  if (rule != rules.end() && !rule->second.allowed) return AuthReply{kAuthRequestRefused, rule->second.message, {}};
  auto it = tokens.find(user);
  if (r->oldToken() != nullptr) {
    e->oldTokenSent = true;
    const std::string oldBytes = r->oldToken()->str();
    // `old` points into oldBytes, so the copy has to live as long as the comparison below.
    const auto* old = verified<fb::QvoxCloudCredentialToken>(oldBytes);
    if (old != nullptr && it != tokens.end()) {
      const AuthToken& last = it->second.first;
      // All three parts must equal the last issue; a part the client left out counts as empty.
      e->oldTokenMatched = str(old->accessKeyId()).value_or("") == last.accessKeyId &&
                           str(old->accessKeySecret()).value_or("") == last.accessKeySecret &&
                           str(old->accessKeyToken()).value_or("") == last.securityToken;
    }
    if (!e->oldTokenMatched) return AuthReply{kAuthRequestRefused, "old token does not match the last issue", {}};
  }
  // A user's first request for "u1" makes number 1 with the id "AK-u1-1". Asking again returns the
  // same token, and asking with forceUpdate makes "AK-u1-2".
  if (it == tokens.end() || r->forceUpdate()) {
    const int n = it == tokens.end() ? 1 : it->second.second + 1;
    const std::string suffix = user + "-" + std::to_string(n);
    tokens[user] = {AuthToken{"AK-" + suffix, "SK-" + suffix, "TOKEN-" + suffix}, n};
    ++issued;
    // For a new user `it` was still the end of the map, so the entry just made has to be looked
    // up.
    it = tokens.find(user);
  }
  const AuthToken& t = it->second.first;
  flatbuffers::FlatBufferBuilder b;
  const auto token = b.CreateString(t.securityToken);
  const auto secret = b.CreateString(t.accessKeySecret);
  const auto id = b.CreateString(t.accessKeyId);
  b.Finish(fb::CreateQvoxGetAuthTokenReply(b, id, secret, token));
  return AuthReply{0, {}, finished(b)};
}

AuthReply FakeAuthService::Impl::answer(AuthLogEntry* e, const std::string& message) {
  auto o = overrides.find(e->method);
  if (o != overrides.end() && o->second) return o->second(*e);
  switch (e->method) {
    case kAuthCheckPermissionId:
      // A check reads the bytes passed in, because its entry is not decoded yet; a token request
      // reads and fills the entry.
      return checkPermission(message);
    case kAuthGetSecurityTokenId:
      return securityToken(e);
    default:
      return initHandler ? initHandler(*e) : AuthReply{};
  }
}

// Needs mu. The count per method goes up for every request and does not go down when a full log
// overwrites an entry, so logged() can exceed what log() returns.
void FakeAuthService::Impl::record(Instance& inst, Kept&& k, std::string* spare) {
  ++loggedPerMethod[k.entry.method];
  if (k.decoded) k.attachment = std::string();
  if (logLimit == 0 || inst.log.size() < logLimit) {
    inst.log.push_back(std::move(k));
    return;
  }
  // With a limit of 3 and A, B, C kept, D overwrites A in slot 0 and `oldest` becomes 1, so the
  // log reads B, C, D.
  Kept& slot = inst.log[inst.oldest];
  inst.oldest = (inst.oldest + 1) % inst.log.size();
  slot.entry = std::move(k.entry);
  slot.decoded = k.decoded;
  // The swap leaves the overwritten entry's buffer in `k`; below it is emptied and handed to the
  // caller with its capacity.
  slot.attachment.swap(k.attachment);
  if (spare != nullptr) {
    k.attachment.clear();
    spare->swap(k.attachment);
  }
}

// Needs mu, as check() uses the shared envelope.
void FakeAuthService::Impl::decode(Kept& k) {
  if (k.decoded) return;
  // The checks run again on the same bytes: they fill what they filled when the request came,
  // and stop where they stopped.
  const std::string refusal = std::move(k.entry.refusal);
  // With `fill` the nested buffers go into the entry itself, so decoding leaves the scratch
  // buffers alone.
  check(&k.entry, k.attachment, true);
  k.entry.refusal = refusal;
  k.attachment = std::string();
  k.decoded = true;
}

RpcReply FakeAuthService::Impl::serve(int index, RpcRequest& req) {
  Kept k;
  AuthLogEntry& e = k.entry;
  e.instance = index;
  // Stamped before the lock is taken, so waiting for other requests does not shift the arrival
  // time.
  e.arrival = std::chrono::system_clock::now();
  // Stays in the entry after the answer, because decode() parses it again when the log is read.
  e.payload = std::move(req.payload);
  e.attachmentSize = req.attachment.size();
  e.connection = req.connection;
  k.attachment = std::move(req.attachment);
  RpcReply reply;
  std::unique_lock<std::mutex> lock(mu);
  Instance& inst = instances[index];
  // A refused request returns before the fault queue is looked at, so a malformed call does not
  // use up a fault meant for a later one.
  if (!check(&e, k.attachment, false)) {
    reply.error_code = kAuthRequestRefused;
    reply.error_text = e.refusal;
    e.errorCode = reply.error_code;
    record(inst, std::move(k));
    return reply;
  }
  // Only a check answered from the table reads no more than check() verified; handlers and
  // token requests see the whole entry.
  if (e.method != kAuthCheckPermissionId || overrides.count(e.method) != 0) decode(k);
  std::optional<AuthFault> fault;
  if (!inst.faults.empty()) {
    fault = inst.faults.front();
    inst.faults.pop_front();
  }
  // Takes the place of the answer: no handler runs, no rule is looked up and no token is issued.
  if (fault && fault->kind == AuthFault::Kind::kRpcError) {
    reply.error_code = fault->code;
    reply.error_text = fault->text;
    e.errorCode = fault->code;
    e.fault = "rpc error " + std::to_string(fault->code);
    record(inst, std::move(k));
    return reply;
  }
  if (fault) {
    // The delay is only passed on with the reply. Sleeping here would hold the lock and stall the
    // other instances too; the call is otherwise answered as usual.
    reply.delay = fault->delay;
    e.fault = "delay " + std::to_string(fault->delay.count()) + " ms";
  }
  AuthHandler handler;
  // Init calls count as external even without a handler, and then get a default AuthReply.
  const bool external = e.method == kAuthInitAuthId || overrides.count(e.method) != 0;
  AuthReply answered;
  if (external) {
    // A test's handler runs without the lock: it may call back into the fake.
    auto o = overrides.find(e.method);
    // Copied under the lock, so replacing or removing the handler during the call does not destroy
    // the function that is running.
    handler = (o != overrides.end() && o->second) ? o->second : initHandler;
    lock.unlock();
    answered = handler ? handler(e) : AuthReply{};
    lock.lock();
  } else {
    // The lock has been held since check(), so scratchMessage still belongs to this request.
    answered = answer(&e, scratchMessage);
  }
  // The handler may have changed the encoding while the lock was free; the reply uses the one in
  // force now.
  Instance& again = instances[index];
  // An error goes out without an attachment, so the instance's encoding does not apply to it.
  if (answered.errorCode != 0) {
    reply.error_code = answered.errorCode;
    reply.error_text = answered.errorText;
    e.errorCode = answered.errorCode;
  } else if (answered.attachment) {
    std::string& plain = *answered.attachment;
    e.encoding = encodingName(again.encoding);
    switch (again.encoding) {
      case AuthReplyEncoding::kPlain: reply.attachment = std::move(plain); break;
      case AuthReplyEncoding::kZstd: reply.attachment = zstdMarked(plain, true); break;
      case AuthReplyEncoding::kZstdNoContentSize: reply.attachment = zstdMarked(plain, false); break;
      // The answer itself is dropped and the client gets a marker with no frame in front of it.
      case AuthReplyEncoding::kMarkerOnly: reply.attachment = std::string(kRpcZstdMarker, kRpcZstdMarkerSize); break;
      case AuthReplyEncoding::kCorruptFrame: reply.attachment = corruptZstdMarked(plain); break;
      case AuthReplyEncoding::kNoAttachment: break;
    }
  } else {
    e.encoding = "no attachment";
  }
  // The memory of an entry the log let go of goes back with the request, for the next one.
  record(again, std::move(k), &req.attachment);
  return reply;
}

FakeAuthService::FakeAuthService() : FakeAuthService(Options{}) {}

FakeAuthService::FakeAuthService(Options options) : _impl(std::make_shared<Impl>()) {
  // Zero or a negative number still gives one instance.
  const int n = options.instances < 1 ? 1 : options.instances;
  _impl->logLimit = options.logLimit;
  // Sized once, before any server exists: serve() keeps references into this vector, which a later
  // resize could invalidate.
  _impl->instances.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto server = std::make_unique<BaiduStdServer>();
    server->answerOnIoThread(options.answerOnIoThread);
    server->answerOnConnectionThreads(options.answerOnConnectionThread);
    // Impl owns the server and the server keeps the handler; a shared_ptr in it would close a
    // cycle, and neither would ever be freed.
    std::weak_ptr<Impl> weak = _impl;
    server->handle(kService, kMethod, [weak, i](RpcRequest& req) {
      auto impl = weak.lock();
      if (!impl) return RpcReply{1003, "service gone"};
      return impl->serve(i, req);
    });
    _impl->instances[static_cast<std::size_t>(i)].server = std::move(server);
  }
}

// Does not take mu: the calls the servers wait for need it to finish.
FakeAuthService::~FakeAuthService() {
  // Servers first: they wait for calls in flight, which use the state.
  for (auto& inst : _impl->instances) inst.server.reset();
}

int FakeAuthService::instances() const { return static_cast<int>(_impl->instances.size()); }

std::string FakeAuthService::address(int i) const { return _impl->instances.at(static_cast<std::size_t>(i)).server->address(); }

std::string FakeAuthService::addresses() const {
  std::string out;
  for (int i = 0; i < instances(); ++i) out += (i ? "," : "") + address(i);
  return out;
}

// Stops only the server. Rules, tokens, queued faults and the log live in Impl, so they are still
// there after restart(). An index out of range throws std::out_of_range.
void FakeAuthService::stop(int i) { _impl->instances.at(static_cast<std::size_t>(i)).server->stop(); }
void FakeAuthService::restart(int i) { _impl->instances.at(static_cast<std::size_t>(i)).server->start(); }

// Replaces an earlier verdict for the same user, path and action type, including one set by
// deny().
void FakeAuthService::allow(const std::string& user, const std::string& path, int actionType, std::string message) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  _impl->rules[{user, path, actionType}] = Impl::Rule{true, std::move(message)};
}

// Also refuses security tokens for the same user, path and action type, with `message` as the
// error text.
void FakeAuthService::deny(const std::string& user, const std::string& path, int actionType, std::string message) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  _impl->rules[{user, path, actionType}] = Impl::Rule{false, std::move(message)};
}

// Applies to permission checks without a rule of their own; token requests do not consult it.
void FakeAuthService::setDefaultVerdict(bool allowed, std::string message) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  _impl->defaultRule = Impl::Rule{allowed, std::move(message)};
}

std::optional<AuthToken> FakeAuthService::lastToken(const std::string& user) const {
  std::lock_guard<std::mutex> lock(_impl->mu);
  auto it = _impl->tokens.find(user);
  if (it == _impl->tokens.end()) return std::nullopt;
  return it->second.first;
}

// Counts newly made tokens of all users, forced renewals included; handing out an existing token
// again adds nothing.
std::size_t FakeAuthService::tokensIssued() const {
  std::lock_guard<std::mutex> lock(_impl->mu);
  return _impl->issued;
}

void FakeAuthService::setInitAuthHandler(AuthHandler handler) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  _impl->initHandler = std::move(handler);
}

void FakeAuthService::setReplyOverride(int method, AuthHandler handler) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  if (handler) {
    _impl->overrides[method] = std::move(handler);
  } else {
    // An empty handler has to be erased, not stored: serve() goes by the presence of an entry and
    // would otherwise pass the method to the init handler.
    _impl->overrides.erase(method);
  }
}

void FakeAuthService::setReplyEncoding(AuthReplyEncoding encoding, int instance) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  for (int i = 0; i < static_cast<int>(_impl->instances.size()); ++i) {
    // A negative `instance` sets all of them; an index past the end changes nothing.
    if (instance < 0 || instance == i) _impl->instances[static_cast<std::size_t>(i)].encoding = encoding;
  }
}

void FakeAuthService::addFault(int instance, AuthFault fault, int count) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  // Queues `count` copies behind the faults already waiting, each used up by one request; a count
  // of 0 or less adds none.
  for (int k = 0; k < count; ++k) _impl->instances.at(static_cast<std::size_t>(instance)).faults.push_back(fault);
}

// Returns copies, oldest first. Reading decodes the kept entries in place, so the work is done
// once per entry however often the log is read.
std::vector<AuthLogEntry> FakeAuthService::log(int instance) const {
  std::lock_guard<std::mutex> lock(_impl->mu);
  auto& inst = _impl->instances.at(static_cast<std::size_t>(instance));
  std::vector<AuthLogEntry> out;
  out.reserve(inst.log.size());
  for (std::size_t i = 0; i < inst.log.size(); ++i) {
    Impl::Kept& k = inst.at(i);
    _impl->decode(k);
    out.push_back(k.entry);
  }
  return out;
}

// Adds up all instances since the last clearLog(), and decodes nothing.
std::size_t FakeAuthService::logged(int method) const {
  std::lock_guard<std::mutex> lock(_impl->mu);
  auto it = _impl->loggedPerMethod.find(method);
  return it == _impl->loggedPerMethod.end() ? 0 : it->second;
}

void FakeAuthService::clearLog() {
  std::lock_guard<std::mutex> lock(_impl->mu);
  for (auto& inst : _impl->instances) {
    inst.log.clear();
    // Has to go back with the entries: the log fills from the front again, and a leftover 2 would
    // make at(0) return the third new entry instead of the first.
    inst.oldest = 0;
  }
  _impl->loggedPerMethod.clear();
}

}  // namespace qvtest
