// The open call against the fake cache cluster: which flags read and which write, what the
// namespace receives on each road of an open for write (create, append then create, inode id for
// an object path), the write context the writer is given, and every refusal with the requests
// that were, and were not, sent before it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cachewrite_open_fixture.h"
#include "call/qvfsx_dht_reader.h"
#include "call/qvfsx_reader.h"
#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_inode_info.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "testing/log_capture.h"

namespace opencall_write_test {

using opencall_fixture::kObjectInodeId;
using opencall_fixture::OpenCallWorld;
using opencall_fixture::OpenExtras;
using opencall_fixture::str;
using qvtest::CacheFault;
using qvtest::CacheService;

bool exists(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0;
}

class OpenCallWriteTest : public opencall_fixture::OpenCallSuite {};

// The read test compares the whole flags value: only 65536 and 131072 read; every other value,
// 65537 included, writes (a namespace create with the flags as they are).
TEST_F(OpenCallWriteTest, FlagsChooseReadOrWrite) {
  struct Case {
    int32_t flags;
    bool reads;
  };
  for (const Case& c : {Case{65536, true}, Case{131072, true}, Case{65537, false}, Case{1, false}, Case{3, false}}) {
    SCOPED_TRACE(c.flags);
    _world->reset();
    const auto path = _world->local(1, 0, fresh("flags"));
    if (c.reads) _world->fake.ns.putFile(path, 3);
    auto o = _world->open(path, c.flags);
    const auto creates = _world->fake.ns.requests(3001);
    if (c.reads) {
      EXPECT_EQ(o.code(), 0) << o.message();
      EXPECT_TRUE(_world->fake.ns.requests().empty());
      EXPECT_EQ(o.writer(), nullptr);
      EXPECT_NE(o.call->getResult()->getReader(), nullptr);
    } else {
      ASSERT_EQ(creates.size(), 1u);
      EXPECT_EQ(creates[0].fields.at("flag"), std::to_string(c.flags));
      EXPECT_EQ(_world->methods(), std::vector<int>{3001});
    }
  }
}

// A local path takes the namespace road: one create with the converted path, the flags, the
// call's permission and create-parent flag, no overwrite; the writer gets a write context made
// from the namespace's inode, and the I/O context the path as the caller gave it.
TEST_F(OpenCallWriteTest, CreateOnTheNamespaceRoadBuildsTheWriteContext) {
  const auto path = _world->local(0, 1, fresh("created"));
  auto o = _world->open(path, 1, OpenExtras{.createParent = true});
  ASSERT_EQ(o.code(), 0) << o.message();
  const auto creates = _world->fake.ns.requests(3001);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, path);
  EXPECT_EQ(creates[0].fields.at("flag"), "1");
  EXPECT_EQ(creates[0].fields.at("perm"), std::to_string(0640));
  EXPECT_EQ(creates[0].fields.at("createParent"), "1");
  EXPECT_EQ(creates[0].fields.count("overWrite"), 0u);
  const auto filelet = _world->fake.ns.filelet(path);
  ASSERT_TRUE(filelet);

  auto wc = o.writeContext();
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(*wc->getPath(), path);
  EXPECT_EQ(*wc->getTmpInodeId(), filelet->id);
  EXPECT_EQ(*wc->getFileletStatus()->getId(), filelet->id);
  EXPECT_EQ(wc->getCreateFlag(), 1);
  EXPECT_EQ(wc->getPermission(), 0640);
  EXPECT_TRUE(wc->isCreateParent());
  EXPECT_EQ(wc->getReplication(), 3);
  EXPECT_EQ(wc->getBlockSize(), 134217728);
  EXPECT_EQ(wc->getWritePolicy(), QvfsxWritePolicy::WRITE_THROUGH);
  EXPECT_EQ(wc->getReplica(), 1);
  EXPECT_FALSE(wc->isAppend());
  EXPECT_EQ(wc->getObjectContext(), nullptr);

  auto io = o.call->getResult();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(*io->getPath(), path);
  EXPECT_EQ(io->getReader(), nullptr);
  ASSERT_NE(io->getCacheSet(), nullptr);
  EXPECT_EQ(*io->getCacheSet()->getName(), "local-0-1");
  EXPECT_NE(io->getFsxPath(), nullptr);
  EXPECT_NE(io->getRequestHeader(), nullptr);
}

