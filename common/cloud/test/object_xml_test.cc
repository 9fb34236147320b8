// Dialect XML bodies and the reply header readers.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <string>
#include <vector>

#include "core/object/qvdc_s3_utils.h"
#include "core/object/qvdc_vos_utils.h"

namespace {

// Checks the XML text that the dialect helpers build, then the readers that go the other way, from
// reply headers and from parsed nodes. Builders are compared as whole strings, so element order
// and omitted elements count. The header tests read one shared map with well-formed, malformed and
// absent entries, and the node tests read one small parsed document.
QvoSharedString xmlStr(const std::string& text) { return std::make_shared<std::string>(text); }

TEST(ObjectXmlTest, RequestBodies) {
  EXPECT_EQ(*QvdcVosUtils::buildRestoreObjectXml(2, xmlStr("Expedited")),
            "<RestoreRequest><Days>2</Days><JobParameters><Tier>Expedited</Tier></JobParameters></RestoreRequest>");
  // Zero days and an empty tier are each left out, which leaves the bare root element.
  EXPECT_EQ(*QvdcVosUtils::buildRestoreObjectXml(0, xmlStr("")), "<RestoreRequest/>");
  EXPECT_EQ(*QvdcS3Utils::buildRestoreObjectXml(2), "<RestoreRequest><Days>2</Days></RestoreRequest>");
  EXPECT_EQ(*QvdcVosUtils::buildPutArchiveDirectReadXml(false),
            "<ArchiveDirectReadConfiguration><Enabled>false</Enabled></ArchiveDirectReadConfiguration>");
  // The map runs from source key to target key, both shared strings. An empty target drops its
  // element, and markup characters in the key are escaped.
  auto pairs = std::make_shared<QvoStringPairMap>();
  (*pairs)[xmlStr("a&<b>")] = xmlStr("");
  EXPECT_EQ(*QvdcVosUtils::buildBatchCopyObjectsXml(pairs),
            "<Copy><Object><SourceKey>a&amp;&lt;b&gt;</SourceKey></Object></Copy>");
  EXPECT_EQ(*QvdcVosUtils::buildBatchCopyObjectsXml(std::make_shared<QvoStringPairMap>()), "<Copy/>");
  EXPECT_EQ(*QvdcVosUtils::getRestoreStatusString(1), "QVO_RESTORE_STATUS_RESTORING");
  EXPECT_EQ(*QvdcVosUtils::getRestoreStatusString(2), "QVO_RESTORE_STATUS_COMPLETED");
  EXPECT_EQ(*QvdcVosUtils::getRestoreStatusString(0), "QVO_RESTORE_STATUS_UNKNOWN");
  // Codes other than 1 and 2 fall back to the unknown text, on either side of the known pair.
  EXPECT_EQ(*QvdcVosUtils::getRestoreStatusString(3), "QVO_RESTORE_STATUS_UNKNOWN");
  EXPECT_EQ(*QvdcVosUtils::newXmlBuff(nullptr), "");
}

TEST(ObjectXmlTest, HeaderReaders) {
  QvdcHeaderMap headers = {{"ETag", xmlStr("\"abc\"")},         {"Quotes", xmlStr("\"\"")},
                           {"Half", xmlStr("\"abc")},           {"Content-Length", xmlStr("12abc")},
                           {"Empty", xmlStr("")},               {"Word", xmlStr("abc")},
                           {"Upper", xmlStr("TRUE")},           {"Untrue", xmlStr("untrue")},
                           {"Last-Modified", xmlStr("Thu, 01 Jan 1970 00:01:00 GMT")}, {"Bad-Date", xmlStr("yesterday")}};
  auto def = xmlStr("default");
  auto etag = QvdcS3Utils::getHeaderStr(headers, "ETag", def);
  EXPECT_EQ(*etag, "abc");
  EXPECT_EQ(etag, headers["ETag"]);  // changed in the map itself
  EXPECT_EQ(*QvdcVosUtils::getHeaderStr(headers, "Quotes", def), "\"\"");
  EXPECT_EQ(*QvdcVosUtils::getHeaderStr(headers, "Half", def), "ab");
  // A missing header hands back the caller's default pointer itself, not a copy.
  EXPECT_EQ(QvdcVosUtils::getHeaderStr(headers, "Missing", def), def);
  // The leading digits are taken and the rest is ignored, so "12abc" reads as 12. Text without
  // digits, empty text and a missing header read as 0.
  EXPECT_EQ(QvdcVosUtils::getHeaderInt64(headers, "Content-Length"), 12);
  EXPECT_EQ(QvdcVosUtils::getHeaderInt64(headers, "Empty"), 0);
  EXPECT_EQ(QvdcVosUtils::getHeaderInt64(headers, "Word"), 0);
  EXPECT_EQ(QvdcVosUtils::getHeaderInt64(headers, "Missing"), 0);
  EXPECT_FALSE(QvdcS3Utils::getHeaderBool(headers, "Upper"));
  EXPECT_TRUE(QvdcS3Utils::getHeaderBool(headers, "Untrue"));
  EXPECT_FALSE(QvdcS3Utils::getHeaderBool(headers, "Missing"));
  // Header times are in milliseconds: one minute after the epoch is 60000, where
  // convertGMTtoTimeStamp gives 60 seconds.
  EXPECT_EQ(QvdcVosUtils::getHeaderTimeStamp(headers, "Last-Modified"), 60000);
  EXPECT_EQ(QvdcS3Utils::getHeaderTimeStamp(headers, "Bad-Date"), 0);
  EXPECT_EQ(QvdcS3Utils::getHeaderTimeStamp(headers, "Missing"), 0);
}

TEST(ObjectXmlTest, NodeReaders) {
  std::string text =
      "<R><Key>k1</Key><Key>k2</Key><CommonPrefixes><Prefix>a/</Prefix></CommonPrefixes>"
      "<CommonPrefixes/><CommonPrefixes><Prefix>b/</Prefix></CommonPrefixes></R>";
  rapidxml::xml_document<> doc;
  // rapidxml parses in place: it writes into this buffer and its nodes point there, so the text
  // must be mutable and outlive the document.
  doc.parse<0>(text.data());
  auto* root = doc.first_node();
  // With repeated elements the first one is read.
  EXPECT_EQ(*QvdcVosUtils::getXmlNodeValue(root, "Key"), "k1");
  EXPECT_EQ(*QvdcVosUtils::getXmlNodeValue(root, "Missing"), "");
  EXPECT_EQ(*QvdcVosUtils::getXmlNodeValue(nullptr, "Key"), "");
  auto prefixes = QvoStrUtil::makeStrings();
  QvdcS3Utils::getCommonPrefix(root, prefixes);
  // Three CommonPrefixes elements give two entries, because the empty one adds nothing.
  ASSERT_EQ(prefixes->size(), 2u);
  EXPECT_EQ(*prefixes->at(0), "a/");
  EXPECT_EQ(*prefixes->at(1), "b/");
}

}  // namespace
