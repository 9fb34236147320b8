// The fake namespace service: nodes, routing, envelope, signatures, roles, faults and the log.
#include "testing/fake_namespace_service.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <stdexcept>

#include "namespace_model.h"
#include "testing/fake_object_store.h"
#include "testing/object_signature_verifier.h"

namespace qvo::testing {

using nsfake::XmlNode;

// Answers with this errCode in place of running the operation. The message goes into errMsg as
// given, without escaping, and an empty one leaves the element out; at the gateway the text is the
// whole body.
NamespaceReplyFault NamespaceReplyFault::errCode(int code, std::string rawMessage) {
  NamespaceReplyFault f;
  f.kind = Kind::kErrCode;
  f.code = code;
  f.text = std::move(rawMessage);
  return f;
}
// Replaces the whole reply: `handle` sends the body as it stands, without the response envelope,
// and sets these headers over its own.
NamespaceReplyFault NamespaceReplyFault::body(std::string body, int status, FakeHttpHeaders headers) {
  NamespaceReplyFault f;
  f.kind = Kind::kBody;
  f.text = std::move(body);
  f.status = status;
  f.headers = std::move(headers);
  return f;
}
// Works on the finished reply, so the operation has taken effect by the time its element is cut
// out; replaceElement does likewise.
NamespaceReplyFault NamespaceReplyFault::dropElement(std::string name) {
  NamespaceReplyFault f;
  f.kind = Kind::kDropElement;
  f.name = std::move(name);
  return f;
}
NamespaceReplyFault NamespaceReplyFault::replaceElement(std::string name, std::string text) {
  NamespaceReplyFault f;
  f.kind = Kind::kReplaceElement;
  f.name = std::move(name);
  f.text = std::move(text);
  return f;
}
// This and the two listing faults below act only on a getListing that the model has answered
// without an error; on another request they are used up with no effect.
NamespaceReplyFault NamespaceReplyFault::listingRepeatMarker() {
  NamespaceReplyFault f;
  f.kind = Kind::kListingRepeatMarker;
  return f;
}
NamespaceReplyFault NamespaceReplyFault::listingEmptyTruncated() {
  NamespaceReplyFault f;
  f.kind = Kind::kListingEmptyTruncated;
  return f;
}
NamespaceReplyFault NamespaceReplyFault::listingNames(std::vector<std::string> encodedNames) {
  NamespaceReplyFault f;
  f.kind = Kind::kListingNames;
  f.names = std::move(encodedNames);
  return f;
}

namespace {

constexpr const char* kTypeHeader = "x-vos-hdfs-extend-field";
// Both the query parameter that marks a gateway call and the request type under which such calls
// are logged and matched with faults.
constexpr const char* kGateway = "GatewayGetAssumeRoleToken";

std::int64_t systemMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Copies names and text out of the rapidxml nodes, whose pointers lead into the parse buffer, so
// the result outlives the document. Text split by child elements or CDATA is joined into one
// string.
XmlNode convert(const rapidxml::xml_node<char>* n) {
  XmlNode out;
  out.name.assign(n->name(), n->name_size());
  for (auto* c = n->first_node(); c != nullptr; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element) out.children.push_back(convert(c));
    else if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata)
      out.text.append(c->value(), c->value_size());
  }
  return out;
}

// Top-level elements of a document; several roots are allowed (the old envelope).
std::optional<std::vector<XmlNode>> parseDocument(const std::string& body, std::string& why) {
  // rapidxml parses in place: it needs a writable buffer that ends in a zero byte, so the body is
  // copied first.
  std::vector<char> text(body.begin(), body.end());
  text.push_back('\0');
  rapidxml::xml_document<char> doc;
  try {
    doc.parse<0>(text.data());
  } catch (const rapidxml::parse_error& e) {
    why = std::string("malformed XML: ") + e.what();
    return std::nullopt;
  }
  std::vector<XmlNode> roots;
  for (auto* n = doc.first_node(); n != nullptr; n = n->next_sibling())
    if (n->type() == rapidxml::node_element) roots.push_back(convert(n));
  return roots;
}

// Children of <parameters> as the log keeps them.
void addParameters(const XmlNode& params, NamespaceLogEntry& entry) {
  // An element with children is logged as its inner XML and a plain one as its text, so
  // <src>/a</src> becomes the pair ("src", "/a").
  for (const auto& c : params.children)
    entry.parameters.emplace_back(c.name, c.children.empty() ? c.text : c.innerXml());
}

// The parameters of a request that is not served (a standby's), when its envelope parses.
void logParameters(const std::string& body, NamespaceLogEntry& entry) {
  std::string why;
  auto roots = parseDocument(body, why);
  if (!roots) return;
  // Without a <request> element the roots themselves are taken as the envelope's children, the
  // same rule `handle` follows for the old form.
  const std::vector<XmlNode>* top = &*roots;
  for (const auto& n : *roots)
    if (n.name == "request") top = &n.children;
  for (const auto& n : *top)
    if (n.name == "parameters") addParameters(n, entry);
}

std::string isoExpiration(std::int64_t ms) {
  // Milliseconds are cut off, not rounded: 1999 gives 1970-01-01T00:00:01Z.
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

FakeHttpResponse errorDocument(int status, const std::string& code, const std::string& message,
                               const std::string& requestId) {
  FakeHttpResponse r = FakeHttpResponse::text(
      status,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + nsfake::xmlEscape(code) +
          "</Code><Message>" + nsfake::xmlEscape(message) + "</Message><RequestId>" + requestId +
          "</RequestId></Error>",
      "application/xml");
  return r;
}

// Depends only on `n` and the prefix, so the nth credential is the same in every run. The 64-bit
// arithmetic is unsigned and wraps, which is well defined.
std::string randomToken(std::uint64_t n, const char* prefix) {
  static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out = prefix;
  std::uint64_t x = n * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  for (int i = 0; i < 16; ++i) {
    out.push_back(digits[x % 36]);
    x = x / 36 + (x << 7) * 31 + static_cast<std::uint64_t>(i);
  }
  return out;
}

}  // namespace

