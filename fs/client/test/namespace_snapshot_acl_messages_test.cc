// The messages of snapshots, ACLs and extended attributes: the body each request writes
// (compared as bytes) and what the four reading responses take from a reply.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/meta/qvfs_snapshot_acl_messages.h"
#include "core/qvo_acl.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_status.h"
#include "core/qvo_xattr.h"
#include "namespace_messages.h"

namespace nssnapacl {

using nsmsg::document;
using nsmsg::made;
using nsmsg::parse;
using nsmsg::reply;
using nswire::str;

struct GoldenCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::function<std::shared_ptr<QvfsHttpRequest>()> make;  // made and prepared
  std::string type;
  std::string subResource;
  std::string parameters;
};

template <class Request>
std::function<std::shared_ptr<QvfsHttpRequest>()> prepared(std::function<void(Request&)> set = {}) {
  // Each case stores this factory instead of a finished request, so the request is built inside
  // the running test. The setters run before prepareRequest because that is the step that writes
  // the body. An empty function leaves the fields unset.
  return [set] {
    auto r = made<Request>();
    if (set) set(*r);
    r->prepareRequest();
    return r;
  };
}

std::shared_ptr<QvoXAttr> xattr(const char* name, const char* value) {
  auto x = std::make_shared<QvoXAttr>();
  x->setNameSpace(1);
  x->setName(str(name));
  // A null value leaves the field unset, and the message then has no value element.
  if (value) x->setValue(str(value));
  return x;
}

QvfsAclSpecRequest::AclSpec aclSpec() {
  auto spec = std::make_shared<QvfsAclSpecRequest::AclSpec::element_type>();
  // The permission is the third argument, 7 here and 5 in the next entry. Type and scope are both
  // 0 in this entry and both 1 in the next, whose empty name is left out of the expected body.
  spec->push_back(std::make_shared<QvoAclEntry>(0, str("bob"), 7, 0));
  spec->push_back(std::make_shared<QvoAclEntry>(1, str(""), 5, 1));
  return spec;
}

