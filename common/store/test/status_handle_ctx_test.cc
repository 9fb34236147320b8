/*
 * Checks how an operation's outcome is stored, shared and replaced, and how errno values become
 * status codes. A context points to a status object that other holders may share. Setting only the
 * code or the message, or clearing, changes that object in place, so the other holders see it.
 * Setting a whole error or another status swaps the object, and earlier holders keep the old one.
 * Copying a context copies the pointer, so both sides stay linked until one of them swaps.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "core/qvo_handle_ctx.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"

namespace {

// Makes a missing message comparable and printable, where dereferencing the null pointer would
// crash the test.
std::string ctxMsg(const std::shared_ptr<std::string>& m) { return m == nullptr ? "<none>" : *m; }

TEST(QvoStatusTest, ConstructorsAndPredicates) {
  QvoStatus ok;
  EXPECT_TRUE(ok.isOk());
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.getErrMsg(), nullptr);
  // A missing message prints as the word "null", while an empty one prints as nothing.
  EXPECT_EQ(ok.toString(), "null");

  auto shared = QvoStrUtil::toPtr("shared");
  QvoStatus s(4001, shared);
  EXPECT_EQ(s.getErrMsg(), shared);  // shared, not copied
  EXPECT_TRUE(s.isNotSupported());
  EXPECT_FALSE(s.isFileNotFound());

  std::string text = "copied";
  QvoStatus c(3001, text);
  // Changing the source afterwards shows that this constructor took its own copy of the text.
  text[0] = 'X';
  EXPECT_EQ(c.toString(), "copied");
  EXPECT_TRUE(c.isFileNotFound());
  EXPECT_TRUE(QvoStatus(4111, "x").isFileAlreadyExists());
  EXPECT_EQ(QvoStatus(1, std::string()).toString(), "");  // empty message, not "null"

  c.clear();
  EXPECT_EQ(c.code(), 0);
  EXPECT_EQ(c.errMsg(), nullptr);
}

TEST(QvoHandleCtxTest, NewContextIsOk) {
  QvoHandleCtx ctx;
  EXPECT_TRUE(ctx.isOk());
  EXPECT_FALSE(ctx.hasErr());
  EXPECT_EQ(ctx.getErrCode(), 0);
  EXPECT_EQ(ctx.getErrMsg(), nullptr);
  ASSERT_NE(ctx.getStatus(), nullptr);

  QvoHandleCtx withError(1001, "url is NULL");
  EXPECT_FALSE(withError.isOk());
  EXPECT_EQ(ctxMsg(withError.getErrMsg()), "url is NULL");
}

TEST(QvoHandleCtxTest, SetErrorReplacesEarlierStatus) {
  QvoHandleCtx ctx;
  ctx.setError(4001, "first");
  // Held across the next error to show that the first status is left untouched.
  auto before = ctx.getStatus();
  ctx.setError(1008, QvoStrUtil::toPtr("second"));
  EXPECT_EQ(ctx.getErrCode(), 1008);
  EXPECT_EQ(ctxMsg(ctx.getErrMsg()), "second");
  EXPECT_EQ(before->getErrCode(), 4001);
  EXPECT_EQ(ctxMsg(before->getErrMsg()), "first");
  EXPECT_NE(ctx.getStatus(), before);
}

TEST(QvoHandleCtxTest, InPlaceChangesAreSeenByEarlierHolders) {
  QvoHandleCtx ctx;
  ctx.setError(4001, "not supported");
  auto held = ctx.getStatus();

  ctx.setErrCode(3005);
  EXPECT_EQ(held->getErrCode(), 3005);
  auto m = QvoStrUtil::toPtr("io");
  ctx.setErrMsg(m);
  EXPECT_EQ(held->getErrMsg(), m);

  ctx.clear();
  EXPECT_TRUE(ctx.isOk());
  EXPECT_EQ(ctx.getErrMsg(), nullptr);
  EXPECT_EQ(held->getErrCode(), 0);
  EXPECT_EQ(held->getErrMsg(), nullptr);
  // Clearing resets the same object and does not replace it, which is why the holder lost its
  // error too.
  EXPECT_EQ(ctx.getStatus(), held);
}

TEST(QvoHandleCtxTest, CopySharesStatusUntilReplaced) {
  auto source = std::make_shared<QvoHandleCtx>();
  QvoHandleCtx copy(*source);
  copy.setErrCode(3001);
  EXPECT_EQ(source->getErrCode(), 3001);  // in place: seen by the source

  copy.setError(5002, "denied");
  EXPECT_EQ(source->getErrCode(), 3001);  // replaced: the source keeps its object
  EXPECT_EQ(copy.getErrCode(), 5002);

  // Copy by pointer: both contexts share one object afterwards.
  QvoHandleCtx other;
  // Handing over the pointer links the two contexts: a later code change through one is seen by
  // the other.
  other.setStatus(copy.getStatus());
  copy.setErrCode(4111);
  EXPECT_EQ(other.getErrCode(), 4111);

  // Copy by value: a new status that shares only the message string.
  QvoHandleCtx third;
  third.setError(copy.getErrCode(), copy.getErrMsg());
  copy.setErrCode(1);
  // Still 4111 although the source went on to 1, because the code was copied into a status of its
  // own.
  EXPECT_EQ(third.getErrCode(), 4111);
  EXPECT_EQ(third.getErrMsg(), copy.getErrMsg());
}

TEST(QvoHandleCtxTest, NullAndZeroCodeStatuses) {
  QvoHandleCtx ctx;
  ctx.setError(1000, "boom");
  // A context without a status counts as successful, and its getters give 0 and null.
  ctx.setStatus(nullptr);
  EXPECT_TRUE(ctx.isOk());
  EXPECT_FALSE(ctx.hasErr());
  EXPECT_EQ(ctx.getErrCode(), 0);
  EXPECT_EQ(ctx.getErrMsg(), nullptr);
  ctx.clear();  // no status: nothing to clear, no crash
  EXPECT_TRUE(ctx.isOk());
  ctx.setErrCode(3001);  // a failure recorded on a context without status is not lost
  EXPECT_FALSE(ctx.isOk());
  EXPECT_EQ(ctx.getErrCode(), 3001);

  QvoHandleCtx zero;
  // Success depends on the code alone, so a message may accompany code 0.
  zero.setError(0, "note");
  EXPECT_TRUE(zero.isOk());
  EXPECT_EQ(ctxMsg(zero.getErrMsg()), "note");

  ctx.setStatus(std::make_shared<QvoStatus>());
  EXPECT_TRUE(ctx.isOk());
}

TEST(QvoStatusCodeTest, ErrnoMapping) {
  const std::pair<int, int32_t> cases[] = {
      {EPERM, 4121},   {ENOENT, 3001}, {EIO, 3005},    {ENOMEM, 1004}, {EACCES, 5002},
      {EEXIST, 4111},  {ENOTDIR, 4110}, {EISDIR, 4119}, {EINVAL, 4120}, {EFBIG, 3002},
      {ENOSPC, 1003},  {EAGAIN, 3000}, {ENOTSUP, 4001}, {ENOTEMPTY, 4124}, {EBADF, 1000},
  };
  // The errno is printed on failure, since the loop would otherwise not tell which pair broke.
  for (const auto& [err, code] : cases) EXPECT_EQ(QvoStatusCode::fromErrno(err), code) << err;
}

}  // namespace