struct FakeNamespaceService::Impl {
  struct Node {
    std::uint16_t port = 0;
    std::unique_ptr<FakeHttpServer> server;
    std::size_t standbyFlips = 0;
    std::vector<NamespaceLogEntry> log;
  };

  Options options;
  std::optional<TestCertificates> certificates;
  std::function<std::int64_t()> clock;
  // Its clock callback is nowMs, which takes mu. No code here takes model.mu while holding mu;
  // keep it so, because the model may ask for the time under its own lock, and the opposite order
  // could then deadlock.
  nsfake::Model model;

  mutable std::mutex mu;  // everything below (the model has its own lock)
  std::vector<Node> nodes;
  std::size_t leader = 0;
  LeaderHintMode hintMode = LeaderHintMode::kRaw;
  LeaderHintPlace hintPlace = LeaderHintPlace::kBody;
  std::string outsideAddress = "127.0.0.1:1";
  std::vector<NamespaceKey> keys;
  bool acceptUnsigned = false;
  // Searched from the front, so faults for the same type are used in the order they were added.
  std::deque<std::pair<std::string, NamespaceReplyFault>> replyFaults;
  std::map<std::string, NamespaceHandler> handlers;
  std::size_t gatewayCalls = 0;
  std::vector<GatewayCredential> issued;
  // Arrivals so far of each (request type, parameters), at every node.
  std::map<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>, int> attempts;
  // Atomic because requestId and stamp use it without holding mu.
  std::atomic<std::uint64_t> requestCounter{0};

  explicit Impl(Options o)
      : options(std::move(o)),
        clock(options.clockMs ? options.clockMs : std::function<std::int64_t()>(systemMs)),
        model(options.settings, [this] { return nowMs(); }) {
    // Keys and the unsigned switch can change later, so they live in fields guarded by mu;
    // `options` itself stays as constructed and is read without a lock.
    keys = options.keys;
    acceptUnsigned = options.acceptUnsigned;
    for (const auto& b : options.buckets) model.addBucket(b);
    // Made once and kept here, so the nodes share one set of certificates and a restarted node
    // shows the same ones.
    if (options.tls) certificates = options.certificates ? *options.certificates : TestCertificates::create();
    // Sized before the first server starts: a node already serving reads this vector, so it must
    // not grow afterwards. Asking for 0 nodes gives one.
    nodes.resize(std::max<std::size_t>(1, options.nodes));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      nodes[i].port = i < options.ports.size() ? options.ports[i] : 0;
      startNode(i);
    }
  }

  std::int64_t nowMs() const {
    // The clock is copied under the lock and called outside it, so a test's clock may itself call
    // methods that take mu.
    std::function<std::int64_t()> c;
    {
      std::lock_guard<std::mutex> lock(mu);
      c = clock;
    }
    return c();
  }

  // Caller must not hold mu.
  void startNode(std::size_t i) {
    FakeHttpServer::Options so;
    so.tls = options.tls;
    so.certificates = certificates;
    std::uint16_t port;
    {
      std::lock_guard<std::mutex> lock(mu);
      port = nodes[i].port;
    }
    // Port 0 lets the system choose; the port obtained is stored below, so a node that is
    // restarted comes back at the same address.
    so.port = port;
    auto server = std::make_unique<FakeHttpServer>(so);
    server->fallback([this, i](const FakeHttpRequest& r) { return handle(i, r); });
    // Locked only now, since a request reaching the new server goes through `handle`, which takes
    // mu itself.
    std::lock_guard<std::mutex> lock(mu);
    nodes[i].port = server->port();
    nodes[i].server = std::move(server);
  }

  // Reads `nodes` without locking or checking the index: callers hold mu and pass an index below
  // the node count.
  std::string address(std::size_t i) const { return "127.0.0.1:" + std::to_string(nodes[i].port); }

  std::optional<NamespaceKey> lookupKey(const std::string& id) const {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& k : keys)
      if (k.accessKeyId == id) return k;
    return std::nullopt;
  }

  void record(std::size_t node, NamespaceLogEntry entry) {
    std::lock_guard<std::mutex> lock(mu);
    // Counted over the nodes together: a call refused by a standby and repeated with the same type
    // and parameters at the leader is attempt 1 in one log and attempt 2 in the other.
    entry.attempt = ++attempts[{entry.requestType, entry.parameters}];
    nodes[node].log.push_back(std::move(entry));
  }

  // Removes the first fault queued for this type or for "*" and hands it over, so a fault serves
  // one request.
  std::optional<NamespaceReplyFault> takeReplyFault(const std::string& type) {
    std::lock_guard<std::mutex> lock(mu);
    for (auto it = replyFaults.begin(); it != replyFaults.end(); ++it) {
      if (it->first == "*" || it->first == type) {
        NamespaceReplyFault f = std::move(it->second);
        replyFaults.erase(it);
        return f;
      }
    }
    return std::nullopt;
  }

  FakeHttpResponse standbyReply(std::size_t self) {
    std::string hint;
    LeaderHintMode mode;
    LeaderHintPlace place;
    {
      std::lock_guard<std::mutex> lock(mu);
      mode = hintMode;
      place = hintPlace;
      switch (mode) {
        case LeaderHintMode::kNone: break;
        case LeaderHintMode::kRaw:
        case LeaderHintMode::kPercentEncoded: hint = address(leader); break;
        case LeaderHintMode::kHostName: hint = "localhost:" + std::to_string(nodes[leader].port); break;
        case LeaderHintMode::kZeroAddress: hint = "0.0.0.0:0"; break;
        case LeaderHintMode::kOutsideList: hint = outsideAddress; break;
        case LeaderHintMode::kOtherStandby:
          // Falls back to this node's own address when there is no other standby. With the leader
          // at 0, node 1 of three names node 2, while node 1 of two names itself.
          hint = address(self);
          for (std::size_t i = 0; i < nodes.size(); ++i)
            if (i != self && i != leader) {
              hint = address(i);
              break;
            }
          break;
      }
    }
    std::string text = "Operation category is not supported in state standby.";
    if (mode != LeaderHintMode::kNone) text += " <leaderEndpoint>" + hint + "</leaderEndpoint>";
    // Encodes the whole sentence, tags included, so a client has to decode the text before it can
    // find the element.
    if (mode == LeaderHintMode::kPercentEncoded) text = nsfake::encodePath(text);
    FakeHttpResponse r;
    r.status = 502;
    // Set here, so `stamp` keeps this id rather than adding the one `handle` drew; a standby's
    // reply thus uses up two numbers.
    r.headers.add("x-vos-request-id", requestId());
    if (place == LeaderHintPlace::kErrHeader) {
      r.headers.add("x-vos-ec", "30008");
      // In this place the text travels in base64 in the header and the body stays empty.
      r.headers.add("x-vos-err", base64Encode(text));
    } else {
      r.headers.add("Content-Type", "text/plain");
      r.body = text;
    }
    return r;
  }

  std::string requestId() { return "ns-" + std::to_string(++requestCounter); }

  void stamp(FakeHttpResponse& r, const std::string& id) {
    if (!r.headers.has("x-vos-request-id")) r.headers.add("x-vos-request-id", id);
    // Varies from 1 to 5 with the request counter: a count of 7 gives 3.
    r.headers.add("x-vos-server-time", std::to_string(1 + requestCounter % 5));
  }

  FakeHttpResponse handle(std::size_t self, const FakeHttpRequest& r);
  FakeHttpResponse gateway(std::size_t self, const FakeHttpRequest& r, NamespaceLogEntry& entry);
};

