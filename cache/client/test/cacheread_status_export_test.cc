// The SDK file status made from an inode status of the cache's namespace: the fields and their
// defaults when the inode leaves them out (read from buffers that flatc's own builder wrote), the
// type mapping, and the name mapped from the cache path back to the path the caller gave.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/qvfsx_inode_info.h"
#include "context/qvfsx_export_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_path.h"
#include "core/qvo_permission.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbs/cache_reply_wire_generated.h"
#include "testing/thread_allocations.h"

namespace cacheread_status_export_test {

// Inodes and listings are built with the fake cluster's own schema.
namespace fb = qvtest::fsw;
using StrPtr = std::shared_ptr<std::string>;

StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// What an inode carries; a field left unset is not written at all.
struct Inode {
  std::optional<int> type;
  std::optional<int16_t> permission;
  std::optional<std::string> name;
  std::optional<std::string> link;
  bool full = false;  // every other field set as well
  std::optional<std::string> owner;  // in place of a full inode's owner
};

std::shared_ptr<QvfsxInodeStatusProto> inodeOf(const Inode& in) {
  flatbuffers::FlatBufferBuilder b(256);
  const auto text = [&](const std::optional<std::string>& s) {
    return s ? b.CreateString(*s) : flatbuffers::Offset<flatbuffers::String>();
  };
  const auto name = text(in.name);
  const auto link = text(in.link);
  const auto id = in.full ? b.CreateString("id-7") : flatbuffers::Offset<flatbuffers::String>();
  const auto parent = in.full ? b.CreateString("id-3") : flatbuffers::Offset<flatbuffers::String>();
  const auto owner = in.full ? b.CreateString(in.owner.value_or("alice")) : flatbuffers::Offset<flatbuffers::String>();
  const auto group = in.full ? b.CreateString("staff") : flatbuffers::Offset<flatbuffers::String>();
  const auto etag = in.full ? b.CreateString("etag-1") : flatbuffers::Offset<flatbuffers::String>();
  fb::QvfsxInodeStatusBuilder ib(b);
  if (in.type) b.AddElement<int8_t>(fb::QvfsxInodeStatus::VT_FILETYPE, static_cast<int8_t>(*in.type), -1);
  if (in.permission) b.AddElement<int16_t>(fb::QvfsxInodeStatus::VT_PERMISSION, *in.permission, -1);
  if (in.name) ib.add_fileName(name);
  if (in.link) ib.add_symLink(link);
  if (in.full) {
    ib.add_fileId(id);
    ib.add_parentId(parent);
    ib.add_owner(owner);
    ib.add_ownerGroup(group);
    ib.add_etag(etag);
    ib.add_fileSize(4096);
    ib.add_blockSize(1 << 20);
    ib.add_mtime(1700000000123);
    ib.add_atime(1700000000456);
    ib.add_fileState(fb::QvfsxFileState_FINALIZED);
    ib.add_cacheStatus(fb::QvfsxCacheStatus_WARM_PIN);
  }
  b.Finish(ib.Finish());
  return QvfsxInodeStatusProto::fromData(
      str(std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize())));
}

std::shared_ptr<QvoFileStatus> exportOf(const Inode& in, const char* asked, const char* cache) {
  auto inode = inodeOf(in);
  EXPECT_NE(inode, nullptr);
  return QvfsxExportUtil::inodeToQvoFileStatus(std::make_shared<QvoHandleCtx>(), inode, asked ? str(asked) : nullptr,
                                               cache ? str(cache) : nullptr);
}

TEST(CacheReadStatusExportTest, NullInodeGivesNoStatus) {
  EXPECT_EQ(QvfsxExportUtil::inodeToQvoFileStatus(std::make_shared<QvoHandleCtx>(), nullptr, str("vos://a/x"),
                                                  str("vos://a.ep/x")),
            nullptr);
}

