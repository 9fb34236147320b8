// Paths and URLs a caller or a service hands over. The first byte picks:
//   0  the core path parser (every scheme, local:/// included) and its derived forms;
//   1  object URIs (vos://, s3://): bucket, endpoint, key, user information;
//   2  namespace-service URLs and their path helpers;
//   3  catalog volume paths (wyke://);
//   4  the base URI matcher and its password masking;
//   5  the fast URL parser;
//   6  object keys and bucket names as the request checks them, percent-decoding of reply paths.
//
// Every reader is held to an independent reading of the text: the location scan written here from
// the parsers' rules (leading blanks skipped; the scheme before the first "://", the user info
// before the first "@", the authority ending at NUL, "#", "/", "?" or a blank, which must be
// followed by blanks only; the port the digits after the last ":" of the authority, none when
// the authority's first byte is that ":" or another byte interrupts the digits; the path and
// query rules of each parser), the namespace URL matcher as the regular expression its rules
// name (Boost.Regex), and the path helpers, name checks and percent-decoding from their rules.
// A part read otherwise aborts; so does a redacted text, or the refusal of an object URI's user
// info, that still shows a password.
#include <boost/regex.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ccapi/marsk/marsk_volume_path.h"
#include "ccapi/qvfs_url.h"
#include "ccapi/qvfs_util.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/qvcom_fast_url.h"
#include "core/qvcom_uri.h"
#include "core/qvdc_url.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_path.h"
#include "fuzz_fields.h"
#include "fuzz_input.h"
#include "fuzz_text_rules.h"