FakeHttpResponse FakeNamespaceService::Impl::handle(std::size_t self, const FakeHttpRequest& r) {
  NamespaceLogEntry entry;
  entry.timeMs = nowMs();
  entry.query = r.query;
  entry.requestType = r.headers.value(kTypeHeader);
  std::string id = requestId();
  // Each path out of `handle` goes through here once: it stamps the reply, notes its status and
  // stores the log entry. The entry is moved away, so the caller must return at once and not touch
  // it again.
  auto finish = [&](FakeHttpResponse resp) {
    stamp(resp, id);
    entry.status = resp.status;
    record(self, std::move(entry));
    return resp;
  };

  // Role first: a standby applies nothing.
  bool standby;
  {
    std::lock_guard<std::mutex> lock(mu);
    // Decided before the count is lowered: with a count of 2 the leader refuses two requests and
    // serves the third. A node that is not the leader uses up its count as well.
    standby = self != leader || nodes[self].standbyFlips > 0;
    if (nodes[self].standbyFlips > 0) --nodes[self].standbyFlips;
  }
  if (standby) {
    entry.standby = true;
    if (r.hasQueryParam(kGateway)) {
      entry.requestType = kGateway;
      // A gateway call carries its parameters in the query and not in an envelope, so they are
      // logged from there.
      for (const auto& [k, v] : r.queryParams()) entry.parameters.emplace_back(k, v);
    } else {
      logParameters(r.body, entry);
    }
    return finish(standbyReply(self));
  }

  // Routing: the sub-resource, then the bucket (first path segment, or a virtual host for "/").
  bool gatewayCall = r.hasQueryParam(kGateway);
  bool admin = r.hasQueryParam("dfsadmin");
  if (!gatewayCall && ((!r.hasQueryParam("dfs") && !admin) || r.method != "POST"))
    return finish(errorDocument(400, "Bad Request", "Expected POST ?dfs or ?dfsadmin", id));
  if (gatewayCall && r.method != "GET" && r.method != "POST")
    return finish(errorDocument(400, "Bad Request", "The gateway takes GET or POST", id));
  std::string bucket;
  if (r.path.size() > 1) {
    std::string rest = r.path.substr(1);
    std::size_t slash = rest.find('/');
    // The slash must be the last character: "/b1/" names the bucket b1, while "/b1" and "/b1/x"
    // are refused.
    if (slash == std::string::npos || slash + 1 != rest.size())
      return finish(errorDocument(400, "Bad Request", "Expected the path /<bucket>/", id));
    bucket = percentDecode(rest.substr(0, slash));
  } else if (r.path == "/") {
    std::string host = r.headers.value("Host");
    if (std::size_t colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
    std::string suffix = "." + options.endpoint;
    // The host must be longer than the suffix, so a host that is just the suffix yields no bucket.
    if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
      bucket = host.substr(0, host.size() - suffix.size());
  } else {
    return finish(errorDocument(400, "Bad Request", "Expected the path /<bucket>/", id));
  }
  // A gateway call may go without a bucket; the signature check then gets an empty name and the
  // bucket lookup is passed over.
  if (bucket.empty() && !gatewayCall)
    return finish(errorDocument(400, "Bad Request", "No bucket in the path or the Host", id));

  // Signature.
  bool unsignedOk;
  {
    std::lock_guard<std::mutex> lock(mu);
    unsignedOk = acceptUnsigned;
  }
  // Accepting unsigned requests excuses only those without an Authorization header; one that has
  // it is still verified.
  if (!(unsignedOk && !r.headers.has("Authorization"))) {
    NamespaceVerifierOptions vo;
    // The verifier counts in seconds and uses the arrival time from the log entry, so the skew
    // check follows the service's clock, including one set by a test.
    vo.now = entry.timeMs / 1000;
    vo.checkSkew = options.checkSkew;
    vo.maxSkewSeconds = options.maxSkewSeconds;
    vo.region = options.region;
    vo.service = options.service;
    // The key callback takes mu, so mu must be free during this call.
    auto verdict = verifyNamespaceRequest(r, bucket, [this](const std::string& k) { return lookupKey(k); }, vo);
    entry.keyId = verdict.accessKeyId;
    if (!verdict.ok) return finish(errorDocument(403, verdict.code, verdict.message, id));
  }
  bool known;
  {
    // Comes after the signature: a badly signed request for an unknown bucket gets 403, not 404.
    std::lock_guard<std::mutex> lock(model.mu);
    known = bucket.empty() || model.hasBucket(bucket);
  }
  if (!known) return finish(errorDocument(404, "NoSuchBucket", "The namespace " + bucket + " does not exist", id));
  if (gatewayCall) return finish(gateway(self, r, entry));

  // Envelope.
  std::string why;
  auto roots = parseDocument(r.body, why);
  if (!roots) return finish(errorDocument(400, "Bad Request", why, id));
  const XmlNode* top = nullptr;
  // Declared out here because `top` may point at it until the end of the request.
  XmlNode oldForm;
  for (const auto& n : *roots)
    if (n.name == "request") top = &n;
  if (top == nullptr) {
    oldForm.name = "request";
    // The old form has no <request> around it: its parts are the roots, wrapped here so that the
    // code below reads both forms alike. The instanceName check applies only to the new form.
    oldForm.children = *roots;
    top = &oldForm;
  } else if (top->child("instanceName") == nullptr || top->child("instanceName")->text != bucket) {
    return finish(errorDocument(400, "Bad Request", "instanceName must name the bucket " + bucket, id));
  }
  const XmlNode* typeNode = top->child("requestType");
  if (typeNode == nullptr || typeNode->text.empty())
    return finish(errorDocument(400, "Bad Request", "The envelope has no requestType", id));
  std::string type = typeNode->text;
  // The header's type is kept aside before the log entry takes the envelope's, so a mismatch is
  // logged under the type in the envelope.
  std::string header = entry.requestType;
  entry.requestType = type;
  if (type != header)
    return finish(errorDocument(400, "Bad Request",
                                "requestType " + type + " differs from " + kTypeHeader + " " + header, id));
  bool adminType = type == "allowSnapshot" || type == "disallowSnapshot";
  // Refuses both mix-ups: allowSnapshot on ?dfs and getListing on ?dfsadmin.
  if (adminType != admin)
    return finish(errorDocument(400, "Bad Request",
                                type + (adminType ? " needs ?dfsadmin" : " is not served on ?dfsadmin"), id));
  // Stands in for a missing <parameters>, so the model gets an empty element rather than a null
  // pointer.
  static const XmlNode kNoParameters;
  const XmlNode* params = top->child("parameters");
  if (params == nullptr) params = &kNoParameters;
  addParameters(*params, entry);
  std::string user;
  if (const XmlNode* u = top->child("user")) user = u->text;
  entry.user = user;
  // The header supplies the user for the model only; the log entry and the handler's view keep
  // what the envelope said.
  if (user.empty()) user = r.headers.value("x-vos-dfs-requester");

  // Faults of the namespace layer, then the operation.
  auto fault = takeReplyFault(type);
  using Kind = NamespaceReplyFault::Kind;
  FakeHttpResponse resp;
  resp.headers.add("Content-Type", "application/xml");
  // This fault and the next return before the model runs, so the namespace stays as it was.
  if (fault && fault->kind == Kind::kErrCode) {
    entry.errCode = fault->code;
    resp.body = "<?xml version=\"1.0\"?><response><errCode>" + std::to_string(fault->code) + "</errCode>" +
                (fault->text.empty() ? "" : "<errMsg>" + fault->text + "</errMsg>") + "</response>";
    return finish(std::move(resp));
  }
  if (fault && fault->kind == Kind::kBody) {
    resp.status = fault->status;
    resp.body = fault->text;
    for (const auto& h : fault->headers.entries()) resp.headers.set(h.name, h.value);
    return finish(std::move(resp));
  }
  // Copied under the lock and called outside it, so a handler may call methods of the service,
  // even setHandler for its own type.
  NamespaceHandler handler;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = handlers.find(type); it != handlers.end()) handler = it->second;
  }
  if (handler) {
    NamespaceRequestView view;
    view.bucket = bucket;
    view.requestType = type;
    // Tells the handler which form came in, by whether `top` points at the wrapper made for the
    // old one.
    view.oldEnvelope = top == &oldForm;
    if (const XmlNode* n = top->child("instanceName")) view.instanceName = n->text;
    if (const XmlNode* n = top->child("clientVersion")) view.clientVersion = n->text;
    if (const XmlNode* n = top->child("user")) view.user = n->text;
    if (const XmlNode* cc = top->child("callerContext")) {
      if (const XmlNode* n = cc->child("context")) view.callerContext = n->text;
      if (const XmlNode* n = cc->child("signature")) view.callerSignature = n->text;
    }
    view.parameters = entry.parameters;
    view.keyId = entry.keyId;
    // A handler that returns nothing passes the request on to the model.
    if (auto scripted = handler(view)) {
      FakeHttpResponse out;
      out.status = scripted->status;
      out.body = std::move(scripted->body);
      out.headers = std::move(scripted->headers);
      if (!out.headers.has("Content-Type")) out.headers.add("Content-Type", "application/xml");
      return finish(std::move(out));
    }
  }
  nsfake::Reply reply;
  {
    // One lock covers the operation and the reading of the statuses, so no other request can
    // change the model in between.
    std::lock_guard<std::mutex> lock(model.mu);
    reply = model.apply(bucket, type, *params, user);
    // The operation runs first and only a success is rewritten, so listing a missing path still
    // gives its own error.
    if (fault && type == "getListing" && reply.errCode == 0 &&
        (fault->kind == Kind::kListingRepeatMarker || fault->kind == Kind::kListingEmptyTruncated ||
         fault->kind == Kind::kListingNames)) {
      std::string marker;
      if (const XmlNode* m = params->child("marker")) marker = m->text;
      if (fault->kind == Kind::kListingRepeatMarker)
        reply.body = "<nextMarker>" + marker + "</nextMarker><isTruncated>true</isTruncated><fileStatuses/>";
      else if (fault->kind == Kind::kListingEmptyTruncated)
        reply.body = "<nextMarker></nextMarker><isTruncated>true</isTruncated><fileStatuses/>";
      else
        reply.body = "<nextMarker></nextMarker><isTruncated>false</isTruncated><fileStatuses>" +
                     model.fakeStatuses(fault->names) + "</fileStatuses>";
    }
  }
  if (reply.errCode != 0) {
    entry.errCode = reply.errCode;
    std::string msg = reply.errMsg.empty() ? "error " + std::to_string(reply.errCode) : reply.errMsg;
    resp.body = "<?xml version=\"1.0\"?><response><errCode>" + std::to_string(reply.errCode) +
                "</errCode><errMsg>" + nsfake::encodePath(msg) + "</errMsg></response>";
    return finish(std::move(resp));
  }
  std::string body = std::move(reply.body);
  if (fault && (fault->kind == Kind::kDropElement || fault->kind == Kind::kReplaceElement)) {
    std::string open = "<" + fault->name + ">", close = "</" + fault->name + ">";
    std::size_t b = body.find(open);
    // Takes the first opening tag without attributes and the first closing tag after it. In
    // <a><length>5</length></a>, b is 3 and e is 12: a drop erases 18 characters and leaves
    // <a></a>, a replacement swaps the one character at 11. When a tag is not found the body stays
    // as it is.
    std::size_t e = b == std::string::npos ? b : body.find(close, b);
    if (e != std::string::npos) {
      if (fault->kind == Kind::kDropElement) body.erase(b, e + close.size() - b);
      else body.replace(b + open.size(), e - b - open.size(), fault->text);
    }
  }
  static constexpr std::string_view kHead = "<?xml version=\"1.0\"?><response>", kTail = "</response>";
  resp.body.reserve(kHead.size() + body.size() + kTail.size());
  resp.body.append(kHead).append(body).append(kTail);
  return finish(std::move(resp));
}