// The append bit asks the namespace to append; only a not-found answer with the create bit set is
// followed by a create (with the flags unchanged), and then the create's outcome is the only one.
TEST_F(OpenCallWriteTest, AppendThenCreateOnlyForNotFoundWithTheCreateBit) {
  struct Case {
    const char* name;
    int32_t flags;
    bool existing;
    int failCode;  // the namespace refuses the path with it
    std::vector<int> methods;
    int32_t code;
  };
  const Case cases[] = {
      {"append and create, no file", 5, false, 0, {3040, 3001}, 0},
      {"append alone, no file", 4, false, 0, {3040}, 3001},
      {"append and create, the file exists", 5, true, 0, {3040}, 0},
      {"append refused otherwise", 5, false, 14107, {3040}, 4107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _world->reset();
    const auto path = _world->local(0, 0, fresh("append"));
    if (c.existing) _world->fake.ns.putFile(path, 9);
    if (c.failCode != 0) _world->fake.ns.failPath(path, c.failCode, "refused for the test");
    auto o = _world->open(path, c.flags);
    _world->fake.ns.failPath(path, 0);
    EXPECT_EQ(_world->methods(), c.methods);
    EXPECT_EQ(o.code(), c.code) << o.message();
    if (c.code == 3001) {
      EXPECT_NE(o.message().find("File does not exist: " + path), std::string::npos) << o.message();
    } else if (c.code == 4107) {
      EXPECT_NE(o.message().find("refused for the test"), std::string::npos) << o.message();
    }
    for (const auto& create : _world->fake.ns.requests(3001)) {
      EXPECT_EQ(create.fields.at("flag"), std::to_string(c.flags));
    }
    if (c.code == 0) {
      auto wc = o.writeContext();
      ASSERT_NE(wc, nullptr);
      EXPECT_TRUE(wc->isAppend());
      EXPECT_EQ(*wc->getTmpInodeId(), _world->fake.ns.filelet(path)->id);
    } else {
      EXPECT_EQ(o.writer(), nullptr);
    }
  }
}

// An object path without the append bit sends no create: one inode-id request carrying only the
// request header, and the writer works on the converted path under the id the namespace gave.
TEST_F(OpenCallWriteTest, ObjectPathTakesItsInodeIdFromTheNamespace) {
  const auto name = fresh("object");
  auto o = _world->open(_world->vos(0, 3, name), 1);
  ASSERT_EQ(o.code(), 0) << o.message();
  EXPECT_EQ(_world->methods(), std::vector<int>{3046});
  const auto asks = _world->fake.ns.requests(3046);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_TRUE(asks[0].fields.empty());
  auto sent = QvfsxNssCacheGetInodeIdRequestProto::fromData(str(asks[0].attachment));
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->getPath(), nullptr);
  ASSERT_NE(sent->getRequestHeader(), nullptr);
  EXPECT_EQ(*sent->getRequestHeader()->getUsername(), "alice");
  auto wc = o.writeContext();
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(*wc->getPath(), _world->vosConverted(0, 3, name));
  EXPECT_EQ(*wc->getTmpInodeId(), kObjectInodeId);
  EXPECT_EQ(*wc->getFileletStatus()->getName(), _world->vosConverted(0, 3, name));
  EXPECT_NE(wc->getObjectContext(), nullptr);
  EXPECT_EQ(*o.call->getResult()->getPath(), _world->vos(0, 3, name));
}

// Every inode-id answer that gives no usable id fails the open before a writer exists, and the
// object store sees nothing of the file.
TEST_F(OpenCallWriteTest, InodeIdFailuresEndTheOpen) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"no inode id", [] { _world->fake.ns.setInodeIdReply(std::nullopt); }, 3000, "Client get inodeId nullptr."},
      {"an empty inode id", [] { _world->fake.ns.setInodeIdReply(std::string()); }, 3000,
       "Client get inodeId nullptr."},
      {"a reply no table verifies",
       [] { _world->fake.cluster.addFault(CacheService::kNamespace, 3046, CacheFault::invalidFlatBuffers()); }, 3006,
       "Failed to parse get inodeId reply"},
      {"the namespace refuses",
       [] { _world->fake.cluster.addFault(CacheService::kNamespace, 3046, CacheFault::rpcError(13005, "no ids")); },
       3005, "no ids"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _world->reset();
    c.arrange();
    auto o = _world->open(_world->vos(0, 1, fresh("noid")), 1);
    EXPECT_EQ(o.code(), c.code);
    EXPECT_NE(o.message().find(c.message), std::string::npos) << o.message();
    EXPECT_EQ(o.writer(), nullptr);
    EXPECT_TRUE(_world->objects.server().journal().empty());
  }
}