TEST(CacheReadStatusExportTest, FieldsCopiedAndAbsentOnesTakeTheRecordDefaults) {
  const auto full = exportOf({2, 0644, "vos://a/d/f", std::nullopt, true}, "vos://a/d/f", "vos://a/d/f");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(*full->fileId, "id-7");
  EXPECT_EQ(*full->parentId, "id-3");
  EXPECT_EQ(full->length, 4096);
  EXPECT_EQ(*full->owner, "alice");
  EXPECT_EQ(*full->group, "staff");
  EXPECT_EQ(*full->etag, "etag-1");
  EXPECT_EQ(full->blockSize, 1 << 20);
  // Times pass unchanged, in the namespace service's unit.
  EXPECT_EQ(full->mtime, 1700000000123);
  EXPECT_EQ(full->atime, 1700000000456);
  EXPECT_EQ(full->fsState, 2);        // FINALIZED
  EXPECT_EQ(full->storageState, 5);  // WARM_PIN
  ASSERT_NE(full->permission, nullptr);
  EXPECT_EQ(full->permission->toShort(), 0644);

  // Neither type nor permission: a file, and mode 775 decimal (octal 1407: sticky, r--, ---, rwx).
  const auto bare = exportOf({std::nullopt, std::nullopt, "vos://a/d/f"}, "vos://a/d/f", "vos://a/d/f");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->type, QVO_FILE_TYPE_FILE);
  ASSERT_NE(bare->permission, nullptr);
  EXPECT_EQ(bare->permission->toShort(), 775);
  EXPECT_TRUE(bare->permission->getStickyBit());
  EXPECT_EQ(bare->permission->getUserAction(), 4);
  EXPECT_EQ(bare->permission->getGroupAction(), 0);
  EXPECT_EQ(bare->permission->getOtherAction(), 7);
  EXPECT_EQ(bare->fileId, nullptr);
  EXPECT_EQ(bare->owner, nullptr);
  EXPECT_EQ(bare->length, 0);
}

TEST(CacheReadStatusExportTest, FileletTypesMapToSdkTypes) {
  const std::pair<int, int32_t> cases[] = {{0, QVO_FILE_TYPE_NOT_SET}, {1, QVO_FILE_TYPE_DIRECTORY},
                                           {2, QVO_FILE_TYPE_FILE},    {3, QVO_FILE_TYPE_SYMLINK},
                                           {4, QVO_FILE_TYPE_MOUNT_POINT}, {7, QVO_FILE_TYPE_NOT_SET}};
  for (const auto& [filelet, sdk] : cases) {
    const auto status = exportOf({filelet, std::nullopt, "vos://a/x"}, "vos://a/x", "vos://a/x");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->type, sdk) << "filelet type " << filelet;
  }
}

