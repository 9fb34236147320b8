// Request documents compared byte for byte with hand-written goldens (never re-read by our own
// reader): both envelope forms, caller-context escaping, entities, every parameter encoding with
// absent and empty input, and refusal of texts that XML 1.0 does not allow.
#include <gtest/gtest.h>

#include <functional>

#include "ccapi/qvfs_namespace_records.h"
#include "ccapi/qvfs_storage_type.h"
#include "core/qvo_acl.h"
#include "core/qvo_batch.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_xattr.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_located_block.h"
#include "core/xml/qvfs_request_xml.h"
#include "testing/log_capture.h"

namespace {

using Str = std::shared_ptr<std::string>;

Str wStr(const std::string& s) { return std::make_shared<std::string>(s); }

template <class T>
QvfsRequestXml::ListPtr<T> wList(std::vector<std::shared_ptr<T>> items) {
  return std::make_shared<std::vector<std::shared_ptr<T>>>(std::move(items));
}

QvoStringsPtr wStrings(std::vector<std::string> items) {
  auto out = std::make_shared<QvoStrings>();
  for (auto& s : items) out->push_back(wStr(s));
  return out;
}

constexpr char kOldHead[] = "<?xml version=\"1.0\"?><requestType>t</requestType>";

// The document of an old-form request "t" holding only the given parameters text.
std::string wDoc(const std::string& params) {
  return std::string(kOldHead) + (params.empty() ? "<parameters/>" : "<parameters>" + params + "</parameters>");
}

TEST(XmlWriter, ListingDocumentOfTheProtocolByteForByte) {
  QvfsRequestXml xml;
  ASSERT_EQ(xml.initRequest(wStr("getListing"), wStr("alice"), wStr("BUCKET"), true, wStr("a=b"), wStr("S")), 0);
  EXPECT_EQ(xml.addRequestParameter(wStr("path"), QvfsRequestXml::encodePath(wStr("/dir/a b"))), 0);
  EXPECT_EQ(xml.addRequestParameter(wStr("maxkeys"), int32_t{-1}), 0);
  EXPECT_EQ(xml.addRequestParameter(wStr("needLocation"), false), 0);
  auto text = xml.getXmlString();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "<?xml version=\"1.0\"?><request><clientVersion>6.13.4</clientVersion><instanceName>BUCKET</instanceName>"
            "<requestType>getListing</requestType><user>alice</user><callerContext><context>a%3Db</context>"
            "<signature>S</signature></callerContext><parameters><path>%2Fdir%2Fa%20b</path><maxkeys>-1</maxkeys>"
            "<needLocation>false</needLocation></parameters></request>");
}

struct EnvelopeCase {
  const char* label;
  bool newForm;
  const char* user;
  const char* context;
  const char* signature;
  const char* expected;
};

TEST(XmlWriter, EnvelopeForms) {
  const EnvelopeCase cases[] = {
      {"new form, no user, no context", true, "", "", "",
       "<?xml version=\"1.0\"?><request><clientVersion>6.13.4</clientVersion><instanceName>B</instanceName>"
       "<requestType>mkdirs</requestType><parameters/></request>"},
      {"context escaped, no signature", true, "", "a/b c=d~_.-", "",
       "<?xml version=\"1.0\"?><request><clientVersion>6.13.4</clientVersion><instanceName>B</instanceName>"
       "<requestType>mkdirs</requestType><callerContext><context>a%2Fb%20c%3Dd~_.-</context></callerContext>"
       "<parameters/></request>"},
      {"signature only, escaped", true, "u", "", "x+y/z",
       "<?xml version=\"1.0\"?><request><clientVersion>6.13.4</clientVersion><instanceName>B</instanceName>"
       "<requestType>mkdirs</requestType><user>u</user><callerContext><signature>x%2By%2Fz</signature>"
       "</callerContext><parameters/></request>"},
      {"old form with user: three top-level elements", false, "bob", "ctx", "sig",
       "<?xml version=\"1.0\"?><requestType>mkdirs</requestType><user>bob</user><parameters/>"},
      {"old form without user: two", false, "", "", "",
       "<?xml version=\"1.0\"?><requestType>mkdirs</requestType><parameters/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QvfsRequestXml xml;
    ASSERT_EQ(xml.initRequest(wStr("mkdirs"), wStr(c.user), wStr("B"), c.newForm, wStr(c.context), wStr(c.signature)), 0);
    auto text = xml.getXmlString();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.expected);
  }
  // Absent texts behave as empty ones.
  QvfsRequestXml xml;
  ASSERT_EQ(xml.initRequest(wStr("mkdirs"), nullptr, nullptr, true, nullptr, nullptr), 0);
  EXPECT_EQ(*xml.getXmlString(),
            "<?xml version=\"1.0\"?><request><clientVersion>6.13.4</clientVersion><instanceName/>"
            "<requestType>mkdirs</requestType><parameters/></request>");
}

