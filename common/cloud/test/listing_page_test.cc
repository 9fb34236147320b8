// Listing pages read from whole reply bodies: what the page's users see, entry normalisation, the
// version merge, and the failures a page reader reports.

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/object/response/qvdc_list_objects_inner_response.h"
#include "helpers/listing_golden.h"
#include "helpers/listing_test_support.h"

namespace {

using listing_test::describePage;
using listing_test::show;

// Hands reply bodies to a page through parseXml or parseVersionsXml, then compares the rendering
// that describePage makes of what the getters return. A failed read returns false and leaves its
// code and message in the page's status, where the failure tests look for kIoError. The two
// readers normalise different lists: parseXml the objects, parseVersionsXml the versions and
// delete markers, which it then moves into the object list. After either one the raw views into
// the body must be gone, since the body may be freed before the page is used.
constexpr int32_t kIoError = QvoStatusCode::IO_ERROR;

// Tests that the page holds no pointer into the reply body. RestoreInfo, LastModified and the
// owner's two texts are raw views during a read, and the page must reset them on success and on
// failure alike.
void expectNoBodyViews(const QvdcListObjectsInnerResponse& page) {
  auto check = [](const auto& list) {
    // A null list means no such element was read, as with Version and DeleteMarker on a plain
    // object listing, so there is nothing to check.
    if (!list) return;
    for (const auto& e : *list) {
      // Compares data() and not emptiness: an empty view can still point into the body, and only a
      // null pointer shows that it was reset.
      EXPECT_EQ(e->RestoreInfo.data(), nullptr);
      EXPECT_EQ(e->LastModified.data(), nullptr);
      if (e->Owner) {
        EXPECT_EQ(e->Owner->ID.data(), nullptr);
        EXPECT_EQ(e->Owner->DisplayName.data(), nullptr);
      }
    }
  };
  check(page.Contents);
  check(page.Version);
  check(page.DeleteMarker);
  // This member holds the raw prefix views. Users get the decoded copies from getCommonPrefix(),
  // so the views must be dropped once those copies exist.
  EXPECT_TRUE(page.CommonPrefixes.empty());
}

// Covers the full path of an object listing. The size of 5 is three objects plus two common
// prefixes. Etags come out without their quotes and times in milliseconds, so 1682935200 seconds
// reads as 1682935200000. The last entry shows what absent members give: null texts and zero
// numbers.
TEST(ListingPage, ObjectListingV1) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseXml(listing_golden::kV1)) << listing_test::statusText(page);
  EXPECT_TRUE(listing_test::statusCode(page) == 0);
  EXPECT_EQ(describePage(page),
            "bucket='photos-bucket' prefix='photos/' marker='' maxKeys=1000 delimiter='/' truncated=1 next=null "
            "size=5\n"
            "objects[3]\n"
            "{key='photos/a&b.jpg' etag='9b2cf535f27731c974343645a3985328' class='Archive' version=null size=1024 "
            "latest=1 type='Normal' mtime=1682935200000 restore=2 expires='Fri, 23 Dec 2022 00:00:00 GMT' "
            "owner='75aa57f09aa0c8caeab4f8c24e99d10f8e7faeeb' ownerName='a&b' deleteMarker=0}\n"
            "{key='photos/b.jpg' etag='5d41402abc4b2a76b9719d911017c592' class='Standard' version=null size=5 "
            "latest=1 type=null mtime=1682935201000 restore=1 expires=null owner=null ownerName=null "
            "deleteMarker=0}\n"
            "{key='photos/c/' etag=null class=null version=null size=0 latest=0 type=null mtime=0 restore=0 "
            "expires=null owner=null ownerName=null deleteMarker=0}\n"
            "versions=null\n"
            "deleteMarkers=null\n"
            "prefixes=['photos/2022/','R&D/',]\n");
  expectNoBodyViews(page);
  // No encoding was announced in this body, which reads as null and not as an empty text.
  EXPECT_EQ(page.getEncodingType(), nullptr);
}

