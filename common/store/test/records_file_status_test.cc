#include <gtest/gtest.h>

#include <string>

#include "core/qvo_auth_credentials_provider_options.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_file_status.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_kyt_options.h"
#include "core/qvo_path.h"
#include "core/qvo_rename_info.h"

namespace {

QvoSharedString statusStr(const char* s) { return QvoStrUtil::toPtr(s); }

std::shared_ptr<QvoPath> parsedPath(const char* text) {
  auto path = std::make_shared<QvoPath>(statusStr(text));
  path->init(std::make_shared<QvoHandleCtx>());
  return path;
}

TEST(RecordsFileStatus, NewStatusDefaultsAndText) {
  QvoFileStatus st;
  EXPECT_EQ(st.type, 0);
  EXPECT_FALSE(st.isDir());
  EXPECT_FALSE(st.isSymlink());
  EXPECT_EQ(st.path, nullptr);
  EXPECT_EQ(st.permission, nullptr);
  EXPECT_EQ(st.xattrs, nullptr);
  EXPECT_EQ(st.getFileIdInt64(), -1);
  EXPECT_EQ(*st.toString(),
            "[ InodeInfo <null> id <null> size 0 children 0 type File at/mt 0/0 o/g <null>/<null> "
            "s/p 0/0 delta 0 loc <null> ]");
}

TEST(RecordsFileStatus, FilledStatusText) {
  QvoFileStatus st;
  st.type = QVO_FILE_TYPE_DIRECTORY;
  st.path = parsedPath("vos://b.e/a/b");
  st.fileId = statusStr("77");
  st.length = 4096;
  st.childNum = 3;
  st.atime = 11;
  st.mtime = -12;
  st.owner = statusStr("alice");
  st.group = statusStr("");  // empty is printed as empty, not as <null>
  st.storageState = 2;
  st.storagePolicy = 5;
  st.deltaGeneration = 9000000000LL;
  st.backendLocation = statusStr("oss://x/y");
  EXPECT_EQ(*st.toString(),
            "[ InodeInfo vos://b.e/a/b id 77 size 4096 children 3 type Directory at/mt 11/-12 o/g alice/ "
            "s/p 2/5 delta 9000000000 loc oss://x/y ]");
}

// The text is for log lines: a password in the path never shows; the path itself keeps it.
TEST(RecordsFileStatus, TextHidesThePassword) {
  QvoFileStatus st;
  st.path = parsedPath("vos://ak:secret@b.e/a");
  const std::string text = *st.toString();
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_NE(text.find("[ InodeInfo vos://ak:***@b.e/a id "), std::string::npos) << text;
  EXPECT_EQ(*st.path->toString(), "vos://ak:secret@b.e/a");
}

TEST(RecordsFileStatus, TypeWordsAndPredicates) {
  struct Case {
    int32_t type;
    bool dir, symlink;
    const char* word;
  } cases[] = {{0, false, false, " type File "},
               {1, true, false, " type Directory "},
               {2, false, false, " type File "},
               {3, false, true, " type File "},
               {4, false, false, " type File "}};
  for (const auto& c : cases) {
    QvoFileStatus st;
    st.type = c.type;
    EXPECT_EQ(st.isDir(), c.dir) << c.type;
    EXPECT_EQ(st.isSymlink(), c.symlink) << c.type;
    EXPECT_NE(st.toString()->find(c.word), std::string::npos) << c.type;
  }
}

TEST(RecordsFileStatus, FileIdAsNumber) {
  struct Case {
    const char* id;  // nullptr: null id
    int64_t value;
  } cases[] = {
      {"12345", 12345},
      {"12abc", 12},
      {"  42", 42},
      {"-7", -7},
      {"abc", -1},
      {"", -1},
      {nullptr, -1},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", -1},
      {"99999999999999999999", -1},
  };
  for (const auto& c : cases) {
    QvoFileStatus st;
    st.fileId = c.id ? statusStr(c.id) : nullptr;
    EXPECT_EQ(st.getFileIdInt64(), c.value) << QvoStrUtil::toPrint(c.id);
  }
}

TEST(RecordsFileMetaInfo, NotGivenValues) {
  QvoFileMetaInfo info;
  EXPECT_EQ(info.getAtime(), -1);
  EXPECT_EQ(info.getMtime(), -1);
  EXPECT_EQ(info.getReplication(), 0);
  EXPECT_EQ(info.getBlockSize(), 0);
  EXPECT_EQ(info.getOwner(), nullptr);
  EXPECT_EQ(info.getGroup(), nullptr);
  EXPECT_EQ(info.getPermission(), nullptr);
  EXPECT_EQ(info.getXAttrs(), nullptr);
  EXPECT_EQ(info.getAclSpec(), nullptr);

  info.setReplication(static_cast<int16_t>(-2));
  info.setAclSpec(statusStr(""));
  EXPECT_EQ(info.getReplication(), -2);
  ASSERT_NE(info.getAclSpec(), nullptr);
  EXPECT_TRUE(info.getAclSpec()->empty());
}

TEST(RecordsAtomicRename, DefaultsAndValues) {
  QvoAtomicRenameInfo info;
  EXPECT_EQ(info.getAtomicType(), QVO_ATOMIC_RENAME_NONE);
  EXPECT_EQ(info.getKytOptions(), nullptr);
  EXPECT_EQ(info.getLockTimeout(), 100000);

  auto kyt = std::make_shared<QvoKytOptions>(statusStr("https://inst.kyt.example.com"), statusStr("locks"), nullptr);
  QvoAtomicRenameInfo locked(QVO_ATOMIC_RENAME_KYT, kyt, 5000);
  EXPECT_EQ(locked.getAtomicType(), 1);
  EXPECT_EQ(locked.getKytOptions(), kyt);
  EXPECT_EQ(locked.getLockTimeout(), 5000);
}

TEST(RecordsKytOptions, InstanceFromEndpoint) {
  struct Case {
    const char* endpoint;  // nullptr: null endpoint
    const char* instance;
  } cases[] = {
      {"https://inst1.cn-north.kyt.example.com", "inst1"},
      {"https://inst1.cn-north.kyt.example.com/some/path", "inst1"},
      {"http://inst-2.region.example.com:8080", "inst-2"},
      {"HTTPS://inst1.cn-north.example.com", ""},       // the scheme is matched with case
      {"https://inst1 .example.com", ""},               // no space in the host label
      {"https://inst1.example.com /p", ""},             // no space anywhere after it
      {"ftp://inst1.example.com", ""},
      {"https://.example.com", ""},
      {"http://abc", ""},                               // a dot must follow the instance
      {"http://inst1.", ""},
      {" https://inst1.example.com", ""},               // the whole text must match
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    auto endpoint = c.endpoint ? statusStr(c.endpoint) : nullptr;
    QvoKytOptions options(endpoint, statusStr("t"), nullptr);
    ASSERT_NE(options.getInstance(), nullptr) << QvoStrUtil::toPrint(c.endpoint);
    EXPECT_EQ(*options.getInstance(), c.instance) << QvoStrUtil::toPrint(c.endpoint);
    EXPECT_EQ(options.getEndpoint(), endpoint);  // stored as passed
  }
}

class FakeProviderOptions : public QvoAuthCredentialsProviderOptions {
 public:
  std::string type() const override { return "SIMPLE"; }
  std::string getProviderType() const override { return "SIMPLE"; }
  std::shared_ptr<std::string> getCacheKey() const override { return nullptr; }
};

TEST(RecordsKytOptions, SettersStoreOnly) {
  auto provider = std::make_shared<FakeProviderOptions>();
  QvoKytOptions options(statusStr("https://one.example.com"), statusStr("locks"), provider);
  EXPECT_EQ(options.getCredentialsProviderOptions(), provider);
  EXPECT_EQ(*options.getTableName(), "locks");
  options.setEndpoint(statusStr("https://two.example.com"));
  EXPECT_EQ(*options.getInstance(), "one");  // not derived again
  options.setInstance(statusStr("two"));
  options.setTableName(nullptr);
  options.setCredentialsProviderOptions(nullptr);
  EXPECT_EQ(*options.getInstance(), "two");
  EXPECT_EQ(options.getTableName(), nullptr);
  EXPECT_EQ(options.getCredentialsProviderOptions(), nullptr);
}

}  // namespace
