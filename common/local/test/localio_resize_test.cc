/*
 * Exercises truncate and fallocate through the metadata interface, addressing files by URI and
 * then checking the real file on disk. The two helpers pass their factories and arguments to
 * runMeta, which builds the options and the call on one context and performs it. Each test judges
 * both the outcome (code, message, result) and the bytes left behind, because a refused request
 * must leave the file as it was.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "localio_fixture.h"

namespace localio_test {
namespace {

class LocalIOResizeTest : public LocalIOTest {
 protected:
  // Uses one context for the options factory, the call factory and perform, then returns it with
  // the call so that status and result can be read together. The fill callback runs before the
  // call is built, so a lambda that captures the helper's arguments by reference is still valid.
  template <typename OptionsT, typename CallT>
  Outcome<CallT> runMeta(std::shared_ptr<OptionsT> (QvoMetaOperation::*optionsFactory)(std::shared_ptr<QvoStoreHandleCtx>),
                         std::shared_ptr<CallT> (QvoMetaOperation::*callFactory)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                                std::shared_ptr<OptionsT>),
                         const std::function<void(OptionsT&)>& fill) const {
    auto ctx = newCtx();
    auto options = ((*_meta).*optionsFactory)(ctx);
    fill(*options);
    auto call = ((*_meta).*callFactory)(ctx, options);
    _store->perform(ctx, call);
    return {ctx, call};
  }
  Outcome<QvoTruncateCall> truncate(const std::string& uriText, int64_t size) const {
    // The template arguments have to be spelled out: a lambda cannot be deduced against
    // std::function<void(OptionsT&)>, only converted to it.
    return runMeta<QvoTruncateOptions, QvoTruncateCall>(&QvoMetaOperation::truncateOptions,
                                                        &QvoMetaOperation::truncateCall, [&](QvoTruncateOptions& o) {
                                                          o.setPath(s(uriText));
                                                          o.setSize(size);
                                                        });
  }
  Outcome<QvoFallocateCall> fallocate(const std::string& uriText, int64_t offset, int64_t length) const {
    return runMeta<QvoFallocateOptions, QvoFallocateCall>(&QvoMetaOperation::fallocateOptions,
                                                          &QvoMetaOperation::fallocateCall,
                                                          [&](QvoFallocateOptions& o) {
                                                            o.setPath(s(uriText));
                                                            o.setOffset(offset);
                                                            o.setLength(length);
                                                            o.setFlag(1);
                                                          });
  }
};

TEST_F(LocalIOResizeTest, TruncateCutsAndExtends) {
  struct Case {
    int64_t size;
    std::string content;
  };
  // The file is rewritten for each case, so size 14 means ten digits plus four zero bytes, not
  // growth from the four bytes of the case before. The zeros are appended as a separate string
  // because a literal would end at its first NUL.
  const Case cases[] = {
      {10, "0123456789"},
      {4, "0123"},
      {14, std::string("0123456789") + std::string(4, '\0')},
      {0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    writeFile("t", "0123456789");
    auto t = truncate(uri("t"), c.size);
    EXPECT_TRUE(t.ok()) << t.message();
    EXPECT_TRUE(t.result());
    EXPECT_EQ(readFile("t"), c.content);
  }
}

TEST_F(LocalIOResizeTest, TruncateFailures) {
  writeFile("t", "data");
  fs::create_directory(local("dir"));
  struct Case {
    std::string uri;
    int64_t size;
    int32_t code;
    std::string message;
  };
  // Only the missing file has its local path added to the system error text. The last case passes
  // a plain path without the scheme.
  const Case cases[] = {
      {uri("missing"), 0, 3001, std::string(std::strerror(ENOENT)) + ": " + local("missing")},
      {uri("dir"), 0, 4119, std::strerror(EISDIR)},
      {uri("t"), -1, 4120, std::strerror(EINVAL)},
      {uri("t/below"), 0, 4110, std::strerror(ENOTDIR)},
      {local("t"), 0, 1001, "path is invalid, should begin with local:///"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto t = truncate(c.uri, c.size);
    EXPECT_EQ(t.code(), c.code);
    EXPECT_EQ(t.message(), c.message);
    EXPECT_FALSE(t.result());
  }
  EXPECT_EQ(readFile("t"), "data");
}

TEST_F(LocalIOResizeTest, TruncateOfAProtectedFileAsAnUnprivilegedUser) {
  writeFile("t", "keep");
  ::chmod(local("t").c_str(), 0644);
  // The lambda hands its verdict back as a return value, and the assertion is made on rc. Mode
  // 0644 lets other users read but not write.
  const int rc = runAsNobody([&] { return truncate(uri("t"), 0).code() == 5002 ? 0 : 1; });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(readFile("t"), "keep");
}

TEST_F(LocalIOResizeTest, FallocateIsAnsweredAsAnInvalidArgument) {
  writeFile("f", "abc");
  Opened writer = open("w", 0x1);
  ASSERT_TRUE(writer.ok());
  struct Case {
    const char* name;
    std::string uri;
    int64_t offset;
    int64_t length;
  };
  // The last two ranges are valid, yet they get the same answer as the negative ones, with or
  // without an open write stream.
  const Case cases[] = {
      {"negative offset", uri("f"), -1, 10},
      {"negative length", uri("f"), 0, -1},
      {"no write stream", uri("f"), 0, 100},
      {"open write stream", uri("w"), 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = fallocate(c.uri, c.offset, c.length);
    EXPECT_EQ(f.code(), 4120);
    EXPECT_EQ(f.message(), "invalid argument");
    EXPECT_FALSE(f.result());
  }
  EXPECT_EQ(readFile("f"), "abc");
  // The refused request for 100 bytes must not have grown the file.
  EXPECT_EQ(sizeOf("w"), 0);
  // A foreign scheme gets the path error 1001, not 4120.
  auto bad = fallocate("hdfs://x/y", 0, 1);
  EXPECT_EQ(bad.code(), 1001);
  close(writer.io);
}

}  // namespace
}  // namespace localio_test