TEST(XmlWriter, FiveEntitiesEscapedInEveryText) {
  QvfsRequestXml xml;
  ASSERT_EQ(xml.initRequest(wStr("t"), wStr("a<b"), wStr("B&"), true, nullptr, nullptr), 0);
  xml.addRequestParameter(wStr("owner"), wStr("x&y<z>\"q'"));
  EXPECT_EQ(*xml.getXmlString(),
            "<?xml version=\"1.0\"?><request><clientVersion>6.13.4</clientVersion><instanceName>B&amp;</instanceName>"
            "<requestType>t</requestType><user>a&lt;b</user><parameters><owner>x&amp;y&lt;z&gt;&quot;q&apos;</owner>"
            "</parameters></request>");
}

TEST(XmlWriter, ParametersBeforeInitAreRefused) {
  QvfsRequestXml xml;
  EXPECT_EQ(xml.getParametersNode(), nullptr);
  EXPECT_EQ(xml.addRequestParameter(wStr("path"), wStr("x")), -1);
  EXPECT_EQ(xml.addRequestParameter(wStr("n"), int64_t{1}), -1);
  EXPECT_EQ(xml.addRequestParameter(wStr("t"), wList<QvoRenameBatchTask>({})), -1);
  EXPECT_EQ(xml.addRequestParameterForNames(nullptr, wStrings({"a"})), -1);
}

std::shared_ptr<QvoXAttr> wXAttr(int32_t ns, const char* name, const char* value) {
  auto x = std::make_shared<QvoXAttr>();
  x->setNameSpace(ns);
  x->setName(name ? wStr(name) : nullptr);
  x->setValue(value ? wStr(value) : nullptr);
  return x;
}

struct EncodingCase {
  const char* label;
  std::function<int32_t(QvfsRequestXml&)> add;
  int32_t rc;
  const char* params;
};

