/*
 * Checks the inode record: its backend and RPC encodings, its printed line, its copies, the
 * encoding of many records as one status list, and the parallel conversion of a listing back into
 * records. fullRecord supplies a record with distinctive values, and expectSameInode compares the
 * members that both encodings carry. Locations and version id travel only in the RPC form, so
 * tests check them separately. Batch conversions run in task arenas of set concurrency, and the
 * last tests cover a summary whose counters several threads add to.
 */
#include <gtest/gtest.h>

#include <tbb/blocked_range.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <sstream>
#include <thread>

#include "common/qvfsx_inode_info.h"
#include "runtime/parallel_for.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<std::string> inodeStr(const char* s) { return std::make_shared<std::string>(s); }

// Besides the golden test, this text serves as a snapshot to show that a failed decode changed
// nothing it prints.
std::string printed(const QvfsxInodeInfo& info) {
  std::ostringstream os;
  os << info;
  return os.str();
}

// A record with every member away from its default.
QvfsxInodeInfo fullRecord() {
  QvfsxInodeInfo r;
  r.setType(QvfsxFileletType::Symlink);
  r.setId(inodeStr("id-1"));
  r.setParentId(inodeStr("pid-0"));
  // A negative size, like the negative access time below, must survive the encodings unchanged.
  r.setSize(-5);
  r.setName(inodeStr("f.txt"));
  // Decimal 493 is octal 755, the form in which the printed line shows it.
  r.setPermission(493);
  r.setOwner(inodeStr("u"));
  r.setOwnerGroup(inodeStr("g"));
  r.setMtime(1700000000123);
  r.setAtime(-1);
  r.setState(QvfsxFileState::FINALIZED);
  r.cacheStatus = QvfsxCacheStatus::HOT_PIN;
  r.setDirectChildrenLoaded(true);
  r.setEtag(inodeStr("e1"));
  r.setHdfsBlockSize(134217728);
  r.setHdfsSymlink(inodeStr("/target"));
  r.storageState = QvfsxFileStorageState::LOCAL;
  r.writePolicy = QvfsxWritePolicy::CACHE_ONLY;
  r.locations = inodeStr("n1:1#2");
  r.setVersionId(inodeStr("v9"));
  return r;
}

// Strings are dereferenced without a check, so both records must have every one compared here set.
// Locations, version id and extra info are left out, and tests that care about them look at them
// directly.
void expectSameInode(const QvfsxInodeInfo& a, const QvfsxInodeInfo& b) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(*a.id, *b.id);
  EXPECT_EQ(*a.parentId, *b.parentId);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(*a.name, *b.name);
  EXPECT_EQ(a.permission, b.permission);
  EXPECT_EQ(*a.owner, *b.owner);
  EXPECT_EQ(*a.ownerGroup, *b.ownerGroup);
  EXPECT_EQ(a.mtime, b.mtime);
  EXPECT_EQ(a.atime, b.atime);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.cacheStatus, b.cacheStatus);
  EXPECT_EQ(a.directChildrenLoaded, b.directChildrenLoaded);
  EXPECT_EQ(*a.etag, *b.etag);
  EXPECT_EQ(a.hdfsBlockSize, b.hdfsBlockSize);
  EXPECT_EQ(*a.hdfsSymlink, *b.hdfsSymlink);
  EXPECT_EQ(a.storageState, b.storageState);
  EXPECT_EQ(a.writePolicy, b.writePolicy);
}

TEST(InodeRecord, BackendFormRoundTripsAndPermissionZeroStaysZero) {
  QvfsxInodeInfo fresh;
  QvfsxInodeInfo decoded;
  // Without a value already there, a decode that skipped a zero permission would pass unnoticed.
  decoded.setPermission(0644);
  ASSERT_TRUE(decoded.decodeForBackend(fresh.encodeForBackend()));
  expectSameInode(decoded, fresh);
  EXPECT_EQ(decoded.permission, 0);
  EXPECT_EQ(decoded.state, QvfsxFileState::CREATING);

  QvfsxInodeInfo full = fullRecord();
  QvfsxInodeInfo back;
  ASSERT_TRUE(back.decodeForBackend(full.encodeForBackend()));
  expectSameInode(back, full);
  EXPECT_EQ(back.versionId, nullptr);  // not part of the backend form
  // The locations are not carried either, and read as an empty text instead of null.
  EXPECT_EQ(*back.locations, "");
}