namespace {

using qvo::fuzz::Fields;
using qvo::fuzz::sameFields;
using Text = std::shared_ptr<std::string>;

std::string textOf(const Text& t) { return t ? *t : std::string("(null)"); }

// ---- The location scan, independently

struct Location {
  bool valid = true;
  bool judged = true;  // false for a port of ten or more digits, which the rules leave open
  std::string scheme, userInfo, host, path, query, bucket, endpoint;
  int32_t port = -1;
};

// fast: the fast URL parser's path and bucket rules; otherwise the core path parser's.
Location scan(std::string_view t, bool fast) {
  Location l;
  std::size_t p = 0;
  while (p < t.size() && t[p] == ' ') ++p;
  std::size_t mark = p;
  bool scheme = false, user = false;
  char stop = '\0';
  for (; p < t.size(); ++p) {
    const char c = t[p];
    if (c == '\0' || c == '#' || c == '/' || c == '?') {
      stop = c;
      break;
    }
    if (c == ':' && !scheme && t.substr(p + 1, 2) == "//") {
      l.scheme = t.substr(mark, p - mark);
      scheme = true;
      p += 2;
      mark = p + 1;
    } else if (c == '@' && !user) {
      l.userInfo = t.substr(mark, p - mark);
      user = true;
      mark = p + 1;
    } else if (c == ' ') {
      if (t.find_first_not_of(' ', p) != std::string_view::npos) l.valid = false;
      stop = ' ';
      break;
    }
  }
  const std::string_view authority = t.substr(mark, p - mark);
  // The port: the digits after the authority's last ":", which may not be its first byte.
  const std::size_t colon = authority.rfind(':');
  const std::size_t digits = authority.find_first_not_of("0123456789", colon == std::string_view::npos ? 0 : colon + 1);
  if (colon != std::string_view::npos && colon > 0 && digits == std::string_view::npos) {
    const std::string_view number = authority.substr(colon + 1);
    if (number.size() >= 10) l.judged = false;
    l.port = number.empty() ? 0 : static_cast<int32_t>(std::stoll(std::string(number.substr(0, 9))));
    l.host = authority.substr(0, colon);
  } else {
    l.host = authority;
  }
  const std::size_t dot = l.host.find('.');
  if (dot == std::string::npos || (fast && l.scheme == "s3")) {
    l.bucket = l.host;
  } else {
    l.bucket = l.host.substr(0, dot);
    l.endpoint = l.host.substr(dot + 1);
  }
  std::size_t after = p;
  if (stop == '/') {
    const bool http = fast && l.scheme.rfind("http", 0) == 0;
    const std::size_t end = http ? std::min(t.find('?', p), t.size()) : t.size();
    l.path = t.substr(p, end - p);
    after = end;
  }
  if (stop != '#' && after < t.size() && t[after] == '?') {
    const std::size_t end = std::min(t.find(' ', after + 1), t.size());
    l.query = t.substr(after + 1, end - after - 1);
    if (t.find_first_not_of(' ', end) != std::string_view::npos) l.valid = false;
  }
  if (l.scheme.empty() || (l.host.empty() && l.scheme != "local" && l.scheme != "tarvo")) l.valid = false;
  if (l.path.empty()) l.path = "/";
  return l;
}

std::string rootOf(const Location& l) {
  std::string root = l.scheme + "://" + (l.userInfo.empty() ? "" : l.userInfo + "@") + l.host;
  if (l.port != -1) root += ":" + std::to_string(l.port);
  return root;
}

// Without one trailing "/", "/" staying.
std::string withoutTrailingSlash(const std::string& path) {
  return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

// The parts of a core path (QvoPath) as both sides write them; the bucket split is the core
// parser's only where asked (object URIs split theirs by the store's host rules).
void putCorePath(Fields& f, const Location& l, bool bucket) {
  f.flag("valid", l.valid);
  f.text("scheme", std::string_view(l.scheme));
  f.text("userInfo", std::string_view(l.userInfo));
  f.text("host", std::string_view(l.host));
  f.number("port", l.port);
  f.text("rawPath", std::string_view(l.path));
  if (bucket) {
    f.text("bucket", std::string_view(l.bucket));
    f.text("endpoint", std::string_view(l.endpoint));
  }
  f.text("path", std::string_view(l.valid ? withoutTrailingSlash(l.path) : std::string()));
  f.text("root", std::string_view(l.valid ? rootOf(l) : std::string()));
}

void putCorePath(Fields& f, QvoPath& p, bool bucket) {
  f.flag("valid", p.isValid());
  f.text("scheme", std::string_view(textOf(p.getScheme())));
  f.text("userInfo", std::string_view(textOf(p.getUserInfo())));
  f.text("host", std::string_view(textOf(p.getHost())));
  f.number("port", p.getPort());
  f.text("rawPath", std::string_view(textOf(p.getRawPath())));
  if (bucket) {
    f.text("bucket", std::string_view(textOf(p.getBucket())));
    f.text("endpoint", std::string_view(textOf(p.getEndpoint())));
  }
  f.text("path", std::string_view(textOf(p.getPath())));
  f.text("root", std::string_view(textOf(p.getRoot())));
}

// Pieces between separators, each trimmed of spaces unless made only of them, empty ones dropped
// (the string utilities' split).
std::vector<std::string> pieces(const std::string& text, const std::string& separator) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t at = text.find(separator, from);
    if (at == std::string::npos) at = text.size();
    std::string piece = text.substr(from, at - from);
    const std::size_t first = piece.find_first_not_of(' ');
    if (first != std::string::npos) piece = piece.substr(first, piece.find_last_not_of(' ') - first + 1);
    if (!piece.empty()) out.push_back(piece);
    from = at + separator.size();
  }
  return out;
}

std::vector<std::string> nonBlankPieces(const std::string& text, const std::string& separator) {
  std::vector<std::string> out;
  for (const std::string& piece : pieces(text, separator)) {
    if (piece.find_first_not_of(' ') != std::string::npos) out.push_back(piece);
  }
  return out;
}

void putStrings(Fields& f, const std::string& at, const std::vector<std::string>& list) {
  f.number(at + ".count", static_cast<int64_t>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) f.text(at + "[" + std::to_string(i) + "]", std::string_view(list[i]));
}

void putStrings(Fields& f, const std::string& at, const QvoStringsPtr& list) {
  std::vector<std::string> texts;
  for (const auto& s : *list) texts.push_back(textOf(s));
  putStrings(f, at, texts);
}

// ---- 0: the core path parser