TEST(XmlWriter, EveryEncodingWithAbsentAndEmptyInput) {
  const Str p = wStr("p");
  auto block = std::make_shared<QvfsExtendedBlock>(wStr("BP-1"), 5, 42, 1001);
  block->setBackendType(1);
  block->setBackendLocation(wStr("loc"));
  block->setBlockCrc64(18446744073709551615ull);
  auto delta = std::make_shared<QvfsDeltaBlockInfo>();
  delta->setNumBytes(10);
  delta->setFileOffset(20);
  delta->setBackendType(1);
  auto noLocation = std::make_shared<QvfsDeltaBlockInfo>();
  noLocation->setBackendLocation(wStr(""));
  auto acl = std::make_shared<QvoAclEntry>(QVO_ACL_ENTRY_TYPE_USER, wStr("alice"), 7, QVO_ACL_ENTRY_SCOPE_DEFAULT);
  auto aclNoName = std::make_shared<QvoAclEntry>(QVO_ACL_ENTRY_TYPE_OTHER, nullptr, 5, QVO_ACL_ENTRY_SCOPE_ACCESS);
  auto source = std::make_shared<QvoConcatSource>();
  source->setPath(wStr("/a"));
  auto emptySource = std::make_shared<QvoConcatSource>();
  auto policy = std::make_shared<QvfsStoragePolicyInfo>();
  policy->restoreDays = 3;
  auto config = std::make_shared<QvoStringPairMap>();
  (*config)[wStr("k")] = wStr("");
  auto badConfig = std::make_shared<QvoStringPairMap>();
  (*badConfig)[wStr("k")] = nullptr;

  const EncodingCase cases[] = {
      {"text", [&](auto& x) { return x.addRequestParameter(p, wStr("v")); }, 0, "<p>v</p>"},
      {"text empty", [&](auto& x) { return x.addRequestParameter(p, wStr("")); }, 1, ""},
      {"text absent", [&](auto& x) { return x.addRequestParameter(p, Str()); }, 1, ""},
      {"int8 as a number", [&](auto& x) { return x.addRequestParameter(p, int8_t{-5}); }, 0, "<p>-5</p>"},
      {"int32 permission 0755", [&](auto& x) { return x.addRequestParameter(p, int32_t{0755}); }, 0, "<p>493</p>"},
      {"int64 min", [&](auto& x) { return x.addRequestParameter(p, INT64_MIN); }, 0, "<p>-9223372036854775808</p>"},
      {"uint64 max", [&](auto& x) { return x.addRequestParameter(p, UINT64_MAX); }, 0, "<p>18446744073709551615</p>"},
      {"bool", [&](auto& x) { return x.addRequestParameter(p, true); }, 0, "<p>true</p>"},
      {"xattr", [&](auto& x) { return x.addRequestParameter(p, wXAttr(1, "user.a", "v")); }, 0,
       "<p><namespace>1</namespace><name>user.a</name><value>v</value></p>"},
      {"xattr empty name and value", [&](auto& x) { return x.addRequestParameter(p, wXAttr(0, "", nullptr)); }, 0,
       "<p><namespace>0</namespace></p>"},
      {"xattr absent", [&](auto& x) { return x.addRequestParameter(p, std::shared_ptr<QvoXAttr>()); }, 0, ""},
      {"xattr list, absent entry skipped",
       [&](auto& x) { return x.addRequestParameter(p, wList<QvoXAttr>({wXAttr(2, "n", ""), nullptr})); }, 1,
       "<p><xAttr><namespace>2</namespace><name>n</name></xAttr></p>"},
      {"xattr list empty", [&](auto& x) { return x.addRequestParameter(p, wList<QvoXAttr>({})); }, 0, ""},
      {"xattr list absent", [&](auto& x) { return x.addRequestParameter(p, QvfsRequestXml::ListPtr<QvoXAttr>()); }, 0,
       ""},
      {"acl list", [&](auto& x) { return x.addRequestParameter(p, wList<QvoAclEntry>({acl, aclNoName})); }, 1,
       "<p><aclEntry><scope>1</scope><name>alice</name><type>0</type><permission>7</permission></aclEntry>"
       "<aclEntry><scope>0</scope><type>3</type><permission>5</permission></aclEntry></p>"},
      {"acl list empty", [&](auto& x) { return x.addRequestParameter(p, wList<QvoAclEntry>({})); }, 0, ""},
      {"block", [&](auto& x) { return x.addRequestParameter(p, block); }, 0,
       "<p><poolId>BP-1</poolId><blockId>5</blockId><generationStamp>1001</generationStamp><numBytes>42</numBytes>"
       "<backendType>1</backendType><backendLocation>loc</backendLocation>"
       "<blockCrc64>18446744073709551615</blockCrc64></p>"},
      {"block without pool id",
       [&](auto& x) { return x.addRequestParameter(p, std::make_shared<QvfsExtendedBlock>()); }, 0,
       "<p><blockId>0</blockId><generationStamp>0</generationStamp><numBytes>0</numBytes><backendType>0</backendType>"
       "<backendLocation>.wykedata</backendLocation><blockCrc64>0</blockCrc64></p>"},
      {"block absent", [&](auto& x) { return x.addRequestParameter(p, std::shared_ptr<QvfsExtendedBlock>()); }, 0, ""},
      {"delta list", [&](auto& x) { return x.addRequestParameter(p, wList<QvfsDeltaBlockInfo>({delta, noLocation})); },
       1,
       "<p><deltaBlock><numBytes>10</numBytes><fileOffset>20</fileOffset><dataType>0</dataType>"
       "<backendType>1</backendType><backendLocation>.wykedata</backendLocation></deltaBlock>"
       "<deltaBlock><numBytes>0</numBytes><fileOffset>0</fileOffset><dataType>0</dataType>"
       "<backendType>0</backendType></deltaBlock></p>"},
      {"delta list empty writes an empty element",
       [&](auto& x) { return x.addRequestParameter(p, wList<QvfsDeltaBlockInfo>({})); }, 1, "<p/>"},
      {"delta list absent",
       [&](auto& x) { return x.addRequestParameter(p, QvfsRequestXml::ListPtr<QvfsDeltaBlockInfo>()); }, 1, ""},
      {"concat sources", [&](auto& x) { return x.addRequestParameter(p, wList<QvoConcatSource>({source, emptySource})); },
       0, "<p><source>/a</source></p>"},
      {"concat empty", [&](auto& x) { return x.addRequestParameter(p, wList<QvoConcatSource>({})); }, 0, ""},
      {"rename types: one element per entry",
       [&](auto& x) { return x.addRequestParameterRename2Types(p, wStrings({"FILE", ""})); }, 0,
       "<p><type>FILE</type></p><p/>"},
      {"rename types absent", [&](auto& x) { return x.addRequestParameterRename2Types(p, nullptr); }, 0, ""},
      {"file status absent", [&](auto& x) { return x.addRequestParameter(p, std::shared_ptr<QvoFileStatus>()); }, -1,
       ""},
      {"storage policy", [&](auto& x) { return x.addRequestParameter(p, policy); }, 0,
       "<p><restoreDays>3</restoreDays></p>"},
      {"storage policy absent",
       [&](auto& x) { return x.addRequestParameter(p, std::shared_ptr<QvfsStoragePolicyInfo>()); }, 0, ""},
      {"user-group mappings: sibling elements",
       [&](auto& x) {
         return x.addRequestParameter(
             p, wList<QvfsUserGroupsMapping>({std::make_shared<QvfsUserGroupsMapping>(wStr("u1"), wStrings({"g1", "", "g2"})),
                                              std::make_shared<QvfsUserGroupsMapping>(wStr(""), nullptr)}));
       },
       1, "<p><user>u1</user><groups><group>g1</group><group>g2</group></groups></p><p><groups/></p>"},
      {"user-group mappings empty", [&](auto& x) { return x.addRequestParameter(p, wList<QvfsUserGroupsMapping>({})); },
       0, ""},
      {"proxy rules",
       [&](auto& x) {
         return x.addRequestParameter(p, wList<QvfsProxyUserRule>({std::make_shared<QvfsProxyUserRule>(
                                             wStr("px"), wStrings({"u", ""}), wStrings({}), nullptr)}));
       },
       0, "<p><proxyUser>px</proxyUser><users><user>u</user></users><groups/><hosts/></p>"},
      {"rename tasks, paths encoded",
       [&](auto& x) {
         return x.addRequestParameter(p, wList<QvoRenameBatchTask>({std::make_shared<QvoRenameBatchTask>(wStr("/x y"), wStr("/z")),
                                                                    nullptr}));
       },
       1, "<p><task><source>%2Fx%20y</source><destination>%2Fz</destination></task></p>"},
      {"rename tasks empty", [&](auto& x) { return x.addRequestParameter(p, wList<QvoRenameBatchTask>({})); }, 0, ""},
      {"remove tasks",
       [&](auto& x) {
         return x.addRequestParameter(p, wList<QvoRemoveBatchTask>({std::make_shared<QvoRemoveBatchTask>(wStr("/a+b"), true),
                                                                    std::make_shared<QvoRemoveBatchTask>(wStr(""), false)}));
       },
       1,
       "<p><task><path>%2Fa%2Bb</path><recursive>true</recursive></task>"
       "<task><recursive>false</recursive></task></p>"},
      {"content-summary tasks",
       [&](auto& x) {
         return x.addRequestParameter(
             p, wList<QvoGetContentSummaryBatchTask>({std::make_shared<QvoGetContentSummaryBatchTask>(wStr("/s"))}));
       },
       1, "<p><task><path>%2Fs</path></task></p>"},
      {"file-status tasks",
       [&](auto& x) {
         return x.addRequestParameter(
             p, wList<QvoGetFileStatusBatchTask>({std::make_shared<QvoGetFileStatusBatchTask>(wStr("/f&"))}));
       },
       1, "<p><task><path>%2Ff%26</path></task></p>"},
      {"listing tasks",
       [&](auto& x) {
         return x.addRequestParameter(p, wList<QvoListDirBatchTask>({std::make_shared<QvoListDirBatchTask>(wStr("/d"), true)}));
       },
       1, "<p><task><path>%2Fd</path><needLocation>true</needLocation></task></p>"},
      {"config: value written even when empty", [&](auto& x) { return x.addRequestParameterForConfig(nullptr, config); },
       1, "<NamespaceConfiguration><property><name>k</name><value/></property></NamespaceConfiguration>"},
      {"config with an absent value: nothing", [&](auto& x) { return x.addRequestParameterForConfig(nullptr, badConfig); },
       -1, ""},
      {"config empty", [&](auto& x) { return x.addRequestParameterForConfig(nullptr, std::make_shared<QvoStringPairMap>()); },
       0, ""},
      {"names", [&](auto& x) { return x.addRequestParameterForNames(nullptr, wStrings({"a", "b"})); }, 1,
       "<NamespaceConfiguration><name>a</name><name>b</name></NamespaceConfiguration>"},
      {"names with an empty one: nothing",
       [&](auto& x) { return x.addRequestParameterForNames(nullptr, wStrings({"a", ""})); }, -1, ""},
      {"inventory fields", [&](auto& x) { return x.addRequestParameterForDumpInventoryFields(nullptr, wStrings({"f"})); },
       1, "<fields><field>f</field></fields>"},
      {"inventory fields empty list",
       [&](auto& x) { return x.addRequestParameterForDumpInventoryFields(nullptr, wStrings({})); }, 1, "<fields/>"},
      {"inventory fields absent", [&](auto& x) { return x.addRequestParameterForDumpInventoryFields(nullptr, nullptr); },
       0, ""},
      {"inventory field empty: nothing",
       [&](auto& x) { return x.addRequestParameterForDumpInventoryFields(nullptr, wStrings({""})); }, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QvfsRequestXml xml;
    ASSERT_EQ(xml.initRequest(wStr("t"), nullptr, nullptr, false, nullptr, nullptr), 0);
    EXPECT_EQ(c.add(xml), c.rc);
    auto text = xml.getXmlString();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, wDoc(c.params));
  }
}