// A namespace that answers with a directory, or refuses the path as one, ends the open with 4119.
TEST_F(OpenCallWriteTest, DirectoryIsRefused) {
  const auto dir = _world->local(0, 0, fresh("dir"));
  _world->fake.ns.putDirectory(dir);
  auto refused = _world->open(dir, 5);
  EXPECT_EQ(refused.code(), 4119);
  EXPECT_NE(refused.message().find("Path is a directory: " + dir), std::string::npos) << refused.message();

  _world->reset();
  const auto path = _world->local(0, 0, fresh("described"));
  qvtest::CacheFilelet directory{qvtest::CacheFilelet::Type::kDirectory, 0, "dir-id-1"};
  _world->fake.cluster.addFault(CacheService::kNamespace, 3001,
                                OpenCallWorld::replyWith(OpenCallWorld::statusReply(path, directory), "directory"));
  auto described = _world->open(path, 1);
  EXPECT_EQ(described.code(), 4119);
  EXPECT_EQ(described.message(), "Give path is a directory");
  EXPECT_EQ(described.writer(), nullptr);
  EXPECT_FALSE(exists(_world->localFile(0, 0, "described")));
}

// Nothing would carry the data of a WRITE_ASYNC file: the open fails before the namespace or the
// backend sees it, whatever the road.
TEST_F(OpenCallWriteTest, WriteAsyncIsRefusedBeforeAnythingIsCreated) {
  struct Case {
    const char* name;
    bool object;
    int32_t flags;
  };
  for (const Case& c : {Case{"local create", false, 1}, Case{"local append", false, 5}, Case{"object", true, 1},
                        Case{"object overwrite", true, 2}}) {
    SCOPED_TRACE(c.name);
    _world->reset();
    const auto name = fresh("async");
    auto o = _world->open(c.object ? _world->vos(0, 2, name) : _world->local(0, 2, name), c.flags);
    EXPECT_EQ(o.code(), 4001);
    EXPECT_EQ(o.message(), "WRITE_ASYNC not supported");
    EXPECT_TRUE(_world->fake.ns.requests().empty());
    EXPECT_TRUE(_world->objects.server().journal().empty());
    EXPECT_FALSE(exists(_world->localFile(0, 2, name)));
    EXPECT_EQ(o.writer(), nullptr);
  }
}

// A writer that cannot open the backend file fails the open with the code it left; the stream gets
// no writer.
TEST_F(OpenCallWriteTest, WriterThatCannotStartFailsTheOpen) {
  const auto blocker = fresh("plainfile");
  ::mkdir((_world->localDir + "/local-0-0").c_str(), 0755);
  {
    std::ofstream out(_world->localFile(0, 0, blocker));
    out << "x";
  }
  auto o = _world->open(_world->local(0, 0, blocker + "/child"), 1);
  EXPECT_NE(o.code(), 0);
  EXPECT_FALSE(o.message().empty());
  EXPECT_EQ(o.writer(), nullptr);
  EXPECT_EQ(_world->methods(), std::vector<int>{3001});
}

// A create or append that succeeds without a filelet status (the append of a DHT cache set, a
// create reply cut short) fails with 3007 rather than writing under no inode.
TEST_F(OpenCallWriteTest, SuccessWithoutAFileletStatusFails) {
  const auto dht = _world->local(1, 0, fresh("dht"));
  auto appended = _world->open(dht, 5);
  EXPECT_EQ(appended.code(), 3007);
  EXPECT_EQ(appended.message(), "Client append reply holds no filelet status.");
  EXPECT_TRUE(_world->fake.ns.requests().empty());
  EXPECT_EQ(appended.writer(), nullptr);

  _world->reset();
  _world->fake.cluster.addFault(CacheService::kNamespace, 3001, CacheFault::emptyReply());
  auto created = _world->open(_world->local(0, 0, fresh("empty")), 1);
  EXPECT_EQ(created.code(), 3007);
  EXPECT_EQ(created.message(), "Create reply is corrupted.");
  EXPECT_EQ(created.writer(), nullptr);
}

// The magic committer's destination key always reaches the write context when given; its real
// path and URI only for a URI of the vendor's scheme. An absent checksum reads as an empty one.
TEST_F(OpenCallWriteTest, MagicCommitterValuesAndChecksum) {
  struct Case {
    const char* name;
    OpenExtras extras;
    const char* realPath;  // null: absent in the write context
    const char* key;
    const char* uri;
    std::string checksum;
  };
  const Case cases[] = {
      {"vendor URI", {"crc64=9", "vos://bkt/real", "dest/key", "vos://bkt/magic"}, "vos://bkt/real", "dest/key",
       "vos://bkt/magic", "crc64=9"},
      {"s3a URI", {"", "vos://bkt/real", "dest/key", "s3a://bkt/magic"}, nullptr, "dest/key", nullptr, ""},
      {"empty options", {}, nullptr, nullptr, nullptr, ""},
      {"no checksum at all", {.passChecksum = false}, nullptr, nullptr, nullptr, ""},
  };
  const auto text = [](const opencall_fixture::StrPtr& s) { return s ? std::optional<std::string>(*s) : std::nullopt; };
  const auto want = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _world->reset();
    auto o = _world->open(_world->vos(0, 3, fresh("magic")), 1, c.extras);
    ASSERT_EQ(o.code(), 0) << o.message();
    auto wc = o.writeContext();
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(text(wc->getMagicWriterRealPath()), want(c.realPath));
    EXPECT_EQ(text(wc->getMagicWriterDestinationKey()), want(c.key));
    EXPECT_EQ(text(wc->getMagicWriterUri()), want(c.uri));
    ASSERT_NE(wc->getChecksumInfo(), nullptr);
    EXPECT_EQ(*wc->getChecksumInfo(), c.checksum);
  }
}