void corePath(const Text& text) {
  QvoPath path(text);
  path.init(std::make_shared<QvoHandleCtx>());
  const Location want = scan(*text, false);
  if (want.judged) {
    Fields w, g;
    putCorePath(w, want, true);
    putCorePath(g, path, true);
    w.text("objectKey", std::string_view(want.valid && want.path != "/" ? want.path.substr(1) : std::string()));
    g.text("objectKey", std::string_view(textOf(path.getObjectKey())));
    sameFields(w, g, "QvoPath");
  }
  // Below the first half of the text parsed, from the whole text and from the rest: both lend or
  // neither, and what they make is the whole text's parse.
  const std::size_t half = text->size() / 2;
  QvoPath prefix(std::make_shared<std::string>(text->substr(0, half)));
  prefix.init(nullptr);
  QvoPath under(text);
  QvoPath below(std::make_shared<QvoPathTexts>());
  const bool lends = under.initUnder(nullptr, prefix);
  QVO_FUZZ_CHECK(below.initBelow(prefix, std::string_view(*text).substr(half)) == lends);
  if (lends) {
    QVO_FUZZ_CHECK(below.isValid() == path.isValid() && *below.getRawPath() == *path.getRawPath());
    QVO_FUZZ_CHECK(*below.getHost() == *path.getHost() && *below.getQuery() == *path.getQuery());
    QVO_FUZZ_CHECK(*below.toString() == *path.toString());
  }
}

// The user info's pieces: none, two or three, or a refusal.
struct UserInfo {
  bool refused = false;
  std::vector<std::string> parts;
};

UserInfo userInfoOf(const std::vector<std::string>& parts) {
  UserInfo u;
  u.refused = !parts.empty() && parts.size() != 2 && parts.size() != 3;
  if (!u.refused) u.parts = parts;
  return u;
}

void putUserInfo(Fields& f, const UserInfo& u) {
  f.flag("userInfo.refused", u.refused);
  if (u.refused) return;
  for (std::size_t i = 0; i < 3; ++i) {
    f.text("userInfo." + std::to_string(i + 1), std::string_view(i < u.parts.size() ? u.parts[i] : std::string()));
  }
}

void putUserInfo(Fields& f, bool refused, const Text& a, const Text& b, const Text& c) {
  f.flag("userInfo.refused", refused);
  if (refused) return;
  f.text("userInfo.1", std::string_view(a ? *a : std::string()));
  f.text("userInfo.2", std::string_view(b ? *b : std::string()));
  f.text("userInfo.3", std::string_view(c ? *c : std::string()));
}

// ---- 1: object URIs

void objectUri(const Text& text) {
  QvdcUrl url(text);
  auto ctx = std::make_shared<QvoHandleCtx>();
  url.init(ctx);
  const Location want = scan(*text, false);
  if (want.judged) {
    Fields w, g;
    putCorePath(w, want, false);
    putCorePath(g, url, false);
    // The key: the raw path without its leading "/"; the user info cut at ":" (pieces trimmed).
    std::string key;
    if (want.valid && want.path != "/") key = want.path.substr(1);
    w.text("objectKey", std::string_view(key));
    g.text("objectKey", std::string_view(textOf(url.getObjectKey())));
    const UserInfo user = userInfoOf(pieces(want.userInfo, ":"));
    if (want.valid) {
      putUserInfo(w, user);
      putUserInfo(g, !ctx->isOk() && url.getUserInfo1() == nullptr, url.getUserInfo1(), url.getUserInfo2(),
                  url.getUserInfo3());
    }
    // Refused: an invalid path, an empty bucket of the core split, or user info of another shape.
    w.flag("refused", !want.valid || want.bucket.empty() || user.refused);
    g.flag("refused", !ctx->isOk());
    sameFields(w, g, "QvdcUrl");
    // User info of another shape is named by its first piece, the others masked: a later piece
    // (judged when it holds no blank and no "*", the mask's own character) shows in the refusal
    // only where the words before it or the first piece hold it.
    if (want.valid && user.refused) {
      const auto parts = pieces(want.userInfo, ":");
      const std::string named = "Invalid user info " + (parts.empty() ? std::string() : parts[0]);
      const std::string message = textOf(ctx->getErrMsg());
      for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].find_first_of(" *") != std::string::npos || named.find(parts[i]) != std::string::npos) continue;
        QVO_FUZZ_CHECK(message.find(parts[i]) == std::string::npos);
      }
    }
  }
  if (url.getObjectPath()) QvdcUrl::getComponents(url.getObjectPath());
  Fields w, g;
  const std::string vosPath = *text == "/" ? "" : (!text->empty() && text->front() == '/' ? text->substr(1) : *text);
  w.text("pathToObjectPath", std::string_view(vosPath));
  g.text("pathToObjectPath", std::string_view(textOf(QvdcUrl::pathToObjectPath(text))));
  putStrings(w, "components", pieces(vosPath, "/"));
  putStrings(g, "components", QvdcUrl::getComponents(text));
  w.text("withSlash", std::string_view(text->empty() ? "" : text->back() == '/' ? *text : *text + "/"));
  g.text("withSlash", std::string_view(textOf(QvdcUrl::maybeAddTrailingSlash(text))));
  sameFields(w, g, "QvdcUrl helpers");
}