TEST(InodeRecord, RpcFormRoundTripsWithLocationsAndVersion) {
  QvfsxInodeInfo full = fullRecord();
  QvfsxInodeInfo back;
  ASSERT_TRUE(back.decodeForRpc(full.encodeForRpc()));
  expectSameInode(back, full);
  EXPECT_EQ(*back.locations, "n1:1#2");
  EXPECT_EQ(*back.versionId, "v9");

  QvfsxInodeInfo fresh;
  // A null locations text is written as an empty one, while a null version id stays absent.
  fresh.locations = nullptr;
  auto filelet = fresh.toFileletStatusProto();
  auto reread = QvfsxFileletStatusProto::fromData(filelet->encode());
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->getVersionId(), nullptr);
  ASSERT_NE(reread->getLocationsData(), nullptr);
  EXPECT_EQ(*reread->getLocationsData(), "");
  EXPECT_EQ(*reread->getFilePath(), "");
  QvfsxInodeInfo zero;
  ASSERT_TRUE(zero.decodeForRpc(reread->encode()));
  EXPECT_EQ(zero.permission, 0);
}

TEST(InodeRecord, FailedRpcDecodesLogAndLeaveTheRecord) {
  // A well-formed status that has a path but no inode must be refused just as garbage is.
  auto noInode = std::make_shared<QvfsxFileletStatusProto>();
  noInode->setFilePath(inodeStr("x"));
  const auto noInodeBytes = noInode->encode();
  struct Bad {
    std::shared_ptr<std::string> bytes;
    std::string line;
  };
  // The number in the log line is the length of the input: "garbage!garbage!" is 16 bytes. Null
  // input has a line of its own.
  const Bad cases[] = {{nullptr, "Decode input is NULL"},
                       {inodeStr(""), "Corruption flatbuffer 0"},
                       {inodeStr("garbage!garbage!"), "Corruption flatbuffer 16"},
                       {noInodeBytes, "Corruption flatbuffer " + std::to_string(noInodeBytes->size())}};
  for (const auto& c : cases) {
    QvfsxInodeInfo r = fullRecord();
    const std::string before = printed(r);
    // A new capture for each case keeps a line logged by an earlier one from matching.
    qvo::testing::LogCapture log;
    EXPECT_FALSE(r.decodeForRpc(c.bytes));
    EXPECT_TRUE(log.contains(c.line)) << c.line << "\n" << log.text();
    EXPECT_EQ(printed(r), before);
    // The printed line does not show the version id, so the snapshot alone would miss its loss.
    EXPECT_EQ(*r.versionId, "v9");
  }
  QvfsxInodeInfo r = fullRecord();
  EXPECT_FALSE(r.decodeForBackend(nullptr));
  EXPECT_FALSE(r.decodeForBackend(inodeStr("")));
  EXPECT_EQ(*r.name, "f.txt");
}

TEST(InodeRecord, PrintLineGolden) {
  QvfsxInodeInfo fresh;
  fresh.setName(inodeStr("a"));
  // The symlink, the etag and the children-loaded mark do not appear for a record without them, as
  // a comparison with the full line below shows.
  EXPECT_EQ(printed(fresh),
            "QvfsxInodeInfo [ a File id/pid / hdfs block size 0 size 0 atime/mtime 0/0 (o:og) : state CREATING "
            "cache status [UNKNOWN] perm 0 storage state BACKED write policy WRITE_AROUND P<null> ]");
  EXPECT_EQ(printed(fullRecord()),
            "QvfsxInodeInfo [ f.txt Symlink id/pid id-1/pid-0 hdfs symlink /target hdfs block size 134217728 size -5 "
            "atime/mtime -1/1700000000123 (o:og) u:g state FINALIZED cache status [HOT_PIN] dcLoaded 1 etag e1 perm "
            "755 storage state LOCAL write policy CACHE_ONLY P<null> ]");
  QvfsxInodeInfo nulls;
  nulls.setName(nullptr);
  nulls.setType(QvfsxFileletType::Directory);
  nulls.setEtag(nullptr);
  // Only the start is compared, enough to show that a null name prints as "<null>" and that a null
  // etag does not stop the printing.
  EXPECT_EQ(printed(nulls).rfind("QvfsxInodeInfo [ <null> Directory id/pid", 0), 0u);
}