std::vector<GoldenCase> goldenCases() {
  // Paths are percent-encoded inside the XML, so "/dir/a b" is written as %2Fdir%2Fa%20b. Snapshot
  // messages carry it in a path element, ACL and attribute messages in a src element.
  const std::string path = "<path>%2Fdir%2Fa%20b</path>";
  const std::string src = "<src>%2Fdir%2Fa%20b</src>";
  // An empty snapshot name writes no element at all. Names are escaped for XML but not
  // percent-encoded, so angle brackets in a name turn into entities. Allowing and disallowing
  // snapshots use the dfsadmin sub-resource, the other messages dfs.
  return {
      {"AllowSnapshot", prepared<QvfsAllowSnapshotInnerRequest>(), "allowSnapshot", "dfsadmin", path},
      {"DisallowSnapshot", prepared<QvfsDisAllowSnapshotInnerRequest>(), "disallowSnapshot", "dfsadmin", path},
      {"CreateSnapshot", prepared<QvfsCreateSnapshotInnerRequest>([](auto& r) { r.setSnapshotName(str("s1")); }),
       "createSnapshot", "dfs", path + "<snapshotName>s1</snapshotName>"},
      {"CreateSnapshotEmptyName",
       prepared<QvfsCreateSnapshotInnerRequest>([](auto& r) { r.setSnapshotName(str("")); }), "createSnapshot",
       "dfs", path},
      {"DeleteSnapshot", prepared<QvfsDeleteSnapshotInnerRequest>([](auto& r) { r.setSnapshotName(str("s<1>")); }),
       "deleteSnapshot", "dfs", path + "<snapshotName>s&lt;1&gt;</snapshotName>"},
      {"RenameSnapshot", prepared<QvfsRenameSnapshotInnerRequest>([](auto& r) {
         // The destination is set first, yet the body has the source first: the message fixes the
         // order of its elements, not the order of the setter calls.
         r.setDstSnapshotName(str("new"));
         r.setSrcSnapshotName(str("old"));
       }),
       "renameSnapshot", "dfs", path + "<srcSnapshotName>old</srcSnapshotName><dstSnapshotName>new</dstSnapshotName>"},
      {"SnapshotDiff", prepared<QvfsSnapshotDiffInnerRequest>([](auto& r) {
         r.setToSnapshot(str("s2"));
         r.setFromSnapshot(str("s1"));
       }),
       "snapshotDiff", "dfs", path + "<fromSnapshot>s1</fromSnapshot><toSnapshot>s2</toSnapshot>"},
      {"GetAclStatus", prepared<QvfsGetAclStatusInnerRequest>(), "getAclStatus", "dfs", src},
      {"RemoveAcl", prepared<QvfsRemoveAclInnerRequest>(), "removeAcl", "dfs", src},
      {"RemoveDefaultAcl", prepared<QvfsRemoveDefaultAclInnerRequest>(), "removeDefaultAcl", "dfs", src},
      {"ListXAttrs", prepared<QvfsListXAttrsInnerRequest>(), "listXAttrs", "dfs", src},
      {"SetAclEmptyList",
       prepared<QvfsSetAclInnerRequest>([](auto& r) {
         // An empty list writes no aclSpec element, which gives the same parameters as the list
         // that is never set in RemoveAclEntriesNoList.
         r.setAclSpec(std::make_shared<QvfsAclSpecRequest::AclSpec::element_type>());
       }),
       "setAcl", "dfs", src},
      {"SetAcl", prepared<QvfsSetAclInnerRequest>([](auto& r) { r.setAclSpec(aclSpec()); }), "setAcl", "dfs",
       src + "<aclSpec><aclEntry><scope>0</scope><name>bob</name><type>0</type><permission>7</permission></aclEntry>"
             "<aclEntry><scope>1</scope><type>1</type><permission>5</permission></aclEntry></aclSpec>"},
      {"ModifyAclEntries", prepared<QvfsModifyAclEntriesInnerRequest>([](auto& r) { r.setAclSpec(aclSpec()); }),
       "modifyAclEntries", "dfs",
       src + "<aclSpec><aclEntry><scope>0</scope><name>bob</name><type>0</type><permission>7</permission></aclEntry>"
             "<aclEntry><scope>1</scope><type>1</type><permission>5</permission></aclEntry></aclSpec>"},
      {"RemoveAclEntriesNoList", prepared<QvfsRemoveAclEntriesInnerRequest>(), "removeAclEntries", "dfs", src},
      {"GetXAttrs", prepared<QvfsGetXAttrsInnerRequest>([](auto& r) {
         r.setXAttrs(std::make_shared<QvfsGetXAttrsInnerRequest::XAttrs::element_type>(1, xattr("k", nullptr)));
       }),
       "getXAttrs", "dfs", src + "<xAttrs><xAttr><namespace>1</namespace><name>k</name></xAttr></xAttrs>"},
      {"SetXAttrFlagZero", prepared<QvfsSetXAttrInnerRequest>([](auto& r) {
         r.setXAttr(xattr("k", "v & w"));
         // Zero is a real flag and has to be written. The unset state is -1, as the test of
         // refused requests checks.
         r.setFlag(0);
       }),
       "setXAttr", "dfs",
       src + "<flag>0</flag><xAttr><namespace>1</namespace><name>k</name><value>v &amp; w</value></xAttr>"},
      {"RemoveXAttr", prepared<QvfsRemoveXAttrInnerRequest>([](auto& r) { r.setXAttr(xattr("k", nullptr)); }),
       "removeXAttr", "dfs", src + "<xAttr><namespace>1</namespace><name>k</name></xAttr>"},
  };
}

class SnapshotAclGolden : public ::testing::TestWithParam<GoldenCase> {};

// Compares the message at two stages: the body right after prepareRequest, then the URL once
// internalPrepareRequest has accepted the request. The file path appears in the body and not in
// the URL, which holds the bucket's host and the sub-resource.
TEST_P(SnapshotAclGolden, BodyIsTheExpectedBytesAndTheRequestIsSent) {
  const auto& c = GetParam();
  auto r = c.make();
  EXPECT_EQ(*r->getRequestType(), c.type);
  ASSERT_EQ(r->getQueryParams().size(), 1u);
  EXPECT_EQ(r->getQueryParams().begin()->first, c.subResource);
  EXPECT_EQ(*r->getBody(), document(c.type, c.parameters));
  r->internalPrepareRequest();
  EXPECT_TRUE(r->isPrepared()) << r->getPrepareStatus()->text();
  EXPECT_EQ(*r->getUrl(), "http://b.ns.example/?" + c.subResource);
}

INSTANTIATE_TEST_SUITE_P(Messages, SnapshotAclGolden, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return info.param.name; });

// Two requests that cannot be written, each with one fault: a flag still at -1, and a value
// holding a NUL character, which XML 1.0 has no way to carry. Both end with an empty body,
// INVALID_VALUE and no URL, so there is nothing to send.
TEST(SnapshotAclRequest, XAttrFlagNeverSetOrValueNotXmlIsNeverSent) {
  auto unset = made<QvfsSetXAttrInnerRequest>();
  unset->setXAttr(xattr("k", "v"));
  auto binary = made<QvfsSetXAttrInnerRequest>();
  // With the flag set, the value is this request's sole fault.
  binary->setFlag(3);
  binary->setXAttr(xattr("k", ""));
  // The explicit length of 3 keeps the NUL inside the string. Passed through xattr() as a plain C
  // string, the value would end after its first letter.
  binary->getXAttr()->setValue(str(std::string("a\0b", 3)));
  for (const auto& r : {unset, binary}) {
    r->prepareRequest();
    EXPECT_EQ(*r->getBody(), "");
    r->internalPrepareRequest();
    EXPECT_FALSE(r->isPrepared());
    EXPECT_EQ(QvfsStatus::toCoreCode(r->getPrepareStatus()->code()), QvoStatusCode::INVALID_VALUE);
    EXPECT_TRUE(QvoStrUtil::isEmpty(r->getUrl()));
  }
  EXPECT_EQ(unset->getFlag(), -1);
}