TEST(XmlWriter, FileStatusEncoding) {
  auto status = std::make_shared<QvoFileStatus>();
  status->length = 7;
  status->permission = std::make_shared<QvoFilePermission>(int16_t{01755});
  status->owner = wStr("o");
  status->group = wStr("");
  status->mtime = 2;
  status->atime = 3;
  status->symlink = std::make_shared<QvoPath>(wStr("dfs://b.ep/t/x"));
  status->symlink->init(std::make_shared<QvoStoreHandleCtx>());
  status->type = QVO_FILE_TYPE_SYMLINK;
  status->storagePolicy = 67;
  status->fsState = 1;
  status->storageState = 2;
  status->blockSize = 4096;
  status->replication = 3;
  status->fileId = wStr("99");
  QvfsRequestXml xml;
  ASSERT_EQ(xml.initRequest(wStr("t"), nullptr, nullptr, false, nullptr, nullptr), 0);
  EXPECT_EQ(xml.addRequestParameter(wStr("status"), status), 1);
  EXPECT_EQ(*xml.getXmlString(),
            wDoc("<status><length>7</length><permission>1005</permission><owner>o</owner><mtime>2</mtime>"
                 "<atime>3</atime><symlink>/t/x</symlink><fileType>3</fileType><storagePolicy>67</storagePolicy>"
                 "<fsState>1</fsState><storageState>2</storageState><blockSize>4096</blockSize>"
                 "<blockReplication>3</blockReplication><fileId>99</fileId></status>"));
}