TEST(InodeRecord, TypeNamesCopiesAndTinyStatus) {
  EXPECT_EQ(*QvfsxInodeInfo::toType(QvfsxFileletType::Directory), "Directory");
  EXPECT_EQ(*QvfsxInodeInfo::toType(QvfsxFileletType::Symlink), "Symlink");
  // Only three exact names convert. "MountPoint" and the lower-case "file" become Unknown instead
  // of raising an error.
  const std::pair<const char*, QvfsxFileletType> names[] = {{"Directory", QvfsxFileletType::Directory},
                                                             {"File", QvfsxFileletType::File},
                                                             {"Symlink", QvfsxFileletType::Symlink},
                                                             {"MountPoint", QvfsxFileletType::Unknown},
                                                             {"Unknown", QvfsxFileletType::Unknown},
                                                             {"file", QvfsxFileletType::Unknown}};
  for (const auto& [text, type] : names) {
    EXPECT_EQ(QvfsxInodeInfo::toType(inodeStr(text)), type) << text;
  }
  EXPECT_EQ(QvfsxInodeInfo::toType(std::shared_ptr<std::string>()), QvfsxFileletType::Unknown);

  QvfsxInodeInfo full = fullRecord();
  full.extraInfo = inodeStr("x");
  QvfsxInodeInfo copy(full);
  EXPECT_EQ(copy.name, full.name);  // shared, not copied
  // Copying drops the extra info and the version id, so code that needs either after a copy must
  // set it again.
  EXPECT_EQ(copy.extraInfo, nullptr);
  EXPECT_EQ(copy.versionId, nullptr);
  QvfsxInodeInfo assigned;
  assigned.setVersionId(inodeStr("mine"));
  assigned = full;
  // Assignment does not carry the version id either: the target keeps the one it had.
  EXPECT_EQ(*assigned.versionId, "mine");
  EXPECT_EQ(assigned.id, full.id);

  QvfsxInodeInfo empty;
  auto tiny = QvfsxTinyInodeStatusProto::fromData(empty.toTinyInodeStatusProto()->encode());
  ASSERT_NE(tiny, nullptr);
  EXPECT_TRUE(tiny->getIsEmpty());
  EXPECT_EQ(tiny->getPermission(), 0);
  EXPECT_TRUE(empty.isFile());
  EXPECT_FALSE(empty.isDir());
}

// Record i is named "f" plus i and has size i, so its content tells where it belongs in the
// result. Each element is decoded from encoded bytes, as if it had arrived over RPC.
std::shared_ptr<QvfsxInodeInfo::FileletList> listOf(int n) {
  auto list = std::make_shared<QvfsxInodeInfo::FileletList>();
  for (int i = 0; i < n; ++i) {
    QvfsxInodeInfo r;
    r.setName(inodeStr(("f" + std::to_string(i)).c_str()));
    r.setSize(i);
    list->push_back(QvfsxFileletStatusProto::fromData(r.encodeForRpc()));
  }
  return list;
}