// The order of children inside an element must not matter, while the order of the entries must be
// kept.
TEST(ListingPage, ShuffledBodyGivesTheSamePageInItsOwnEntryOrder) {
  QvdcListObjectsInnerResponse inOrder, shuffled;
  ASSERT_TRUE(inOrder.parseXml(listing_golden::kV1));
  ASSERT_TRUE(shuffled.parseXml(listing_golden::kV1Shuffled));
  // The shuffled body lists its entries backwards. Reversing in place works because
  // getObjectList() hands out the page's own list, so describePage sees the new order. Prefixes
  // are not reversed and must already agree.
  std::reverse(shuffled.getObjectList()->begin(), shuffled.getObjectList()->end());
  EXPECT_EQ(describePage(shuffled), describePage(inOrder));
}

// An owner without a display name gives an empty name, while an entry without an owner gives null
// for both texts. The two times are one second apart across the end of a leap day: 1709164800 is
// the start of 29 February 2024, and adding 86400 gives 1709251200, the second entry's time.
TEST(ListingPage, ObjectListingV2SkipsWhatItDoesNotHold) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseXml(listing_golden::kV2));
  EXPECT_EQ(describePage(page),
            "bucket='logs' prefix='2024/' marker=null maxKeys=2 delimiter='/' truncated=1 next=null size=3\n"
            "objects[2]\n"
            "{key='2024/01.log' etag='d41d8cd98f00b204e9800998ecf8427e' class='STANDARD' version=null size=434234 "
            "latest=1 type=null mtime=1709251199000 restore=0 expires=null owner='o1' ownerName='' deleteMarker=0}\n"
            "{key='2024/02.log' etag='3' class='GLACIER' version=null size=3 latest=1 type=null mtime=1709251200000 "
            "restore=0 expires=null owner=null ownerName=null deleteMarker=0}\n"
            "versions=null\n"
            "deleteMarkers=null\n"
            "prefixes=['2024/archive/',]\n");
}

// The merge appends versions and then delete markers behind the plain objects, so the result
// follows neither key nor body order across the kinds. Only the appended entries are normalised:
// docs/plain keeps the quotes of its etag while docs/a loses them. The source lists end up empty
// but not null, and deleteMarker=1 is what still tells a marker from a version. The size of 5 is
// four entries plus one prefix.
TEST(ListingPage, VersionListingMergesVersionsThenDeleteMarkers) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseVersionsXml(listing_golden::kVersions));
  EXPECT_EQ(describePage(page),
            "bucket='bucket' prefix='docs/' marker=null maxKeys=3 delimiter=null truncated=0 next=null size=5\n"
            "objects[4]\n"
            "{key='docs/plain' etag='\"e0\"' class=null version=null size=0 latest=1 type=null mtime=0 restore=0 "
            "expires=null owner=null ownerName=null deleteMarker=0}\n"
            "{key='docs/a' etag='fba9dede5f27731c9771645a39863328' class='STANDARD' version='v1' size=434234 "
            "latest=0 type=null mtime=1255369830000 restore=0 expires=null owner='75aa57f0' "
            "ownerName='mtd@amazon.com' deleteMarker=0}\n"
            "{key='docs/b' etag='3' class=null version='v3' size=3 latest=1 type=null mtime=1255197030000 restore=0 "
            "expires=null owner=null ownerName=null deleteMarker=0}\n"
            "{key='docs/a' etag=null class=null version='v2' size=0 latest=1 type=null mtime=1258048230000 "
            "restore=0 expires=null owner='75aa57f0' ownerName='mtd@amazon.com' deleteMarker=1}\n"
            "versions[0]\n"
            "deleteMarkers[0]\n"
            "prefixes=['docs/old/',]\n");
  expectNoBodyViews(page);
}

