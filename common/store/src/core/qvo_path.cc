/*
 * Splits a path text into scheme, user info, host, port, path and query, and puts it together
 * again on demand. One left-to-right scan finds the parts; the host up to its first dot is the
 * bucket and the rest the endpoint. The text parts live either in a block of strings held through
 * _texts or behind pointers of their own, and the _inTexts bits say which. Parsing claims the
 * block, and a later parse takes a new one, so texts already given out stay unchanged. A path may
 * also borrow parts from a parsed sibling or prefix.
 */
#include "core/qvo_path.h"

#include <array>
#include <charconv>
#include <climits>
#include <functional>
#include <mutex>
#include <string_view>

#include "core/qvcom_uri.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"

namespace {

enum Action : uint8_t { kPlain = 0, kSpecial = 1, kStop = 2 };

constexpr std::array<uint8_t, 256> makeActionTable() {
  std::array<uint8_t, 256> t{};
  // Going through signed char gives the same index whether plain char is signed or not: '/' is 47
  // and lands at 175, byte 0xFF at 127.
  auto at = [](char c) { return static_cast<size_t>(static_cast<signed char>(c) + 128); };
  t[at('\0')] = kStop;
  t[at('#')] = kStop;
  t[at('/')] = kStop;
  t[at('?')] = kStop;
  t[at(' ')] = kSpecial;
  t[at(':')] = kSpecial;
  t[at('@')] = kSpecial;
  return t;
}

constexpr std::array<uint8_t, 256> kActions = makeActionTable();

// Guards the replacement of a path's stored text by toString.
std::mutex& textMutex(const QvoPath* path) {
  // Mutexes are picked by address, so two paths can share one. Holding the locks of two paths at
  // once could therefore deadlock on a single mutex; the methods here take one at a time.
  static std::array<std::mutex, 64> stripes;
  return stripes[std::hash<const QvoPath*>{}(path) % stripes.size()];
}

uint8_t actionOf(char c) { return kActions[static_cast<size_t>(static_cast<signed char>(c) + 128)]; }

// True when only spaces follow position pos.
bool onlySpacesAfter(const std::string& s, size_t pos) {
  return s.find_first_not_of(' ', pos + 1) == std::string::npos;
}


}  // namespace

QvoPath::QvoPath(StrPtr text) : _texts(std::make_shared<QvoPathTexts>()), _text(std::move(text)) {}

// A null block is replaced by a new one, because the methods dereference _texts without a check.
QvoPath::QvoPath(std::shared_ptr<QvoPathTexts> texts)
    : _texts(texts != nullptr ? std::move(texts) : std::make_shared<QvoPathTexts>()) {}

QvoPath::QvoPath(StrPtr text, std::shared_ptr<QvoPathTexts> texts)
    : _texts(texts != nullptr ? std::move(texts) : std::make_shared<QvoPathTexts>()), _text(std::move(text)) {}

void QvoPath::freshTexts() {
  // When the text lives in the old block, this aliasing pointer keeps that block alive, so it must
  // be made before _texts is replaced.
  if (_text == nullptr) _text = StrPtr(_texts, &_texts->text);
  _texts = std::make_shared<QvoPathTexts>();
}

void QvoPath::init(const std::shared_ptr<QvoHandleCtx>& /*ctx*/) { parse(nullptr); }

// An unparsed sibling has no parts to borrow, so the scan then works alone.
void QvoPath::initLike(const std::shared_ptr<QvoHandleCtx>& /*ctx*/, const QvoPath& sibling) {
  parse(sibling._parsed ? &sibling : nullptr);
}

bool QvoPath::initUnder(const std::shared_ptr<QvoHandleCtx>& /*ctx*/, const QvoPath& prefix) {
  // The scan stops at the prefix's "/" in this text too, and looks at most two characters past a
  // position before it: all of them lie inside the prefix.
  size_t at;
  StrPtr prefixText;
  {
    // The position and the text belong together and toString can replace both, so they are read
    // under one lock.
    std::lock_guard<std::mutex> lock(textMutex(&prefix));
    at = prefix._pathAt;
    prefixText = prefix._text != nullptr ? prefix._text : StrPtr(prefix._texts, &prefix._texts->text);
  }
  if (!prefix._parsed || at == kNoPathAt) return false;
  const std::string& p = *prefixText;
  const std::string& s = ownText();
  if (at + 2 > p.size() || s.size() < p.size() || s.compare(0, p.size(), p) != 0) return false;
  if (_texts->claimed) {
    freshTexts();
  }
  _texts->path.assign(s, at, std::string::npos);
  takeAllButPath(prefix, static_cast<uint32_t>(at));
  return true;
}