FakeHttpResponse FakeNamespaceService::Impl::gateway(std::size_t, const FakeHttpRequest& r,
                                                      NamespaceLogEntry& entry) {
  entry.requestType = kGateway;
  for (const auto& [k, v] : r.queryParams()) entry.parameters.emplace_back(k, v);
  // Of the fault kinds only a body and an errCode change a gateway reply; another kind is used up
  // without effect.
  auto fault = takeReplyFault(kGateway);
  if (fault && (fault->kind == NamespaceReplyFault::Kind::kBody ||
                fault->kind == NamespaceReplyFault::Kind::kErrCode)) {
    FakeHttpResponse resp;
    // An errCode fault is sent with status 200 and its text as the body; its code is not used
    // here.
    resp.status = fault->kind == NamespaceReplyFault::Kind::kBody ? fault->status : 200;
    resp.body = fault->text;
    resp.headers = fault->headers;
    std::lock_guard<std::mutex> lock(mu);
    // Failed calls count too, so gatewayCalls() can be higher than the number of credentials
    // issued.
    ++gatewayCalls;
    return resp;
  }
  GatewayCredential c;
  std::int64_t now = nowMs();
  std::int64_t ttl;
  {
    // Released before mu is taken below, so the two locks are not held together.
    std::lock_guard<std::mutex> mlock(model.mu);
    ttl = model.settings.gatewayCredentialTtlMs;
  }
  std::string requestIdText;
  {
    std::lock_guard<std::mutex> lock(mu);
    std::uint64_t n = ++gatewayCalls;
    c.accessKeyId = randomToken(n, "STS.");
    // The offsets start each of the three values from a different number, so they differ by more
    // than their prefixes.
    c.secret = randomToken(n + 1000003, "");
    c.securityToken = randomToken(n + 2000003, "tok-");
    // Cut to a full second before the lifetime is added, because the text sent has no
    // milliseconds: at 12345 with a lifetime of 60000 the credential expires at 72000.
    c.expirationMs = (now / 1000) * 1000 + ttl;
    issued.push_back(c);
    requestIdText = "gw-" + std::to_string(n);
  }
  std::string account = r.queryParam("AccountId").value_or("");
  std::string json = "{\"RequestId\":\"" + requestIdText + "\",\"AssumedRoleUser\":{\"AssumedRoleId\":\"role:" +
                     account + "\",\"Arn\":\"acs:ram::" + account + ":role/data\"},\"Credentials\":{" +
                     "\"AccessKeyId\":\"" + c.accessKeyId + "\",\"AccessKeySecret\":\"" + c.secret +
                     "\",\"SecurityToken\":\"" + c.securityToken + "\",\"Expiration\":\"" +
                     isoExpiration(c.expirationMs) + "\"}}";
  return FakeHttpResponse::text(200, json, "application/json");
}