// The mirror image of the merge test on the same body. Here docs/plain is normalised, while
// versions and markers keep quoted etags, a time of 0, no owner and deleteMarker=0. The size of 2
// is one object plus one prefix, so entries left in the version lists are not counted.
TEST(ListingPage, VersionBodyThroughTheObjectReaderStaysInItsLists) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseXml(listing_golden::kVersions));
  EXPECT_EQ(describePage(page),
            "bucket='bucket' prefix='docs/' marker=null maxKeys=3 delimiter=null truncated=0 next=null size=2\n"
            "objects[1]\n"
            "{key='docs/plain' etag='e0' class=null version=null size=0 latest=1 type=null mtime=0 restore=0 "
            "expires=null owner=null ownerName=null deleteMarker=0}\n"
            "versions[2]\n"
            "{key='docs/a' etag='\"fba9dede5f27731c9771645a39863328\"' class='STANDARD' version='v1' size=434234 "
            "latest=0 type=null mtime=0 restore=0 expires=null owner=null ownerName=null deleteMarker=0}\n"
            "{key='docs/b' etag='\"3\"' class=null version='v3' size=3 latest=1 type=null mtime=0 restore=0 "
            "expires=null owner=null ownerName=null deleteMarker=0}\n"
            "deleteMarkers[1]\n"
            "{key='docs/a' etag=null class=null version='v2' size=0 latest=1 type=null mtime=0 restore=0 "
            "expires=null owner=null ownerName=null deleteMarker=0}\n"
            "prefixes=['docs/old/',]\n");
  // Entries that were not normalised must lose their views too, although their times and owners
  // were never copied out.
  expectNoBodyViews(page);
}

// The lists stay null when the body has no such element, unlike after a merge, where they are
// present and empty. Callers must allow for both.
TEST(ListingPage, VersionListingWithoutVersionsLeavesTheListsAlone) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseVersionsXml("<ListVersionsResult><Name>b</Name></ListVersionsResult>"));
  EXPECT_EQ(page.Version, nullptr);
  EXPECT_EQ(page.DeleteMarker, nullptr);
  EXPECT_TRUE(page.getObjectList()->empty());
}

// The object list exists even when nothing was listed, so users can walk it without a null check,
// whereas the version lists are null.
TEST(ListingPage, EmptyPage) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseXml(listing_golden::kEmpty));
  EXPECT_EQ(describePage(page),
            "bucket='b' prefix='none/' marker=null maxKeys=1000 delimiter=null truncated=0 next=null size=0\n"
            "objects[0]\n"
            "versions=null\n"
            "deleteMarkers=null\n"
            "prefixes=[]\n");
}

// Two decoding rules meet here. Bucket and key are decoded while they are read, and there a broken
// character reference fails the read. Restore, owner and common prefix texts are copied from raw
// views afterwards, and that copy keeps whatever it cannot decode.
TEST(ListingPage, ReferencesDecodedInOwnedTextsAndCopies) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseXml(listing_golden::kReferences));
  EXPECT_EQ(show(page.getBucket()), "'<b>'");
  const auto& e = page.getObjectList()->at(0);
  // In the rendering, show writes the apostrophe and bytes outside ASCII as \xHH. The unknown
  // names &nbsp; and &x; pass through unchanged.
  EXPECT_EQ(show(e->getKey()), "'&<>\\x27\"AA\\xE2\\x82\\xAC\\xF0\\x9F\\x98\\x80&nbsp;&x;a&amp'");
  EXPECT_EQ(e->getRestoreStatus(), 2);
  EXPECT_EQ(show(e->getRestoreExpires()), "'Sat, 01 Jan 2000 00:00:00 GMT'");
  // The reference has no semicolon after its digits, so the copy keeps it as text. The same bytes
  // inside a key would have made parseXml return false.
  EXPECT_EQ(show(e->getOwnerId()), "'&#65xB'");
  EXPECT_EQ(show(e->getOwnerDisplayName()), "'x&y'");
  EXPECT_EQ(show(page.getCommonPrefix()->at(0)), "'A&&#65'");
}

