// The messages of archiving, policies, locks and batch jobs: the body each request writes
// (compared as bytes) and what the responses read.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../common/test/xml_replies.h"
#include "ccapi/qvfs_namespace_records.h"
#include "ccapi/qvfs_storage_type.h"
#include "core/meta/qvfs_policy_batch_messages.h"
#include "core/qvo_batch.h"
#include "core/qvo_status.h"
#include "core/qvo_storage_policy.h"
#include "namespace_messages.h"

namespace nspolicy {

using nsmsg::document;
using nsmsg::made;
using nsmsg::parse;
using nsmsg::reply;
using nswire::str;

// `make` is a factory and not a finished request, because the table is built before the tests run.
// Each test then creates its own request.
struct GoldenCase {
  std::string name;
  std::function<std::shared_ptr<QvfsHttpRequest>()> make;  // made and prepared
  std::string type;
  std::string parameters;
};

// Returns a factory that makes a request, applies the optional setter and prepares it. The setter
// is captured by value because the factory outlives this call.
template <class Request>
std::function<std::shared_ptr<QvfsHttpRequest>()> prepared(std::function<void(Request&)> set = {}) {
  return [set] {
    auto r = made<Request>();
    // An empty std::function throws when it is called, so cases without a setter must skip it.
    if (set) set(*r);
    // Has to come after the setter: the body is written here, and values set later would not be in
    // it.
    r->prepareRequest();
    return r;
  };
}

std::vector<GoldenCase> goldenCases() {
  // The path "/dir/a b" from made() in its encoded form: slashes become %2F, and the space becomes
  // %20 and not a plus sign.
  const std::string p = "<path>%2Fdir%2Fa%20b</path>";
  // The owner is the largest unsigned 64-bit value, which would come out as -1 if it were written
  // as signed. The offset is never set by the cases and is still written, as 0.
  const std::string lock =
      p + "<offset>0</offset><length>100</length><pid>42</pid><owner>18446744073709551615</owner><type>1</type>";
  // Elements are compared as bytes, so their order counts. Cases without a setter pin the
  // defaults, such as one day for a restore. The root policy cases and the policy list show that
  // the path set by made() is not written where the request does not use it.
  return {
      {"ArchiveDefault", prepared<QvfsArchiveInnerRequest>(), "archive", p + "<storagePolicy>67</storagePolicy>"},
      {"UnarchiveDefault", prepared<QvfsUnarchiveInnerRequest>(), "unarchive", p + "<storagePolicy>65</storagePolicy>"},
      {"ArchiveNegativeCode", prepared<QvfsArchiveInnerRequest>([](auto& r) { r.setStoragePolicy(-5); }), "archive",
       p + "<storagePolicy>-5</storagePolicy>"},
      {"RestoreDefault", prepared<QvfsRestoreInnerRequest>(), "restore", p + "<days>1</days>"},
      {"CheckStoragePolicy", prepared<QvfsCheckStoragePolicyInnerRequest>(), "checkStoragePolicy", p},
      {"GetStoragePolicy", prepared<QvfsGetStoragePolicyInnerRequest>(), "getStoragePolicy", p},
      {"GetLocalStoragePolicy", prepared<QvfsGetLocalStoragePolicyInnerRequest>(), "getLocalStoragePolicy", p},
      {"UnsetStoragePolicy", prepared<QvfsUnsetStoragePolicyInnerRequest>(), "unsetStoragePolicy", p},
      {"SetStoragePolicy", prepared<QvfsSetStoragePolicyInnerRequest>([](auto& r) { r.setStoragePolicy(68); }),
       "setStoragePolicy", p + "<storagePolicy>68</storagePolicy>"},
      {"SetStoragePolicyOptions", prepared<QvfsSetStoragePolicyInnerRequest>([](auto& r) {
         // The options are nested in an element of their own, which is missing in the case above,
         // where none were set.
         r.setStoragePolicy(68);
         auto info = std::make_shared<QvfsStoragePolicyInfo>();
         info->restoreDays = 3;
         r.setStoragePolicyOptions(info);
       }),
       "setStoragePolicy",
       p + "<storagePolicy>68</storagePolicy><storagePolicyOptions><restoreDays>3</restoreDays></storagePolicyOptions>"},
      {"SetRootPolicy", prepared<QvfsSetRootPolicyInnerRequest>([](auto& r) { r.setRootPath(str("/r/x y")); }),
       "setRootPolicy", "<rootPath>%2Fr%2Fx%20y</rootPath>"},
      {"UnsetRootPolicy", prepared<QvfsUnsetRootPolicyInnerRequest>([](auto& r) { r.setRootPath(str("/r")); }),
       "unsetRootPolicy", "<rootPath>%2Fr</rootPath>"},
      {"ListAccessPolicies", prepared<QvfsListAccessPoliciesInnerRequest>(), "listAccessPolicies", ""},
      {"GetLock", prepared<QvfsGetLockInnerRequest>([](auto& r) {
         r.setLength(100);
         r.setPid(42);
         r.setOwner(UINT64_MAX);
         r.setType(1);
       }),
       "getLock", lock + "<clientName>DFSClient_1</clientName>"},
      {"SetLockNoClient", prepared<QvfsSetLockInnerRequest>([](auto& r) {
         r.setLength(100);
         r.setPid(42);
         r.setOwner(UINT64_MAX);
         r.setType(1);
         // An empty client name leaves the element out altogether, so this body ends after the
         // type, unlike the GetLock body above.
         r.setClientName(str(""));
       }),
       "setLock", lock},
      {"RenameBatchInOrder", prepared<QvfsRenameBatchInnerRequest>([](auto& r) {
         // The token is fixed because each batch request otherwise generates its own, and the
         // bytes would differ from run to run. Tasks are written in the order they were added.
         r.setRequestToken(str("tok"));
         r.addTask(str("/a"), str("/b"));
         r.addTask(str("/c d"), str("/e"));
       }),
       "renameBatch",
       "<requestToken>tok</requestToken><taskList><task><source>%2Fa</source><destination>%2Fb</destination></task>"
       "<task><source>%2Fc%20d</source><destination>%2Fe</destination></task></taskList>"},
      {"RemoveBatchNoTasks", prepared<QvfsRemoveBatchInnerRequest>([](auto& r) { r.setRequestToken(str("tok")); }),
       "removeBatch", "<requestToken>tok</requestToken>"},
      {"RemoveBatch", prepared<QvfsRemoveBatchInnerRequest>([](auto& r) {
         // With a task added, the taskList element appears. The case above has none and writes
         // only the token, with no empty list.
         r.setRequestToken(str("tok"));
         r.addTask(str("/a"), true);
       }),
       "removeBatch",
       "<requestToken>tok</requestToken><taskList><task><path>%2Fa</path><recursive>true</recursive></task>"
       "</taskList>"},
      {"SummaryBatch", prepared<QvfsGetContentSummaryBatchInnerRequest>([](auto& r) {
         r.setRequestToken(str("tok"));
         r.addTask(str("/a"));
       }),
       "getContentSummaryBatch", "<requestToken>tok</requestToken><taskList><task><path>%2Fa</path></task></taskList>"},
      {"FileInfoBatch", prepared<QvfsGetFileInfoBatchInnerRequest>([](auto& r) {
         r.setRequestToken(str("tok"));
         r.addTask(str("/a"));
       }),
       "getFileInfoBatch", "<requestToken>tok</requestToken><taskList><task><path>%2Fa</path></task></taskList>"},
      {"ListDirectoryBatch", prepared<QvfsListDirectoryBatchInnerRequest>([](auto& r) {
         r.setRequestToken(str("tok"));
         // A false flag is written out and not left off.
         r.addTask(str("/a"), false);
       }),
       "listDirectoryBatch",
       "<requestToken>tok</requestToken><taskList><task><path>%2Fa</path><needLocation>false</needLocation></task>"
       "</taskList>"},
      {"BatchJobResult", prepared<QvfsGetBatchJobResultInnerRequest>([](auto& r) {
         // The job type is sent as its name and not as its number.
         r.setJobType(QvfsBatchJobType_GET_FILE_INFO);
         r.setJobId(str("j1"));
       }),
       "getBatchJobResult", "<jobType>GET_FILE_INFO</jobType><jobId>j1</jobId>"},
      {"BatchJobResultNextPage", prepared<QvfsGetBatchJobResultInnerRequest>([](auto& r) {
         r.setJobType(QvfsBatchJobType_RENAME);
         r.setJobId(str("j1"));
         // The continuation token is written only when it is set, so the first page's request, in
         // the case above, has no such element.
         r.setContinuationToken(str("c2"));
       }),
       "getBatchJobResult", "<jobType>RENAME</jobType><jobId>j1</jobId><continuationToken>c2</continuationToken>"},
  };
}

class PolicyBatchGolden : public ::testing::TestWithParam<GoldenCase> {};

// Two steps are checked: prepareRequest, already run by the factory, has written the body, and
// internalPrepareRequest decides whether the request may be sent. A failure there prints the
// reason kept in the prepare status.
TEST_P(PolicyBatchGolden, BodyIsTheExpectedBytesAndTheRequestIsSent) {
  const auto& c = GetParam();
  auto r = c.make();
  EXPECT_EQ(*r->getRequestType(), c.type);
  ASSERT_TRUE(r->getQueryParam("dfs"));
  EXPECT_EQ(*r->getBody(), document(c.type, c.parameters));
  r->internalPrepareRequest();
  EXPECT_TRUE(r->isPrepared()) << r->getPrepareStatus()->text();
}

// The case name becomes part of the test name, so it must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, PolicyBatchGolden, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return info.param.name; });

// Requests whose type was never set, or is outside the known range, are stopped before sending:
// the body stays empty, no URL is built, and the status maps to INVALID_VALUE.
TEST(PolicyBatchRequest, LockAndJobTypesNeverSetAreNeverSent) {
  auto badJob = made<QvfsGetBatchJobResultInnerRequest>();
  // 7 lies beyond the last named job type, 4, so it has no name that could be written.
  badJob->setJobType(static_cast<QvfsBatchJobType>(7));
  // The first pair of parentheses builds the factory and the second runs it. badJob needs a value
  // the factory was not given, so it is prepared separately below; the vector shares the same
  // object.
  const std::vector<std::shared_ptr<QvfsHttpRequest>> requests = {
      prepared<QvfsGetLockInnerRequest>()(), prepared<QvfsSetLockInnerRequest>()(),
      prepared<QvfsGetBatchJobResultInnerRequest>()(), badJob};
  badJob->prepareRequest();
  for (const auto& r : requests) {
    SCOPED_TRACE(*r->getRequestType());
    EXPECT_EQ(*r->getBody(), "");
    r->internalPrepareRequest();
    EXPECT_FALSE(r->isPrepared());
    EXPECT_EQ(QvfsStatus::toCoreCode(r->getPrepareStatus()->code()), QvoStatusCode::INVALID_VALUE);
    EXPECT_TRUE(QvoStrUtil::isEmpty(r->getUrl()));
  }
}

// Two requests built one after the other must not share a token.
TEST(PolicyBatchRequest, EachBatchGetsItsOwnToken) {
  QvfsRenameBatchInnerRequest a;
  QvfsRenameBatchInnerRequest b;
  ASSERT_FALSE(QvoStrUtil::isEmpty(a.getRequestToken()));
  EXPECT_NE(*a.getRequestToken(), *b.getRequestToken());
  // 4 is the last job type with a name. Numbers on either side of the range give an empty string,
  // so a caller can detect an unknown type by the missing name.
  EXPECT_EQ(EnumNameQvfsBatchJobType(4), std::string("LIST_DIRECTORY"));
  EXPECT_EQ(EnumNameQvfsBatchJobType(5), std::string(""));
  EXPECT_EQ(EnumNameQvfsBatchJobType(-1), std::string(""));
}

TEST(PolicyBatchResponse, PolicyCodesLocksAndMessages) {
  struct Code {
    std::string body;
    int8_t code;
  };
  // The code is kept in a signed byte, so larger numbers wrap: 323 - 256 = 67. A missing element
  // reads as 0, which cannot be told from a 0 that was sent.
  for (const auto& c : std::vector<Code>{{reply("<storagePolicy>67</storagePolicy>"), 67},
                                         {reply(""), 0},
                                         {reply("<storagePolicy>323</storagePolicy>"), 67},
                                         {reply("<storagePolicy>-1</storagePolicy>"), -1}}) {
    // Both responses read the same element, storagePolicy, so one body serves for the two of them.
    QvfsGetStoragePolicyInnerResponse r;
    QvfsGetLocalStoragePolicyInnerResponse local;
    ASSERT_TRUE(parse(r, c.body)->isOk());
    ASSERT_TRUE(parse(local, c.body)->isOk());
    EXPECT_EQ(r.getStoragePolicy(), c.code) << c.body;
    EXPECT_EQ(local.getLocalStoragePolicy(), c.code) << c.body;
  }
  QvfsGetStoragePolicyInnerResponse junk;
  // Text that is not a number is an error, unlike a number that is too large, which is cut to a
  // byte.
  EXPECT_EQ(parse(junk, reply("<storagePolicy>x</storagePolicy>"))->code(), QVFS_CORRUPTION);

  QvfsGetLockInnerResponse lock;
  // The type stands before the owner here, the reverse of the order in the request, and both are
  // still read.
  ASSERT_TRUE(parse(lock, reply("<offset>5</offset><length>9</length><pid>42</pid><type>2</type>"
                                "<owner>18446744073709551615</owner>"))
                  ->isOk());
  EXPECT_EQ(lock.getOffset(), 5);
  EXPECT_EQ(lock.getLength(), 9);
  EXPECT_EQ(lock.getPid(), 42);
  EXPECT_EQ(lock.getType(), 2);
  EXPECT_EQ(lock.getOwner(), UINT64_MAX);
  // An empty reply is a success with zeros, so an ok status alone does not mean that a lock was
  // found.
  QvfsGetLockInnerResponse empty;
  ASSERT_TRUE(parse(empty, reply(""))->isOk());
  EXPECT_EQ(empty.getOffset() + empty.getLength() + empty.getPid() + empty.getType(), 0);
  QvfsGetLockInnerResponse badPid;
  EXPECT_FALSE(parse(badPid, reply("<offset>5</offset><pid>z</pid>"))->isOk());
  // The values are read one after the other and the first bad one stops the reading. The offset
  // read before it stays in the response, so a failed response can be partly filled.
  EXPECT_EQ(badPid.getOffset(), 5);

  QvfsCheckStoragePolicyInnerResponse none;
  ASSERT_TRUE(parse(none, reply(""))->isOk());
  // A missing message is null while an empty element gives an empty string, so callers must test
  // the pointer before they read it.
  EXPECT_FALSE(none.getMessage());
  QvfsCheckStoragePolicyInnerResponse emptyMessage;
  ASSERT_TRUE(parse(emptyMessage, reply("<message/>"))->isOk());
  ASSERT_TRUE(emptyMessage.getMessage());
  EXPECT_EQ(*emptyMessage.getMessage(), "");

  QvfsListAccessPoliciesInnerResponse policies;
  ASSERT_TRUE(parse(policies, reply("<accessPolicies><policy><policyType>1</policyType><policyStr>p</policyStr>"
                                    "</policy></accessPolicies>"))
                  ->isOk());
  EXPECT_EQ(policies.getPolicies()->size(), 1u);
}

TEST(PolicyBatchResponse, BatchResultsByKindAndJobType) {
  // One task succeeded and one failed with 30001. The failure belongs to its task: the response as
  // a whole still parses as ok and lists both results.
  const std::string renamed = qvfs_xml_replies::batchXml(
      qvfs_xml_replies::detailXml(0, true, "<result>true</result>") +
      qvfs_xml_replies::detailXml(1, false, "<errCode>30001</errCode><errMsg>gone</errMsg>"));
  QvfsRenameBatchInnerResponse submit;
  ASSERT_TRUE(parse(submit, renamed)->isOk());
  ASSERT_TRUE(submit.getResult());
  EXPECT_EQ(*submit.getResult()->jobId, "J7");
  EXPECT_EQ(submit.getResult()->resultList->size(), 2u);

  QvfsGetBatchJobResultInnerResponse page;
  // The job type has to be set before parsing, since it selects the kind of result that is built
  // from the same XML.
  page.innerSetJobType(QvfsBatchJobType_RENAME);
  ASSERT_TRUE(parse(page, renamed)->isOk());
  ASSERT_TRUE(std::dynamic_pointer_cast<QvoRenameBatchResult>(page.getResult()));

  QvfsGetBatchJobResultInnerResponse summary;
  summary.innerSetJobType(QvfsBatchJobType_GET_CONTENT_SUMMARY);
  EXPECT_FALSE(parse(summary, renamed)->isOk());  // rename details are no summaries
  // A failed parse leaves no result at all, unlike the lock response, which keeps the values it
  // had already read.
  EXPECT_FALSE(summary.getResult());

  QvfsGetBatchJobResultInnerResponse unknown;
  // The type is refused with its number in the text, although the body is the same one that parses
  // for a rename job.
  unknown.innerSetJobType(7);
  auto st = parse(unknown, renamed);
  EXPECT_EQ(st->code(), QVFS_INVALID_ARGUMENT);
  EXPECT_EQ(st->text(), "Unsupported job type: 7");
  EXPECT_FALSE(unknown.getResult());
}

TEST(PolicyBatchResponse, ChangesReadNothing) {
  // Held through the base type, so parse() reaches each response's own reader by a virtual call.
  std::vector<std::shared_ptr<QvfsHttpResponse>> changes = {
      std::make_shared<QvfsArchiveInnerResponse>(),          std::make_shared<QvfsUnarchiveInnerResponse>(),
      std::make_shared<QvfsRestoreInnerResponse>(),          std::make_shared<QvfsSetStoragePolicyInnerResponse>(),
      std::make_shared<QvfsUnsetStoragePolicyInnerResponse>(), std::make_shared<QvfsSetRootPolicyInnerResponse>(),
      std::make_shared<QvfsUnsetRootPolicyInnerResponse>(),  std::make_shared<QvfsSetLockInnerResponse>()};
  for (const auto& r : changes) {
    // An element that the response does not know is ignored and does not fail the reading.
    EXPECT_TRUE(parse(*r, reply("<x/>"))->isOk());
    // The check for service errors still applies to responses that read nothing, and an error code
    // counts even when its message is empty.
    EXPECT_FALSE(r->parseErrorXml(str(reply("<errCode>30018</errCode><errMsg></errMsg>")))->isOk());
  }
}

}  // namespace nspolicy
