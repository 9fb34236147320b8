// The stream side of the file-system store before any data moves: the stream factory and the
// stream context a handle context carries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ccapi/io/qvfs_io_context.h"
#include "core/qvo_io_context.h"
#include "core/qvo_io_operation.h"
#include "front_fixture.h"

namespace nsfront {

// Family 2: none before init; copy and getFinalizeReply refused with their own texts (their
// options records are still made); every other call is made from its options record alone.
TEST_F(FrontFixture, StreamFactoryBeforeAndAfterInit) {
  EXPECT_EQ(directStore(false)->getStoreOperation(2), nullptr);
  auto direct = directStore();
  auto io = std::dynamic_pointer_cast<QvoIOOperation>(direct->getStoreOperation(2));
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->getStoreCap(), 2);
  expectRefused(direct, [&](auto r) { return io->copyCall(r, io->copyOptions(r)) != nullptr; },
                "qvfs store not support copy yet.");
  expectRefused(direct,
                [&](auto r) { return io->getFinalizeReplyCall(r, io->getFinalizeReplyOptions(r)) != nullptr; },
                "current store not support get finalize reply yet.");
  // Made from the options record alone, whatever the handle context holds.
  auto failed = direct->createStoreHandleCtx(nullptr);
  failed->setError(3005, "earlier failure");
  EXPECT_NE(io->openCall(failed, io->openOptions(failed)), nullptr);
  EXPECT_NE(io->closeCall(failed, io->closeOptions(failed)), nullptr);
  EXPECT_NE(io->readCall(failed, io->readOptions(failed)), nullptr);
  EXPECT_NE(io->preadCall(failed, io->preadOptions(failed)), nullptr);
  EXPECT_NE(io->preadvCall(failed, io->preadvOptions(failed)), nullptr);
  EXPECT_NE(io->writeCall(failed, io->writeOptions(failed)), nullptr);
  EXPECT_NE(io->flushCall(failed, io->flushOptions(failed)), nullptr);
  EXPECT_NE(io->seekCall(failed, io->seekOptions(failed)), nullptr);
  EXPECT_NE(io->tellCall(failed, io->tellOptions(failed)), nullptr);
  EXPECT_NE(io->getFileLengthCall(failed, io->getFileLengthOptions(failed)), nullptr);
  EXPECT_EQ(failed->getErrCode(), 3005);
  EXPECT_NE(io->copyOptions(nullptr), nullptr);
  EXPECT_NE(io->getFinalizeReplyOptions(nullptr), nullptr);
}

// A handle context keeps only a stream of this store: another store's stream has no reader or
// writer here.
TEST_F(FrontFixture, HandleContextKeepsOnlyAStreamOfThisStore) {
  auto direct = directStore();
  auto own = std::make_shared<QvfsIOContext>();
  auto kept = std::dynamic_pointer_cast<QvfsStoreHandleCtx>(direct->createStoreHandleCtx(own));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->getQvfsIOContext(), own);
  auto other = std::dynamic_pointer_cast<QvfsStoreHandleCtx>(
      direct->createStoreHandleCtx(std::make_shared<QvoIOContext>()));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->getIOContext(), nullptr);
  EXPECT_EQ(other->getQvfsIOContext(), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<QvfsStoreHandleCtx>(direct->createStoreHandleCtx(nullptr))->getQvfsIOContext(),
            nullptr);
}

}  // namespace nsfront
