// The fake cluster builds its replies with a schema of its own, written from the wire
// description: a field that holds the description's default is left out of the reply, so what the
// client reads for it is the client's own default. An inode status of a file with permission 775,
// as the fake's namespace sends it, reads so through the client's wrappers.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <memory>
#include <string>

#include "fbproto/qvfsx_records_proto.h"
#include "fbs/cache_reply_wire_generated.h"
#include "testing/fake_cache_namespace.h"

namespace {

TEST(MendFakeReplyDefaults, InodeFieldsAtTheirDefaultsAreLeftOutAndReadAsThem) {
  qvtest::CacheFilelet file;
  file.size = 12;
  file.id = "inode-9";
  file.permission = 775;
  const std::string status = qvtest::FakeCacheNamespace::fileletStatus("vos://b/k", file);

  // What the fake sends: type, permission and storage state are left to their defaults.
  const auto* sent = flatbuffers::GetRoot<qvtest::fsw::QvfsxFileletStatus>(status.data());
  ASSERT_TRUE(sent->inode());
  const std::string inodeBytes = sent->inode()->str();  // aligned
  const auto* inode = reinterpret_cast<const flatbuffers::Table*>(
      flatbuffers::GetRoot<qvtest::fsw::QvfsxInodeStatus>(inodeBytes.data()));
  using I = qvtest::fsw::QvfsxInodeStatus;
  for (const auto field : {I::VT_FILETYPE, I::VT_PERMISSION, I::VT_STORAGESTATE}) {
    EXPECT_FALSE(inode->CheckField(field)) << "field at " << field << " is written";
  }

  // What the client reads of it.
  auto read = QvfsxFileletStatusProto::fromData(std::make_shared<std::string>(status));
  ASSERT_TRUE(read);
  auto in = read->getInode();
  ASSERT_TRUE(in);
  EXPECT_EQ(in->getFileType(), QvfsxFileletType::File);
  EXPECT_EQ(in->getPermission(), 775);
  EXPECT_EQ(in->getStorageState(), QvfsxFileStorageState::BACKED);
  ASSERT_TRUE(in->getFileId());
  EXPECT_EQ(*in->getFileId(), "inode-9");
  EXPECT_EQ(in->getFileSize(), 12);
}

}  // namespace