bool QvoPath::initBelow(const QvoPath& prefix, std::string_view rest) {
  if (!prefix._parsed) return false;
  {
    // The path part is the prefix's text from its "/" on, then the rest (the scan of the whole text
    // would stop at that "/" as the prefix's did).
    std::lock_guard<std::mutex> lock(textMutex(&prefix));
    const size_t at = prefix._pathAt;
    const std::string* p = &prefix.ownText();
    if (at == kNoPathAt || at + 2 > p->size()) return false;
    if (_texts->claimed) {
      freshTexts();
    }
    std::string& path = _texts->path;
    path.reserve(p->size() - at + rest.size());
    path.assign(*p, at, std::string::npos);
    path.append(rest);
  }
  takeAllButPath(prefix, kNoPathAt);  // no text of its own to find the path in
  return true;
}

void QvoPath::takeAllButPath(const QvoPath& prefix, uint32_t pathAt) {
  _texts->claimed = true;
  _parsed = true;
  _valid = prefix._valid;
  _port = prefix._port;
  _pathAt = pathAt;
  // The callers have already written the path into the block, so its bit is set from the start and
  // the other parts add theirs.
  _inTexts = kPath;
  takePart(prefix, kScheme, &QvoPath::_scheme, &QvoPathTexts::scheme);
  takePart(prefix, kUserInfo, &QvoPath::_userInfo, &QvoPathTexts::userInfo);
  takePart(prefix, kHost, &QvoPath::_host, &QvoPathTexts::host);
  takePart(prefix, kEndpoint, &QvoPath::_endpoint, &QvoPathTexts::endpoint);
  takePart(prefix, kQuery, &QvoPath::_query, &QvoPathTexts::query);
  // Without a dot in the host the bucket has no text of its own, so the flag is carried over in
  // place of a string.
  if ((prefix._inTexts & kBucketIsHost) != 0) {
    _inTexts |= kBucketIsHost;
    _bucket.reset();
  } else {
    takePart(prefix, kBucket, &QvoPath::_bucket, &QvoPathTexts::bucket);
  }
  _path.reset();
}

void QvoPath::takePart(const QvoPath& from, uint8_t bit, StrPtr QvoPath::*member, std::string QvoPathTexts::*slot) {
  const std::string& text = from.text(bit, from.*member, slot);
  // Longer texts are shared by pointer and leave their bit clear; shorter ones are copied into
  // this path's block.
  if (text.size() > kInlineChars) {
    this->*member = from.part(bit, from.*member, slot);
    return;
  }
  // A fresh block's texts are empty; a copy of a string (not a replace) otherwise.
  std::string& into = (*_texts).*slot;
  if (text.empty()) {
    into.clear();
  } else {
    into = text;
  }
  (this->*member).reset();
  _inTexts |= bit;
}