TEST(CacheReadStatusExportTest, NameMappedBackToTheAskedPath) {
  struct Case {
    const char* name;
    const char* fileName;
    const char* asked;
    const char* cache;
    const char* path;  // the record's path as text; "" for a path that was not parsed
    bool parsed;
  };
  const Case cases[] = {
      {"asked equals the cache path", "vos://a.ep:9/d/f", "vos://a.ep:9/d/f", "vos://a.ep:9/d/f", "vos://a.ep:9/d/f",
       true},
      {"cache path converted from the asked one", "vos://a.ep:9/d/f", "vos://a/d", "vos://a.ep:9/d", "vos://a/d/f",
       true},
      {"the converted path itself", "vos://a.ep:9/d", "vos://a/d", "vos://a.ep:9/d", "vos://a/d", true},
      {"a name outside the cache path", "vos://other.ep:9/g", "vos://a/d", "vos://a.ep:9/d", "", false},
      {"two absent paths are equal", "vos://a/x", nullptr, nullptr, "vos://a/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto status = exportOf({2, std::nullopt, c.fileName}, c.asked, c.cache);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(status->path, nullptr);
    EXPECT_EQ(status->path->isParsed(), c.parsed);
    EXPECT_EQ(*status->path->toString(), c.path);
    if (!c.parsed) {
      // Held unchanged, not parsed: its getters give nothing.
      EXPECT_EQ(*status->path->getPath(), "");
    }
  }
}

TEST(CacheReadStatusExportTest, LinkPathTakesSchemeAndAuthorityOfTheStatusPath) {
  struct Case {
    const char* name;
    std::optional<std::string> link;
    const char* expected;
  };
  const Case cases[] = {
      {"absolute target", std::string("/t"), "vos://a/t"},
      {"target without leading slash", std::string("t/u"), "vos://a/t/u"},
      // Files and directories get a link path too: the root of their status path.
      {"no target", std::nullopt, "vos://a/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto status = exportOf({3, std::nullopt, "vos://a.ep:9/d/l", c.link}, "vos://a/d", "vos://a.ep:9/d");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(status->symlink, nullptr);
    EXPECT_EQ(*status->symlink->toString(), c.expected);
    EXPECT_EQ(*status->path->toString(), "vos://a/d/l");
  }
}

// Every part of a path, as its getters give them.
std::string partsOf(const std::shared_ptr<QvoPath>& p) {
  if (!p) return "<none>";
  const auto text = [](const StrPtr& s) { return s ? *s : std::string("<null>"); };
  return std::string(p->isParsed() ? "parsed " : "unparsed ") + (p->isValid() ? "valid " : "invalid ") +
         text(p->toString()) + " scheme=" + text(p->getScheme()) + " user=" + text(p->getUserInfo()) +
         " host=" + text(p->getHost()) + " bucket=" + text(p->getBucket()) + " endpoint=" + text(p->getEndpoint()) +
         " port=" + std::to_string(p->getPort()) + " path=" + text(p->getPath()) + " raw=" + text(p->getRawPath()) +
         " query=" + text(p->getQuery());
}

std::string fieldsOf(const QvoFileStatus& s) {
  const auto text = [](const StrPtr& v) { return v ? *v : std::string("<null>"); };
  return "type=" + std::to_string(s.type) + " id=" + text(s.fileId) + " parent=" + text(s.parentId) +
         " length=" + std::to_string(s.length) + " owner=" + text(s.owner) + " group=" + text(s.group) +
         " mtime=" + std::to_string(s.mtime) + " atime=" + std::to_string(s.atime) + " etag=" + text(s.etag) +
         " state=" + std::to_string(s.fsState) + "/" + std::to_string(s.storageState) +
         " block=" + std::to_string(s.blockSize) +
         " perm=" + (s.permission ? std::to_string(s.permission->toShort()) + (s.permission->getStickyBit() ? "t" : "")
                                  : std::string("<none>")) +
         "\n path: " + partsOf(s.path) + "\n link: " + partsOf(s.symlink);
}

// The statuses of a listing, made together, are those the single export makes, entry by entry,
// across storage blocks, for names that share their scheme and authority and names that do not;
// they stay whole after the exporter and the inodes they were read from are gone.
TEST(CacheReadStatusExportTest, ListingExportMakesWhatTheSingleExportMakes) {
  struct Entry {
    const char* name;  // "%d" takes the entry's number
    int type;
    std::optional<std::string> link;
    bool full;
  };
  const Entry entries[] = {
      {"vos://a.ep:9/d/f-%d", 2, std::nullopt, true},
      {"vos://a.ep:9/d/sub-%d", 1, std::nullopt, false},
      {"vos://a.ep:9/d/l-%d", 3, std::string("/t/%d"), false},
      {"vos://a.ep:9/d/r-%d", 3, std::string("rel"), false},
      {"vos://a.ep:9/d/e-%d", 3, std::string(""), false},
      {"vos://a.ep:9/d//g-%d", 2, std::nullopt, false},
      {"vos://u:pw@a.ep:9/d/k-%d", 2, std::nullopt, false},
      {"vos://other.ep:7/g-%d", 2, std::nullopt, false},
      {"vos://b/d/h-%d", 2, std::nullopt, false},
      {"no-scheme-%d", 2, std::nullopt, false},
      // User information ahead of a scheme that holds an "@": the text form parses otherwise.
      {"u@s@t://h/w-%d", 2, std::nullopt, false},
  };
  // Directories whose names below are made from the rest after them, and ones (the root, a path
  // with a query-like part, none) whose names are parsed whole.
  const std::pair<const char*, const char*> roads[] = {
      {"vos://a/d", "vos://a.ep:9/d"},   {"vos://a.ep:9/d", "vos://a.ep:9/d"}, {"vos://a/d/", "vos://a.ep:9/d/"},
      {"vos://a/", "vos://a.ep:9/"},     {"vos://a.ep:9/", "vos://a.ep:9/"},   {"vos://a/d?x", "vos://a.ep:9/d"},
      {" vos://a/d", "vos://a.ep:9/d"}, {"u@s@t://h/d", "vos://a.ep:9/d"}};
  constexpr int kEntries = 1500;  // several blocks of each kind
  for (const auto& [asked, cache] : roads) {
    SCOPED_TRACE(std::string("asked ") + asked + " cache " + cache);
    std::vector<std::shared_ptr<QvoFileStatus>> singles;
    std::vector<std::shared_ptr<QvoFileStatus>> listed;
    {
      auto exporter = std::make_unique<QvfsxListingExport>(str(asked), str(cache));
      const auto ctx = std::make_shared<QvoHandleCtx>();
      for (int i = 0; i < kEntries; ++i) {
        const Entry& e = entries[i % std::size(entries)];
        char name[96];
        std::snprintf(name, sizeof name, e.name, i);
        std::optional<std::string> link = e.link;
        if (link && link->find("%d") != std::string::npos) link = "/t/" + std::to_string(i);
        const Inode in{e.type, static_cast<int16_t>(i % 512), std::string(name), link, e.full};
        singles.push_back(exportOf(in, asked, cache));
        auto inode = inodeOf(in);
        listed.push_back(exporter->toQvoFileStatus(ctx, *inode));
      }
      EXPECT_TRUE(ctx->isOk());
    }
    ASSERT_EQ(listed.size(), singles.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      ASSERT_NE(listed[i], nullptr) << i;
      ASSERT_EQ(fieldsOf(*listed[i]), fieldsOf(*singles[i])) << "entry " << i;
    }
    // Each status is its own: changing one changes no other.
    listed[0]->path->setPath(str("/changed"));
    listed[0]->permission->fromShort(0);
    EXPECT_EQ(fieldsOf(*listed[10]), fieldsOf(*singles[10]));
  }
}

// A name below the listed directory costs the export one allocation, its path part (longer than a
// string holds inline): neither its whole text nor a count of a text's pointer is made for it.
TEST(CacheReadStatusExportTest, ListingExportAllocatesOncePerNameBelowTheDirectory) {
  constexpr int kEntries = 2000;
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "vos://a.ep:9/lst/dir/part-%05d.parquet", i);
    names.emplace_back(name);
  }
  const auto listing = [&names](const char* asked, const char* cache, long& allocations) {
    QvfsxListingExport exporter(str(asked), str(cache));
    const auto ctx = std::make_shared<QvoHandleCtx>();
    std::vector<std::shared_ptr<QvoFileStatus>> statuses;
    statuses.reserve(names.size());
    QvfsxListingExport::Inode inode;
    inode.owner = "owner";
    inode.ownerGroup = "group";
    inode.etag = "9dd4e461268c8034f5c8564e155c67a6";
    qvo::testing::ThreadAllocations counted;
    for (const auto& name : names) {
      inode.fileName = name;
      statuses.push_back(exporter.toQvoFileStatus(ctx, inode));
    }
    counted.stop();
    allocations = counted.count();
    EXPECT_TRUE(ctx->isOk());
    EXPECT_EQ(*statuses.back()->path->getRawPath(), "/lst/dir/part-01999.parquet");
    return statuses;
  };
  for (const auto& [asked, cache] : {std::pair{"vos://a/lst/dir", "vos://a.ep:9/lst/dir"},
                                     std::pair{"vos://a.ep:9/lst/dir", "vos://a.ep:9/lst/dir"}}) {
    SCOPED_TRACE(asked);
    long first = 0;
    long again = 0;
    listing(asked, cache, first);  // the thread keeps the storage blocks the first one freed
    const auto statuses = listing(asked, cache, again);
    EXPECT_GE(again, kEntries);
    EXPECT_LE(again, kEntries + kEntries / 16) << "first listing " << first;
    EXPECT_EQ(*statuses[7]->path->toString(), std::string(asked) + "/part-00007.parquet");
    EXPECT_EQ(*statuses[7]->symlink->toString(), std::string(asked).substr(0, std::string(asked).find("/lst")) + "/");
  }
}

