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

template <typename T>
const T* verified(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  flatbuffers::Verifier verifier(p, bytes.size(), 64, 1000000, true);
  if (!verifier.VerifyBuffer<T>(nullptr)) return nullptr;
  return flatbuffers::GetRoot<T>(p);
}

std::optional<std::string> str(const flatbuffers::String* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s->data(), s->size());
}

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
  if (e->requestHeader() != nullptr) *header = e->requestHeader()->str();
  if (e->message() != nullptr) *message = e->message()->str();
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
  struct Instance {
    std::unique_ptr<BaiduStdServer> server;
    AuthReplyEncoding encoding = AuthReplyEncoding::kPlain;
    std::deque<AuthFault> faults;
    // A deque: appending never moves the entries already kept.
    std::deque<AuthLogEntry> log;
  };

  mutable std::mutex mu;
  std::vector<Instance> instances;
  std::map<std::tuple<std::string, std::string, int>, Rule> rules;
  Rule defaultRule{false, "no rule"};
  std::map<std::string, std::pair<AuthToken, int>> tokens;  // last issue and its number per user
  std::size_t issued = 0;
  AuthHandler initHandler;
  std::map<int, AuthHandler> overrides;
  std::size_t logLimit = 0;
  std::map<int, std::size_t> loggedPerMethod;

  void record(Instance& inst, AuthLogEntry&& e);
  RpcReply serve(int index, const RpcRequest& req);
  bool check(AuthLogEntry* e, const RpcRequest& req);
  AuthReply answer(AuthLogEntry* e);
  AuthReply checkPermission(AuthLogEntry* e);
  AuthReply securityToken(AuthLogEntry* e);
};

bool FakeAuthService::Impl::check(AuthLogEntry* e, const RpcRequest& req) {
  tarvoauthrpc::TarvoAuthServiceRequest envelope;
  if (!envelope.ParsePartialFromString(req.payload)) {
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
      ok = readEnvelope<fb::QvauthInitAuthRequest>(req.attachment, &e->headerBytes, &e->message);
      break;
    case kAuthCheckPermissionId:
      ok = readEnvelope<fb::QvauthCheckPermissionRequest>(req.attachment, &e->headerBytes, &e->message);
      break;
    default:
      ok = readEnvelope<fb::QvauthGetSecurityTokenRequest>(req.attachment, &e->headerBytes, &e->message);
      break;
  }
  if (!ok) {
    e->refusal = "the attachment is not a request envelope";
    return false;
  }
  const auto* header = verified<fb::QvauthRequestHeader>(e->headerBytes);
  if (header == nullptr) {
    e->refusal = "the request header does not verify";
    return false;
  }
  e->header = headerFields(header);
  if (!e->header.username || e->header.username->empty()) {
    e->refusal = "the request header names no user";
    return false;
  }
  if (e->method == kAuthCheckPermissionId && verified<fb::QvoxCheckPermRequest>(e->message) == nullptr) {
    e->refusal = "the message is not a check-permission request";
    return false;
  }
  if (e->method == kAuthGetSecurityTokenId && verified<fb::QvoxGetAuthTokenRequest>(e->message) == nullptr) {
    e->refusal = "the message is not a security-token request";
    return false;
  }
  return true;
}

// check() verified the message of every call that reaches an answer.
AuthReply FakeAuthService::Impl::checkPermission(AuthLogEntry* e) {
  const auto* r = flatbuffers::GetRoot<fb::QvoxCheckPermRequest>(e->message.data());
  const std::string user = str(r->username()).value_or("");
  const std::string path = str(r->actionPath()).value_or("");
  Rule rule = defaultRule;
  auto it = rules.find({user, path, r->actionType()});
  if (it != rules.end()) rule = it->second;
  flatbuffers::FlatBufferBuilder b;
  b.ForceDefaults(true);
  const auto msg = b.CreateString(rule.message);
  const auto p = b.CreateString(path);
  b.Finish(fb::CreateQvoxCheckPermReply(b, p, r->actionType(), rule.allowed, msg));
  return AuthReply{0, {}, finished(b)};
}

