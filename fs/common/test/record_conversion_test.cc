// Service and core file statuses converted into each other; topology nodes compared.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_url.h"
#include "ccapi/qvfs_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/storage/qvfs_datanode.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<std::string> convStr(const char* s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvoPath> convParent(const char* text) {
  auto path = std::make_shared<QvoPath>(convStr(text));
  path->init(std::make_shared<QvoStoreHandleCtx>());
  return path;
}

std::shared_ptr<QvfsFileStatus> convEntry(bool isdir, const char* symlink) {
  auto s = std::make_shared<QvfsFileStatus>(42, isdir, 3, 128, 2000, 1000, int16_t{0640}, convStr("alice"),
                                            convStr("staff"), convStr("/dir/entry"), 18446744073709551615ull, 2, 5,
                                            convStr("loc"));
  s->setSymlink(symlink ? convStr(symlink) : nullptr);
  s->setStoragePolicy(67);
  return s;
}

TEST(RecordConversion, ServiceToCore) {
  const auto parent = convParent("dfs://bkt.ep.example/dir");
  auto file = QvfsUtil::convertQvfsFileStatus(parent, convEntry(false, nullptr));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file->fileId, "18446744073709551615");
  EXPECT_EQ(file->type, QVO_FILE_TYPE_FILE);
  EXPECT_EQ(file->length, 42);
  EXPECT_EQ(file->replication, 3);
  EXPECT_EQ(file->permission->toShort(), 0640);
  EXPECT_EQ(*file->owner, "alice");
  EXPECT_EQ(file->childNum, 2);
  EXPECT_EQ(file->deltaGeneration, 5);
  EXPECT_EQ(file->storagePolicy, 0);
  EXPECT_EQ(*file->path->toString(), "dfs://bkt.ep.example/dir/entry");
  EXPECT_FALSE(file->symlink);

  auto dirWithLink = QvfsUtil::convertQvfsFileStatus(parent, convEntry(true, "/target"));
  EXPECT_EQ(dirWithLink->type, QVO_FILE_TYPE_DIRECTORY);
  auto link = QvfsUtil::convertQvfsFileStatus(parent, convEntry(false, "/other/target"));
  EXPECT_EQ(link->type, QVO_FILE_TYPE_SYMLINK);
  ASSERT_TRUE(link->symlink);
  EXPECT_EQ(*link->symlink->toString(), "dfs://bkt.ep.example/other/target");
  EXPECT_FALSE(QvfsUtil::convertQvfsFileStatus(parent, nullptr));
}

TEST(RecordConversion, UnparsableParentIsLoggedWithoutItsPassword) {
  qvo::testing::LogCapture log;
  auto out = QvfsUtil::convertQvfsFileStatus(convParent("dfs://id:SECRETPW@.ep.example/d"), convEntry(false, nullptr));
  ASSERT_TRUE(out);
  EXPECT_TRUE(log.contains("shouldn't be here, parse parent path failed, path ")) << log.text();
  EXPECT_FALSE(log.contains("SECRETPW"));
}

// Entries converted below one parent each get a URL of their own, equal to what a conversion of
// the entry alone gives: the parent's scheme, user information, host and port with the entry's
// path, whatever characters the names hold.
TEST(RecordConversion, ManyEntriesBelowOneParent) {
  const auto parent = convParent("dfs://id:pw:tok@bkt.ep.example:8080/dir");
  const QvfsStatusConverter convert(parent);
  const char* names[] = {"/dir/a b", "/dir/q?x", "/dir/h#1", "/dir/p%41", "/dir/c:d", "/dir/u@v", "/dir/\xc3\xbc", "/dir/"};
  std::vector<std::shared_ptr<QvoFileStatus>> many;
  for (const char* name : names) {
    auto entry = convEntry(false, "/t a?b");
    entry->setPath(convStr(name));
    many.push_back(convert(entry));
    auto alone = QvfsUtil::convertQvfsFileStatus(parent, entry);
    SCOPED_TRACE(name);
    ASSERT_TRUE(many.back() && many.back()->path && many.back()->symlink);
    EXPECT_EQ(*many.back()->path->toString(), std::string("dfs://id:pw:tok@bkt.ep.example:8080") + name);
    EXPECT_EQ(*many.back()->path->toString(), *alone->path->toString());
    EXPECT_EQ(*many.back()->path->getPath(), *alone->path->getPath());
    EXPECT_EQ(*many.back()->path->getObjectKey(), *alone->path->getObjectKey());
    EXPECT_EQ(many.back()->path->toPrintable(), alone->path->toPrintable());
    EXPECT_EQ(*many.back()->symlink->toString(), "dfs://id:pw:tok@bkt.ep.example:8080/t a?b");
    const auto url = std::dynamic_pointer_cast<QvfsUrl>(many.back()->path);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url->getUserInfoPart3(), "tok");
    EXPECT_EQ(url->getPort(), 8080);
    EXPECT_EQ(*many.back()->fileId, "18446744073709551615");
  }
  // Changing one entry's URL leaves the others and the parent as they were.
  many[0]->path->setPath(convStr("/elsewhere"));
  EXPECT_EQ(*many[0]->path->toString(), "dfs://id:pw:tok@bkt.ep.example:8080/elsewhere");
  EXPECT_EQ(*many[1]->path->toString(), "dfs://id:pw:tok@bkt.ep.example:8080/dir/q?x");
  EXPECT_EQ(*many[1]->symlink->toString(), "dfs://id:pw:tok@bkt.ep.example:8080/t a?b");
  EXPECT_EQ(*parent->toString(), "dfs://id:pw:tok@bkt.ep.example:8080/dir");
  EXPECT_FALSE(convert(nullptr));
}

