// Paths and URLs a caller or a service hands over. The first byte picks:
//   0  the core path parser (every scheme, local:/// included) and its derived forms;
//   1  object URIs (vos://, s3://): bucket, endpoint, key, user information;
//   2  namespace-service URLs and their path helpers;
//   3  catalog volume paths (wyke://);
//   4  the base URI matcher and its password masking;
//   5  the fast URL parser;
//   6  object keys and bucket names as the request checks them, percent-decoding of reply paths.
#include <memory>
#include <string>
#include <string_view>

#include "ccapi/marsk/marsk_volume_path.h"
#include "ccapi/qvfs_url.h"
#include "ccapi/qvfs_util.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/qvcom_fast_url.h"
#include "core/qvcom_uri.h"
#include "core/qvdc_url.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_path.h"
#include "fuzz_input.h"

namespace {

using Text = std::shared_ptr<std::string>;

void corePath(const Text& text) {
  QvoPath path(text);
  path.init(std::make_shared<QvoHandleCtx>());
  path.getPath();
  path.getObjectKey();
  path.getRoot();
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

void objectUri(const Text& text) {
  QvdcUrl url(text);
  url.init(std::make_shared<QvoHandleCtx>());
  if (url.getObjectPath()) QvdcUrl::getComponents(url.getObjectPath());
  QvdcUrl::pathToObjectPath(text);
  QvdcUrl::getComponents(text);
  QvdcUrl::maybeAddTrailingSlash(text);
}

void namespaceUrl(const Text& text) {
  QvfsUrl url(text);
  url.init(std::make_shared<QvoHandleCtx>());
  QvfsUrl::pathToVosPath(text);
  QvfsUrl::getComponents(text);
  QvfsUrl::CanonicalizePath(text);
  QvfsUrl::GetAbsPath(text, text);
  QvfsUrl::getPathFromUrl(text);
}

void volumePath(const Text& text) {
  MarskVolumePath path(text);
  path.init(std::make_shared<QvoHandleCtx>());
  path.isVolumePathValid();
  MarskVolumePath::getComponents(text);
  MarskVolumePath::pathToVolumePath(text);
  MarskVolumePath::maybeAddTrailingSlash(text);
}

void baseUri(const std::string& text) {
  QvcomUri uri(text);
  uri.getNs();
  uri.getPath();
  uri.getRoot();
  uri.getParent();
  QvcomUri::redact(text);
  QvcomUri::maskUserInfo(text);
}

void fastUrl(const std::string& text) {
  QvcomFastUrl url(text);
  url.getBucket();
  url.getEndpoint();
  url.getPath();
  url.toString();
  url.getAuthority();
}

void keysAndNames(const std::string& text) {
  QvdcObjectHttpRequest::isValidBucket(text);
  QvdcObjectHttpRequest::isValidHeaderName(text);
  QvdcObjectHttpRequest::isValidHeaderValue(text);
  std::string decoded;
  QvfsUtil::decode(text, decoded);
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