// One entry's normalised fields, read through the object reader.
std::string normalised(const std::string& children) {
  QvdcListObjectsInnerResponse page;
  // On failure the status text is returned in place of the fields, so a bad row shows its reason
  // in the comparison and at(0) is never reached on an empty list.
  if (!page.parseXml("<L><Contents>" + children + "</Contents></L>")) return listing_test::statusText(page);
  const auto& e = page.getObjectList()->at(0);
  return "etag=" + show(e->getEtag()) + " mtime=" + std::to_string(e->getLastModified()) +
         " restore=" + std::to_string(e->getRestoreStatus()) + " expires=" + show(e->getRestoreExpires()) +
         " owner=" + show(e->getOwnerId()) + "/" + show(e->getOwnerDisplayName());
}

// The etag rule looks at the first character and the length. A text that starts with a quote and
// is longer than two characters loses one character at each end, so "abc" gives abc and "abc
// without its closing quote gives ab. A bare pair of quotes stays, and so does a quote found only
// at the end.
TEST(ListingPage, EntryNormalisation) {
  // The tail shared by rows that have neither usable restore information nor an owner.
  const std::string none = " restore=0 expires=null owner=null/null";
  // Times drop their fraction before scaling: 23:59:59.9 on the last day of 1969 is second -1,
  // hence -1000. An unreadable time gives 0, just like a missing one. For restore, true gives 1
  // even when false also appears, and false gives 2. The expiry is taken only when text stands
  // before a single expiry-date mark, so a text starting with the mark, or holding it twice,
  // yields null. An empty owner gives empty texts, but a self-closing one with a blank gives null.
  struct Row {
    std::string children, expected;
  } rows[] = {
      {"<ETag>\"abc\"</ETag>", "etag='abc' mtime=0" + none},
      {"<ETag>\"\"</ETag>", "etag='\"\"' mtime=0" + none},
      {"<ETag>\"abc</ETag>", "etag='ab' mtime=0" + none},
      {"<ETag>abc\"</ETag>", "etag='abc\"' mtime=0" + none},
      {"", "etag=null mtime=0" + none},
      {"<LastModified>1970-01-01T00:00:01.999Z</LastModified>", "etag=null mtime=1000" + none},
      {"<LastModified>1969-12-31T23:59:59.9Z</LastModified>", "etag=null mtime=-1000" + none},
      {"<LastModified>2023-05-01T10:00:00Z</LastModified>", "etag=null mtime=1682935200000" + none},
      {"<LastModified>2023-05-01T10:00:00.000+00:00</LastModified>", "etag=null mtime=0" + none},
      {"<LastModified>2023-02-29T10:00:00.000Z</LastModified>", "etag=null mtime=0" + none},
      {"<RestoreInfo>ongoing-request=\"false\", expiry-date=\"Fri, 23 Dec 2022 00:00:00 GMT\"</RestoreInfo>",
       "etag=null mtime=0 restore=2 expires='Fri, 23 Dec 2022 00:00:00 GMT' owner=null/null"},
      {"<RestoreInfo>ongoing-request=&quot;false&quot;, expiry-date=   &quot;Fri, 23 Dec 2022&quot;</RestoreInfo>",
       "etag=null mtime=0 restore=2 expires='Fri, 23 Dec 2022' owner=null/null"},
      {"<RestoreInfo>ongoing-request=\"true\"</RestoreInfo>",
       "etag=null mtime=0 restore=1 expires=null owner=null/null"},
      {"<RestoreInfo>true false</RestoreInfo>", "etag=null mtime=0 restore=1 expires=null owner=null/null"},
      {"<RestoreInfo>expiry-date=\"x\"</RestoreInfo>", "etag=null mtime=0" + none},
      {"<RestoreInfo>done, expiry-date=tomorrow</RestoreInfo>",
       "etag=null mtime=0 restore=0 expires='tomorrow' owner=null/null"},
      {"<RestoreInfo>a expiry-date=b expiry-date=c</RestoreInfo>", "etag=null mtime=0" + none},
      {"<Owner><DisplayName>a&amp;b</DisplayName></Owner>", "etag=null mtime=0 restore=0 expires=null owner=''/'a&b'"},
      {"<Owner></Owner>", "etag=null mtime=0 restore=0 expires=null owner=''/''"},
      {"<Owner />", "etag=null mtime=0" + none},
  };
  // The loop uses EXPECT, so one wrong row does not hide the rest, and the streamed children tell
  // which row it was.
  for (const auto& r : rows) EXPECT_EQ(normalised(r.children), r.expected) << r.children;
}

