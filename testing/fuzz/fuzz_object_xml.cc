// Object-store replies of both dialects as the object client reads them: every XML body reader
// (listings, versions, parts and uploads, multipart, delete-multiple, copy, tagging, bucket info,
// archive direct read, batch copy, error documents) and the header readers of GET, HEAD and the
// vendor's symbolic links and file metadata, with GetObject's Content-Range check.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/object/qvdc_object_http_response.h"
#include "core/object/response/qvdc_copy_delete_response.h"
#include "core/object/response/qvdc_get_object_response.h"
#include "core/object/response/qvdc_list_multipart_response.h"
#include "core/object/response/qvdc_list_objects_inner_response.h"
#include "core/object/response/qvdc_list_objects_response.h"
#include "core/object/response/qvdc_multipart_response.h"
#include "core/object/response/qvdc_vos_bucket_response.h"
#include "fuzz_input.h"

namespace {

// "Name: value" lines (LF or CRLF) as the transport hands headers over.
QvoHttpHeaderMap headersOf(const std::string& text) {
  QvoHttpHeaderMap headers;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      headers[std::string(line.substr(0, colon))] = std::make_shared<std::string>(value);
    }
    at = end + 1;
  }
  return headers;
}

template <typename Response>
void readBody(const std::string& body) {
  Response response;
  response.parseXml(std::make_shared<std::string>(body));
  response.getStatus();
}

template <typename Response>
void readHeaders(const std::string& text) {
  Response response;
  QvoHttpHeaderMap headers = headersOf(text);
  response.getHeaders() = headers;
  response.parseXml(headers);
  response.getStatus();
  // A GetObject reply's Content-Range, against a short count taken from the input's length.
  if constexpr (std::is_base_of_v<QvdcGetObjectInnerResponse, Response>) {
    (void)response.rangeEndsObject(static_cast<int64_t>(text.size() % 97), text.size() % 13);
  }
}

void readListing(const std::string& body, bool versions, bool urlEncoding) {
  QvdcListObjectsInnerResponse response;
  response.setUrlEncodingRequested(urlEncoding);
  if (versions) {
    response.parseVersionsXml(body);
  } else {
    response.parseXml(body);
  }
  response.getStatus();
}

// A failed reply whose service error comes Base64 in a header, with the body empty.
void readErrorHeader(const std::string& text) {
  QvdcObjectHttpResponse response;
  response.setHeader("x-vos-err", text);
  response.setHeader("x-vos-ec", text.substr(0, text.size() / 2));
  response.setStatus(3005, std::make_shared<std::string>("failed"));
  response.getStatus();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 26);
  const std::string& b = in.body;
  switch (in.pick) {
    case 0: readListing(b, false, false); break;
    case 1: readListing(b, false, true); break;
    case 2: readListing(b, true, false); break;
    case 3: readListing(b, true, true); break;
    case 4: readBody<QvdcListObjectsV2InnerResponse>(b); break;
    case 5: readBody<QvdcListObjectVersionsInnerResponse>(b); break;
    case 6: readBody<QvdcListPartsInnerResponse>(b); break;
    case 7: readBody<QvdcListMultipartUploadsInnerResponse>(b); break;
    case 8: readBody<QvdcInitiateMultipartUploadInnerResponse>(b); break;
    case 9: readBody<QvdcVosCompleteMultipartUploadResponse>(b); break;
    case 10: readBody<QvdcS3CompleteMultipartUploadResponse>(b); break;
    case 11: readBody<QvdcUploadPartCopyInnerResponse>(b); break;
    case 12: readBody<QvdcVosDeleteMultipleObjectsResponse>(b); break;
    case 13: readBody<QvdcS3DeleteObjectsResponse>(b); break;
    case 14: readBody<QvdcVosGetObjectTaggingResponse>(b); break;
    case 15: readBody<QvdcVosGetBucketInfoResponse>(b); break;
    case 16: readBody<QvdcVosGetArchiveDirectReadResponse>(b); break;
    case 17: readBody<QvdcVosBatchCopyResponse>(b); break;
    case 18: readErrorHeader(b); break;
    case 19: readHeaders<QvdcVosGetObjectResponse>(b); break;
    case 20: readHeaders<QvdcS3GetObjectResponse>(b); break;
    case 21: readHeaders<QvdcVosHeadObjectResponse>(b); break;
    case 22: readHeaders<QvdcS3HeadObjectResponse>(b); break;
    case 23: readHeaders<QvdcVosGetObjectMetaResponse>(b); break;
    case 24: readHeaders<QvdcVosGetSymlinkResponse>(b); break;
    case 25: readHeaders<QvdcS3CopyObjectResponse>(b); break;
  }
  return 0;
}