FakeNamespaceService::FakeNamespaceService() : FakeNamespaceService(Options{}) {}
FakeNamespaceService::FakeNamespaceService(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
FakeNamespaceService::~FakeNamespaceService() {
  // The servers are stopped while Impl is still complete. Left to its destructor, members declared
  // after `nodes`, such as the handlers and the keys, would be gone before the servers that use
  // them.
  for (std::size_t i = 0; i < impl_->nodes.size(); ++i) stopNode(i);
}

std::size_t FakeNamespaceService::nodeCount() const { return impl_->nodes.size(); }
std::uint16_t FakeNamespaceService::port(std::size_t node) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->nodes.at(node).port;
}
std::string FakeNamespaceService::address(std::size_t node) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->address(node);
}
std::string FakeNamespaceService::addressList() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::string out;
  for (std::size_t i = 0; i < impl_->nodes.size(); ++i) out += (i ? "," : "") + impl_->address(i);
  return out;
}
std::string FakeNamespaceService::baseUrl(std::size_t node) const {
  // Calls the public address(), which takes mu, so this method must not hold it.
  return std::string(impl_->options.tls ? "https://" : "http://") + address(node);
}
// The reference is good until stopNode takes the node's server away; a stopped node throws
// logic_error and an unknown one out_of_range.
FakeHttpServer& FakeNamespaceService::server(std::size_t node) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto& s = impl_->nodes.at(node).server;
  if (!s) throw std::logic_error("fake namespace service: node " + std::to_string(node) + " is stopped");
  return *s;
}
const TestCertificates* FakeNamespaceService::certificates() const {
  return impl_->certificates ? &*impl_->certificates : nullptr;
}