void QvoPath::parse(const QvoPath* like) {
  if (_texts->claimed) {
    // Texts handed out by an earlier parse (of this path or of a copy of it) stay unchanged.
    freshTexts();
  }
  _texts->claimed = true;
  _parsed = true;
  const std::string& s = ownText();
  const size_t n = s.size();
  const std::string_view whole(s);
  std::string_view scheme;
  std::string_view userInfo;
  std::string_view rawPath;
  std::string_view query;
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) i = n;
  size_t start = i;
  bool schemeExpected = true;
  bool userInfoExpected = true;

  for (; i < n; ++i) {
    const char c = s[i];
    const uint8_t action = actionOf(c);
    if (action == kStop) break;
    if (action != kSpecial) continue;
    if (c == ':') {
      // A colon without "//" after it is left for the port search below.
      if (schemeExpected && s.compare(i + 1, 2, "//") == 0) {
        scheme = whole.substr(start, i - start);
        schemeExpected = false;
        start = i + 3;
        i += 2;  // the loop steps past the second slash
      }
    } else if (c == '@') {
      // Only the first '@' splits: "u@x@h" gives user info "u" and host "x@h".
      if (userInfoExpected) {
        userInfo = whole.substr(start, i - start);
        userInfoExpected = false;
        start = i + 1;
      }
    } else {  // space
      // Trailing spaces are tolerated; any other character after a space makes the path invalid.
      if (!onlySpacesAfter(s, i)) _valid = false;
      break;
    }
  }
  // A '#' or NUL also ends the scan but begins neither a path nor a query, so the text after it
  // goes into no part.
  const size_t stop = i < n ? i : n;
  const char stopChar = stop < n ? s[stop] : '\0';

  // Authority and port: digits read right to left up to a ':' that is not at start.
  const std::string_view authority = start < stop ? whole.substr(start, stop - start) : std::string_view();
  _port = -1;
  size_t hostLen = authority.size();
  if (authority.size() > 1) {
    int64_t port = 0;
    int64_t scale = 1;
    int digits = 0;
    bool overflow = false;
    // For "h:8020" port grows as 0, 20, 20, 8020, and the ':' at index 1 then sets hostLen to 1.
    // Index 0 is not examined, so ":80" stays a host as a whole.
    for (size_t k = authority.size() - 1; k > 0; --k) {
      const char c = authority[k];
      if (c == ':') {
        hostLen = k;
        _port = overflow ? -1 : static_cast<int32_t>(port);
        if (overflow) _valid = false;
        break;
      }
      // A non-digit before any colon means there is no port, so "h:8a" remains the host in full.
      if (c < '0' || c > '9') break;
      // Stopping the sum at 18 digits keeps port below 10^18 and scale at 10^18 at most, which
      // int64_t can hold.
      if (++digits > 18) {
        overflow = true;
      } else {
        port += (c - '0') * scale;
        scale *= 10;
        // The loop goes on after an overflow so that the colon is still found and the digits are
        // cut from the host.
        if (port > INT32_MAX) overflow = true;
      }
    }
  }
  const std::string_view host = authority.substr(0, hostLen);

  _pathAt = kNoPathAt;
  if (stopChar == '/' && stop < n) {
    rawPath = whole.substr(stop);
    if (stop < kNoPathAt) _pathAt = static_cast<uint32_t>(stop);
  } else if (stopChar == '?' && stop < n) {
    size_t end = s.find(' ', stop + 1);
    if (end == std::string::npos) {
      end = n;
    } else if (!onlySpacesAfter(s, end)) {
      _valid = false;
    }
    query = whole.substr(stop + 1, end - stop - 1);
  }
  // getPath and getObjectKey call back() and front() on the path, so it must not be empty.
  if (rawPath.empty()) rawPath = "/";

  // A part equal to the sibling's is the sibling's text; any other is written into this path's block.
  auto part = [this, like](std::string_view text, uint8_t bit, StrPtr QvoPath::*member,
                           std::string QvoPathTexts::*slot) {
    if (like != nullptr) {
      // The sibling's bucket may be its host.
      const bool hostForBucket = bit == kBucket && (like->_inTexts & kBucketIsHost) != 0;
      // A sibling host "b" without a dot doubles as its bucket, so the comparison has to look at
      // the host text.
      const uint8_t from = hostForBucket ? static_cast<uint8_t>(kHost) : bit;
      const StrPtr& held = hostForBucket ? like->_host : like->*member;
      std::string QvoPathTexts::*fromSlot = hostForBucket ? &QvoPathTexts::host : slot;
      if (text.size() > kInlineChars && like->text(from, held, fromSlot) == text) {
        this->*member = like->part(from, held, fromSlot);
        // The part now sits behind the member pointer, and a bit left set would still point to
        // this block's slot.
        _inTexts &= static_cast<uint8_t>(~bit);
        return;
      }
    }
    ((*_texts).*slot).assign(text);
    (this->*member).reset();
    _inTexts |= bit;
  };
  part(scheme, kScheme, &QvoPath::_scheme, &QvoPathTexts::scheme);
  part(userInfo, kUserInfo, &QvoPath::_userInfo, &QvoPathTexts::userInfo);
  part(host, kHost, &QvoPath::_host, &QvoPathTexts::host);
  // The first dot divides: "b.e.f" gives bucket "b" and endpoint "e.f".
  const size_t dot = host.find('.');
  if (dot != std::string::npos) {
    _inTexts &= static_cast<uint8_t>(~kBucketIsHost);
    part(host.substr(0, dot), kBucket, &QvoPath::_bucket, &QvoPathTexts::bucket);
    part(host.substr(dot + 1), kEndpoint, &QvoPath::_endpoint, &QvoPathTexts::endpoint);
  } else {
    _inTexts |= kBucketIsHost;
    _bucket.reset();
    part(std::string_view(), kEndpoint, &QvoPath::_endpoint, &QvoPathTexts::endpoint);
  }
  part(rawPath, kPath, &QvoPath::_path, &QvoPathTexts::path);
  part(query, kQuery, &QvoPath::_query, &QvoPathTexts::query);

  if (scheme.empty()) _valid = false;
  if (host.empty() && scheme != "local" && scheme != "tarvo") _valid = false;
}

