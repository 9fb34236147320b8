// Storage types and the encoded storage-policy options.
#include <gtest/gtest.h>

#include <algorithm>

#include "ccapi/qvfs_storage_type.h"
#include "core/storage/qvfs_storage_policy_proto.h"
#include "proto_test_flatc.h"

namespace {

std::shared_ptr<std::string> storageStr(const char* s) { return std::make_shared<std::string>(s); }

TEST(ProtoStorageType, TableParsingAndFlags) {
  EXPECT_EQ(QvfsStorageType::parseStorageType(storageStr("SSD")), 1);
  EXPECT_EQ(QvfsStorageType::parseStorageType(storageStr("ARCHIVE")), 3);
  EXPECT_EQ(QvfsStorageType::parseStorageType(storageStr("ssd")), 2);
  EXPECT_EQ(QvfsStorageType::parseStorageType(std::shared_ptr<std::string>()), 2);
  EXPECT_EQ(QvfsStorageType::parseStorageType(3), 3);
  EXPECT_EQ(QvfsStorageType::parseStorageType(9), 0);

  QvfsStorageType unknown(9);
  EXPECT_EQ(unknown.getStorageTypeValue(), 0);
  EXPECT_FALSE(unknown.getTypeName());
  EXPECT_FALSE(unknown.isTransient());
  auto types = *QvfsStorageType::getNonTransientTypes();
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(*QvfsStorageType::getMovableTypes(), *QvfsStorageType::getTypesSupportingQuota());

  const QvfsStorageType ram(QvfsStorageType_RAM_DISK);
  EXPECT_TRUE(ram.isTransient());
  EXPECT_FALSE(ram.isMovable());
  EXPECT_FALSE(ram.supportTypeQuota());
  EXPECT_EQ(*ram.getTypeName(), "RAM_DISK");
  for (int32_t v = 1; v <= 3; ++v) {
    const QvfsStorageType t(v);
    EXPECT_TRUE(t.isMovable() && t.supportTypeQuota() && !t.isTransient()) << v;
  }
  EXPECT_EQ(QvfsStorageType::getDefaultType(), 2);
  EXPECT_EQ(*QvfsStorageType::DEFAULT()->getTypeName(), "DISK");
  EXPECT_EQ(*QvfsStorageType::getStorageType(QvfsStorageType_SSD)->getTypeName(), "SSD");
}

TEST(ProtoStoragePolicy, EncodeDecodeAndInPlaceChange) {
  QvfsStoragePolicyInfo info;
  EXPECT_EQ(*info.toString(), "restoreDays=1");
  auto one = QvfsStoragePolicyInfo::encode(std::make_shared<QvfsStoragePolicyInfo>());
  ASSERT_TRUE(one);
  // Default elided: the table holds no field.
  const auto* table = flatbuffers::GetRoot<QvfsStoragePolicyOptions>(one->data());
  EXPECT_FALSE(reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(QvfsStoragePolicyOptions::VT_RESTOREDAYS));
  EXPECT_EQ(QvfsStoragePolicyInfo::decode(one)->restoreDays, 1);
  auto thirty = std::make_shared<QvfsStoragePolicyInfo>();
  thirty->restoreDays = 30;
  EXPECT_EQ(QvfsStoragePolicyInfo::decode(QvfsStoragePolicyInfo::encode(thirty))->restoreDays, 30);
  EXPECT_EQ(flatcJson(*QvfsStoragePolicyInfo::encode(thirty), "QvfsStoragePolicyOptions"), "{\"restoreDays\":30}");
  EXPECT_EQ(flatcJson(*one, "QvfsStoragePolicyOptions"), "{}");
  EXPECT_FALSE(QvfsStoragePolicyInfo::encode(nullptr));
  EXPECT_FALSE(QvfsStoragePolicyInfo::decode(nullptr));
  EXPECT_FALSE(QvfsStoragePolicyInfo::decode(storageStr("")));
  EXPECT_FALSE(QvfsStoragePolicyInfo::decode(storageStr("\x10\x00\x00\x00garbage")));

  // A buffer holding 7 takes 9 in place; one without the field rebuilds.
  QvfsStoragePolicyOptionsProto seven;
  seven.setRestoreDays(7);
  auto bytes = std::make_shared<std::string>(*seven.encode());
  auto proto = QvfsStoragePolicyOptionsProto::fromData(bytes);
  ASSERT_TRUE(proto);
  proto->setRestoreDays(9);
  EXPECT_EQ(proto->encode().get(), bytes.get());
  EXPECT_EQ(flatbuffers::GetRoot<QvfsStoragePolicyOptions>(bytes->data())->restoreDays(), 9);
  auto empty = QvfsStoragePolicyOptionsProto::fromData(std::make_shared<std::string>(*one));
  ASSERT_TRUE(empty);
  empty->setRestoreDays(9);
  EXPECT_TRUE(empty->isModified());
  const auto rebuilt = empty->encode();
  EXPECT_EQ(QvfsStoragePolicyInfo::decode(rebuilt)->restoreDays, 9);
}

}  // namespace