// The list written by one builder is the list of each record's filelet status, byte for byte:
// records with every member set, at their defaults, with absent strings, members mixed every way,
// one after another (the builder's table is reused), null records left out, and no records.
TEST(InodeBatch, FileletStatusListIsTheListOfEachRecordsStatus) {
  // Stands twice in the cases below, after a default record and after a full one, so a member left
  // over in the reused table would show up in its bytes.
  auto bare = std::make_shared<QvfsxInodeInfo>();
  bare->id = nullptr;
  bare->name = nullptr;
  bare->owner = nullptr;
  bare->etag = nullptr;
  bare->hdfsSymlink = nullptr;
  bare->locations = nullptr;
  // Each member at its default, absent or set by a bit of the record's number, texts of every
  // length modulo 8 and scalars of every size: every padding the layout can need.
  QvfsxInodeInfo::InfoList mixed;
  for (int i = 0; i < 96; ++i) {
    auto r = std::make_shared<QvfsxInodeInfo>();
    // Reads one bit of the record number. Members tied to different bits are then set and absent
    // in many combinations, with bit 6 set from record 64 on.
    const auto bit = [i](int b) { return (i >> b) % 2 == 1; };
    const auto text = [i](int salt) {
      // Lengths run from 0 to 10, so some texts are present but empty: salt 1 gives length 0 at i
      // = 10. The letter depends on the salt, so two members swapped by mistake would differ in
      // the bytes.
      return std::make_shared<std::string>(static_cast<std::size_t>((i + salt) % 11), static_cast<char>('a' + salt));
    };
    r->id = bit(0) ? text(1) : nullptr;
    r->parentId = bit(1) ? text(2) : std::make_shared<std::string>();
    r->name = bit(2) ? nullptr : text(3);
    r->owner = bit(3) ? text(4) : nullptr;
    r->ownerGroup = bit(4) ? nullptr : text(5);
    r->etag = bit(5) ? text(6) : nullptr;
    r->hdfsSymlink = bit(6) ? text(7) : nullptr;
    r->type = static_cast<QvfsxFileletType>(i % 5);
    // The shift is at most 62, which keeps the value positive in a signed 64-bit integer.
    r->size = bit(1) ? int64_t{1} << (i % 63) : 0;
    // The largest product, 95 * 37 = 3515, fits in 16 bits.
    r->permission = static_cast<int16_t>(bit(2) ? 775 : i * 37);
    r->mtime = bit(3) ? -i : 0;
    r->atime = bit(4) ? 0 : i;
    r->state = static_cast<QvfsxFileState>(i % 3);
    r->cacheStatus = static_cast<QvfsxCacheStatus>(i % 11);
    r->directChildrenLoaded = bit(0) != bit(5);
    r->hdfsBlockSize = bit(6) ? 0 : i * 4096;
    r->storageState = static_cast<QvfsxFileStorageState>(i % 2);
    r->writePolicy = static_cast<QvfsxWritePolicy>(i % 4);
    r->locations = bit(2) ? text(8) : nullptr;
    if (bit(3)) r->versionId = text(9);
    mixed.push_back(std::move(r));
  }
  // An empty input and one holding only a null record must both give a list of no elements, not a
  // null result.
  const QvfsxInodeInfo::InfoList cases[] = {
      {},
      {std::make_shared<QvfsxInodeInfo>(fullRecord()), std::make_shared<QvfsxInodeInfo>(), bare,
       std::make_shared<QvfsxInodeInfo>(fullRecord()), nullptr, bare},
      {nullptr},
      mixed,
  };
  for (const auto& records : cases) {
    auto files = std::make_shared<std::vector<std::shared_ptr<QvfsxFileletStatusProto>>>();
    for (const auto& r : records) {
      // Null records are skipped here as the batch encoder skips them, so the expected count can
      // be smaller than the number of records.
      if (r) files->push_back(r->toFileletStatusProto());
    }
    QvfsxFileletStatusListProto list;
    list.setFiles(files);
    // The reference is built the long way, one status object for each record and then the list, so
    // equal bytes mean that a reader cannot tell which path wrote them.
    const auto expected = list.encode();
    const auto batch = QvfsxInodeInfo::encodeFileletStatusList(records);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(*batch, *expected) << records.size() << " records";
    auto back = QvfsxFileletStatusListProto::fromData(batch);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getFiles(), nullptr);
    EXPECT_EQ(back->getFiles()->size(), files->size());
    // Read back as built, without a verifier pass: what the decoded list reads, its bytes kept.
    auto adopted = std::make_shared<QvfsxFileletStatusListProto>();
    ASSERT_TRUE(adopted->adoptBuilt(batch));
    ASSERT_NE(adopted->getFiles(), nullptr);
    ASSERT_EQ(adopted->getFiles()->size(), files->size());
    for (std::size_t i = 0; i < files->size(); ++i) {
      const auto& element = (*adopted->getFiles())[i];
      ASSERT_NE(element->getInode(), nullptr) << i;
      // Elements of the adopted list are compared with those of the decoded list, and their nested
      // inodes with the records' own statuses, so a wrong offset in either reading shows up.
      EXPECT_EQ(*element->encode(), *(*back->getFiles())[i]->encode()) << i;
      EXPECT_EQ(*element->getInode()->encode(), *(*files)[i]->getInode()->encode()) << i;
    }
    // Compares pointers: encoding an adopted list returns the very string it was given, without
    // building it again.
    EXPECT_EQ(adopted->encode(), batch);
    // Written a part at a time, the parts of any size, the first guess of the size too small or
    // too large: the same bytes.
    for (const std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
      QvfsxInodeInfo::FileletStatusListWriter writer(part == 1 ? 0 : part);
      // With no records the loop does not run, and finishing a writer that was given nothing must
      // still yield the empty list.
      for (std::size_t i = 0; i < records.size(); i += part) {
        const auto from = records.begin() + static_cast<std::ptrdiff_t>(i);
        // The minimum keeps the last part inside the list: 96 records in parts of 7 make 13 full
        // parts and one of 5.
        writer.add(QvfsxInodeInfo::InfoList(from, from + static_cast<std::ptrdiff_t>(std::min(records.size() - i, part))));
      }
      const auto parted = writer.finish();
      ASSERT_NE(parted, nullptr);
      EXPECT_EQ(*parted, *expected) << records.size() << " records in parts of " << part;
    }
  }
}