std::size_t FakeNamespaceService::leader() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->leader;
}
void FakeNamespaceService::setLeader(std::size_t node) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Checked here because later requests index `nodes` with the leader directly.
  if (node >= impl_->nodes.size()) throw std::out_of_range("fake namespace service: no such node");
  impl_->leader = node;
}
void FakeNamespaceService::setHint(LeaderHintMode mode, LeaderHintPlace place) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->hintMode = mode;
  impl_->hintPlace = place;
}
void FakeNamespaceService::setOutsideAddress(std::string hostPort) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->outsideAddress = std::move(hostPort);
}
void FakeNamespaceService::flipToStandby(std::size_t node, std::size_t count) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Sets the count and does not add to it, so 0 ends the flips that are left.
  impl_->nodes.at(node).standbyFlips = count;
}
void FakeNamespaceService::stopNode(std::size_t node) {
  std::unique_ptr<FakeHttpServer> server;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // The server is moved out under the lock and stopped outside it: a request still being handled
    // needs mu to finish, so waiting for it with the lock held could hang.
    server = std::move(impl_->nodes.at(node).server);
  }
  if (server) server->stop();
}
void FakeNamespaceService::restartNode(std::size_t node) {
  // Does nothing for a running node. The check lets go of mu before startNode, which takes it
  // again; the node's log and remaining flips are kept.
  if (nodeRunning(node)) return;
  impl_->startNode(node);
}
bool FakeNamespaceService::nodeRunning(std::size_t node) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->nodes.at(node).server != nullptr;
}

void FakeNamespaceService::addKey(NamespaceKey key) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // lookupKey returns the first match, so an old key with the same id has to go for the new secret
  // to count.
  std::erase_if(impl_->keys, [&](const NamespaceKey& k) { return k.accessKeyId == key.accessKeyId; });
  impl_->keys.push_back(std::move(key));
}
void FakeNamespaceService::setAcceptUnsigned(bool accept) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->acceptUnsigned = accept;
}
void FakeNamespaceService::setClock(std::function<std::int64_t()> clockMs) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // An empty function puts the system clock back.
  impl_->clock = clockMs ? std::move(clockMs) : std::function<std::int64_t()>(systemMs);
}
std::int64_t FakeNamespaceService::nowMs() const { return impl_->nowMs(); }

void FakeNamespaceService::addReplyFaults(std::string requestType, std::vector<NamespaceReplyFault> faults) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Appended behind those already waiting; a list of three faults for one type serves its next
  // three requests that get as far as the operation.
  for (auto& f : faults) impl_->replyFaults.emplace_back(requestType, std::move(f));
}
void FakeNamespaceService::setHandler(std::string requestType, NamespaceHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // An empty handler removes the one that is set, and the type goes back to the model.
  if (handler) impl_->handlers[std::move(requestType)] = std::move(handler);
  else impl_->handlers.erase(requestType);
}
void FakeNamespaceService::addTransportFaults(std::string requestType, std::vector<FakeFault> faults,
                                              std::optional<std::size_t> node) {
  // Without a node the faults go to the leader of this moment and stay with that server when the
  // leader changes later.
  std::size_t n = node ? *node : leader();
  server(n).addFaults(
      [type = std::move(requestType)](const FakeHttpRequest& r) {
        if (type == "*") return true;
        if (type == kGateway) return r.hasQueryParam(kGateway);
        // Matched on the header, since these faults act in the HTTP server, before the envelope is
        // parsed.
        return !r.hasQueryParam(kGateway) && r.headers.value(kTypeHeader) == type;
      },
      std::move(faults));
}
std::size_t FakeNamespaceService::pendingReplyFaults() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->replyFaults.size();
}
void FakeNamespaceService::clearFaults() {
  // The servers are collected under mu and cleared after it is released, so no server's method is
  // called with mu held. No node may be stopped in the meantime, since these are plain pointers.
  std::vector<FakeHttpServer*> servers;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->replyFaults.clear();
    for (auto& n : impl_->nodes) {
      n.standbyFlips = 0;
      if (n.server) servers.push_back(n.server.get());
    }
  }
  for (auto* s : servers) s->clearFaults();
}

std::vector<NamespaceLogEntry> FakeNamespaceService::log(std::size_t node) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->nodes.at(node).log;
}
std::vector<NamespaceLogEntry> FakeNamespaceService::logOfType(std::size_t node,
                                                               const std::string& requestType) const {
  std::vector<NamespaceLogEntry> out;
  // log() returns a copy, so moving entries out of it leaves the node's log untouched.
  for (auto& e : log(node))
    if (e.requestType == requestType) out.push_back(std::move(e));
  return out;
}
void FakeNamespaceService::clearLog() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto& n : impl_->nodes) n.log.clear();
  // Without this the next request would go on with the old attempt numbers; after it, numbering
  // starts at 1 again.
  impl_->attempts.clear();
}