// ---- 2: namespace-service URLs

// "." and ".." resolved (none above the root), empty pieces dropped, absolute; absent when a
// piece holds ":".
std::optional<std::string> canonical(const std::string& path) {
  std::vector<std::string> kept;
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t at = path.find('/', from);
    if (at == std::string::npos) at = path.size();
    const std::string piece = path.substr(from, at - from);
    if (piece == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!piece.empty() && piece != ".") {
      kept.push_back(piece);
    }
    from = at + 1;
  }
  std::string out;
  for (const std::string& piece : kept) {
    if (piece.find(':') != std::string::npos) return std::nullopt;
    out += "/" + piece;
  }
  return out.empty() ? "/" : out;
}

void namespaceUrl(const Text& text) {
  QvfsUrl url(text);
  auto ctx = std::make_shared<QvoHandleCtx>();
  url.init(ctx);
  const Location want = scan(*text, false);
  const std::string vosPath = text->empty() || *text == "/" ? "" : (text->front() == '/' ? text->substr(1) : *text);
  if (want.judged) {
    Fields w, g;
    putCorePath(w, want, true);
    putCorePath(g, url, true);
    const UserInfo user = userInfoOf(nonBlankPieces(want.userInfo, ":"));
    if (want.valid) {
      putUserInfo(w, user);
      putUserInfo(g, !ctx->isOk() && url.getUserInfoPart1() == nullptr, url.getUserInfoPart1(),
                  url.getUserInfoPart2(), url.getUserInfoPart3());
      const std::string raw = want.path;
      w.text("vosPath", std::string_view(raw == "/" ? "" : raw.substr(1)));
      g.text("vosPath", std::string_view(textOf(url.getVosPath())));
    }
    w.flag("refused", !want.valid || want.bucket.empty() || user.refused);
    g.flag("refused", !ctx->isOk());
    sameFields(w, g, "QvfsUrl");
  }
  Fields w, g;
  w.text("pathToVosPath", std::string_view(vosPath));
  g.text("pathToVosPath", std::string_view(textOf(QvfsUrl::pathToVosPath(text))));
  putStrings(w, "components", nonBlankPieces(vosPath, "/"));
  std::vector<std::string> components;
  const auto got = QvfsUrl::getComponents(text);
  for (const auto& c : *got) components.push_back(textOf(c));
  putStrings(g, "components", components);
  const auto wantCanonical = canonical(*text);
  const auto gotCanonical = QvfsUrl::CanonicalizePath(text);
  w.text("canonical", std::string_view(wantCanonical ? *wantCanonical : std::string("(null)")));
  g.text("canonical", std::string_view(textOf(gotCanonical)));
  w.text("absPath", std::string_view(*text + "/" + *text));
  g.text("absPath", std::string_view(textOf(QvfsUrl::GetAbsPath(text, text))));
  // A location's path as the fast URL parser gives it; a text without "://" is its own path.
  const Location fast = scan(*text, true);
  std::string fromUrl = text->empty() ? "(null)" : text->find("://") == std::string::npos ? *text
                        : fast.valid ? withoutTrailingSlash(fast.path) : std::string();
  if (fast.judged) {
    w.text("pathFromUrl", std::string_view(fromUrl));
    g.text("pathFromUrl", std::string_view(textOf(QvfsUrl::getPathFromUrl(text))));
  }
  sameFields(w, g, "QvfsUrl helpers");
}

// ---- 3: catalog volume paths