TEST(InodeBatch, NoBytesAreNoListReadAsBuilt) {
  // Both refusals must also leave the list without files, so a caller cannot mistake it for an
  // adopted empty one.
  QvfsxFileletStatusListProto list;
  EXPECT_FALSE(list.adoptBuilt(nullptr));
  EXPECT_FALSE(list.adoptBuilt(std::make_shared<std::string>()));
  EXPECT_EQ(list.getFiles(), nullptr);
}

TEST(InodeBatch, ConvertsInInputOrderAtConcurrencyOneAndFour) {
  const auto big = listOf(1000);
  for (int concurrency : {1, 4}) {
    tbb::task_arena arena(concurrency);
    arena.execute([&] {
      // An empty listing gives an empty result. Null is kept for failure, as the next test shows.
      EXPECT_TRUE(QvfsxInodeInfo::batchConvertFrom(listOf(0))->empty());
      auto out = QvfsxInodeInfo::batchConvertFrom(big);
      // A failed ASSERT inside the lambda leaves only the lambda, so the loop still goes on to the
      // other concurrency.
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(out->size(), 1000u);
      for (int i = 0; i < 1000; ++i) {
        ASSERT_NE((*out)[i], nullptr);
        EXPECT_EQ(*(*out)[i]->name, "f" + std::to_string(i));
        EXPECT_EQ((*out)[i]->size, i);
      }
    });
  }
}

TEST(InodeBatch, AFileletWithoutInodeFailsTheBatch) {
  auto list = listOf(10);
  (*list)[7] = std::make_shared<QvfsxFileletStatusProto>();
  // One element without an inode discards the other nine records too: the result is null, not a
  // shorter list. A null element, tried next, has the same effect.
  qvo::testing::LogCapture log;
  EXPECT_EQ(QvfsxInodeInfo::batchConvertFrom(list), nullptr);
  EXPECT_TRUE(log.contains("Corruption flatbuffer"));
  (*list)[7] = nullptr;
  EXPECT_EQ(QvfsxInodeInfo::batchConvertFrom(list), nullptr);
}