TEST(XmlWriter, TextsNotAllowedInXmlAreRefusedAndNothingIsPrinted) {
  const std::string bad[] = {std::string("a\0b", 3), "bell\x07", "\x1f", "bad\xff utf8", "\xef\xbf\xbe" /* U+FFFE */,
                             "\xed\xa0\x80" /* surrogate */};
  for (const auto& text : bad) {
    SCOPED_TRACE(testing::PrintToString(text));
    QvfsRequestXml xml;
    ASSERT_EQ(xml.initRequest(wStr("setXAttr"), wStr("u"), wStr("B"), true, nullptr, nullptr), 0);
    auto x = wXAttr(1, "user.k", nullptr);
    x->setValue(wStr(text));
    EXPECT_EQ(xml.addRequestParameter(wStr("xAttr"), x), -1);
    EXPECT_FALSE(xml.getXmlString());
    ASSERT_TRUE(xml.getRefusal());
    EXPECT_EQ(xml.getRefusal()->code(), QVFS_INVALID_ARGUMENT);
    EXPECT_EQ(QvfsStatus::toCoreCode(xml.getRefusal()->code()), QvoStatusCode::INVALID_VALUE);
  }
  // The same in the envelope and in plain texts.
  QvfsRequestXml envelope;
  EXPECT_EQ(envelope.initRequest(wStr("t"), wStr(std::string("u\0", 2)), wStr("B"), true, nullptr, nullptr), -1);
  EXPECT_FALSE(envelope.getXmlString());
  QvfsRequestXml owner;
  ASSERT_EQ(owner.initRequest(wStr("t"), nullptr, nullptr, false, nullptr, nullptr), 0);
  EXPECT_EQ(owner.addRequestParameter(wStr("owner"), wStr("o\x01")), -1);
  EXPECT_FALSE(owner.getXmlString());
  // Tab, line feed, carriage return and any other character are fine.
  QvfsRequestXml good;
  ASSERT_EQ(good.initRequest(wStr("t"), nullptr, nullptr, false, nullptr, nullptr), 0);
  EXPECT_EQ(good.addRequestParameter(wStr("v"), wStr("a\tb\nc\rd \xc3\xa9 \xf0\x9f\x98\x80")), 0);
  ASSERT_TRUE(good.getXmlString());
  EXPECT_FALSE(good.getRefusal());
}