TEST(ListingPage, GettersClearAndMarkers) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseXml(listing_golden::kV1));
  EXPECT_EQ(page.getSize(), 5);
  // Both lists are held across clear() to show that it empties them in place. Anyone who still
  // keeps a list from before the call sees it become empty.
  const auto objects = page.getObjectList();
  const auto prefixes = page.getCommonPrefix();
  EXPECT_EQ(page.getObjectList(), objects);  // the page's own list, not a copy

  page.clear();
  EXPECT_TRUE(objects->empty());
  EXPECT_TRUE(prefixes->empty());
  EXPECT_EQ(page.getObjectList(), objects);
  // clear() leaves an empty marker, not the null that a new page starts with.
  EXPECT_EQ(show(page.getNextMarker()), "''");
  // The page-level values survive clear(): bucket, truncation flag and key limit stay as read, and
  // only the counted entries drop to zero.
  EXPECT_EQ(show(page.getBucket()), "'photos-bucket'");
  EXPECT_TRUE(page.isTruncated());
  EXPECT_EQ(page.getMaxKeys(), 1000);
  EXPECT_EQ(page.getSize(), 0);

  // Null is accepted and handed back as null, and below the very pointer that was set comes back.
  page.setNextMarker(nullptr);
  EXPECT_EQ(page.getNextMarker(), nullptr);
  auto marker = QvoStrUtil::toPtr("m");
  page.setNextMarker(marker);
  EXPECT_EQ(page.getNextMarker(), marker);
}

// One page object can be reused for the next reply. The first body's two prefixes must not appear
// beside the second's, so the size is 0 objects plus 2 prefixes. This page is truncated and has no
// objects, so it is accepted only because it carries a next marker.
TEST(ListingPage, SecondPageAfterClearHoldsOnlyItsOwnPrefixes) {
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseXml(listing_golden::kV1));
  page.clear();
  ASSERT_TRUE(page.parseXml(listing_golden::kTruncatedPrefixesOnly));
  EXPECT_EQ(describePage(page),
            "bucket='b' prefix='' marker='a/' maxKeys=2 delimiter='/' truncated=1 next='c/' size=2\n"
            "objects[0]\n"
            "versions=null\n"
            "deleteMarkers=null\n"
            "prefixes=['b/','c/',]\n");
}

TEST(ListingPage, NewPageAndPageWithoutCountsStartAtZeroAndFalse) {
  QvdcListObjectsInnerResponse fresh;
  EXPECT_EQ(fresh.getMaxKeys(), 0);
  EXPECT_FALSE(fresh.isTruncated());
  EXPECT_TRUE(fresh.getObjectList()->empty());
  EXPECT_TRUE(fresh.getCommonPrefix()->empty());
  EXPECT_EQ(fresh.getNextMarker(), nullptr);

  // Missing MaxKeys and IsTruncated elements are no error: the read succeeds and the starting
  // values remain. A missing flag therefore reads as the last page.
  QvdcListObjectsInnerResponse page;
  ASSERT_TRUE(page.parseXml("<L><Contents><Key>a</Key></Contents></L>"));
  EXPECT_EQ(page.getMaxKeys(), 0);
  EXPECT_FALSE(page.isTruncated());
}