AuthReply FakeAuthService::Impl::securityToken(AuthLogEntry* e) {
  const auto* r = flatbuffers::GetRoot<fb::QvoxGetAuthTokenRequest>(e->message.data());
  const std::string user = str(r->username()).value_or(e->header.username.value_or(""));
  e->forceUpdate = r->forceUpdate();
  e->tokenActionType = r->actionType();
  // A token stands for the permission: a rule that denies the action refuses it.
  auto rule = rules.find({user, str(r->actionPath()).value_or(""), r->actionType()});
  if (rule != rules.end() && !rule->second.allowed) return AuthReply{kAuthRequestRefused, rule->second.message, {}};
  auto it = tokens.find(user);
  if (r->oldToken() != nullptr) {
    e->oldTokenSent = true;
    const std::string oldBytes = r->oldToken()->str();
    const auto* old = verified<fb::QvoxCloudCredentialToken>(oldBytes);
    if (old != nullptr && it != tokens.end()) {
      const AuthToken& last = it->second.first;
      e->oldTokenMatched = str(old->accessKeyId()).value_or("") == last.accessKeyId &&
                           str(old->accessKeySecret()).value_or("") == last.accessKeySecret &&
                           str(old->accessKeyToken()).value_or("") == last.securityToken;
    }
    if (!e->oldTokenMatched) return AuthReply{kAuthRequestRefused, "old token does not match the last issue", {}};
  }
  if (it == tokens.end() || r->forceUpdate()) {
    const int n = it == tokens.end() ? 1 : it->second.second + 1;
    const std::string suffix = user + "-" + std::to_string(n);
    tokens[user] = {AuthToken{"AK-" + suffix, "SK-" + suffix, "TOKEN-" + suffix}, n};
    ++issued;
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

AuthReply FakeAuthService::Impl::answer(AuthLogEntry* e) {
  auto o = overrides.find(e->method);
  if (o != overrides.end() && o->second) return o->second(*e);
  switch (e->method) {
    case kAuthCheckPermissionId:
      return checkPermission(e);
    case kAuthGetSecurityTokenId:
      return securityToken(e);
    default:
      return initHandler ? initHandler(*e) : AuthReply{};
  }
}

void FakeAuthService::Impl::record(Instance& inst, AuthLogEntry&& e) {
  ++loggedPerMethod[e.method];
  inst.log.push_back(std::move(e));
  if (logLimit > 0 && inst.log.size() > logLimit) inst.log.pop_front();
}

RpcReply FakeAuthService::Impl::serve(int index, const RpcRequest& req) {
  AuthLogEntry e;
  e.instance = index;
  e.arrival = std::chrono::system_clock::now();
  e.payload = req.payload;
  e.attachmentSize = req.attachment.size();
  e.connection = req.connection;
  RpcReply reply;
  std::unique_lock<std::mutex> lock(mu);
  Instance& inst = instances[index];
  if (!check(&e, req)) {
    reply.error_code = kAuthRequestRefused;
    reply.error_text = e.refusal;
    e.errorCode = reply.error_code;
    record(inst, std::move(e));
    return reply;
  }
  std::optional<AuthFault> fault;
  if (!inst.faults.empty()) {
    fault = inst.faults.front();
    inst.faults.pop_front();
  }
  if (fault && fault->kind == AuthFault::Kind::kRpcError) {
    reply.error_code = fault->code;
    reply.error_text = fault->text;
    e.errorCode = fault->code;
    e.fault = "rpc error " + std::to_string(fault->code);
    record(inst, std::move(e));
    return reply;
  }
  if (fault) {
    reply.delay = fault->delay;
    e.fault = "delay " + std::to_string(fault->delay.count()) + " ms";
  }
  AuthHandler handler;
  const bool external = e.method == kAuthInitAuthId || overrides.count(e.method) != 0;
  AuthReply answered;
  if (external) {
    // A test's handler runs without the lock: it may call back into the fake.
    auto o = overrides.find(e.method);
    handler = (o != overrides.end() && o->second) ? o->second : initHandler;
    lock.unlock();
    answered = handler ? handler(e) : AuthReply{};
    lock.lock();
  } else {
    answered = answer(&e);
  }
  Instance& again = instances[index];
  if (answered.errorCode != 0) {
    reply.error_code = answered.errorCode;
    reply.error_text = answered.errorText;
    e.errorCode = answered.errorCode;
  } else if (answered.attachment) {
    const std::string& plain = *answered.attachment;
    e.encoding = encodingName(again.encoding);
    switch (again.encoding) {
      case AuthReplyEncoding::kPlain: reply.attachment = plain; break;
      case AuthReplyEncoding::kZstd: reply.attachment = zstdMarked(plain, true); break;
      case AuthReplyEncoding::kZstdNoContentSize: reply.attachment = zstdMarked(plain, false); break;
      case AuthReplyEncoding::kMarkerOnly: reply.attachment = std::string(kRpcZstdMarker, kRpcZstdMarkerSize); break;
      case AuthReplyEncoding::kCorruptFrame: reply.attachment = corruptZstdMarked(plain); break;
      case AuthReplyEncoding::kNoAttachment: break;
    }
  } else {
    e.encoding = "no attachment";
  }
  record(again, std::move(e));
  return reply;
}

FakeAuthService::FakeAuthService() : FakeAuthService(Options{}) {}

FakeAuthService::FakeAuthService(Options options) : _impl(std::make_shared<Impl>()) {
  const int n = options.instances < 1 ? 1 : options.instances;
  _impl->logLimit = options.logLimit;
  _impl->instances.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto server = std::make_unique<BaiduStdServer>();
    server->answerOnIoThread(options.answerOnIoThread);
    std::weak_ptr<Impl> weak = _impl;
    server->handle(kService, kMethod, [weak, i](const RpcRequest& req) {
      auto impl = weak.lock();
      if (!impl) return RpcReply{1003, "service gone"};
      return impl->serve(i, req);
    });
    _impl->instances[static_cast<std::size_t>(i)].server = std::move(server);
  }
}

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

void FakeAuthService::stop(int i) { _impl->instances.at(static_cast<std::size_t>(i)).server->stop(); }
void FakeAuthService::restart(int i) { _impl->instances.at(static_cast<std::size_t>(i)).server->start(); }

void FakeAuthService::allow(const std::string& user, const std::string& path, int actionType, std::string message) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  _impl->rules[{user, path, actionType}] = Impl::Rule{true, std::move(message)};
}