TEST(SnapshotAclResponse, ReadingResponsesTakeTheirElements) {
  QvfsGetAclStatusInnerResponse acl;
  ASSERT_TRUE(parse(acl, reply("<result><owner>alice</owner><group>staff</group><permission>493</permission>"
                               "<stickyBit>false</stickyBit><entries><aclEntry><type>0</type><scope>0</scope>"
                               "<permission>7</permission><name>bob</name></aclEntry></entries></result>"))
                  ->isOk());
  ASSERT_TRUE(acl.getResult());
  EXPECT_EQ(*acl.getResult()->getOwner(), "alice");
  QvfsGetAclStatusInnerResponse aclBad;
  // An owner alone is not enough: the reply is rejected, and the message names a missing element.
  EXPECT_EQ(parse(aclBad, reply("<result><owner>alice</owner></result>"))->text(),
            "Not Found required value : group");

  // The second attribute has no value element and still counts, so two entries are expected.
  const std::string attrs =
      "<xAttrs><xAttr><namespace>1</namespace><name>k</name><value>v</value></xAttr>"
      "<xAttr><namespace>0</namespace><name>j</name></xAttr></xAttrs>";
  QvfsGetXAttrsInnerResponse get;
  ASSERT_TRUE(parse(get, reply(attrs))->isOk());
  ASSERT_EQ(get.getResult()->size(), 2u);
  EXPECT_EQ(*(*get.getResult())[0]->getName(), "k");
  QvfsListXAttrsInnerResponse list;
  // A reply with no xAttrs element is an error for this response, while the snapshot difference
  // below accepts an equally bare reply.
  EXPECT_EQ(parse(list, reply(""))->code(), QVFS_CORRUPTION);

  QvfsSnapshotDiffInnerResponse diff;
  ASSERT_TRUE(parse(diff, reply("<result><fromSnapshot>s1</fromSnapshot><toSnapshot>s2</toSnapshot><snapshotRoot>"
                                "%2Fdir</snapshotRoot><diffList><diffEntry><diffType>Rename</diffType><sourcePath>"
                                "%2Fa</sourcePath><targetPath>%2Fb%20c</targetPath></diffEntry></diffList></result>"))
                  ->isOk());
  ASSERT_TRUE(diff.getDiffReport());
  // No report is no failure; the report stays null.
  QvfsSnapshotDiffInnerResponse noDiff;
  EXPECT_TRUE(parse(noDiff, reply(""))->isOk());
  EXPECT_FALSE(noDiff.getDiffReport());
}

// Both ways of reading are tried on each response. On success an xAttrs element with junk inside
// does no harm. The error reader turns errCode 30029 into QVFS_SNAPSHOT_ERROR, for the ACL and
// attribute changes as well as for the snapshot ones.
TEST(SnapshotAclResponse, ChangesReadNothingButAServiceErrorFails) {
  std::vector<std::shared_ptr<QvfsHttpResponse>> changes = {
      std::make_shared<QvfsAllowSnapshotInnerResponse>(),    std::make_shared<QvfsDisAllowSnapshotInnerResponse>(),
      std::make_shared<QvfsCreateSnapshotInnerResponse>(),   std::make_shared<QvfsDeleteSnapshotInnerResponse>(),
      std::make_shared<QvfsRenameSnapshotInnerResponse>(),   std::make_shared<QvfsSetAclInnerResponse>(),
      std::make_shared<QvfsRemoveAclInnerResponse>(),        std::make_shared<QvfsRemoveDefaultAclInnerResponse>(),
      std::make_shared<QvfsModifyAclEntriesInnerResponse>(), std::make_shared<QvfsRemoveAclEntriesInnerResponse>(),
      std::make_shared<QvfsSetXAttrInnerResponse>(),         std::make_shared<QvfsRemoveXAttrInnerResponse>()};
  for (const auto& r : changes) {
    EXPECT_TRUE(parse(*r, reply("<xAttrs><junk/></xAttrs>"))->isOk());
    EXPECT_EQ(r->parseErrorXml(str(reply("<errCode>30029</errCode>")))->code(), QVFS_SNAPSHOT_ERROR);
  }
}

}  // namespace nssnapacl