NamespaceSettings FakeNamespaceService::settings() const {
  // The settings belong to the model, so the setters and getters from here on take its lock and
  // not mu.
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  return impl_->model.settings;
}
void FakeNamespaceService::setSettings(NamespaceSettings settings) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  impl_->model.settings = std::move(settings);
}
void FakeNamespaceService::addBucket(const std::string& bucket) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  impl_->model.addBucket(bucket);
}
void FakeNamespaceService::setAccessInfo(NamespaceAccessInfo info) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  impl_->model.accessInfo = std::move(info);
}
void FakeNamespaceService::setServerDefaults(NamespaceServerDefaults defaults) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  impl_->model.serverDefaults = std::move(defaults);
}

namespace {
// The caller holds model.mu for as long as it uses the reference. An unknown bucket throws, so a
// typing error in a test's setup does not pass unnoticed.
nsfake::Bucket& needBucket(nsfake::Model& m, const std::string& bucket) {
  auto* b = m.bucket(bucket);
  if (b == nullptr) throw std::invalid_argument("fake namespace service: no bucket " + bucket);
  return *b;
}
// Makes the missing ancestors of `path` as directories.
void makeParents(nsfake::Model& m, nsfake::Bucket& b, const std::string& path) {
  // Starts at 1 to pass over the root and stops before the last part: "/a/b/c" makes "/a" and
  // "/a/b". An entry already there is kept, whatever its type.
  for (std::size_t s = path.find('/', 1); s != std::string::npos; s = path.find('/', s + 1)) {
    std::string dir = path.substr(0, s);
    if (b.inodes.count(dir) == 0) m.put(b, dir, nsfake::Inode::Type::kDirectory);
  }
}
}  // namespace

