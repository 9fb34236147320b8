// A small namespace-service client for the fake's tests, on the raw HTTP connection: it writes
// the envelope, signs with version 1 or 4 as a client does, and reads the reply's elements.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "helpers/raw_http_client.h"
#include "testing/object_signature_verifier.h"

namespace qvo::testing::nsclient {

// Turns a described call into one signed HTTP POST and its reply into a status, an error code and
// searchable XML. The envelope is built first, the headers are then collected and signed, and the
// bytes go out on a connection opened for that call. Elements are found by plain text search, not
// by an XML parser, so tags must be written without attributes. Changing a field of the
// description changes one aspect of the request, such as the signature version or the envelope
// form.
struct Call {
  std::string type;
  // Inserted as it stands, so the caller encodes paths and keeps the XML well formed.
  std::string params;  // inner XML of <parameters>
  std::string bucket = "bucket";
  std::string user = "alice";
  bool oldEnvelope = false;
  bool virtualHost = false;
  std::string subResource = "dfs";
  int signer = 4;  // 4, 1 or 0 (unsigned)
  std::string keyId = "AK";
  std::string secret = "SECRET";
  std::string token;
  std::int64_t time = 0;  // Unix seconds; 0: now
  // Lets the header disagree with the type in the envelope.
  std::string typeHeader;  // "x-vos-hdfs-extend-field"; empty: `type`
};

struct Result {
  int status = 0;
  std::string body;
  RawHttpConnection::Response raw;
  // Stays 0 when the reply has no envelope errCode, so read it together with status.
  int errCode = 0;
  std::string errMsg;  // as sent (encoded)
};

// Returns the first match. Missing, empty and self-closed elements all give an empty string; has
// tells a missing one from the others.
inline std::string text(const std::string& xml, const std::string& name, std::size_t from = 0) {
  std::string open = "<" + name + ">", close = "</" + name + ">";
  std::size_t b = xml.find(open, from);
  if (b == std::string::npos) return {};
  std::size_t e = xml.find(close, b);
  return e == std::string::npos ? std::string() : xml.substr(b + open.size(), e - b - open.size());
}
inline bool has(const std::string& xml, const std::string& name) {
  return xml.find("<" + name + ">") != std::string::npos || xml.find("<" + name + "/>") != std::string::npos;
}
inline std::vector<std::string> texts(const std::string& xml, const std::string& name) {
  std::vector<std::string> out;
  std::string open = "<" + name + ">", close = "</" + name + ">";
  // The search resumes just inside the element found, so nested elements of the same name are
  // returned as well.
  for (std::size_t b = xml.find(open); b != std::string::npos; b = xml.find(open, b + 1)) {
    std::size_t e = xml.find(close, b);
    if (e == std::string::npos) break;
    out.push_back(xml.substr(b + open.size(), e - b - open.size()));
  }
  return out;
}

// Formats in UTC. The result must fit in 64 bytes with its terminator, since the return value of
// strftime is not looked at.
inline std::string formatTime(std::int64_t t, const char* format) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

inline std::string envelope(const Call& c) {
  std::string params = c.params.empty() ? "<parameters/>" : "<parameters>" + c.params + "</parameters>";
  std::string user = c.user.empty() ? "" : "<user>" + c.user + "</user>";
  // The old form has no enclosing element and no instanceName, so the bucket is named only by the
  // target or host and the headers.
  if (c.oldEnvelope)
    return "<?xml version=\"1.0\"?><requestType>" + c.type + "</requestType>" + user + params;
  return "<?xml version=\"1.0\"?><request><clientVersion>6.13.4</clientVersion><instanceName>" + c.bucket +
         "</instanceName><requestType>" + c.type + "</requestType>" + user + params + "</request>";
}

// Headers and target of a request, signed.
inline std::string requestBytes(std::uint16_t port, const Call& c, const std::string& body) {
  // Read once, so the date header and the signed date cannot fall in different seconds.
  std::int64_t now = c.time != 0 ? c.time : static_cast<std::int64_t>(std::time(nullptr));
  std::string target = c.virtualHost ? "/?" + c.subResource : "/" + c.bucket + "/?" + c.subResource;
  std::string host = c.virtualHost ? c.bucket + ".localhost:" + std::to_string(port) : "127.0.0.1:" + std::to_string(port);
  std::vector<std::pair<std::string, std::string>> h = {{"Host", host}, {"Content-Type", "text/plain"}};
  if (c.signer == 1) h.emplace_back("Date", formatTime(now, "%a, %d %b %Y %H:%M:%S GMT"));
  if (c.signer == 4) {
    h.emplace_back("X-Vos-Date", formatTime(now, "%Y%m%dT%H%M%SZ"));
    h.emplace_back("X-Vos-Content-Sha256", "UNSIGNED-PAYLOAD");
  }
  // Added before signing because both versions sign the x-vos- headers; added later, it would not
  // be covered.
  if (!c.token.empty()) h.emplace_back("x-vos-security-token", c.token);
  h.emplace_back("x-vos-dfs-requester", c.user);
  h.emplace_back("x-vos-dfs-ns", c.bucket);
  h.emplace_back("x-vos-dfs-source-addr", "localhost");
  h.emplace_back("x-vos-hdfs-extend-field", c.typeHeader.empty() ? c.type : c.typeHeader);
  if (c.signer == 1) {
    // The map puts the headers in name order, which the signed string needs whatever order they
    // are sent in.
    std::map<std::string, std::string> vendor;
    for (const auto& [n, v] : h)
      if (n.rfind("x-vos-", 0) == 0) vendor[n] = v;
    std::string sts = "POST\n\ntext/plain\n" + formatTime(now, "%a, %d %b %Y %H:%M:%S GMT") + "\n";
    for (const auto& [n, v] : vendor) sts += n + ":" + v + "\n";
    // The bucket is in the signed resource even when the target leaves it to the host name.
    sts += "/" + c.bucket + "/?" + c.subResource;
    h.emplace_back("Authorization", "VOS " + c.keyId + ":" + hmacSha1Base64(c.secret, sts));
  } else if (c.signer == 4) {
    std::map<std::string, std::string> lines;
    for (const auto& [n, v] : h) {
      std::string l;
      // Names are lowercased before the prefix test, so X-Vos-Date is signed as x-vos-date.
      for (char ch : n) l.push_back(static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
      if (l == "content-type" || l.rfind("x-vos-", 0) == 0) lines[l] = v;
    }
    std::string canonical = "POST\n/" + c.bucket + "/\n" + c.subResource + "\n";
    bool first = true;
    for (const auto& [n, v] : lines) {
      canonical += (first ? "" : "\n") + n + ":" + v;
      first = false;
    }
    // The same marker as in the content hash header takes the place of a body hash, so the
    // signature does not depend on the body.
    canonical += "\n\n\nUNSIGNED-PAYLOAD";
    std::string date = formatTime(now, "%Y%m%d");
    std::string scope = date + "//vos/xketykp_k1_gbbwppw";
    std::string sts = "VOS4-HMAC-SHA256\n" + formatTime(now, "%Y%m%dT%H%M%SZ") + "\n" + scope + "\n" +
                      sha256Hex(canonical);
    // Each HMAC result is the key for the next. The parts must follow the order of scope, and the
    // date ties the key to one day.
    std::string k = hmacSha256Raw("zvxiqjh_f3" + c.secret, date);
    k = hmacSha256Raw(k, "");
    k = hmacSha256Raw(k, "vos");
    k = hmacSha256Raw(k, "xketykp_k1_gbbwppw");
    h.emplace_back("Authorization", "VOS4-HMAC-SHA256 Credential=" + c.keyId + "/" + scope +
                                        ",Signature=" + toHex(hmacSha256Raw(k, sts)));
  }
  std::string out = "POST " + target + " HTTP/1.1\r\n";
  for (const auto& [n, v] : h) out += n + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return out;
}

inline Result fill(RawHttpConnection::Response raw) {
  Result r;
  r.status = raw.status;
  r.body = raw.body;
  // The envelope's own errCode comes first in <response>; batch details carry their own.
  std::size_t at = raw.body.find("<response><errCode>");
  if (at != std::string::npos) {
    std::string code = text(raw.body, "errCode", at);
    // An empty code counts as 0; text that is not a number makes stoi throw.
    r.errCode = code.empty() ? 0 : std::stoi(code);
    r.errMsg = text(raw.body, "errMsg", at);
  }
  // Moved last, because the lines above still read raw.
  r.raw = std::move(raw);
  return r;
}

inline Result call(std::uint16_t port, const Call& c) {
  RawHttpConnection conn(port);
  conn.send(requestBytes(port, c, envelope(c)));
  return fill(conn.readResponse());
}

// A request with any body (malformed envelopes).
inline Result callWithBody(std::uint16_t port, const Call& c, const std::string& body) {
  RawHttpConnection conn(port);
  // Headers and signature come from the call as usual; only the envelope is replaced.
  conn.send(requestBytes(port, c, body));
  return fill(conn.readResponse());
}

}  // namespace qvo::testing::nsclient
