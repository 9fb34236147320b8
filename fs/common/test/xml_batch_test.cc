// Batch-job result readers: job head, items that succeed and fail, partial fills, and the
// grouping of listing items by task.
#include <gtest/gtest.h>

#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_namespace_records.h"
#include "core/qvo_batch.h"
#include "core/xml/qvfs_response_xml.h"
#include "xml_replies.h"

namespace {

using namespace qvfs_xml_replies;

std::unique_ptr<QvfsResponseXml> bParse(const std::string& body) {
  auto xml = std::make_unique<QvfsResponseXml>();
  auto st = xml->parseResponse(std::make_shared<std::string>(body));
  EXPECT_TRUE(st->isOk()) << st->toString();
  return xml;
}

const char kNotFound[] = "<errCode>30001</errCode><errMsg>no%20such+file</errMsg>";

TEST(XmlBatch, RenameAndRemoveItems) {
  const std::string details = detailXml(0, true, "<result>true</result>") + detailXml(1, false, kNotFound) +
                              detailXml(2, true, "<result>false</result>");
  auto xml = bParse(batchXml(details));
  std::shared_ptr<QvoRenameBatchResult> rename;
  ASSERT_TRUE(xml->getQvoRenameBatchResult(xml->getResponseNode(), rename)->isOk());
  EXPECT_EQ(*rename->state, "SUCCESS");
  EXPECT_EQ(*rename->jobId, "J7");
  EXPECT_EQ(*rename->nextContinuationToken, "T");
  EXPECT_TRUE(rename->truncated);
  ASSERT_EQ(rename->resultList->size(), 3u);
  const auto& items = *rename->resultList;
  EXPECT_TRUE(items[0]->result);
  EXPECT_TRUE(items[0]->status->isOk());
  EXPECT_FALSE(items[0]->status->getErrMsg());
  EXPECT_EQ(items[1]->taskNo, 1u);
  EXPECT_EQ(items[1]->status->code(), 3001);
  EXPECT_EQ(*items[1]->status->getErrMsg(), "Caused by error 30001: no such file [BatchJobId]: J7");
  EXPECT_FALSE(items[1]->result);
  EXPECT_FALSE(items[2]->result);
  EXPECT_TRUE(items[2]->status->isOk());

  std::shared_ptr<QvoRemoveBatchResult> remove;
  ASSERT_TRUE(xml->getQvoRemoveBatchResult(xml->getResponseNode(), remove)->isOk());
  ASSERT_EQ(remove->resultList->size(), 3u);
  EXPECT_EQ((*remove->resultList)[1]->status->code(), 3001);
}

TEST(XmlBatch, HeadAndPartialFills) {
  // No result list: no items. Defaults for the optional head values.
  auto bare = bParse("<response><state>RUNNING</state></response>");
  std::shared_ptr<QvoRenameBatchResult> result;
  ASSERT_TRUE(bare->getQvoRenameBatchResult(bare->getResponseNode(), result)->isOk());
  EXPECT_TRUE(result->resultList->empty());
  EXPECT_EQ(*result->jobId, "");
  EXPECT_FALSE(result->truncated);
  // Without state: a failure, with a new result holding nothing.
  auto noState = bParse("<response><jobId>J</jobId></response>");
  auto before = result;
  EXPECT_EQ(noState->getQvoRenameBatchResult(noState->getResponseNode(), result)->text(),
            "Not Found required value : state");
  EXPECT_NE(result, before);
  // Without a job id the failed item's message ends in <EMPTY>.
  auto noJob = bParse(batchXml(detailXml(0, false, kNotFound), "<state>S</state>"));
  ASSERT_TRUE(noJob->getQvoRenameBatchResult(noJob->getResponseNode(), result)->isOk());
  EXPECT_EQ(*(*result->resultList)[0]->status->getErrMsg(), "Caused by error 30001: no such file [BatchJobId]: <EMPTY>");
  // A failure in the third item keeps the two before it.
  auto third = bParse(batchXml(detailXml(0, true, "<result>true</result>") + detailXml(1, false, kNotFound) +
                               detailXml(2, true, "") + detailXml(3, true, "<result>true</result>")));
  std::shared_ptr<QvoRemoveBatchResult> remove;
  EXPECT_EQ(third->getQvoRemoveBatchResult(third->getResponseNode(), remove)->text(), "Not Found required value : result");
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->resultList->size(), 2u);
}

