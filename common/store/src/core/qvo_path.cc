#include "core/qvo_path.h"

#include <array>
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
  static std::array<std::mutex, 64> stripes;
  return stripes[std::hash<const QvoPath*>{}(path) % stripes.size()];
}

uint8_t actionOf(char c) { return kActions[static_cast<size_t>(static_cast<signed char>(c) + 128)]; }

// True when only spaces follow position pos.
bool onlySpacesAfter(const std::string& s, size_t pos) {
  return s.find_first_not_of(' ', pos + 1) == std::string::npos;
}


}  // namespace

QvoPath::QvoPath(StrPtr text)
    : _text(text == nullptr ? QvoStrUtil::toPtr() : std::move(text)),
      _scheme(QvoStrUtil::toPtr()),
      _host(QvoStrUtil::toPtr()),
      _bucket(QvoStrUtil::toPtr()),
      _endpoint(QvoStrUtil::toPtr()),
      _userInfo(QvoStrUtil::toPtr()),
      _path(QvoStrUtil::toPtr()),
      _query(QvoStrUtil::toPtr()) {}

void QvoPath::init(const std::shared_ptr<QvoHandleCtx>& /*ctx*/) { parse(nullptr); }

void QvoPath::initLike(const std::shared_ptr<QvoHandleCtx>& /*ctx*/, const QvoPath& sibling) {
  parse(sibling._parsed ? &sibling : nullptr);
}

void QvoPath::parse(const QvoPath* like) {
  // A part equal to the sibling's is the sibling's text.
  auto part = [like](std::string_view text, StrPtr QvoPath::*member) {
    if (like != nullptr && *(like->*member) == text) return like->*member;
    return std::make_shared<std::string>(text);
  };
  _parsed = true;
  const std::string& s = *_text;
  const size_t n = s.size();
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
      if (schemeExpected && s.compare(i + 1, 2, "//") == 0) {
        _scheme = part(std::string_view(s).substr(start, i - start), &QvoPath::_scheme);
        schemeExpected = false;
        start = i + 3;
        i += 2;  // the loop steps past the second slash
      }
    } else if (c == '@') {
      if (userInfoExpected) {
        _userInfo = part(std::string_view(s).substr(start, i - start), &QvoPath::_userInfo);
        userInfoExpected = false;
        start = i + 1;
      }
    } else {  // space
      if (!onlySpacesAfter(s, i)) _valid = false;
      break;
    }
  }
  const size_t stop = i < n ? i : n;
  const char stopChar = stop < n ? s[stop] : '\0';

  // Authority and port: digits read right to left up to a ':' that is not at start.
  const std::string authority = start < stop ? s.substr(start, stop - start) : std::string();
  _port = -1;
  size_t hostLen = authority.size();
  if (authority.size() > 1) {
    int64_t port = 0;
    int64_t scale = 1;
    int digits = 0;
    bool overflow = false;
    for (size_t k = authority.size() - 1; k > 0; --k) {
      const char c = authority[k];
      if (c == ':') {
        hostLen = k;
        _port = overflow ? -1 : static_cast<int32_t>(port);
        if (overflow) _valid = false;
        break;
      }
      if (c < '0' || c > '9') break;
      if (++digits > 18) {
        overflow = true;
      } else {
        port += (c - '0') * scale;
        scale *= 10;
        if (port > INT32_MAX) overflow = true;
      }
    }
  }
  const std::string_view host = std::string_view(authority).substr(0, hostLen);
  _host = part(host, &QvoPath::_host);

  const size_t dot = host.find('.');
  if (dot != std::string::npos) {
    _bucket = part(host.substr(0, dot), &QvoPath::_bucket);
    _endpoint = part(host.substr(dot + 1), &QvoPath::_endpoint);
  } else {
    _bucket = _host;
    _endpoint = part(std::string_view(), &QvoPath::_endpoint);
  }

  if (stopChar == '/' && stop < n) {
    _path = QvoStrUtil::toPtr(s.substr(stop));
  } else if (stopChar == '?' && stop < n) {
    size_t end = s.find(' ', stop + 1);
    if (end == std::string::npos) {
      end = n;
    } else if (!onlySpacesAfter(s, end)) {
      _valid = false;
    }
    _query = QvoStrUtil::toPtr(s.substr(stop + 1, end - stop - 1));
  }

  if (_scheme->empty()) _valid = false;
  if (_host->empty() && *_scheme != "local" && *_scheme != "tarvo") _valid = false;
  if (_path->empty()) _path = QvoStrUtil::toPtr("/");
}

QvoPath::StrPtr QvoPath::getPath() const {
  if (!_valid) return QvoStrUtil::toPtr();
  if (*_path == "/" || _path->back() != '/') return QvoStrUtil::toPtr(*_path);
  return QvoStrUtil::toPtr(_path->substr(0, _path->size() - 1));
}

QvoPath::StrPtr QvoPath::getObjectKey() const {
  if (!_valid || *_path == "/") return QvoStrUtil::toPtr();
  return QvoStrUtil::toPtr(_path->front() == '/' ? _path->substr(1) : *_path);
}

QvoPath::StrPtr QvoPath::getRoot() const {
  auto out = QvoStrUtil::toPtr();
  if (!_valid) return out;
  out->append(*_scheme).append("://");
  if (!_userInfo->empty()) out->append(*_userInfo).append("@");
  out->append(*_host);
  if (_port != -1) out->append(":").append(std::to_string(_port));
  return out;
}

QvoPath::StrPtr QvoPath::toString() {
  if (!_valid) return QvoStrUtil::toPtr();
  auto composed = getRoot();
  composed->append(*_path);
  std::lock_guard<std::mutex> lock(textMutex(this));
  if (*composed != *_text) _text = composed;
  return _text;
}

std::string QvoPath::toPrintable() const {
  if (!_valid || !_parsed) return std::string();
  return QvcomUri::redact(*getRoot() + *_path);
}

QvoPath::StrPtr QvoPath::getParent() const {
  if (!_valid) return QvoStrUtil::toPtr();
  auto out = getRoot();
  out->append(*QvcomUtil::getParent(_path));
  return out;
}

void QvoPath::setPath(const StrPtr& value) {
  if (!_valid) return;
  if (value != nullptr && !value->empty() && value->front() == '/') {
    _path = value;
  } else {
    _path = QvoStrUtil::concat("/", value);
  }
}
