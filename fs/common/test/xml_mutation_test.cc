// Mutated replies through every reader (run it under the sanitizer build too): truncated, bytes
// flipped, elements duplicated or removed, deep nesting, DOCTYPEs declaring entities. Nothing
// crashes or reads out of bounds; each reply gives its fields or a failure; no declared entity is
// ever expanded.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <iterator>
#include <set>

#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_namespace_records.h"
#include "core/qvo_acl.h"
#include "core/qvo_batch.h"
#include "core/qvo_file_status.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_storage_policy.h"
#include "core/qvo_xattr.h"
#include "core/storage/qvfs_delta_block.h"
#include "core/storage/qvfs_located_blocks.h"
#include "core/xml/qvfs_response_xml.h"
#include "xml_replies.h"

namespace {

using namespace qvfs_xml_replies;
using MNode = rapidxml::xml_node<char>;

// Each reply must be well formed and end with the closing tag's last character. A trailing newline
// would leave a prefix that still parses, and EveryTruncationFails requires each proper prefix to
// be refused. Length matters too, because the byte-flipping test runs all readers six times for
// each byte.
std::vector<std::string> mGoldenReplies() {
  return {
      "<response>" + statusXml() + "</response>",
      "<response><nextMarker>%2Fd%2Fb</nextMarker><isTruncated>true</isTruncated><fileStatuses>" +
          statusXml({{"path", "<path>a</path>"}}) + statusXml({{"path", "<path>b</path>"}, {"symlink", "<symlink>%2Fx</symlink>"}}) +
          "</fileStatuses></response>",
      blockLocationsXml(),
      batchXml(detailXml(0, true, "<result>true</result>") +
               detailXml(1, false, "<errCode>30001</errCode><errMsg>no%20file</errMsg>")),
      batchXml(detailXml(1, true, "<fileStatuses>" + statusXml({{"path", "<path>a</path>"}}) + "</fileStatuses>") +
               detailXml(1, true, "<fileStatuses>" + statusXml({{"path", "<path>b</path>"}}) + "</fileStatuses>") +
               detailXml(2, false, "<errCode>30019</errCode><errMsg>x</errMsg>")),
      batchXml(detailXml(0, true,
                         "<summary><length>1</length><fileCount>2</fileCount><directoryCount>3</directoryCount>"
                         "<quota>4</quota><spaceConsumed>5</spaceConsumed><spaceQuota>6</spaceQuota></summary>" +
                             statusXml())),
      "<response><accessPolicies><policy><policyType>1</policyType><policyStr>p</policyStr></policy></accessPolicies>"
      "<xAttrs><xAttr><namespace>1</namespace><name>user.k</name><value>v</value></xAttr></xAttrs>"
      "<result><owner>o</owner><group>g</group><permission>493</permission><stickyBit>false</stickyBit>"
      "<entries><aclEntry><type>0</type><scope>0</scope><permission>7</permission><name>n</name></aclEntry></entries>"
      "<fromSnapshot>a</fromSnapshot><toSnapshot>b</toSnapshot><snapshotRoot>%2Fr</snapshotRoot><diffList>"
      "<diffEntry><diffType>Modify</diffType><sourcePath>%2Fs</sourcePath><targetPath>%2Ft</targetPath></diffEntry>"
      "</diffList></result><accessInfo/></response>",
      "<response><serverDefaults><blockSize>1</blockSize><bytesPerChecksum>512</bytesPerChecksum>"
      "<writePacketSize>2</writePacketSize><replication>3</replication><fileBufferSize>4</fileBufferSize>"
      "<encryptDataTransfer>true</encryptDataTransfer><trashInterval>5</trashInterval><checksumType>1</checksumType>"
      "<keyProviderUri>k</keyProviderUri><storagePolicyId>6</storagePolicyId></serverDefaults>"
      "<quotaUsage><quota>1</quota><fileAndDirectoryCount>2</fileAndDirectoryCount><spaceQuota>3</spaceQuota>"
      "<spaceConsumed>4</spaceConsumed><storageTypeQuotas><storageTypeQuota><storageType>2</storageType>"
      "<quota>5</quota><consumed>6</consumed></storageTypeQuota></storageTypeQuotas></quotaUsage>"
      "<stats><timestamp>1</timestamp><directoryCount>2</directoryCount><fileCount>3</fileCount><size>4</size>"
      "<stdSize>5</stdSize><iaSize>6</iaSize><arSize>7</arSize><coldArSize>8</coldArSize>"
      "<deepColdArSize>9</deepColdArSize></stats><jobList><jobEntry><jobState>S</jobState></jobEntry></jobList>"
      "</response>",
      "<?xml version=\"1.0\"?><response><errCode>30001</errCode><errMsg>File%20does+not%20exist</errMsg></response>",
  };
}

// When the parse is refused the other members stay empty. `fields` also stays empty when the reply
// parses but holds no readable single status, so two outcomes can be compared without checking
// first.
struct MOutcome {
  bool parsed = false;
  // Names of the readers that succeeded, and the text of a single file status read.
  std::set<std::string> succeeded;
  std::string fields;
};

// Runs every reader on the response element; each must succeed or fail with a reply-corruption or
// bad-argument status.
MOutcome mRunAll(const std::string& body) {
  MOutcome out;
  QvfsResponseXml xml;
  auto st = xml.parseResponse(std::make_shared<std::string>(body));
  if (!st->isOk()) {
    EXPECT_EQ(st->code(), QVFS_CORRUPTION);
    return out;
  }
  out.parsed = true;
  auto* r = xml.getResponseNode();
  // A bad argument is an accepted outcome besides corruption, because some readers report it for
  // well-formed markup with unusable content, such as a broken percent escape in a path or an
  // unknown difference type.
  auto note = [&](const char* reader, const QvfsStatusPtr& status) {
    EXPECT_TRUE(status->isOk() || status->code() == QVFS_CORRUPTION || status->code() == QVFS_INVALID_ARGUMENT)
        << reader << ": " << status->toString();
    if (status->isOk()) out.succeeded.insert(reader);
  };
  auto fs = std::make_shared<QvfsFileStatus>();
  note("status", xml.getFileStatus(r, fs));
  // The text is taken after a success alone, because a failed read can leave the status partly
  // filled.
  if (out.succeeded.count("status")) out.fields += fs->toString();
  auto cs = std::make_shared<QvoFileStatus>();
  // The pointer's type selects the overload, so the same element is read once into the service
  // form and once into the core form.
  note("coreStatus", xml.getFileStatus(r, cs));
  note("statuses", xml.getFileStatuses(r, std::make_shared<std::vector<std::shared_ptr<QvfsFileStatus>>>()));
  note("coreStatuses", xml.getFileStatuses(r, std::make_shared<std::vector<std::shared_ptr<QvoFileStatus>>>()));
  std::shared_ptr<std::string> marker;
  note("marker", xml.getPath(r, "nextMarker", marker, std::make_shared<std::string>(), true));
  std::shared_ptr<QvfsLocatedBlocksInfo> blocks;
  note("blocks", xml.getLocatedBlocks(r, blocks));
  std::shared_ptr<QvfsLocatedBlock> last;
  // The element is looked up first and the reader is skipped when there is none, so a reply
  // without lastBlock has no such name among its successes.
  if (auto* l = r->first_node("lastBlock")) note("lastBlock", xml.getLocatedBlock(l, last));
  note("policies", xml.getAccessPolicies(r, std::make_shared<QvoAccessPolicyList>()));
  QvfsResponseXml::ListPtr<QvoXAttr> xattrs;
  note("xattrs", xml.getXAttrs(r, "xAttrs", xattrs));
  std::shared_ptr<QvoAclStatus> acl;
  // The ACL and the difference report are both read from an element named "result". The golden
  // reply for them puts both sets of fields into one element so that both readers can succeed on
  // it.
  note("acl", xml.getAclStatus(r, "result", acl));
  std::shared_ptr<QvoSnapshotDiffReport> diff;
  note("diff", xml.getDiffReport(r, "result", diff));
  note("diffList", xml.getDiffList(r, std::make_shared<QvoDiffReportEntryList>()));
  note("jobs", xml.getJobList(r, std::make_shared<QvoStrings>()));
  std::shared_ptr<QvoServerDefaults> defaults;
  note("defaults", xml.getServerDefaults(r, defaults));
  std::shared_ptr<QvfsQuotaUsage> quota;
  note("quota", xml.getQuotaUsage(r, quota));
  std::shared_ptr<QvfsDirectoryStats> stats;
  note("stats", xml.getDirStats(r, stats));
  std::shared_ptr<QvoRenameBatchResult> rename;
  note("rename", xml.getQvoRenameBatchResult(r, rename));
  std::shared_ptr<QvoRemoveBatchResult> remove;
  note("remove", xml.getQvoRemoveBatchResult(r, remove));
  std::shared_ptr<QvoGetContentSummaryBatchResult> summary;
  note("summary", xml.getQvoGetContentSummaryBatchResult(r, summary));
  std::shared_ptr<QvfsGetFileStatusBatchResult> fileBatch;
  note("fileBatch", xml.getQvfsGetFileStatusBatchResult(r, fileBatch));
  std::shared_ptr<QvfsListDirBatchResult> listBatch;
  note("listBatch", xml.getQvfsListDirBatchResult(r, listBatch));
  int32_t code = 0;
  std::shared_ptr<std::string> msg;
  // The code and the message are optional here, so a reply without them reads as 0 and null and
  // counts as a success.
  note("errCode", xml.getNodeInt(r, "errCode", code, 0, false));
  note("errMsg", xml.getPath(r, "errMsg", msg, nullptr, false));
  return out;
}

TEST(XmlMutation, GoldenRepliesAreReadWhole) {
  for (const auto& body : mGoldenReplies()) {
    SCOPED_TRACE(body);
    const MOutcome o = mRunAll(body);
    EXPECT_TRUE(o.parsed);
    EXPECT_FALSE(o.succeeded.empty());
  }
}

// The length runs from 0, the empty text, to one byte short of the whole reply. Besides the
// status, the response node must be null, so that no caller can reach a half-built tree.
TEST(XmlMutation, EveryTruncationFails) {
  for (const auto& body : mGoldenReplies()) {
    for (size_t n = 0; n < body.size(); ++n) {
      SCOPED_TRACE(body.substr(0, n));
      QvfsResponseXml xml;
      auto st = xml.parseResponse(std::make_shared<std::string>(body.substr(0, n)));
      EXPECT_EQ(st->code(), QVFS_CORRUPTION);
      EXPECT_EQ(xml.getResponseNode(), nullptr);
    }
  }
}

TEST(XmlMutation, FlippedBytesGiveFieldsOrAFailure) {
  // Each byte upsets a different layer: the first three break or create markup and entities, the
  // zero byte ends the text early for a parser of zero-terminated input, '%' starts a path escape,
  // and 0xff is not valid anywhere in UTF-8.
  const char values[] = {'<', '>', '&', '\0', '%', '\xff'};
  for (const auto& body : mGoldenReplies()) {
    for (size_t i = 0; i < body.size(); ++i) {
      for (const char v : values) {
        std::string mutated = body;
        mutated[i] = v;
        // The mutated text may hold zero or unprintable bytes, so it is printed in escaped form to
        // keep the trace readable.
        SCOPED_TRACE(testing::PrintToString(mutated));
        // The outcome is dropped because a flipped byte may legitimately leave the reply readable.
        // What counts is the check on each status inside mRunAll, and that the readers return at
        // all.
        mRunAll(mutated);
      }
    }
  }
}

// The reply with its k-th element (document order) duplicated in place, or removed.
std::string mEdit(const std::string& body, size_t k, bool duplicate, bool& found) {
  // The parser writes into this buffer and the nodes point into it. It is declared before `doc` so
  // that it outlives the document.
  std::string copy = body;
  rapidxml::xml_document<char> doc;
  // With no flags set, rapidxml keeps neither the XML declaration nor comments, so the printed
  // result lacks them even when the original had them.
  doc.parse<0>(copy.data());
  std::vector<MNode*> elements;
  // The walk uses its own stack and starts at the document, which is a node too but is not counted
  // as an element. Index 0 is therefore the response element.
  std::vector<MNode*> stack = {&doc};
  while (!stack.empty()) {
    MNode* n = stack.back();
    stack.pop_back();
    std::vector<MNode*> children;
    for (MNode* c = n->first_node(); c != nullptr; c = c->next_sibling()) {
      if (c->type() == rapidxml::node_element) children.push_back(c);
    }
    // Children are pushed last to first so that the first one is popped next, which gives document
    // order. For <r><a><b/></a><c/></r> the list is r, a, b, c, so k = 1 edits a and k = 3 edits
    // c.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    if (n != &doc) elements.push_back(n);
  }
  // This flag is how the caller learns the number of elements: it raises k until the flag turns
  // false. The empty string returned with it is not a reply to test.
  found = k < elements.size();
  if (!found) return {};
  MNode* e = elements[k];
  if (duplicate) {
    // insert_node puts the new node before the given sibling, or at the end when that is null, so
    // the copy lands directly behind the original in both cases. The original thus stays the first
    // occurrence, which is the one the getters read.
    e->parent()->insert_node(e->next_sibling(), doc.clone_node(e));
  } else {
    // Removing element 0 leaves a document with nothing to print, so the result is an empty text,
    // which the parser wrapper refuses.
    e->parent()->remove_node(e);
  }
  std::string out;
  // Indentation is turned off so that printing adds no whitespace between the elements. Special
  // characters in text are escaped again on output.
  rapidxml::print(std::back_inserter(out), doc, rapidxml::print_no_indenting);
  return out;
}

TEST(XmlMutation, DuplicatedElementsKeepTheFirstAndRemovedOnesFailOrRead) {
  for (const auto& body : mGoldenReplies()) {
    const MOutcome original = mRunAll(body);
    bool found = true;
    // The loop ends through `found` once k passes the last element. Both mEdit calls get the same
    // k and the same body, so the second one cannot end the loop early.
    for (size_t k = 0; found; ++k) {
      const std::string dup = mEdit(body, k, true, found);
      if (!found) break;
      SCOPED_TRACE(dup);
      const MOutcome d = mRunAll(dup);
      // The check goes one way: a reader that succeeded on the original must also succeed on the
      // duplicated reply. This covers k = 0 as well, where the reply has two response elements in
      // a row.
      for (const auto& reader : original.succeeded) EXPECT_TRUE(d.succeeded.count(reader)) << reader;
      EXPECT_EQ(d.fields, original.fields);
      // Nothing is compared for the removal, since the missing element may have been required or
      // optional. mRunAll still checks that each reader reports an accepted status.
      mRunAll(mEdit(body, k, false, found));
    }
  }
}

// rapidxml descends into nested elements by recursion, so deep input can exhaust the stack. The
// depth has to be measured and refused before the parser runs.
TEST(XmlMutation, DeepNestingIsRefusedWithoutRecursion) {
  for (const int depth : {200, 100000}) {
    std::string body = "<response>";
    // The attribute value holds a '>', so a scan that ends a tag at the first such character would
    // misjudge where the tag stops.
    for (int i = 0; i < depth; ++i) body += "<a x='>'>";
    for (int i = 0; i < depth; ++i) body += "</a>";
    body += "</response>";
    QvfsResponseXml xml;
    EXPECT_EQ(xml.parseResponse(std::make_shared<std::string>(body))->text(), "Bad Rest Response");
  }
  // Nesting hidden from a naive scan: closers inside comments, CDATA and attribute values.
  std::string hidden = "<response>";
  // Each round opens one real <a> and leaves it open, while </a> appears three times in places
  // where it closes nothing. A scan that counted those closers would see the depth fall when it in
  // fact grows by one. The <b> closes itself and adds no level.
  for (int i = 0; i < 100000; ++i) hidden += "<a><!--</a>--><![CDATA[</a>]]><b c=\"</a>\"/>";
  QvfsResponseXml xml;
  EXPECT_EQ(xml.parseResponse(std::make_shared<std::string>(hidden))->text(), "Bad Rest Response");
  // A reply as deep as the limit is read.
  std::string deep = "<response>";
  // The count starts at 2 because <response> and <v> take one level each. With a limit of 10 the
  // loop would add 8 levels, giving 1 + 8 + 1 = 10. The empty <a/> before each opener shows that
  // siblings which close themselves do not add to the depth.
  for (int i = 2; i < QvfsResponseXml::MAX_DEPTH; ++i) deep += "<a/><a>";
  deep += "<v>1</v>";
  for (int i = 2; i < QvfsResponseXml::MAX_DEPTH; ++i) deep += "</a>";
  deep += "</response>";
  QvfsResponseXml ok;
  EXPECT_TRUE(ok.parseResponse(std::make_shared<std::string>(deep))->isOk());
}

// Markup the parser passes over as a whole, spelled near the forms a scan for them could misread
// ("<!DOCTYPE" needs a blank before the parser takes it as a document type), and openers of
// elements whose name or attribute holds a quote. Each one leads the reply and opens every level;
// the guard must count the nesting as the parser reads it.
struct MendSpelling {
  const char* name;
  // Placed before <response>, so a scan that runs past its end would miss the nesting that
  // follows.
  std::string markup;
  // Must open exactly one element that stays open, whatever skipped markup comes with it, since
  // the depth is computed from the number of openers.
  std::string opener;
  std::string closer;
};

// Each row must be something the parser accepts, because the test also expects a success at the
// depth limit. In the first row, "<!DOCTYPE[>" is an unknown declaration to the parser and ends at
// its first '>'. A scan that took it for a document type would look for a closing bracket and pass
// over the elements behind it.
std::vector<MendSpelling> mendSpellings() {
  return {
      {"doctype bracket without blank", "<!DOCTYPE[>", "<a>", "</a>"},
      {"doctype word run on", "<!DOCTYPEx [>", "<a>", "</a>"},
      {"doctype lower case", "<!doctype [>", "<a>", "</a>"},
      {"doctype with a closed subset", "<!DOCTYPE\n[<!ENTITY e '>'>]>", "<a>", "</a>"},
      {"doctype with nested brackets", "<!DOCTYPE r [[]]]>", "<a>", "</a>"},
      {"unknown declaration with bracket", "<!x [>", "<a>", "</a>"},
      {"cdata with a blank", "<![CDATA [>", "<a>", "</a>"},
      {"cdata holding markup", "<![CDATA[<!DOCTYPE[ <b> ]]>", "<a>", "</a>"},
      {"comment holding a bracket", "<!-- <!DOCTYPE[ -->", "<a>", "</a>"},
      {"processing instruction", "<?pi <!DOCTYPE[ ?>", "<a>", "</a>"},
      {"declaration", "<?xml version='1.0' [ ?>", "<a>", "</a>"},
      {"byte order mark", "\xEF\xBB\xBF", "<a>", "</a>"},
      {"quote in an element name", "", "<q\">", "</q\">"},
      {"quote in an attribute name", "", "<a b\"=''>", "</a>"},
      {"quote in an attribute value", "", "<a b='\"'>", "</a>"},
      {"doctype bracket on every level", "", "<a><!DOCTYPE[>", "</a>"},
      {"cdata bracket on every level", "", "<a><![CDATA [>", "</a>"},
  };
}

// A closed reply is levels + 2 deep, counting <response> and <v>. Without closing, the text stops
// right after the last opener, so it has no <v> and is also malformed.
std::string mendNested(const MendSpelling& s, int levels, bool closed) {
  std::string body = s.markup + "<response>";
  for (int i = 0; i < levels; ++i) body += s.opener;
  if (!closed) return body;
  body += "<v>1</v>";
  for (int i = 0; i < levels; ++i) body += s.closer;
  return body + "</response>";
}

TEST(MendXmlNesting, SpellingsThatHideMarkupAreCountedAsTheParserReadsThem) {
  for (const MendSpelling& s : mendSpellings()) {
    SCOPED_TRACE(s.name);
    // <response>, the levels and <v>: as deep as the limit.
    QvfsResponseXml atLimit;
    auto st = atLimit.parseResponse(std::make_shared<std::string>(mendNested(s, QvfsResponseXml::MAX_DEPTH - 2, true)));
    EXPECT_TRUE(st->isOk()) << st->text();
    // One level more than the passing case is the smallest depth that must be refused, so the pair
    // pins the limit exactly. 300 lies well beyond it.
    for (const int levels : {QvfsResponseXml::MAX_DEPTH - 1, 300}) {
      QvfsResponseXml deeper;
      EXPECT_EQ(deeper.parseResponse(std::make_shared<std::string>(mendNested(s, levels, true)))->text(),
                "Bad Rest Response")
          << levels;
    }
    // A million levels left open: refused before the parser descends into them.
    QvfsResponseXml open;
    // An unclosed reply and one that is too deep give the same text. The point here is that the
    // answer arrives at all, since a recursive descent through a million levels would be likely to
    // exhaust the stack.
    EXPECT_EQ(open.parseResponse(std::make_shared<std::string>(mendNested(s, 1000000, false)))->text(),
              "Bad Rest Response");
  }
}

TEST(XmlMutation, DeclaredEntitiesAreNeverExpanded) {
  // The declarations cover three forms: a plain entity, one that refers to another four times, and
  // an external one that names a file. The parser skips the document type without reading them, so
  // the references have no definition to expand.
  const std::string body =
      "<?xml version=\"1.0\"?><!DOCTYPE response [<!ENTITY x \"EXPANDED\"><!ENTITY y \"&x;&x;&x;&x;\">"
      "<!ENTITY file SYSTEM \"file:///etc/passwd\"><!ELEMENT response ANY>]>"
      "<response><errMsg>&y;</errMsg><owner>&file;</owner><plain>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;</plain>"
      "<xAttrs><xAttr><namespace>1</namespace><name>&x;</name></xAttr></xAttrs></response>";
  QvfsResponseXml xml;
  ASSERT_TRUE(xml.parseResponse(std::make_shared<std::string>(body))->isOk());
  auto* r = xml.getResponseNode();
  std::shared_ptr<std::string> text;
  ASSERT_TRUE(xml.getNodeString(r, "errMsg", text, nullptr, true)->isOk());
  // An undefined reference stays in the text as it was written, ampersand included, and does not
  // make the parse fail.
  EXPECT_EQ(*text, "&y;");
  ASSERT_TRUE(xml.getNodeString(r, "owner", text, nullptr, true)->isOk());
  EXPECT_EQ(*text, "&file;");
  ASSERT_TRUE(xml.getNodeString(r, "plain", text, nullptr, true)->isOk());
  // The five entities predefined by XML and the numeric references are decoded without any
  // declaration, so these and no others change the text.
  EXPECT_EQ(*text, "<>&\"'AB");
  QvfsResponseXml::ListPtr<QvoXAttr> xattrs;
  ASSERT_TRUE(xml.getXAttrs(r, "xAttrs", xattrs)->isOk());
  // The same rule must hold for text that reaches the caller through a structured reader.
  EXPECT_EQ(*(*xattrs)[0]->getName(), "&x;");
  // A character reference outside Unicode is a parse failure, not a crash.
  QvfsResponseXml bad;
  // The highest Unicode code point is 0x10FFFF, so this reference is the first one past the range.
  EXPECT_EQ(bad.parseResponse(std::make_shared<std::string>("<response><a>&#x110000;</a></response>"))->code(),
            QVFS_CORRUPTION);
}

}  // namespace