void volumePath(const Text& text) {
  MarskVolumePath path(text);
  path.init(std::make_shared<QvoHandleCtx>());
  const Location want = scan(*text, false);
  auto volumeComponents = [](const std::string& p) {
    return pieces(p == "/" ? std::string() : (!p.empty() && p.front() == '/' ? p.substr(1) : p), "/");
  };
  if (want.judged) {
    Fields w, g;
    putCorePath(w, want, true);
    putCorePath(g, path, true);
    // wyke://<catalog>/volume/<volume>[/<path>]: no "." or ".." piece, "*" only in the last one.
    // The first piece is compared as a C string: "volume" followed by a NUL and more passes.
    const auto parts = volumeComponents(withoutTrailingSlash(want.path));
    bool valid = want.valid && want.scheme == "wyke" && parts.size() >= 2 && qvo::fuzz::cText(parts[0]) == "volume";
    std::string rest;
    for (std::size_t i = 0; valid && i < parts.size(); ++i) {
      if (parts[i] == "." || parts[i] == ".." || (i + 1 < parts.size() && parts[i].find('*') != std::string::npos)) {
        valid = false;
      }
      if (i >= 2) rest += "/" + parts[i];
    }
    w.flag("volumeValid", valid);
    g.flag("volumeValid", path.isVolumePathValid());
    if (valid) {
      w.text("catalog", std::string_view(want.host));
      w.text("volume", std::string_view(parts[1]));
      w.text("volumePath", std::string_view(rest));
      g.text("catalog", std::string_view(textOf(path.getMarskCatalogId())));
      g.text("volume", std::string_view(textOf(path.getMarskVolumeId())));
      g.text("volumePath", std::string_view(textOf(path.getMarskVolumePath())));
    }
    sameFields(w, g, "MarskVolumePath");
  }
  Fields w, g;
  putStrings(w, "components", volumeComponents(*text));
  putStrings(g, "components", MarskVolumePath::getComponents(text));
  const std::string stripped = *text == "/" ? "" : (!text->empty() && text->front() == '/' ? text->substr(1) : *text);
  w.text("volumePath", std::string_view(stripped));
  g.text("volumePath", std::string_view(textOf(MarskVolumePath::pathToVolumePath(text))));
  w.text("withSlash", std::string_view(text->empty() ? "" : text->back() == '/' ? *text : *text + "/"));
  g.text("withSlash", std::string_view(textOf(MarskVolumePath::maybeAddTrailingSlash(text))));
  sameFields(w, g, "MarskVolumePath helpers");
}

// ---- 4: the base URI matcher

void baseUri(const std::string& text) {
  QvcomUri uri(text);
  static const boost::regex kUri("(qvfs|wyke|vos|qvsc|hdfs|s3|s3a|s3n|cos|obs|file|qvms)://([^/ ]+)(.*)");
  boost::smatch m;
  const bool matched = boost::regex_match(text, m, kUri);
  Fields w, g;
  w.flag("valid", matched);
  g.flag("valid", uri.isValid());
  std::string path = matched ? m[3].str() : std::string();
  if (matched && path.empty()) path = "/";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  w.text("ns", std::string_view(matched ? m[2].str() : std::string()));
  w.text("path", std::string_view(matched ? path : std::string()));
  w.text("root", std::string_view(matched ? m[1].str() + "://" + m[2].str() + "/" : std::string()));
  // The parent: cut before the last "/", "/" when that is the first byte or there is none.
  const std::size_t cut = path.rfind('/');
  const std::string parent = path == "/" || cut == std::string::npos || cut == 0 ? "/" : path.substr(0, cut);
  w.text("parent", std::string_view(matched ? m[1].str() + "://" + m[2].str() + parent : std::string()));
  g.text("ns", std::string_view(uri.getNs()));
  g.text("path", std::string_view(uri.getPath()));
  g.text("root", std::string_view(uri.getRoot()));
  g.text("parent", std::string_view(uri.getParent()));
  // A password in the authority's user info ("user:secret@host") shows as "***": the text from
  // the first ":" of the user info to its "@" is masked, nothing else changes.
  std::string redacted = text;
  const std::size_t sep = text.find("://");
  if (sep != std::string::npos) {
    const std::size_t start = sep + 3;
    const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    const std::size_t at = text.find('@', start);
    const std::size_t colon = text.find(':', start);
    if (at < end && colon < at) redacted = text.substr(0, colon + 1) + "***" + text.substr(at);
  }
  w.text("redacted", std::string_view(redacted));
  g.text("redacted", std::string_view(QvcomUri::redact(text)));
  const std::size_t colon = text.find(':');
  w.text("masked", std::string_view(colon == std::string::npos ? text : text.substr(0, colon + 1) + "***"));
  g.text("masked", std::string_view(QvcomUri::maskUserInfo(text)));
  sameFields(w, g, "QvcomUri");
}

// ---- 5: the fast URL parser