// A body that cannot be read fails the page reader with a status; the page keeps what was read
// but nothing that would pass it off as a complete, normalised page.
TEST(ListingPage, UnreadableBodyFails) {
  // The last two bodies are cut at the same place yet fail differently. After a list entry the
  // next tag's name is read first, to see whether another entry follows, and that name never ends.
  // After a plain member the root's end tag is matched directly, which reports the unclosed root.
  struct Row {
    std::string body, reason;
  } rows[] = {
      {"", "Expected > or space"},
      {"  \n", "Unexpected end of buffer. Expected:"},
      {"<html>", "Unexpected end of buffer. Expected:"},
      {"<L><IsLatest>True</IsLatest><Contents><IsLatest>True</IsLatest></Contents></L>", "Expected true or false"},
      {"<L><Contents><Key>a</Key></Contents></L", "Expected > or space"},
      {"<L><Name>a</Name></L", "unclosed tag: L"},
  };
  for (const auto& r : rows) {
    // Both readers must give the same reason, each on a fresh page so that no status carries over
    // from the run before.
    for (bool versions : {false, true}) {
      QvdcListObjectsInnerResponse page;
      EXPECT_FALSE(versions ? page.parseVersionsXml(r.body) : page.parseXml(r.body)) << r.body;
      EXPECT_EQ(listing_test::statusCode(page), kIoError);
      // The message is the name of the called method, a fixed text and the reader's reason, so
      // callers can tell which reader refused the body.
      EXPECT_EQ(listing_test::statusText(page),
                std::string(versions ? "parseVersionsXml" : "parseXml") + " cannot parse list result: " + r.reason);
    }
  }
}

// Collects log lines in memory. The base class holds its mutex while it calls sink_it_, so the
// vector needs no lock of its own as long as the test reads it after logging has ended.
class LinesSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload is a view that is valid only during this call, so it is copied. It is the bare
    // message without the logger's pattern, which lets the test compare exact text.
    lines.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}
};

TEST(ListingPage, UnreadableBodyLogsOneInfoLine) {
  const auto previous = spdlog::default_logger();
  const auto sink = std::make_shared<LinesSink>();
  auto logger = std::make_shared<spdlog::logger>("capture", sink);
  // With the default level, debug and trace lines would be filtered out before the sink. At trace
  // they arrive and would break the count of one.
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
  QvdcListObjectsInnerResponse page;
  const bool read = page.parseXml("<L><Size>");
  // Put back before any check runs: a failing ASSERT returns from the test at once and would leave
  // the capturing logger in place for the tests that follow.
  spdlog::set_default_logger(previous);
  EXPECT_FALSE(read);
  ASSERT_EQ(sink->lines.size(), 1u);
  EXPECT_EQ(sink->lines[0].first, spdlog::level::info);
  // The log line stops short of the reason, which is found only in the page's status.
  EXPECT_EQ(sink->lines[0].second, "parseXml cannot parse list result");
}

TEST(ListingPage, FailureStatusIsTheResponseStatusWithServerTextEscaped) {
  QvdcListObjectsInnerResponse page;
  // The request ID that toString() adds at the end comes from this response header.
  page.setHeader("x-vos-request-id", QvoStrUtil::toPtr("req-1"));
  // Only '>' or a space ends a tag name, so the root is called L plus a line break and its end tag
  // does not match. That name is quoted in the message, where the line break becomes \x0A and the
  // status stays on one line.
  EXPECT_FALSE(page.parseXml("<L\n><Name>b</Name></L>"));
  EXPECT_EQ(listing_test::statusText(page), "parseXml cannot parse list result: unclosed tag: L\\x0A");
  const auto status = page.getStatus();
  EXPECT_EQ(status->code(), kIoError);
  EXPECT_EQ(status->toString(), "parseXml cannot parse list result: unclosed tag: L\\x0A [RequestId]: req-1");
}

