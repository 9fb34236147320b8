// QvoSystem's store type, per-call options, batch-job results and QvoBatchJob's identifiers and
// job-type names.
#include <regex>
#include <set>

#include "convenience_fixture.h"
#include "qvo_batch_job.h"

TEST(ConvenienceSystem, StoreTypeHasItsShortNameAndAFailedLookupGivesNoRecord) {
  auto system = convLocalSystem();
  auto before = std::make_shared<QvoStoreType>(convStr("before"), false);
  std::shared_ptr<QvoStoreType> type = before;
  QvoStatusPtr s = system->getSysType(convStr("local:///tmp"), type, nullptr);
  EXPECT_EQ(convOutcomeOf(s), (ConvOutcome{0, "", ""}));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type->getName(), "local");

  type = before;
  s = system->getSysType(convStr("nosuchscheme://x/y"), type, nullptr);
  EXPECT_NE(s->getErrCode(), 0);
  EXPECT_EQ(type, nullptr);
  system->destroy();
}

TEST(ConvenienceSystem, BlockSizeChecksumWritesTheKeyIntoTheCallersOptions) {
  ConvTempDir dir;
  convWriteFile(dir.path() + "/f", "data");
  auto system = convLocalSystem();
  auto options = std::make_shared<QvoOptions>();
  std::shared_ptr<QvoMD5MD5CRC32FileChecksum> sum;
  // Even when the path test fails, the key is already set.
  EXPECT_EQ(convOutcomeOf(system->getFileChecksum(convStr(""), 4096, sum, options)), (ConvOutcome{4120, "path is empty!", ""}));
  EXPECT_EQ(options->getAll().at("QVO_CHECKSUM_OPTS_BLOCK_SIZE"), "4096");
  QvoStatusPtr withOptions = system->getFileChecksum(convStr(dir.uri("f")), 512, sum, options);
  EXPECT_EQ(options->getAll().at("QVO_CHECKSUM_OPTS_BLOCK_SIZE"), "512");
  // A null options pointer still sends the block size, to the same answer.
  std::shared_ptr<QvoMD5MD5CRC32FileChecksum> sum2;
  QvoStatusPtr withoutOptions = system->getFileChecksum(convStr(dir.uri("f")), 512, sum2, nullptr);
  EXPECT_EQ(convOutcomeOf(withOptions), convOutcomeOf(withoutOptions));
  system->destroy();
}

TEST(ConvenienceBatch, ResultFetchConvertsByExactJobTypeName) {
  auto system = convLocalSystem();
  struct Row {
    const char* jobType;
    bool known;
  };
  const Row rows[] = {{"RENAME", true},         {"REMOVE", true},          {"GET_CONTENT_SUMMARY", true},
                      {"GET_FILE_INFO", true},  {"LIST_DIRECTORY", true},  {"rename", false},
                      {"List_Directory", false}, {"COPY", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.jobType);
    auto marker = std::make_shared<QvoRenameBatchResult>();
    std::shared_ptr<QvoBatchJobResult> result = marker;
    QvoStatusPtr s = system->getBatchJobResult(convStr("local:///tmp"), convStr(row.jobType), convStr("job-1"),
                                               convStr("token"), nullptr, result, nullptr);
    // The local store serves no batch jobs: no record comes back. A known name then sets the
    // result to null; any other name leaves it as it was.
    EXPECT_NE(s->getErrCode(), 0);
    if (row.known) {
      EXPECT_EQ(result, nullptr);
    } else {
      EXPECT_EQ(result, marker);
    }
  }
  // A failed submission leaves its result as it was.
  auto kept = std::make_shared<QvoRenameBatchResult>();
  std::shared_ptr<QvoRenameBatchResult> renamed = kept;
  QvoBatchJob job(system, nullptr);
  auto task = std::make_shared<QvoRenameBatchTask>(convStr("local:///tmp/qvo-a"), convStr("local:///tmp/qvo-b"));
  QvoStatusPtr s = job.realStart(std::make_shared<QvoRenameBatchTaskList>(QvoRenameBatchTaskList{task}), renamed);
  if (s->getErrCode() != 0) {
    EXPECT_EQ(renamed, kept);
  }
  system->destroy();
  EXPECT_EQ(convOutcomeOf(job.realStart(std::make_shared<QvoRenameBatchTaskList>(), renamed)),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
}

TEST(ConvenienceBatch, UuidsAreNewRfc4122TextsAndJobTypesHaveTheirNames) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    QvoSharedString id = QvoBatchJob::getUuid();
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(std::regex_match(*id, form)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 50u);
  const char* names[] = {"RENAME", "REMOVE", "GET_CONTENT_SUMMARY", "GET_FILE_INFO", "LIST_DIRECTORY"};
  ASSERT_EQ(QvoBatchJob::JOB_TYPE_MAP.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(*QvoBatchJob::JOB_TYPE_MAP.at(i), names[i]);
}

TEST(ConvenienceSystem, RecordsCrossTheLibraryWithTheirDynamicTypes) {
  // A record made by the library is recognised by its dynamic type in the program.
  std::shared_ptr<QvoFileChecksum> base = std::make_shared<QvoCompositeCrcFileChecksum>(4, 1, 0, 512);
  EXPECT_NE(std::dynamic_pointer_cast<QvoCompositeCrcFileChecksum>(base), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<QvoMD5MD5CRC32FileChecksum>(base), nullptr);
  std::shared_ptr<QvoBatchJobResult> result = std::make_shared<QvoListDirBatchResult>();
  EXPECT_NE(std::dynamic_pointer_cast<QvoListDirBatchResult>(result), nullptr);
}
