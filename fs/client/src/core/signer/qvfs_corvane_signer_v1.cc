/*
 * Signs an HTTP request with an HMAC-SHA1 over a text made from its method, chosen headers, bucket
 * and sub-resource query. setAuthorizeHeader stamps the date, has getStringToSign gather the text
 * from the request, and stores the result as the Authorization header. Headers that are part of
 * the text must therefore be set before signing and left alone afterwards.
 */
#include "core/signer/qvfs_corvane_signer_v1.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/http/qvfs_http_request.h"
#include "core/http/qvfs_http_utils.h"
#include "core/signer/qvfs_signer_keys.h"
#include "core/vev2_glog.h"

using namespace qvfs_signer;

namespace {

// Adds the value without its name. The newline is written even for an absent or null header, so
// later fields keep their line positions.
void appendHeaderLine(std::string& out, const QvfsHttpRequest& request, const char* name) {
  auto it = request.getHeaders().find(name);
  if (it != request.getHeaders().end() && it->second) out += *it->second;
  out.push_back('\n');
}

}  // namespace

void QvfsCorvaneSignerV1::setAuthorizeHeader(const std::shared_ptr<QvfsHttpRequest>& request,
                                             const QvoSharedString& subResourceQuery, int64_t signTime) {
  // Must come before getStringToSign, which reads Date back from the request's headers.
  request->setHeader("Date", QvfsHttpUtils::getGmtStrTime(signTime));
  const Keys keys = keysOf(*request);
  auto stringToSign = getStringToSign(request, subResourceQuery);
  // An x-vos- header in the signed text can hold the security token, so the token is masked for
  // the log.
  VLOG(99) << "Signed Str " << withoutToken(*stringToSign, keys.token);
  auto signature = QvfsHttpUtils::HMAC_SHA1(stringToSign, QvoStrUtil::toPtr(keys.secret));
  request->setHeader("Authorization", QvoStrUtil::toPtr("VOS " + keys.accessKeyId + ":" + *signature));
}

void QvfsCorvaneSignerV1::setAuthorizeHeader(const std::shared_ptr<QvfsHttpRequest>& request,
                                             const QvoSharedString& subResourceQuery) {
  setAuthorizeHeader(request, subResourceQuery, QvfsHttpUtils::nowSeconds());
}

QvoSharedString QvfsCorvaneSignerV1::getStringToSign(const std::shared_ptr<QvfsHttpRequest>& request,
                                                     const QvoSharedString& subResourceQuery) {
  std::string s = qvoHttpMethodToString(request->getMethod());
  s.push_back('\n');
  appendHeaderLine(s, *request, "Content-MD5");
  appendHeaderLine(s, *request, "Content-Type");
  appendHeaderLine(s, *request, "Date");
  s += *getCanonicalHeaderStr(request);
  s.push_back('/');
  if (QvoStrUtil::isEmpty(request->getBucket())) {
    LOG(ERROR) << "bucket is empty";
  } else {
    s += *request->getBucket();
  }
  s.push_back('/');
  if (subResourceQuery) s += *subResourceQuery;
  return QvoStrUtil::moveToPtr(std::move(s));
}

QvoSharedString QvfsCorvaneSignerV1::getCanonicalHeaderStr(const std::shared_ptr<QvfsHttpRequest>& request) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& [name, value] : request->getHeaders()) {
    if (name.rfind("x-vos-", 0) != 0) continue;
    lines.emplace_back(name, value ? *value : std::string());
  }
  // Makes the text independent of the header container's order: x-vos-b=2 and x-vos-a=1 give
  // "x-vos-a:1", then "x-vos-b:2", a newline after both.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& [name, value] : lines) out += name + ":" + value + "\n";
  return QvoStrUtil::moveToPtr(std::move(out));
}
