// Service URLs: standard request paths, canonical forms, object keys, URL parsing; tokens.
#include <gtest/gtest.h>

#include "ccapi/qvfs_url.h"
#include "core/qvo_store_handle_ctx.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<std::string> urlStr(const std::string& s) { return std::make_shared<std::string>(s); }

int32_t urlCtxCode(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto st = ctx->getStatus();
  return st ? st->code() : 0;
}

std::string urlCtxMessage(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  auto st = ctx->getStatus();
  return st ? st->toString() : std::string();
}

TEST(UtilUrlPaths, CanonicalForms) {
  const std::pair<const char*, const char*> rows[] = {
      {"/a//b/./c/../d", "/a/b/d"}, {"/../x", "/x"},    {"a/b", "/a/b"},   {"/", "/"},
      {"", "/"},                    {"/a/ b", "/a/ b"}, {"/a/b/..", "/a"}, {"/a/../../b/..", "/"},
      {"/a:b/c", nullptr},          {"/x/a:b", nullptr}, {"/a:b/../c", "/c"},
      // Dots only as whole pieces; trailing and repeated separators; ".." at the root.
      {"/.../..a/.b", "/.../..a/.b"}, {"//a///", "/a"}, {"/a/b/c/../../d/./e/..", "/a/d"},
      {"..", "/"},                    {"/./.", "/"},   {"/x/../y:z/..", "/"}, {"/a/b:/..x", nullptr},
  };
  for (const auto& [in, out] : rows) {
    auto result = QvfsUrl::CanonicalizePath(urlStr(in));
    if (out == nullptr) {
      EXPECT_FALSE(result) << in;
    } else {
      ASSERT_TRUE(result) << in;
      EXPECT_EQ(*result, out) << in;
    }
  }
}

TEST(UtilUrlPaths, StandardPathChecks) {
  struct Row {
    std::string path;
    const char* standard;  // null: refused
    const char* message;
  };
  const Row rows[] = {
      {"/user/x/../y", "/user/y", nullptr},
      {"user/x/..", "user/x/..", nullptr},  // relative: unchanged
      {"/a/../../..", "/", nullptr},
      {"/a:b", nullptr, "Path is not a valid filename"},
      {"/ok/a:b/..", "/ok", nullptr},
      {"", nullptr, "Empty path"},
      {"/bad\xFF", nullptr, "Path is not in UTF-8 format"},
      {"/over\xC0\xAF", nullptr, "Path is not in UTF-8 format"},        // overlong "/"
      {"/sur\xED\xA0\x80", nullptr, "Path is not in UTF-8 format"},     // surrogate
      {"/big\xF4\x90\x80\x80", nullptr, "Path is not in UTF-8 format"},  // above U+10FFFF
      {"/caf\xC3\xA9/\xF0\x9F\x98\x80", "/caf\xC3\xA9/\xF0\x9F\x98\x80", nullptr},
  };
  for (const Row& r : rows) {
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    auto result = QvfsUrl::getStandardPath(ctx, urlStr(r.path));
    if (r.standard == nullptr) {
      EXPECT_FALSE(result) << r.path;
      EXPECT_EQ(urlCtxCode(ctx), 30004) << r.path;
      EXPECT_EQ(urlCtxMessage(ctx), r.message) << r.path;
    } else {
      ASSERT_TRUE(result) << r.path;
      EXPECT_EQ(*result, r.standard) << r.path;
      EXPECT_EQ(urlCtxCode(ctx), 0) << r.path;
    }
  }
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  EXPECT_FALSE(QvfsUrl::getStandardPath(ctx, nullptr));
  EXPECT_EQ(urlCtxMessage(ctx), "Empty path");
}