TEST(XmlBatch, ContentSummaryAndFileStatusItems) {
  const std::string summary =
      "<summary><length>10</length><fileCount>2</fileCount><directoryCount>1</directoryCount><quota>-1</quota>"
      "<spaceConsumed>30</spaceConsumed><spaceQuota>-1</spaceQuota></summary>";
  auto xml = bParse(batchXml(detailXml(0, true, summary) + detailXml(1, false, kNotFound) + detailXml(2, true, "")));
  std::shared_ptr<QvoGetContentSummaryBatchResult> summaries;
  EXPECT_EQ(xml->getQvoGetContentSummaryBatchResult(xml->getResponseNode(), summaries)->text(), "Missing summary");
  ASSERT_EQ(summaries->resultList->size(), 2u);
  const auto& s = (*summaries->resultList)[0]->summary;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->getFileSize(), 10);
  EXPECT_EQ(s->getSpaceConsumed(), 30);
  EXPECT_EQ(s->getQuota(), -1);
  EXPECT_FALSE((*summaries->resultList)[1]->summary);

  auto files = bParse(batchXml(detailXml(0, true, statusXml({{"path", "<path>%2Fd%2Ff</path>"}})) +
                               detailXml(1, false, kNotFound) + detailXml(2, true, "<other/>")));
  std::shared_ptr<QvfsGetFileStatusBatchResult> statuses;
  EXPECT_EQ(files->getQvfsGetFileStatusBatchResult(files->getResponseNode(), statuses)->text(), "Missing status");
  ASSERT_EQ(statuses->resultList->size(), 2u);
  ASSERT_TRUE((*statuses->resultList)[0]->fileStatus);
  EXPECT_EQ(*(*statuses->resultList)[0]->fileStatus->getPath(), "/d/f");
  EXPECT_FALSE((*statuses->resultList)[1]->fileStatus);
  EXPECT_EQ((*statuses->resultList)[1]->status->code(), 3001);
}

std::string bListing(int taskNo, bool ok, std::vector<std::string> names) {
  if (!ok) return detailXml(taskNo, false, kNotFound);
  std::string statuses = "<fileStatuses>";
  for (const auto& n : names) statuses += statusXml({{"path", "<path>" + n + "</path>"}});
  return detailXml(taskNo, true, statuses + "</fileStatuses>");
}

struct GroupingItem {
  uint32_t taskNo;
  int32_t code;
  // Absent list: "-"; otherwise the entry names joined.
  std::string names;
};

struct GroupingCase {
  const char* label;
  std::string details;
  bool readerOk;
  std::vector<GroupingItem> items;
};

TEST(XmlBatch, ListingItemsGroupedByAdjacentTask) {
  const GroupingCase cases[] = {
      {"tasks 1,1,1", bListing(1, true, {"a"}) + bListing(1, true, {"b", "c"}) + bListing(1, true, {}), true,
       {{1, 0, "a,b,c"}}},
      {"1 ok then 1 failed", bListing(1, true, {"a"}) + bListing(1, false, {}), true, {{1, 3001, "-"}}},
      {"1 failed then 1 ok: later elements skipped", bListing(1, false, {}) + bListing(1, true, {"a"}), true,
       {{1, 3001, "-"}}},
      {"tasks 1,2,1", bListing(1, true, {"a"}) + bListing(2, true, {"b"}) + bListing(1, true, {"c"}), true,
       {{1, 0, "a"}, {2, 0, "b"}, {1, 0, "c"}}},
      {"a failing reader drops the current item",
       bListing(1, true, {"a"}) + bListing(2, true, {"b"}) + bListing(2, true, {".."}), false, {{1, 0, "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto xml = bParse(batchXml(c.details));
    std::shared_ptr<QvfsListDirBatchResult> result;
    EXPECT_EQ(xml->getQvfsListDirBatchResult(xml->getResponseNode(), result)->isOk(), c.readerOk);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->resultList->size(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      const auto& item = *(*result->resultList)[i];
      EXPECT_EQ(item.taskNo, c.items[i].taskNo);
      EXPECT_EQ(item.status->code(), c.items[i].code);
      std::string names = "-";
      if (item.fileStatuses) {
        names.clear();
        for (const auto& s : *item.fileStatuses) names += (names.empty() ? "" : ",") + *s->getPath();
      }
      EXPECT_EQ(names, c.items[i].names);
    }
  }
}

}  // namespace