// Normalisation runs only after the whole body has been read. A failure in entry three therefore
// leaves entries one and two raw as well, although nothing was wrong with them.
TEST(ListingPage, FailureInTheThirdEntryKeepsThreeRawEntriesAndNoPrefixes) {
  const std::string body =
      "<L><IsTruncated>false</IsTruncated><CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes>"
      "<Contents><Key>a</Key><ETag>\"1\"</ETag><LastModified>2023-05-01T10:00:00Z</LastModified></Contents>"
      "<Contents><Key>b</Key><Owner><ID>o</ID></Owner></Contents>"
      "<Contents><Key>c</Key><Size>x</Size></Contents></L>";
  QvdcListObjectsInnerResponse page;
  EXPECT_FALSE(page.parseXml(body));
  EXPECT_EQ(listing_test::statusText(page), "parseXml cannot parse list result: Failed to parse number");
  const auto& objects = *page.getObjectList();
  // An ASSERT, because the lines below index the list directly.
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(show(objects[0]->getEtag()), "'\"1\"'");
  // The time in the body is readable, but 0 shows that it was never converted. The missing owner
  // of the second entry has the same cause.
  EXPECT_EQ(objects[0]->getLastModified(), 0);
  EXPECT_EQ(objects[1]->getOwnerId(), nullptr);
  // The third entry was already in the list when its Size failed, with the key that had been read
  // by then.
  EXPECT_EQ(show(objects[2]->getKey()), "'c'");
  // The prefix p/ was read before the failure but not copied to the list users see.
  EXPECT_TRUE(page.getCommonPrefix()->empty());
  expectNoBodyViews(page);
}

// A truncated page must let the caller continue, either from a next marker that is not empty or
// from an entry. Common prefixes alone do not count, and without truncation neither is needed.
// Otherwise a caller could ask for the same page for ever.
TEST(ListingPage, TruncatedPageWithNowhereToGoOnFails) {
  struct Row {
    const char* body;
    bool ok;
  } rows[] = {
      {"<L><IsTruncated>true</IsTruncated></L>", false},
      {"<L><IsTruncated>true</IsTruncated><NextMarker></NextMarker></L>", false},
      {"<L><IsTruncated>true</IsTruncated><CommonPrefixes><Prefix>a/</Prefix></CommonPrefixes></L>", false},
      {"<L><IsTruncated>true</IsTruncated><NextMarker>a/</NextMarker></L>", true},
      {"<L><IsTruncated>true</IsTruncated><Contents><Key>a</Key></Contents></L>", true},
      {"<L><IsTruncated>false</IsTruncated></L>", true},
  };
  for (const auto& r : rows) {
    QvdcListObjectsInnerResponse page;
    EXPECT_EQ(page.parseXml(r.body), r.ok) << r.body;
    if (!r.ok) {
      EXPECT_EQ(listing_test::statusCode(page), kIoError);
      EXPECT_EQ(listing_test::statusText(page), "parseXml truncated list result without next marker or entries");
    }
  }
  // For a version listing the merged entries count, and even one empty Version is enough.
  QvdcListObjectsInnerResponse versions;
  EXPECT_TRUE(versions.parseVersionsXml("<R><IsTruncated>true</IsTruncated><Version></Version></R>"));
  QvdcListObjectsInnerResponse empty;
  EXPECT_FALSE(empty.parseVersionsXml("<R><IsTruncated>true</IsTruncated></R>"));
}