void FakeAuthService::deny(const std::string& user, const std::string& path, int actionType, std::string message) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  _impl->rules[{user, path, actionType}] = Impl::Rule{false, std::move(message)};
}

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
    _impl->overrides.erase(method);
  }
}

void FakeAuthService::setReplyEncoding(AuthReplyEncoding encoding, int instance) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  for (int i = 0; i < static_cast<int>(_impl->instances.size()); ++i) {
    if (instance < 0 || instance == i) _impl->instances[static_cast<std::size_t>(i)].encoding = encoding;
  }
}

void FakeAuthService::addFault(int instance, AuthFault fault, int count) {
  std::lock_guard<std::mutex> lock(_impl->mu);
  for (int k = 0; k < count; ++k) _impl->instances.at(static_cast<std::size_t>(instance)).faults.push_back(fault);
}

std::vector<AuthLogEntry> FakeAuthService::log(int instance) const {
  std::lock_guard<std::mutex> lock(_impl->mu);
  const auto& log = _impl->instances.at(static_cast<std::size_t>(instance)).log;
  return std::vector<AuthLogEntry>(log.begin(), log.end());
}

std::size_t FakeAuthService::logged(int method) const {
  std::lock_guard<std::mutex> lock(_impl->mu);
  auto it = _impl->loggedPerMethod.find(method);
  return it == _impl->loggedPerMethod.end() ? 0 : it->second;
}

void FakeAuthService::clearLog() {
  std::lock_guard<std::mutex> lock(_impl->mu);
  for (auto& inst : _impl->instances) inst.log.clear();
  _impl->loggedPerMethod.clear();
}

}  // namespace qvtest