// The records of one conversion are freed together: one kept alone stays whole after the others,
// the result list and the listing are gone, whichever thread drops them.
TEST(InodeBatch, ARecordKeptAloneOutlivesTheRestAndTheListing) {
  for (int concurrency : {1, 4}) {
    SCOPED_TRACE(concurrency);
    std::shared_ptr<QvfsxInodeInfo> first;
    std::shared_ptr<QvfsxInodeInfo> last;
    {
      // The listing, the arena and the result list all end with this scope, leaving only the two
      // kept records to own whatever memory they need.
      auto list = listOf(600);
      tbb::task_arena arena(concurrency);
      arena.execute([&] {
        auto out = QvfsxInodeInfo::batchConvertFrom(list);
        ASSERT_NE(out, nullptr);
        first = out->front();
        last = out->back();
      });
    }
    // An ASSERT that fails inside the arena does not stop the test itself, so the two pointers are
    // checked before they are used.
    ASSERT_TRUE(first && last);
    EXPECT_EQ(*first->name, "f0");
    // Dropping one record before reading the other shows that memory they may share lasts until
    // its last user is gone.
    first.reset();
    EXPECT_EQ(*last->name, "f599");
    EXPECT_EQ(last->size, 599);
  }
}

// Listings converted and dropped inside the tasks of another parallel loop, as a caller running on
// the workers does (each task its own listing: a wrapper is read by one thread at a time).
TEST(InodeBatch, ListingsConvertedAndDroppedInsideParallelTasks) {
  std::vector<std::shared_ptr<QvfsxInodeInfo::FileletList>> lists;
  for (int t = 0; t < 8; ++t) {
    lists.push_back(listOf(700));
  }
  // The listings are built before the arena starts, so the tasks do nothing but convert, check and
  // drop.
  tbb::task_arena arena(4);
  std::atomic<int> whole{0};
  arena.execute([&] {
    // A grain of 1 lets the range split down to single listings, and each conversion then starts
    // its own parallel work from inside a running task.
    qvrt::parallelFor(
        tbb::blocked_range<int>(0, 8, 1),
        [&](const tbb::blocked_range<int>& tasks) {
          for (int t = tasks.begin(); t != tasks.end(); ++t) {
            auto out = QvfsxInodeInfo::batchConvertFrom(lists[t]);
            // The last name and a middle size are sampled to catch a lost tail or wrong order.
            // Tasks only count their successes, and the one assertion runs on the test's own
            // thread afterwards.
            if (out && out->size() == 700 && *(*out)[699]->name == "f699" && (*out)[350]->size == 350) {
              whole.fetch_add(1);
            }
          }
        },
        tbb::auto_partitioner());
  });
  EXPECT_EQ(whole.load(), 8);
}

// A listing as it arrives: one encoded list, its elements and their nested inodes read in place.
// Every member comes across, absent strings stay null, and the records outlive the listing.
TEST(InodeBatch, RecordsFromADecodedListingKeepEveryMemberAndOutliveIt) {
  constexpr int kCount = 500;
  auto files = std::make_shared<QvfsxInodeInfo::FileletList>();
  for (int i = 0; i < kCount; ++i) {
    QvfsxInodeInfo r = fullRecord();
    // The prefix alone has 28 characters, more than common string implementations hold inline, so
    // each name needs memory of its own that must outlive the listing.
    r.setName(inodeStr(("a-file-name-longer-than-sso-" + std::to_string(i)).c_str()));
    r.setSize(i);
    // Odd records have no version id, so present and absent ones alternate, and a value carried
    // over from a neighbour would be noticed.
    if (i % 2 == 1) {
      r.setVersionId(nullptr);
    }
    files->push_back(QvfsxFileletStatusProto::fromData(r.encodeForRpc()));
  }
  QvfsxFileletStatusListProto listing;
  listing.setFiles(files);
  const auto bytes = std::make_shared<std::string>(*listing.encode());
  // An inode written without strings: they read back null, as from a status of its own.
  QvfsxFileletStatusProto bare;
  bare.setInodeData(QvfsxInodeStatusProto().encode());
  // A status that lacks locations gives null here, unlike one encoded from a record, where null
  // locations are written as an empty text.
  const auto bareRecord = QvfsxInodeInfo::convertFrom(QvfsxFileletStatusProto::fromData(bare.encode()));
  ASSERT_NE(bareRecord, nullptr);
  EXPECT_EQ(bareRecord->id, nullptr);
  EXPECT_EQ(bareRecord->owner, nullptr);
  EXPECT_EQ(bareRecord->hdfsSymlink, nullptr);
  EXPECT_EQ(bareRecord->locations, nullptr);
  EXPECT_EQ(bareRecord->extraInfo, nullptr);

  for (int concurrency : {1, 4}) {
    SCOPED_TRACE(concurrency);
    std::shared_ptr<QvfsxInodeInfo::InfoList> out;
    {
      // Each round decodes its own copy of the bytes. The decoded list goes out of scope before
      // the records are read, so a record that still pointed into it would be caught.
      auto decoded = QvfsxFileletStatusListProto::fromData(std::make_shared<std::string>(*bytes));
      ASSERT_TRUE(decoded && decoded->getFiles());
      tbb::task_arena arena(concurrency);
      arena.execute([&] { out = QvfsxInodeInfo::batchConvertFrom(decoded->getFiles()); });
    }
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->size(), static_cast<std::size_t>(kCount));
    const QvfsxInodeInfo expected = fullRecord();
    for (int i = 0; i < kCount; ++i) {
      const QvfsxInodeInfo& r = *(*out)[i];
      EXPECT_EQ(*r.name, "a-file-name-longer-than-sso-" + std::to_string(i));
      EXPECT_EQ(r.size, i);
      // Name and size vary by record, so a copy takes the expected ones and the helper compares
      // the rest. The copy loses its version id, which is why that is read from r itself below.
      QvfsxInodeInfo same = r;
      same.setName(expected.getName());
      same.setSize(expected.getSize());
      expectSameInode(same, expected);
      ASSERT_NE(r.locations, nullptr);
      EXPECT_EQ(*r.locations, "n1:1#2");
      if (i % 2 == 1) {
        EXPECT_EQ(r.versionId, nullptr);
      } else {
        ASSERT_NE(r.versionId, nullptr);
        EXPECT_EQ(*r.versionId, "v9");
      }
      EXPECT_EQ(r.extraInfo, nullptr);
    }
  }
}