// Bodies are read from an exactly sized buffer that is freed before the page is looked at: under
// the address sanitizer any view left behind would be a read of freed memory.
TEST(ListingPage, NoEntryKeepsAViewIntoTheFreedBody) {
  // Each body goes through both readers, so every kind of entry is met both by the reader that
  // normalises it and by the one that leaves it raw.
  for (auto golden : {listing_golden::kV1, listing_golden::kV2, listing_golden::kVersions}) {
    for (bool versions : {false, true}) {
      QvdcListObjectsInnerResponse page;
      {
        // Sized without a terminating zero, so reading even one byte past the body would also be
        // caught by the sanitizer.
        auto body = std::make_unique<char[]>(golden.size());
        std::memcpy(body.get(), golden.data(), golden.size());
        const std::string_view view(body.get(), golden.size());
        EXPECT_TRUE(versions ? page.parseVersionsXml(view) : page.parseXml(view));
      }
      // The body is gone here. The pointer check finds a leftover view even in a build without the
      // sanitizer, and describePage then reads the texts themselves.
      expectNoBodyViews(page);
      const std::string seen = describePage(page);
      EXPECT_NE(seen.find("objects["), std::string::npos);
    }
  }
}

// A page with url-encoded texts: decoded when the request asked for it or the reply says so.
TEST(MendListingPage, UrlEncodedPagesAreDecodedWhenAskedForOrAnnounced) {
  // Shared by all cases, so only the request flag and the announced encoding decide the outcome.
  // The second key holds %zz, which is not a valid escape.
  const std::string texts =
      "<Prefix>a%20b/</Prefix><Marker>a%20b/k%201</Marker><Delimiter>%2F</Delimiter><IsTruncated>true</IsTruncated>"
      "<NextMarker>a%20b/k%2B2</NextMarker><Contents><Key>a%20b/k%2B2</Key></Contents>"
      "<Contents><Key>a%20b/bad%zz</Key></Contents><CommonPrefixes><Prefix>a%20b/c%C3%BC/</Prefix></CommonPrefixes>";
  struct Case {
    const char* name;
    bool requested;
    std::string element;
    bool decoded;
  };
  // Either the request or the reply is enough to switch decoding on. The announced name is
  // compared without regard to case or surrounding blanks, and any name other than url leaves the
  // texts as sent.
  const std::vector<Case> cases = {
      {"asked for, not announced", true, "", true},
      {"announced, not asked for", false, "<EncodingType>url</EncodingType>", true},
      {"announced in upper case", false, "<EncodingType> URL </EncodingType>", true},
      {"neither", false, "", false},
      {"another encoding announced", false, "<EncodingType>base64</EncodingType>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QvdcListObjectsInnerResponse page;
    // Set before the read, because the texts are decoded as part of parseXml.
    page.setUrlEncodingRequested(c.requested);
    const std::string body = "<ListBucketResult>" + c.element + texts + "</ListBucketResult>";
    ASSERT_TRUE(page.parseXml(body)) << listing_test::statusText(page);
    ASSERT_EQ(page.getObjectList()->size(), 2u);
    ASSERT_EQ(page.getCommonPrefix()->size(), 1u);
    const auto& first = *page.getObjectList()->at(0)->getKey();
    const auto& prefix = *page.getCommonPrefix()->at(0);
    if (c.decoded) {
      // %20 becomes a space and %2B a plus sign. Decoding happens once, so that plus is not turned
      // into a space afterwards.
      EXPECT_EQ(first, "a b/k+2");
      EXPECT_EQ(prefix, "a b/c\xC3\xBC/");
      EXPECT_EQ(*page.getPrefix(), "a b/");
      EXPECT_EQ(*page.getMarker(), "a b/k 1");
      EXPECT_EQ(*page.getDelimiter(), "/");
      EXPECT_EQ(*page.getNextMarker(), "a b/k+2");  // sent encoded once, by the next request
    } else {
      EXPECT_EQ(first, "a%20b/k%2B2");
      EXPECT_EQ(prefix, "a%20b/c%C3%BC/");
      EXPECT_EQ(*page.getNextMarker(), "a%20b/k%2B2");
    }
    // One bad escape keeps the whole text as sent. Its valid %20 is not decoded either, so a key
    // is never half decoded.
    EXPECT_EQ(*page.getObjectList()->at(1)->getKey(), "a%20b/bad%zz");  // not decodable: as sent
  }
}

}  // namespace