// A parent the store parsed already (a URL) gives the entries a parse of the parent's text gives.
TEST(RecordConversion, ParsedParentGivesWhatItsTextGives) {
  const char* parents[] = {"wyke://ns1/dir",          "wyke://ns1",         "WYKE://Ns1/dir",
                           "dfs://id:pw:tok@bkt.ep.example:8080/dir", "dfs://user@bkt/dir/", "wyke://ns1.ep.example:80/d",
                           "wyke://a%20b@ns1/dir"};
  for (const char* text : parents) {
    SCOPED_TRACE(text);
    auto url = std::make_shared<QvfsUrl>(convStr(text));
    url->init(std::make_shared<QvoStoreHandleCtx>());
    ASSERT_TRUE(url->isValid());
    const auto plain = convParent(text);
    for (const char* name : {"/dir/a b", "/dir/q?x", "/", "/dir/u@v"}) {
      auto entry = convEntry(false, "/t");
      entry->setPath(convStr(name));
      const auto fromUrl = QvfsUtil::convertQvfsFileStatus(url, entry);
      const auto fromText = QvfsUtil::convertQvfsFileStatus(plain, entry);
      ASSERT_TRUE(fromUrl && fromText);
      for (const auto& [a, b] : {std::pair{fromUrl->path, fromText->path}, std::pair{fromUrl->symlink, fromText->symlink}}) {
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a->toString(), *b->toString());
        EXPECT_EQ(*a->getPath(), *b->getPath());
        EXPECT_EQ(*a->getObjectKey(), *b->getObjectKey());
        EXPECT_EQ(a->toPrintable(), b->toPrintable());
        EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(a->getBucket()), QvoStrUtil::toStrAllowingEmtpy(b->getBucket()));
        EXPECT_EQ(a->getPort(), b->getPort());
      }
    }
    // The parent's own path stays as it was.
    EXPECT_EQ(*url->toString(), *plain->toString());
  }
}

TEST(RecordConversion, CoreToService) {
  auto core = std::make_shared<QvoFileStatus>();
  core->fileId = convStr("77");
  core->type = QVO_FILE_TYPE_SYMLINK;
  core->length = 9;
  core->path = convParent("dfs://bkt.ep.example/a/b");
  core->symlink = convParent("dfs://bkt.ep.example/t");
  core->permission = std::make_shared<QvoFilePermission>(int16_t{0600});
  core->owner = convStr("bob");
  core->storagePolicy = 3;
  auto service = QvfsUtil::convertQvoFileStatus(core);
  ASSERT_TRUE(service);
  EXPECT_EQ(service->getFileId(), 77u);
  EXPECT_FALSE(service->isDir());
  EXPECT_EQ(*service->getPath(), "dfs://bkt.ep.example/a/b");
  EXPECT_EQ(*service->getSymlinklink(), "dfs://bkt.ep.example/t");
  EXPECT_EQ(service->getPermission().get(), core->permission.get());
  EXPECT_EQ(*service->getGroup(), "");
  EXPECT_EQ(service->getStoragePolicy(), 0);
  core->fileId = convStr("not a number");
  EXPECT_FALSE(QvfsUtil::convertQvoFileStatus(core));
  EXPECT_FALSE(QvfsUtil::convertQvoFileStatus(nullptr));
}

TEST(RecordConversion, NodeEquality) {
  auto node = [](const char* ip, const char* uuid) {
    return std::make_shared<QvfsDatanodeInfo>(QvfsDatanodeID(convStr(ip), convStr("h"), uuid ? convStr(uuid) : nullptr,
                                                             1, 2, 3, 4));
  };
  EXPECT_TRUE(QvfsDfsUtilClient::nodeEquals(node("1.1.1.1", "u"), node("1.1.1.1", "u")));
  EXPECT_FALSE(QvfsDfsUtilClient::nodeEquals(node("1.1.1.1", "u"), node("1.1.1.1", "v")));
  EXPECT_FALSE(QvfsDfsUtilClient::nodeEquals(node("1.1.1.1", "u"), node("1.1.1.1", nullptr)));
  EXPECT_TRUE(QvfsDfsUtilClient::nodeEquals(node("1.1.1.1", nullptr), node("1.1.1.1", nullptr)));
  auto a = std::make_shared<QvfsNodeBase>();
  auto b = std::make_shared<QvfsNodeBase>();
  a->set(convStr("n"), convStr("/r"));
  b->set(convStr("n"), convStr("/r"));
  EXPECT_TRUE(QvfsDfsUtilClient::nodeEquals(a, b));
  b->set(convStr("m"), convStr("/r"));
  EXPECT_FALSE(QvfsDfsUtilClient::nodeEquals(a, b));
  // A plain node and a description compare by location and name.
  auto d = node("1.1.1.1", "u");
  a->set(convStr("1.1.1.1:1"), convStr("/default-rack"));
  EXPECT_TRUE(QvfsDfsUtilClient::nodeEquals(a, d));
}

}  // namespace