TEST(InodeSummary, CountersAddUpFromEightThreads) {
  // Eight threads of 100000 rounds give 800000 files, three times that in size and twice that in
  // directories. An update lost between threads would leave a total short.
  QvfsxInodeInfoSummary summary;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100000; ++i) {
        summary.addFileCount(1);
        summary.addFileSize(3);
        summary.addDirectoryCount(2);
      }
    });
  }
  for (auto& t : threads) {
    // The totals are complete only once every thread has been joined.
    t.join();
  }
  EXPECT_EQ(summary.getFileCount(), 800000);
  EXPECT_EQ(summary.getFileSize(), 2400000);
  EXPECT_EQ(summary.getDirectoryCount(), 1600000);
}

TEST(InodeSummary, EncodeDecodeAndAFailedDecode) {
  QvfsxInodeInfoSummary s;
  s.setPathName("/a/b");
  s.addFileSize(10);
  s.addFileCount(2);
  s.addDirectoryCount(1);
  // The printed line is used to compare all four values at once after the round trip.
  auto back = QvfsxInodeInfoSummary::decodeFrom(s.encode());
  std::ostringstream os;
  os << *back;
  EXPECT_EQ(os.str(), "QvfsxInodeInfoSummary [ fileSize: 10, fileCount : 2, DirCount 1, Path /a/b ]");

  QvfsxInodeInfoSummary emptyPath;
  auto reread = QvfsxFileletSummaryProto::fromData(emptyPath.encode());
  ASSERT_NE(reread, nullptr);
  ASSERT_NE(reread->getPath(), nullptr);  // always written

  qvo::testing::LogCapture log;
  // A failed decode still returns a summary, with zero counts and an empty path. The result is not
  // null, so only the log line tells it from a real empty one.
  auto bad = QvfsxInodeInfoSummary::decodeFrom(inodeStr("not a flatbuffer"));
  EXPECT_TRUE(log.contains("Corruption flatbuffer 16"));
  EXPECT_EQ(bad->getFileSize(), 0);
  EXPECT_EQ(bad->getFileCount(), 0);
  EXPECT_EQ(bad->getPathName(), "");
  // The member decode reports failure through its result and keeps the earlier values, unlike the
  // static one, which hands back a new summary.
  EXPECT_FALSE(s.decode(nullptr));
  EXPECT_EQ(s.getPathName(), "/a/b");
}

}  // namespace