// A decoded list read in place gives what its wrappers give: an element without an inode, with an
// empty one or with one that does not verify is passed over (its getInode is null); the others
// export as the single export makes them, a text equal to the previous entry's held once.
TEST(CacheReadStatusExportTest, ListingReadInPlaceIsWhatTheWrappersGive) {
  const auto bytesOf = [](const Inode& in) { return *inodeOf(in)->encode(); };
  const std::vector<std::optional<std::string>> elements = {
      bytesOf({2, 0644, "vos://a.ep:9/d/f-0", std::nullopt, true}),
      std::nullopt,
      std::string(),
      std::string("\x04\0\0\0\x7f", 5),
      bytesOf({1, std::nullopt, "vos://a.ep:9/d/sub"}),
      bytesOf({2, 0600, "vos://a.ep:9/d/f-1", std::string("/t/x"), true}),
      bytesOf({2, 0600, "vos://a.ep:9/d/f-2", std::nullopt, true, std::string("bob")}),
  };
  flatbuffers::FlatBufferBuilder b(1024);
  std::vector<flatbuffers::Offset<fb::QvfsxFileletStatus>> files;
  for (const auto& e : elements) {
    const auto inode = e ? b.CreateString(*e) : flatbuffers::Offset<flatbuffers::String>();
    fb::QvfsxFileletStatusBuilder sb(b);
    if (e) sb.add_inode(inode);
    files.push_back(sb.Finish());
  }
  b.Finish(fb::CreateQvfsxFileletStatusList(b, b.CreateVector(files)));
  const auto bytes = str(std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize()));
  auto list = QvfsxFileletStatusListProto::fromData(bytes);
  auto wrappers = QvfsxFileletStatusListProto::fromData(bytes);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(wrappers, nullptr);

  const QvfsxListingExport::Inodes inodes(*list);
  ASSERT_EQ(inodes.size(), elements.size());
  const auto ctx = std::make_shared<QvoHandleCtx>();
  QvfsxListingExport exporter(str("vos://a/d"), str("vos://a.ep:9/d"));
  std::vector<std::shared_ptr<QvoFileStatus>> listed;
  QvfsxListingExport::Inode inode;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto single = (*wrappers->getFiles())[i]->getInode();
    ASSERT_EQ(inodes.read(i, inode), single != nullptr) << "element " << i;
    if (!single) continue;
    listed.push_back(exporter.toQvoFileStatus(ctx, inode));
    EXPECT_EQ(fieldsOf(*listed.back()),
              fieldsOf(*QvfsxExportUtil::inodeToQvoFileStatus(ctx, single, str("vos://a/d"), str("vos://a.ep:9/d"))))
        << "element " << i;
  }
  EXPECT_FALSE(inodes.read(elements.size(), inode));
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(*listed[3]->owner, "bob");
  // The first and third full entries have the same owner and etag: one text for both.
  EXPECT_EQ(listed[0]->owner, listed[2]->owner);
  EXPECT_EQ(listed[0]->etag, listed[2]->etag);
  EXPECT_NE(listed[2]->owner, listed[3]->owner);
  EXPECT_TRUE(ctx->isOk());
}