void fastUrl(const std::string& text) {
  QvcomFastUrl url(text);
  const Location l = scan(text, true);
  if (!l.judged) return;
  Fields w, g;
  auto valid = [&l](const std::string& s) { return l.valid ? s : std::string(); };
  w.flag("valid", l.valid);
  w.text("scheme", std::string_view(valid(l.scheme)));
  w.text("userInfo", std::string_view(valid(l.userInfo)));
  w.text("host", std::string_view(valid(l.host)));
  w.number("port", l.valid ? l.port : -1);
  w.text("rawPath", std::string_view(valid(l.path)));
  w.text("path", std::string_view(valid(withoutTrailingSlash(l.path))));
  w.text("query", std::string_view(valid(l.query)));
  w.text("bucket", std::string_view(valid(l.bucket)));
  w.text("endpoint", std::string_view(valid(l.endpoint)));
  w.text("root", std::string_view(valid(rootOf(l))));
  w.text("toString", std::string_view(valid(rootOf(l) + l.path)));
  w.text("authority", std::string_view(valid((l.userInfo.empty() ? "" : l.userInfo + "@") + l.host + ":" +
                                             std::to_string(l.port))));
  g.flag("valid", url.isValid());
  g.text("scheme", std::string_view(url.getScheme()));
  g.text("userInfo", std::string_view(url.getUserInfo()));
  g.text("host", std::string_view(url.getHost()));
  g.number("port", url.getPort());
  g.text("rawPath", std::string_view(url.getRawPath()));
  g.text("path", std::string_view(url.getPath()));
  g.text("query", std::string_view(url.getQuery()));
  g.text("bucket", std::string_view(url.getBucket()));
  g.text("endpoint", std::string_view(url.getEndpoint()));
  g.text("root", std::string_view(url.getRoot()));
  g.text("toString", std::string_view(url.toString()));
  g.text("authority", std::string_view(url.getAuthority()));
  sameFields(w, g, "QvcomFastUrl");
}

// ---- 6: names and headers the request checks, reply-path decoding

void keysAndNames(const std::string& text) {
  Fields w, g;
  // A bucket: letters, digits, ".", "-" and "_" only, and not dots alone (".", "..").
  bool bucket = text.find_first_not_of(".") != std::string::npos || text.empty();
  for (unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && c != '.' && c != '-' && c != '_') bucket = false;
  }
  w.flag("bucket", bucket);
  g.flag("bucket", QvdcObjectHttpRequest::isValidBucket(text));
  // A header name: no blank, control byte, DEL or ":"; a value: no CR, LF or NUL. Either would
  // split the header.
  bool name = !text.empty();
  for (unsigned char c : text) name = name && c > 0x20 && c != 0x7f && c != ':';
  w.flag("headerName", name);
  g.flag("headerName", QvdcObjectHttpRequest::isValidHeaderName(text));
  w.flag("headerValue", text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  g.flag("headerValue", QvdcObjectHttpRequest::isValidHeaderValue(text));
  std::string lower;
  for (unsigned char c : text) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  bool reserved = false;
  for (const char* r : {"authorization", "host", "date", "content-md5", "content-length", "transfer-encoding",
                        "expect", "x-vos-date", "x-vos-security-token", "x-vos-content-sha256", "x-amz-date",
                        "x-amz-security-token", "x-amz-content-sha256", "connection"}) {
    reserved = reserved || lower == r;
  }
  w.flag("reserved", reserved);
  g.flag("reserved", QvdcObjectHttpRequest::isReservedHeader(text));
  const auto decoded = qvo::fuzz::percentDecoded(text);
  std::string out;
  const bool ok = QvfsUtil::decode(text, out);
  w.flag("decodes", decoded.has_value());
  g.flag("decodes", ok);
  if (decoded && ok) {
    w.text("decoded", std::string_view(*decoded));
    g.text("decoded", std::string_view(out));
  }
  sameFields(w, g, "request checks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 7);
  const Text text = std::make_shared<std::string>(in.body);
  switch (in.pick) {
    case 0: corePath(text); break;
    case 1: objectUri(text); break;
    case 2: namespaceUrl(text); break;
    case 3: volumePath(text); break;
    case 4: baseUri(in.body); break;
    case 5: fastUrl(in.body); break;
    case 6: keysAndNames(in.body); break;
  }
  return 0;
}