void FakeNamespaceService::putFile(const std::string& bucket, const std::string& path, std::uint64_t length) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  auto& b = needBucket(impl_->model, bucket);
  makeParents(impl_->model, b, path);
  auto& n = impl_->model.put(b, path, nsfake::Inode::Type::kFile);
  n.length = length;
  // An empty file gets no block. The block here has fixed values; putFileBlocks takes its blocks
  // from the model instead.
  if (length > 0) n.blocks.push_back({"BP-fake", 1, 1, length, 1});
}
std::vector<NamespaceBlockInfo> FakeNamespaceService::putFileBlocks(
    const std::string& bucket, const std::string& path, const std::vector<std::uint64_t>& blockLengths) {
  {
    std::lock_guard<std::mutex> lock(impl_->model.mu);
    auto& b = needBucket(impl_->model, bucket);
    makeParents(impl_->model, b, path);
    auto& n = impl_->model.put(b, path, nsfake::Inode::Type::kFile);
    for (std::uint64_t len : blockLengths) {
      n.blocks.push_back(impl_->model.newBlock(len));
      n.length += len;
    }
  }
  return blocks(bucket, path);
}
void FakeNamespaceService::putDeltaRanges(const std::string& bucket, const std::string& path,
                                          const std::vector<NamespaceDeltaRange>& ranges) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  auto& b = needBucket(impl_->model, bucket);
  auto it = b.inodes.find(path);
  if (it == b.inodes.end() || it->second.type != nsfake::Inode::Type::kFile)
    throw std::invalid_argument("fake namespace service: no file " + path);
  auto& n = it->second;
  for (const auto& r : ranges) {
    // Generations may repeat but not go down, also against ranges already on the file. The check
    // is made range by range, so those before a refused one stay added.
    if (r.generation < n.deltaGeneration || r.fileOffset < 0 || r.numBytes <= 0)
      throw std::invalid_argument("fake namespace service: bad delta range of " + path);
    nsfake::DeltaBlock d;
    d.generation = r.generation;
    d.fileOffset = r.fileOffset;
    d.numBytes = r.numBytes;
    d.dataType = r.dataType;
    d.backendLocation = r.backendLocation.empty() ? ".wykedata" : r.backendLocation;
    d.migrateInodeId = r.migrateInodeId;
    d.objImport = r.objImport;
    d.objImportMd5 = r.objImportMd5;
    n.deltaGeneration = r.generation;
    n.deltaBlocks.push_back(d);
    // A range can lengthen the file but not shorten it: at length 10, 5 bytes at offset 8 give 13,
    // and 3 bytes at offset 2 change nothing.
    n.length = std::max<std::uint64_t>(n.length, static_cast<std::uint64_t>(r.fileOffset + r.numBytes));
  }
}
std::vector<NamespaceBlockInfo> FakeNamespaceService::putOpenFile(const std::string& bucket, const std::string& path,
                                                                  const std::string& client,
                                                                  const std::vector<std::uint64_t>& blockLengths,
                                                                  std::uint64_t lastBlockBytes) {
  {
    std::lock_guard<std::mutex> lock(impl_->model.mu);
    auto& b = needBucket(impl_->model, bucket);
    makeParents(impl_->model, b, path);
    auto& n = impl_->model.put(b, path, nsfake::Inode::Type::kFile);
    for (std::uint64_t len : blockLengths) n.blocks.push_back(impl_->model.newBlock(len));
    // The open block is added even when it holds 0 bytes, so an open file made here has at least
    // one block, as growLastBlock requires.
    n.blocks.push_back(impl_->model.newBlock(lastBlockBytes));
    for (const auto& blk : n.blocks) n.length += blk.numBytes;
    // Set together with the holder, because leaseHolder() reports a holder only while the file is
    // under construction.
    n.underConstruction = true;
    n.leaseHolder = client;
  }
  return blocks(bucket, path);
}
void FakeNamespaceService::growLastBlock(const std::string& bucket, const std::string& path, std::uint64_t numBytes) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  auto& b = needBucket(impl_->model, bucket);
  auto it = b.inodes.find(path);
  if (it == b.inodes.end() || !it->second.underConstruction || it->second.blocks.empty())
    throw std::invalid_argument("fake namespace service: no open file with a block at " + path);
  auto& n = it->second;
  // Sets the block's size rather than adding to it, so the file's length is summed afresh: blocks
  // of 4 and 3 with a new size of 5 give 9.
  n.blocks.back().numBytes = numBytes;
  n.length = 0;
  for (const auto& blk : n.blocks) n.length += blk.numBytes;
}
void FakeNamespaceService::rotateBlockTokens() { impl_->model.tokens->rotate(); }
void FakeNamespaceService::guardBlockObjects(FakeObjectStore& store) const {
  // The check captures the token pointer and not this service, so a later rotateBlockTokens
  // applies to stores that are already guarded.
  store.setBlockTokenCheck([tokens = impl_->model.tokens](const std::string&, const std::string&,
                                                          const std::string& key, const std::string& token) {
    return tokens->refusal(key, token);
  });
}
std::vector<NamespaceBlockInfo> FakeNamespaceService::blocks(const std::string& bucket,
                                                             const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  // A missing bucket or path gives an empty list, the same as a file without blocks; exists()
  // tells them apart.
  std::vector<NamespaceBlockInfo> out;
  const auto* b = impl_->model.bucket(bucket);
  if (b == nullptr) return out;
  auto it = b->inodes.find(path);
  if (it == b->inodes.end()) return out;
  std::uint64_t offset = 0;
  for (const auto& blk : it->second.blocks) {
    // Offsets are not stored with the blocks but summed up here, so they follow a change of block
    // size.
    out.push_back({blk.poolId, blk.blockId, blk.generationStamp, blk.numBytes, offset, blk.backendType});
    offset += blk.numBytes;
  }
  return out;
}
std::vector<NamespaceDeltaRange> FakeNamespaceService::deltaRanges(const std::string& bucket,
                                                                   const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  std::vector<NamespaceDeltaRange> out;
  const auto* b = impl_->model.bucket(bucket);
  if (b == nullptr) return out;
  auto it = b->inodes.find(path);
  if (it == b->inodes.end()) return out;
  // Kept in order of arrival, on which the overlay and the object indexes in checkDeltaRanges
  // depend.
  for (const auto& d : it->second.deltaBlocks)
    out.push_back({d.generation, d.fileOffset, d.numBytes, d.dataType, d.backendLocation, d.migrateInodeId,
                   d.objImport, d.objImportMd5});
  return out;
}
void FakeNamespaceService::setQuota(const std::string& bucket, const std::string& path, std::int64_t quota,
                                    std::int64_t spaceQuota) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  auto& b = needBucket(impl_->model, bucket);
  auto it = b.inodes.find(path);
  // Unlike the put methods this one creates nothing: the entry has to exist.
  if (it == b.inodes.end()) throw std::invalid_argument("fake namespace service: no entry " + path);
  it->second.quota = quota;
  it->second.spaceQuota = spaceQuota;
}
void FakeNamespaceService::putDirectory(const std::string& bucket, const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  auto& b = needBucket(impl_->model, bucket);
  makeParents(impl_->model, b, path);
  impl_->model.put(b, path, nsfake::Inode::Type::kDirectory);
}
void FakeNamespaceService::putSymlink(const std::string& bucket, const std::string& path, const std::string& target) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  auto& b = needBucket(impl_->model, bucket);
  makeParents(impl_->model, b, path);
  // The target is stored as given and need not exist.
  impl_->model.put(b, path, nsfake::Inode::Type::kSymlink).target = target;
}
void FakeNamespaceService::removePath(const std::string& bucket, const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  auto* b = impl_->model.bucket(bucket);
  if (b == nullptr) return;
  // The added slash keeps siblings: removing "/a" takes "/a/b" but leaves "/ab". For "/" the
  // prefix matches everything, and the root entry itself is spared below.
  const std::string below = path == "/" ? path : path + "/";
  std::erase_if(b->inodes, [&](const auto& entry) {
    return entry.first != "/" && (entry.first == path || entry.first.compare(0, below.size(), below) == 0);
  });
}
bool FakeNamespaceService::exists(const std::string& bucket, const std::string& path) const {
  // True for an entry of any type, so directories and symlinks count as well.
  return fileId(bucket, path).has_value();
}
std::optional<std::int64_t> FakeNamespaceService::fileId(const std::string& bucket, const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  const auto* b = impl_->model.bucket(bucket);
  if (b == nullptr) return std::nullopt;
  auto it = b->inodes.find(path);
  if (it == b->inodes.end()) return std::nullopt;
  return it->second.id;
}
std::optional<std::uint64_t> FakeNamespaceService::fileLength(const std::string& bucket,
                                                              const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  const auto* b = impl_->model.bucket(bucket);
  if (b == nullptr) return std::nullopt;
  auto it = b->inodes.find(path);
  if (it == b->inodes.end()) return std::nullopt;
  return it->second.length;
}
std::vector<std::string> FakeNamespaceService::paths(const std::string& bucket) const {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  std::vector<std::string> out;
  if (const auto* b = impl_->model.bucket(bucket))
    for (const auto& [p, n] : b->inodes)
      if (p != "/") out.push_back(p);
  return out;
}
std::string FakeNamespaceService::leaseHolder(const std::string& bucket, const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  const auto* b = impl_->model.bucket(bucket);
  if (b == nullptr) return {};
  auto it = b->inodes.find(path);
  // Empty for a missing entry and for a closed file alike, so closedFileProblems first makes sure
  // that the file exists.
  return it == b->inodes.end() || !it->second.underConstruction ? std::string() : it->second.leaseHolder;
}
std::map<std::string, std::int64_t> FakeNamespaceService::leaseRenewals() const {
  std::lock_guard<std::mutex> lock(impl_->model.mu);
  return impl_->model.renewals;
}

std::size_t FakeNamespaceService::gatewayCalls() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->gatewayCalls;
}
std::vector<GatewayCredential> FakeNamespaceService::gatewayCredentials() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Holds only credentials really issued; calls answered by a fault add none.
  return impl_->issued;
}

}  // namespace qvo::testing
