// Every reply reader over mutated golden replies (cut short at every length, bytes flipped,
// elements duplicated or removed): no crash or out-of-bounds read (the sanitizer build checks
// that), and never success with a required field missing.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/object/response/qvdc_copy_delete_response.h"
#include "core/object/response/qvdc_list_multipart_response.h"
#include "core/object/response/qvdc_list_objects_response.h"
#include "core/object/response/qvdc_multipart_response.h"
#include "core/object/response/qvdc_vos_bucket_response.h"

namespace {

QvoSharedString mutationStr(const std::string& text) { return std::make_shared<std::string>(text); }

struct Reader {
  const char* name;
  std::string golden;
  // Reads a body; returns false when the reply claims success without its required field.
  std::function<bool(const std::string&)> read;
};

std::vector<Reader> readers() {
  return {
      {"initiate",
       "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key><UploadId>u1</UploadId>"
       "</InitiateMultipartUploadResult>",
       [](const std::string& body) {
         QvdcS3CreateMultipartUploadResponse r;
         r.parseXml(mutationStr(body));
         return !r.isOk() || !r.getUploadId()->empty();
       }},
      {"complete",
       "<CompleteMultipartUploadResult><Location>l</Location><Bucket>b</Bucket><Key>k</Key><ETag>&quot;e&quot;</ETag>"
       "</CompleteMultipartUploadResult>",
       [](const std::string& body) {
         QvdcVosCompleteMultipartUploadResponse r;
         r.parseXml(mutationStr(body));
         return !r.isOk() || !r.getEtag()->empty();
       }},
      {"part copy", "<CopyPartResult><LastModified>2020-01-02T03:04:05.000Z</LastModified><ETag>\"e\"</ETag></CopyPartResult>",
       [](const std::string& body) {
         QvdcS3UploadPartCopyResponse r;
         r.parseXml(mutationStr(body));
         return !r.isOk() || !r.getEtag()->empty();
       }},
      {"delete multiple",
       "<DeleteResult><Deleted><Key>a</Key><DeleteMarker>true</DeleteMarker></Deleted><Error><Key>b</Key>"
       "<Code>AccessDenied</Code></Error></DeleteResult>",
       [](const std::string& body) {
         QvdcS3DeleteObjectsResponse r;
         r.parseXml(mutationStr(body));
         return r.getDeleteResults() != nullptr;
       }},
      {"list parts",
       "<ListPartsResult><UploadId>u</UploadId><IsTruncated>true</IsTruncated><NextPartNumberMarker>1"
       "</NextPartNumberMarker><Part><PartNumber>1</PartNumber><ETag>\"e\"</ETag><Size>5</Size></Part></ListPartsResult>",
       [](const std::string& body) {
         QvdcS3ListPartsResponse r;
         r.parseXml(mutationStr(body));
         return !r.isOk() || !r.isTruncated() || r.getNextPartNumberMarker() >= 0;
       }},
      {"list uploads",
       "<ListMultipartUploadsResult><IsTruncated>true</IsTruncated><NextKeyMarker>k</NextKeyMarker><Upload><Key>k</Key>"
       "<UploadId>u</UploadId></Upload><CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes></ListMultipartUploadsResult>",
       [](const std::string& body) {
         QvdcVosListMultipartUploadsResponse r;
         r.parseXml(mutationStr(body));
         return !r.isOk() || !r.isTruncated() || !r.getNextKeyMarker()->empty();
       }},
      {"list v2",
       "<ListBucketResult><EncodingType>url</EncodingType><IsTruncated>true</IsTruncated><NextContinuationToken>t"
       "</NextContinuationToken><Contents><Key>a%20b</Key><Size>1</Size><Owner><ID>o</ID></Owner><RestoreInfo>"
       "ongoing-request=\"false\", expiry-date=\"x\"</RestoreInfo></Contents><CommonPrefixes><Prefix>p%2F</Prefix>"
       "</CommonPrefixes></ListBucketResult>",
       [](const std::string& body) {
         QvdcS3ListObjectsV2Response r;
         r.parseXml(mutationStr(body));
         return !r.isOk() || !r.isTruncated() || !r.getNextContinuationToken()->empty();
       }},
      {"list versions",
       "<ListVersionsResult><IsTruncated>true</IsTruncated><NextKeyMarker>k</NextKeyMarker><Version><Key>a</Key>"
       "<VersionId>1</VersionId></Version><DeleteMarker><Key>a</Key></DeleteMarker></ListVersionsResult>",
       [](const std::string& body) {
         QvdcVosListObjectVersionsResponse r;
         r.parseXml(mutationStr(body));
         return !r.isOk() || !r.isTruncated() || !r.getNextKeyMarker()->empty();
       }},
      {"batch copy",
       "<CopyResult><Success><Object><SourceKey>a</SourceKey><TargetKey>b</TargetKey><ETag>\"e\"</ETag></Object>"
       "</Success><Failed><Object><SourceKey>c</SourceKey><ErrorStatus>404</ErrorStatus></Object></Failed></CopyResult>",
       [](const std::string& body) {
         QvdcVosBatchCopyResponse r;
         r.parseXml(mutationStr(body));
         return !r.isOk() || (r.getCopySuccessResult() != nullptr && r.getCopyFailedResult() != nullptr);
       }},
      {"bucket info",
       "<BucketInfo><Bucket><CreationDate>2020-01-02T03:04:05.000Z</CreationDate><ServerSideEncryptionRule>"
       "<SSEAlgorithm>KMS</SSEAlgorithm></ServerSideEncryptionRule></Bucket></BucketInfo>",
       [](const std::string& body) {
         QvdcVosGetBucketInfoResponse r;
         r.parseXml(mutationStr(body));
         return true;
       }},
      {"tagging", "<Tagging><TagSet><Tag><Key>a%20</Key><Value>b</Value></Tag></TagSet></Tagging>",
       [](const std::string& body) {
         QvdcVosGetObjectTaggingResponse r;
         r.parseXml(mutationStr(body));
         return !r.isOk() || r.getTagPair() != nullptr;
       }},
  };
}

std::vector<std::string> mutations(const std::string& golden, std::mt19937& rng) {
  std::vector<std::string> out;
  for (size_t n = 0; n < golden.size(); ++n) out.push_back(golden.substr(0, n));
  for (int i = 0; i < 200; ++i) {
    std::string m = golden;
    m[rng() % m.size()] = static_cast<char>(rng() % 256);
    out.push_back(m);
  }
  // Whole elements removed or duplicated.
  for (size_t open = golden.find('<', 1); open != std::string::npos; open = golden.find('<', open + 1)) {
    if (golden[open + 1] == '/') continue;
    size_t nameEnd = golden.find_first_of(">/ ", open);
    std::string name = golden.substr(open + 1, nameEnd - open - 1);
    size_t close = golden.find("</" + name + ">", open);
    if (close == std::string::npos) continue;
    size_t end = close + name.size() + 3;
    std::string element = golden.substr(open, end - open);
    out.push_back(golden.substr(0, open) + golden.substr(end));
    out.push_back(golden.substr(0, end) + element + golden.substr(end));
  }
  return out;
}

TEST(MessageMutationTest, MutatedRepliesNeverCrashOrClaimSuccessWithoutRequiredFields) {
  std::mt19937 rng(17);
  for (const auto& reader : readers()) {
    ASSERT_TRUE(reader.read(reader.golden)) << reader.name;
    for (const auto& body : mutations(reader.golden, rng)) {
      EXPECT_TRUE(reader.read(body)) << reader.name << ": " << body;
    }
  }
}

}  // namespace
