// Multipart copy: the part plan, the check of the listed parts page by page, and the abort of
// the upload on every failure after its start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend_fixture.h"
#include "ccapi/qvfs_constant.h"

namespace {

using namespace nsbackend;

// Runs one multipart copy per table row against the fake store and compares the outcome with the
// row. The row's fault picks what the fake refuses or rewrites before the copy starts. Afterwards
// the request journal gives the number of part copies and listings, and the store shows whether an
// upload stayed open or a destination object exists. Two further tests cover what the call leaves
// in its request and the refusal of a part size of zero.
enum class CopyFault { kNone, kPartFails, kListingFails, kListedPartZero, kListedPartBeyond, kEtagsDropped, kNoEtags };

struct CopyCase {
  const char* name;
  // At most 26, because the source is cut from the alphabet; a larger value would ask for more
  // bytes than the object holds.
  int64_t size;
  int64_t partSize;
  uint64_t pageCap;
  CopyFault fault;
  int32_t code;        // 0: success
  const char* prefix;  // start of the failure text
  size_t partCopies;   // part copies sent
  size_t partPages;    // part listings sent
};

// Without a fault, part copies are the size divided by the part size, rounded up: 10 by 4 gives
// parts of 4, 4 and 2 bytes. Listings follow from the page cap: 5 parts at 2 a page take 3
// requests. Rows that fail early count the requests sent up to the failure.
const CopyCase kCopyCases[] = {
    // The object layer refuses to complete an upload without parts: the copy fails, aborted.
    {"Empty", 0, 4, 1000, CopyFault::kNone, QVFS_IO_ERROR, "complete multipart upload without parts", 0, 1},
    {"ExactMultiple", 12, 4, 1000, CopyFault::kNone, 0, "", 3, 1},
    {"Remainder", 10, 4, 1000, CopyFault::kNone, 0, "", 3, 1},
    {"MorePartsThanAPage", 10, 2, 2, CopyFault::kNone, 0, "", 5, 3},
    {"SecondPartFails", 10, 4, 1000, CopyFault::kPartFails, QVFS_IO_ERROR, "", 2, 0},
    {"ListingFails", 10, 4, 1000, CopyFault::kListingFails, QVFS_IO_ERROR, "", 3, 1},
    {"ListedPartZero", 10, 4, 1000, CopyFault::kListedPartZero, 3005, "Cannot find part 0, total part size 3", 3, 1},
    {"ListedPartBeyond", 10, 4, 1000, CopyFault::kListedPartBeyond, 3005, "Cannot find part 4, total part size 3", 3,
     1},
    {"ListedEtagsMissing", 10, 4, 1000, CopyFault::kEtagsDropped, 3005, " mismatch part info", 3, 1},
    // Null ETags on both sides never meet: the object layer refuses a part copy without ETag.
    {"NoEtagsOnEitherSide", 10, 4, 1000, CopyFault::kNoEtags, QVFS_IO_ERROR, "UploadPartCopy: reply without ETag", 1,
     0},
};

class BackendMultipartCopy : public BackendTest, public ::testing::WithParamInterface<CopyCase> {};

// Builds a final page, `IsTruncated` being false. Each pair is a part number and a size: {4, 4}
// gives part 4 of 4 bytes with the quoted ETag "e4".
std::string listPartsBody(const std::string& uploadId, const std::vector<std::pair<int, int>>& parts) {
  std::string items;
  for (auto [number, size] : parts) {
    items += "<Part><PartNumber>" + std::to_string(number) + "</PartNumber><ETag>&quot;e" + std::to_string(number) +
             "&quot;</ETag><Size>" + std::to_string(size) + "</Size></Part>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListPartsResult><Bucket>data</Bucket><Key>blk/dst</Key>"
         "<UploadId>" + uploadId + "</UploadId><PartNumberMarker>0</PartNumberMarker><NextPartNumberMarker>4"
         "</NextPartNumberMarker><MaxParts>1000</MaxParts><IsTruncated>false</IsTruncated>" + items +
         "</ListPartsResult>";
}

// Every ETag of a reply, in its body and its headers.
void dropEtags(qvo::testing::FakeHttpResponse& r) {
  std::string body = r.body;
  // 7 is the length of the closing tag, so each pass removes one whole element. An opening tag
  // must have its closing one.
  for (size_t at; (at = body.find("<ETag>")) != std::string::npos;) body.erase(at, body.find("</ETag>", at) + 7 - at);
  r.body = body;
  r.headers.remove("ETag");
}

TEST_P(BackendMultipartCopy, AsTheTableSays) {
  const CopyCase& c = GetParam();
  const std::string source = std::string("abcdefghijklmnopqrstuvwxyz").substr(0, static_cast<size_t>(c.size));
  fake->putObject("data", "blk/src", source);
  fake->setListPageCap(c.pageCap);
  const auto isPartCopy = [](const qvo::testing::FakeHttpRequest& r) {
    return r.method == "PUT" && r.hasQueryParam("partNumber") && r.headers.has("x-vos-copy-source");
  };
  const auto isPartListing = [](const qvo::testing::FakeHttpRequest& r) {
    return r.method == "GET" && r.hasQueryParam("uploadId");
  };
  switch (c.fault) {
    case CopyFault::kPartFails:
      // The predicate holds `isPartCopy` by reference, so the copy has to run while this test body
      // is active. With part 2 refused the row expects 2 copies: part 3 is not sent.
      fake->server().addFaults([&](const auto& r) { return isPartCopy(r) && r.queryParam("partNumber") == "2"; },
                               {fake->errorFault(403, "AccessDenied", "no")});
      break;
    case CopyFault::kListingFails:
      fake->server().addFaults(isPartListing, {fake->errorFault(403, "AccessDenied", "no")});
      break;
    case CopyFault::kListedPartZero:
    case CopyFault::kListedPartBeyond: {
      // Three parts are copied, so 0 lies just below the valid numbers and 4 just above.
      const int number = c.fault == CopyFault::kListedPartZero ? 0 : 4;
      fake->rewriteResponses("GET", "/", [number](qvo::testing::FakeHttpResponse& r) {
        const std::string body = r.body;
        const size_t start = body.find("<UploadId>") + 10;
        // The real upload id is carried over, so the replaced listing still names the upload in
        // progress.
        const std::string id = body.substr(start, body.find("</UploadId>") - start);
        r.body = listPartsBody(id, {{number, 4}});
      });
      break;
    }
    case CopyFault::kNoEtags:
      fake->rewriteResponses("PUT", "/", dropEtags, 3);
      // Without ETags in the copy replies the first part already fails, so this row expects no
      // listing, although the listing rewrite is installed too.
      [[fallthrough]];
    case CopyFault::kEtagsDropped:
      fake->rewriteResponses("GET", "/", dropEtags);
      break;
    case CopyFault::kNone:
      break;
  }
  fake->server().clearJournal();

  auto request = std::make_shared<QvfsBeMultiPartCopyRequest>();
  request->srcPath = full("blk/src");
  request->dstPath = full("blk/dst");
  request->size = c.size;
  request->partSize = c.partSize;
  auto status = backend().multiPartCopyFile(request);

  std::vector<std::string> ranges;
  size_t pages = 0;
  for (const auto& entry : fake->server().journal()) {
    if (entry.method == "PUT" && entry.headers.has("x-vos-copy-source"))
      ranges.push_back(entry.headers.value("x-vos-copy-source-range"));
    if (entry.method == "GET" && entry.target.find("uploadId=") != std::string::npos) ++pages;
  }
  EXPECT_EQ(ranges.size(), c.partCopies);
  EXPECT_EQ(pages, c.partPages);
  EXPECT_EQ(fake->uploadsInProgress("data"), 0u);  // completed or aborted, never left open
  if (c.code == 0) {
    ASSERT_TRUE(status->isOk()) << status->toString();
    EXPECT_EQ(fake->objectData("data", "blk/dst"), source);
    if (!ranges.empty()) {
      // For 10 bytes by 4 the first range is "bytes=0-3" and the last "bytes=8-9". Using `front`
      // and `back` relies on the parts arriving in order.
      EXPECT_EQ(ranges.front(), "bytes=0-" + std::to_string(std::min(c.size, c.partSize) - 1));
      EXPECT_EQ(ranges.back().substr(ranges.back().find('-') + 1), std::to_string(c.size - 1));
    }
  } else {
    EXPECT_EQ(status->code(), c.code) << status->toString();
    // `rfind` from position 0 accepts a match at the start only; an empty prefix accepts any text.
    EXPECT_EQ(status->text().rfind(c.prefix, 0), 0u) << status->text();
    EXPECT_EQ(fake->objectData("data", "blk/dst"), std::nullopt);
  }
}

// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Plans, BackendMultipartCopy, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

class BackendMultipartDirective : public BackendTest {};

TEST_F(BackendMultipartDirective, TagsReplacedLeaveTheDirectiveInTheRecordsOptions) {
  fake->putObject("data", "blk/src", "abcdef");
  auto request = std::make_shared<QvfsBeMultiPartCopyRequest>();
  request->srcPath = full("blk/src");
  request->dstPath = full("blk/dst");
  request->size = 6;
  request->partSize = 4;
  request->directiveTags = true;
  ASSERT_TRUE(backend().multiPartCopyFile(request)->isOk());
  // The test sets no options itself, so the directive found here was written by the call.
  ASSERT_NE(request->options, nullptr);
  EXPECT_EQ(request->options->getString(QvfsConstant::TAG_DIRECTIVE, ""), "Replace");
  EXPECT_EQ(fake->objectData("data", "blk/dst"), "abcdef");
}

// No source object is stored, and the empty operation log shows that the refusal comes before any
// request.
TEST_F(BackendMultipartDirective, ANonPositivePartSizeIsRefusedBeforeAnUploadStarts) {
  auto request = std::make_shared<QvfsBeMultiPartCopyRequest>();
  request->srcPath = full("blk/src");
  request->dstPath = full("blk/dst");
  request->size = 6;
  request->partSize = 0;
  EXPECT_EQ(backend().multiPartCopyFile(request)->code(), QVFS_INVALID_ARGUMENT);
  EXPECT_EQ(ops(), std::vector<std::string>());
}

}  // namespace