TEST(XmlWriter, LoggedDocumentLeavesOutTheSignature) {
  qvo::testing::LogCapture log;  // verbosity 99
  QvfsRequestXml xml;
  ASSERT_EQ(xml.initRequest(wStr("getFileInfo"), wStr("u"), wStr("B"), true, wStr("ctx"), wStr("SECRET/SIG")), 0);
  xml.addRequestParameter(wStr("path"), QvfsRequestXml::encodePath(wStr("/f")));
  auto text = xml.getXmlString();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("<signature>SECRET%2FSIG</signature>"), std::string::npos);
  EXPECT_TRUE(log.contains("<context>ctx</context><signature>***</signature>"));
  EXPECT_TRUE(log.contains("<path>%2Ff</path>"));
  EXPECT_TRUE(log.linesWithAny({"SECRET"}).empty());
}

TEST(XmlWriter, EncodePath) {
  EXPECT_EQ(*QvfsRequestXml::encodePath(wStr("/dir/a b")), "%2Fdir%2Fa%20b");
  EXPECT_EQ(*QvfsRequestXml::encodePath(wStr("Az09-._~+%\xc3\xa9")), "Az09-._~%2B%25%C3%A9");
  EXPECT_EQ(*QvfsRequestXml::encodePath(wStr("")), "");
  EXPECT_EQ(*QvfsRequestXml::encodePath(nullptr), "");
}

}  // namespace
