/*
 * Parses store URLs into bucket, user information and path, and offers static helpers that split,
 * clean and join path texts. init runs the base class parse first and then derives its own fields
 * from the result, reporting problems through the context and the log. The stored path without its
 * leading slash comes from pathToVosPath, which getComponents also uses before it splits.
 * getStandardPath is the checked way to a canonical path: it combines CanonicalizePath with the
 * UTF-8 check of QvfsUtil and sets an error on the context when either refuses.
 */
#include "ccapi/qvfs_url.h"

#include "ccapi/qvfs_status.h"
#include "ccapi/qvfs_util.h"
#include "core/qvcom_fast_url.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/qvo_status.h"
#include "core/vev2_glog.h"

namespace {

constexpr int32_t kInvalidPath = QvoStatusCode::INVALID_PATH;

// Pieces of text between separators, trimmed of spaces, empty ones dropped.
std::vector<std::string> trimmedPieces(const std::string& text, const char* separator) {
  std::vector<std::string> out;
  QvoStrings pieces;
  QvoStrUtil::splitString(text, separator, pieces);
  for (const auto& piece : pieces) {
    // Only the space character is trimmed, not tabs. For " a b " first is 1 and the last non-space
    // is at 3, so 3 characters are kept: "a b". A piece made of spaces alone has no first and is
    // dropped.
    const size_t first = piece->find_first_not_of(' ');
    if (first != std::string::npos) {
      out.push_back(piece->substr(first, piece->find_last_not_of(' ') - first + 1));
    }
  }
  return out;
}

}  // namespace

QvfsUrl::QvfsUrl(StringPtr text) : QvoPath(std::move(text)) {}

QvfsUrl::~QvfsUrl() = default;

// The context may be null; problems are then only logged. The base init has to run first, because
// the validity, bucket and user information read below come from its parse.
void QvfsUrl::init(const std::shared_ptr<QvoHandleCtx>& ctx) {
  QvoPath::init(ctx);
  const StringPtr& path = getRawPath();
  const std::string pathText = path ? *path : std::string();
  if (!isValid()) {
    LOG(WARNING) << "Invalid Qvfs path: " << pathText;
    if (ctx) ctx->setError(kInvalidPath, "Invalid url for the path " + pathText);
    // An invalid URL stops here, so the fields derived below keep whatever they held before.
    return;
  }
  _rawPath = std::make_shared<std::string>(pathText);
  // An empty bucket is reported as an error, but parsing goes on and the remaining fields are
  // still filled.
  if (QvoStrUtil::isEmpty(getBucket())) {
    LOG(WARNING) << "Failed parse Qvfs path due to bucket is empty: " << pathText;
    if (ctx) ctx->setError(kInvalidPath, std::string("Empty bucket"));
  }
  const std::vector<std::string> parts =
      getUserInfo() ? trimmedPieces(*getUserInfo(), ":") : std::vector<std::string>();
  // No user information gives three empty strings, while two pieces leave the third part
  // untouched. For example "a: b" sets part 1 to "a" and part 2 to "b". One piece, or more than
  // three, is an error.
  if (parts.empty()) {
    _userInfoPart1 = std::make_shared<std::string>();
    _userInfoPart2 = std::make_shared<std::string>();
    _userInfoPart3 = std::make_shared<std::string>();
  } else if (parts.size() == 2 || parts.size() == 3) {
    _userInfoPart1 = std::make_shared<std::string>(parts[0]);
    _userInfoPart2 = std::make_shared<std::string>(parts[1]);
    if (parts.size() == 3) _userInfoPart3 = std::make_shared<std::string>(parts[2]);
  } else {
    // The user information holds keys: only its shape is reported.
    const std::string shape = "of " + std::to_string(parts.size()) + (parts.size() == 1 ? " piece" : " pieces");
    LOG(WARNING) << "Invalid user info " << shape;
    if (ctx) ctx->setError(kInvalidPath, "Invalid user info " + shape);
  }
  _vosPath = pathToVosPath(_rawPath);
  const StringPtr standard = getPath();
  if (standard && standard->find('*') != std::string::npos) {
    const auto components = getComponents(standard);
    // The last component may hold a '*' without a warning, so the loop stops before it. Writing
    // the bound as i + 1 < size also avoids the unsigned wrap that size - 1 would give for an
    // empty list. One warning is enough, hence the break.
    for (size_t i = 0; i + 1 < components->size(); ++i) {
      if ((*components)[i]->find('*') != std::string::npos) {
        LOG(WARNING) << "Found * in component " << *(*components)[i] << " of " << *standard
                     << ", will not resolve glob for this componenet";
        break;
      }
    }
  }
}