TEST(UtilUrlPaths, KeysComponentsAndJoins) {
  EXPECT_EQ(*QvfsUrl::pathToVosPath(urlStr("/")), "");
  EXPECT_EQ(*QvfsUrl::pathToVosPath(urlStr("/a/b")), "a/b");
  EXPECT_EQ(*QvfsUrl::pathToVosPath(urlStr("a/b")), "a/b");
  auto components = QvfsUrl::getComponents(urlStr("/a//b/"));
  ASSERT_EQ(components->size(), 2u);
  EXPECT_EQ(*(*components)[0], "a");
  EXPECT_EQ(*(*components)[1], "b");
  EXPECT_TRUE(QvfsUrl::getComponents(urlStr("/"))->empty());
  EXPECT_EQ(*QvfsUrl::GetAbsPath(urlStr("/a/"), urlStr("b")), "/a//b");
  EXPECT_EQ(*QvfsUrl::getPathFromUrl(urlStr("/x/y")), "/x/y");
  EXPECT_EQ(*QvfsUrl::getPathFromUrl(urlStr("dfs://bkt.ep/x/y/")), "/x/y");
  EXPECT_FALSE(QvfsUrl::getPathFromUrl(urlStr("")));
  QvfsUrl::Strings pieces;
  QvfsUrl::splitStringWithSpace(urlStr(" a ::b::"), "::", pieces);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(*pieces[0], " a ");
  EXPECT_EQ(*pieces[1], "b");
}

TEST(UtilUrlInit, UserInfoBucketAndGlobs) {
  {
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    QvfsUrl url(urlStr("dfs://id:key@bkt.ep.example/a/b/"));
    url.init(ctx);
    EXPECT_EQ(urlCtxCode(ctx), 0);
    EXPECT_EQ(*url.getUserInfoPart1(), "id");
    EXPECT_EQ(*url.getUserInfoPart2(), "key");
    EXPECT_FALSE(url.getUserInfoPart3());
    EXPECT_EQ(*url.getVosPath(), "a/b/");
  }
  {
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    QvfsUrl url(urlStr("dfs://bkt.ep.example/a"));
    url.init(ctx);
    EXPECT_EQ(*url.getUserInfoPart1(), "");
    EXPECT_EQ(*url.getUserInfoPart3(), "");
  }
  {
    // A lone piece of user information is refused without showing it.
    qvo::testing::LogCapture log;
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    QvfsUrl url(urlStr("dfs://SECRETKEY123@bkt.ep.example/a"));
    url.init(ctx);
    EXPECT_EQ(urlCtxCode(ctx), 4112);
    EXPECT_EQ(urlCtxMessage(ctx).rfind("Invalid user info ", 0), 0u);
    EXPECT_EQ(urlCtxMessage(ctx).find("SECRETKEY123"), std::string::npos);
    EXPECT_FALSE(log.contains("SECRETKEY123"));
  }
  {
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    QvfsUrl url(urlStr("dfs://.ep.example/a/b"));
    url.init(ctx);
    EXPECT_EQ(urlCtxCode(ctx), 4112);
    EXPECT_EQ(urlCtxMessage(ctx), "Empty bucket");
    ASSERT_TRUE(url.getRawPathCopy());
    EXPECT_EQ(*url.getVosPath(), "a/b");
  }
  {
    qvo::testing::LogCapture log;
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    QvfsUrl url(urlStr("dfs://bkt.ep.example/a/x*/c*"));
    url.init(ctx);
    EXPECT_EQ(urlCtxCode(ctx), 0);
    EXPECT_TRUE(log.contains("Found * in component x* of /a/x*/c*, will not resolve glob for this componenet"))
        << log.text();
  }
  {
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    QvfsUrl url(urlStr("no scheme at all"));
    url.init(ctx);
    EXPECT_EQ(urlCtxCode(ctx), 4112);
    EXPECT_FALSE(url.getVosPath());
  }
}

TEST(UtilToken, KeepsItsParts) {
  QvfsToken token(urlStr("id"), urlStr("pw"), urlStr("kind"), urlStr("svc"));
  EXPECT_EQ(*token.getPassword(), "pw");
  EXPECT_EQ(*token.getService(), "svc");
}

}  // namespace