// A path never parsed composes nothing, as an invalid one: its texts are empty and setPath does
// nothing.
QvoPath::StrPtr QvoPath::getPath() const {
  if (!_valid || !_parsed) return QvoStrUtil::toPtr();
  const std::string& path = text(kPath, _path, &QvoPathTexts::path);
  // At most one trailing slash is removed: "/a/" becomes "/a", "/a//" becomes "/a/", and the root
  // stays "/".
  if (path == "/" || path.back() != '/') return QvoStrUtil::toPtr(path);
  return QvoStrUtil::toPtr(path.substr(0, path.size() - 1));
}

// Drops the leading slash but, unlike getPath, keeps a trailing one: "/a/" gives "a/".
QvoPath::StrPtr QvoPath::getObjectKey() const {
  if (!_valid || !_parsed) return QvoStrUtil::toPtr();
  const std::string& path = text(kPath, _path, &QvoPathTexts::path);
  if (path == "/") return QvoStrUtil::toPtr();
  return QvoStrUtil::toPtr(path.front() == '/' ? path.substr(1) : path);
}

void QvoPath::appendRoot(std::string& out, std::size_t more) const {
  const std::string& scheme = text(kScheme, _scheme, &QvoPathTexts::scheme);
  const std::string& userInfo = text(kUserInfo, _userInfo, &QvoPathTexts::userInfo);
  const std::string& host = text(kHost, _host, &QvoPathTexts::host);
  // Sixteen bytes hold the ':' and the at most 11 characters of an int32_t.
  char port[16];
  std::size_t portSize = 0;
  if (_port != -1) {
    port[0] = ':';
    portSize = static_cast<std::size_t>(std::to_chars(port + 1, port + sizeof port, _port).ptr - port);
  }
  // Made in one allocation.
  out.reserve(out.size() + scheme.size() + 3 + userInfo.size() + 1 + host.size() + portSize + more);
  out.append(scheme).append("://");
  if (!userInfo.empty()) out.append(userInfo).append("@");
  out.append(host).append(port, portSize);
}

QvoPath::StrPtr QvoPath::getRoot() const {
  auto out = QvoStrUtil::toPtr();
  if (!_valid || !_parsed) return out;
  appendRoot(*out, 0);
  return out;
}

// Query and surrounding spaces are not composed, so the result can differ from the text that was
// parsed.
QvoPath::StrPtr QvoPath::toString() {
  if (!_valid || !_parsed) return QvoStrUtil::toPtr();
  auto composed = QvoStrUtil::toPtr();
  const std::string& path = text(kPath, _path, &QvoPathTexts::path);
  appendRoot(*composed, path.size());
  composed->append(path);
  std::lock_guard<std::mutex> lock(textMutex(this));
  // An equal text is left in place, which keeps _pathAt usable for initUnder and initBelow.
  if (*composed != ownText()) {
    _text = composed;
    _pathAt = kNoPathAt;  // a place in the text replaced
  }
  return _text != nullptr ? _text : StrPtr(_texts, &_texts->text);
}

std::string QvoPath::toPrintable() const {
  if (!_valid || !_parsed) return std::string();
  // Composes afresh instead of calling toString, so the stored text is not replaced.
  return QvcomUri::redact(*getRoot() + text(kPath, _path, &QvoPathTexts::path));
}

QvoPath::StrPtr QvoPath::getParent() const {
  if (!_valid || !_parsed) return QvoStrUtil::toPtr();
  auto out = getRoot();
  out->append(*QvcomUtil::getParent(getRawPath()));
  return out;
}

void QvoPath::setPath(const StrPtr& value) {
  if (!_valid || !_parsed) return;
  if (value != nullptr && !value->empty() && value->front() == '/') {
    // The caller's string is shared, not copied, so changing it later changes this path too.
    _path = value;
  } else {
    _path = QvoStrUtil::concat("/", value);
  }
  // Clearing the bit switches readers from the block's slot to _path. The block itself, which
  // copies may share, is not written.
  _inTexts &= static_cast<uint8_t>(~kPath);
}