// Removes a single leading slash: "/a/b" becomes "a/b". Null, empty and "/" all become an empty
// string, never null, which getComponents relies on when it dereferences the result.
QvfsUrl::StringPtr QvfsUrl::pathToVosPath(const StringPtr& path) {
  if (!path || path->empty() || *path == "/") {
    return std::make_shared<std::string>();
  }
  return std::make_shared<std::string>(path->front() == '/' ? path->substr(1) : *path);
}

std::shared_ptr<QvfsUrl::Strings> QvfsUrl::getComponents(const StringPtr& path) {
  auto out = std::make_shared<Strings>();
  for (auto& piece : trimmedPieces(*pathToVosPath(path), "/")) {
    out->push_back(std::make_shared<std::string>(std::move(piece)));
  }
  return out;
}

// Appends to out without clearing it. Spaces are kept and empty pieces dropped: "a,, b" split at
// "," gives "a" and " b". With a null or empty separator the whole text is one piece.
void QvfsUrl::splitStringWithSpace(const StringPtr& text, const char* separator, Strings& out) {
  if (QvoStrUtil::isEmpty(text) || separator == nullptr || *separator == '\0') {
    if (!QvoStrUtil::isEmpty(text)) out.push_back(std::make_shared<std::string>(*text));
    return;
  }
  const std::string sep(separator);
  size_t start = 0;
  while (start <= text->size()) {
    const size_t at = text->find(sep, start);
    const size_t end = at == std::string::npos ? text->size() : at;
    if (end > start) {
      out.push_back(std::make_shared<std::string>(text->substr(start, end - start)));
    }
    if (at == std::string::npos) break;
    // After a separator at the very end, start equals the text size; the next round finds nothing,
    // adds no piece and leaves the loop.
    start = at + sep.size();
  }
}

// The result starts with a slash even for relative or null input. "/a/./b/../c" grows to "/a",
// then "/a/b", is cut back to "/a" and ends as "/a/c".
QvfsUrl::StringPtr QvfsUrl::CanonicalizePath(const StringPtr& path) {
  // One pass over the pieces, written straight into the result: a ".." drops the last piece kept
  // (none above the root), so the result holds exactly the pieces that survive.
  auto out = std::make_shared<std::string>();
  if (path != nullptr) {
    const std::string& text = *path;
    // The extra byte is for the slash that a relative input gains: "a" becomes "/a".
    out->reserve(text.size() + 1);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      const size_t length = end - start;
      if (length == 2 && text[start] == '.' && text[start + 1] == '.') {
        const size_t slash = out->rfind('/');
        if (slash != std::string::npos) out->resize(slash);
      } else if (length != 0 && !(length == 1 && text[start] == '.')) {
        out->push_back('/');
        out->append(text, start, length);
      }
      start = end + 1;
    }
  }
  // The colon is looked for in the finished result, so one in a piece that ".." removed does no
  // harm: "/a:b/../c" gives "/c".
  if (out->find(':') != std::string::npos) return nullptr;
  // Nothing is left for inputs such as "/" or "/a/..", which stand for the root.
  if (out->empty()) out->push_back('/');
  return out;
}

// Null counts as empty, so a null dir with "b" gives "/b". The joined text is not canonicalised.
QvfsUrl::StringPtr QvfsUrl::GetAbsPath(const StringPtr& dir, const StringPtr& name) {
  return std::make_shared<std::string>((dir ? *dir : std::string()) + "/" + (name ? *name : std::string()));
}

QvfsUrl::StringPtr QvfsUrl::getStandardPath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const StringPtr& path) {
  if (QvoStrUtil::isEmpty(path)) {
    if (ctx) ctx->setError(QVFS_INVALID_ARGUMENT, std::string("Empty path"));
    return nullptr;
  }
  // A relative path is returned as the same shared string, neither canonicalised nor checked for
  // UTF-8.
  if (path->front() != '/') {
    return path;
  }
  StringPtr canonical = CanonicalizePath(path);
  if (!canonical) {
    if (ctx) ctx->setError(QVFS_INVALID_ARGUMENT, std::string("Path is not a valid filename"));
    return nullptr;
  }
  if (!QvfsUtil::utf8Check(canonical)) {
    if (ctx) ctx->setError(QVFS_INVALID_ARGUMENT, std::string("Path is not in UTF-8 format"));
    return nullptr;
  }
  return canonical;
}

QvfsUrl::StringPtr QvfsUrl::getPathFromUrl(const StringPtr& url) {
  if (QvoStrUtil::isEmpty(url)) {
    return nullptr;
  }
  // Text without "://" is taken to be a path already and returned as the same shared object, not a
  // copy.
  if (url->find("://") == std::string::npos) {
    return url;
  }
  return std::make_shared<std::string>(QvcomFastUrl(*url).getPath());
}