// A path the path check refuses leaves no I/O context and no arrival line; an accepted one logs
// the path and the flags in decimal.
TEST_F(OpenCallWriteTest, RefusedPathLeavesNoResult) {
  {
    qvo::testing::LogCapture log;
    auto o = _world->open("ftp://host/x", 1);
    EXPECT_NE(o.code(), 0);
    EXPECT_EQ(o.call->getResult(), nullptr);
    EXPECT_FALSE(log.contains("Receive open call with "));
    EXPECT_TRUE(_world->fake.ns.requests().empty());
  }
  qvo::testing::LogCapture log;
  const auto path = _world->local(0, 0, fresh("logged"));
  auto o = _world->open(path, 65537);
  EXPECT_TRUE(log.contains("Receive open call with " + path + ", 65537"));
}

// An open for read wraps the reader in the facade of the cache set's strategy: the hash-ring
// facade for DHT, the blocklet facade for DISTRIBUTED and the local strategy. The I/O context is
// in the handle context and keeps the path as given; the handle context takes the converted path.
TEST_F(OpenCallWriteTest, ReadOpenChoosesTheFacadeByStrategy) {
  struct Case {
    const char* name;
    std::string path;
    bool dht;
    bool asksNamespace;
  };
  const std::string localSet = "local://" + _world->localDir + "/local-local/";
  const Case cases[] = {
      {"DISTRIBUTED", _world->local(0, 0, fresh("read")), false, true},
      {"DHT", _world->local(1, 0, fresh("read")), true, false},
      {"local strategy", localSet + fresh("read"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _world->reset();
    const std::string file = c.path.substr(std::string("local://").size());
    ::mkdir(file.substr(0, file.rfind('/')).c_str(), 0755);
    {
      std::ofstream out(file, std::ios::binary);
      out << "seven b";
    }
    _world->fake.ns.putFile(c.path, 7);
    auto o = _world->open(c.path, 131072);
    ASSERT_EQ(o.code(), 0) << o.message();
    auto io = o.call->getResult();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(o.ctx->getQvfsxIOContext(), io);
    EXPECT_EQ(*io->getPath(), c.path);
    EXPECT_EQ(*o.ctx->getPath(), c.path);
    EXPECT_EQ(io->getWriter(), nullptr);
    EXPECT_EQ(io->getRequestHeader(), nullptr);
    EXPECT_NE(io->getCacheSet(), nullptr);
    const bool dhtFacade = std::dynamic_pointer_cast<QvfsxDHTReader>(io->getReader()) != nullptr;
    const bool blockletFacade = std::dynamic_pointer_cast<QvfsxReader>(io->getReader()) != nullptr;
    EXPECT_EQ(dhtFacade, c.dht);
    EXPECT_EQ(blockletFacade, !c.dht);
    bool asked = false;
    for (const auto& e : _world->fake.cluster.log()) asked |= e.method_id == 3004;
    EXPECT_EQ(asked, c.asksNamespace);
    auto ctx = _world->handle(io);
    io->getReader()->close(ctx);
  }
}

// A refused read open leaves the factory's code exported and an I/O context without a reader: a
// directory 4119; a file the namespace cannot open 1007, so that the caller reads the backend.
TEST_F(OpenCallWriteTest, ReadOpenRefusals) {
  const auto dir = _world->local(0, 0, fresh("readdir"));
  _world->fake.ns.putDirectory(dir);
  struct Case {
    const char* name;
    std::string path;
    int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"directory", dir, 4119, "Give path is a directory"},
      {"unknown to the namespace", _world->local(0, 0, fresh("nowhere")), 1007, "File does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = _world->open(c.path, 65536);
    EXPECT_EQ(o.code(), c.code);
    EXPECT_NE(o.message().find(c.message), std::string::npos) << o.message();
    ASSERT_NE(o.call->getResult(), nullptr);
    EXPECT_EQ(o.call->getResult()->getReader(), nullptr);
  }
}

}  // namespace opencall_write_test