// A list this process encoded is read without verifying its nested inodes again: every entry reads
// and exports as it does when each inode is verified.
TEST(CacheReadStatusExportTest, ListingEncodedHereReadsAsVerified) {
  QvfsxInodeInfo::InfoList records;
  for (int i = 0; i < 40; ++i) {
    auto r = std::make_shared<QvfsxInodeInfo>();
    r->setName(str("vos://a.ep:9/d/f-" + std::to_string(i)));
    r->setType(i % 3 == 0 ? QvfsxFileletType::Directory : QvfsxFileletType::File);
    r->setSize(i * 7);
    r->setMtime(1700000000000 + i);
    r->setPermission(static_cast<int16_t>(i % 2 == 0 ? 0644 : 775));
    r->setEtag(str(i % 4 == 0 ? "" : "etag-" + std::to_string(i / 4)));
    if (i % 5 == 0) r->setOwner(str("bob"));
    if (i % 7 == 0) r->setHdfsSymlink(str("/t/" + std::to_string(i)));
    records.push_back(std::move(r));
  }
  auto list = QvfsxFileletStatusListProto::fromData(QvfsxInodeInfo::encodeFileletStatusList(records));
  ASSERT_NE(list, nullptr);
  const QvfsxListingExport::Inodes verified(*list);
  const QvfsxListingExport::Inodes here(*list, QvfsxListingExport::Inodes::Source::kEncodedHere);
  ASSERT_EQ(here.size(), records.size());
  ASSERT_EQ(verified.size(), records.size());
  const auto ctx = std::make_shared<QvoHandleCtx>();
  QvfsxListingExport a(str("vos://a/d"), str("vos://a.ep:9/d"));
  QvfsxListingExport b(str("vos://a/d"), str("vos://a.ep:9/d"));
  QvfsxListingExport::Inode x;
  QvfsxListingExport::Inode y;
  for (std::size_t i = 0; i < records.size(); ++i) {
    ASSERT_TRUE(verified.read(i, x)) << i;
    ASSERT_TRUE(here.read(i, y)) << i;
    EXPECT_EQ(fieldsOf(*a.toQvoFileStatus(ctx, y)), fieldsOf(*b.toQvoFileStatus(ctx, x))) << "entry " << i;
  }
  EXPECT_FALSE(here.read(records.size(), y));
  EXPECT_TRUE(ctx->isOk());
}

}  // namespace cacheread_status_export_test
