// Service statuses: the code tables in both directions and towards the core, text forms,
// constructors and the per-thread success object.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "ccapi/qvfs_constant.h"
#include "ccapi/qvfs_status.h"

namespace {

struct StatusMappingRow {
  int32_t code;
  const char* className;  // getHadoopExceptionClass
  int32_t backCode;       // getCodeByExceptionClass(className)
  int32_t coreCode;       // toCoreCode
};

constexpr const char* kRemote = "org.apache.hadoop.ipc.RemoteException";

const StatusMappingRow kStatusMappingRows[] = {
    {0, kRemote, 30005, 0},
    {30001, "java.io.FileNotFoundException", 30001, 3001},
    {30002, "org.apache.hadoop.hdfs.server.namenode.CorruptionException", 30002, 3005},
    {30003, "java.io.IOException", 30005, 4001},
    {30004, "org.apache.hadoop.HadoopIllegalArgumentException", 30004, 4120},
    {30005, "java.io.IOException", 30005, 3005},
    {30006, "org.apache.hadoop.hdfs.server.namenode.NotReplicatedYetException", 30006, 3005},
    {30007, "org.apache.hadoop.fs.InvalidPathException", 30007, 4112},
    {30008, "org.apache.hadoop.ipc.StandbyException", 30008, 4130},
    {30009, kRemote, 30005, 4121},
    {30010, "org.apache.hadoop.hdfs.server.blockmanagement.NotEnoughReplicasException", 30010, 3005},
    {30011, "org.apache.hadoop.hdfs.protocol.UnregisteredNodeException", 30011, 3005},
    {30012, kRemote, 30005, 3005},
    {30013, "org.apache.hadoop.hdfs.server.namenode.LeaseExpiredException", 30013, 4122},
    {30014, "java.lang.UnsupportedOperationException", 30014, 4001},
    {30015, "org.apache.hadoop.hdfs.protocol.AlreadyBeingCreatedException", 30015, 4129},
    {30016, "org.apache.hadoop.hdfs.protocol.RecoveryInProgressException", 30016, 3005},
    {30017, "org.apache.hadoop.ipc.RetriableException", 30017, 3005},
    {30018, "org.apache.hadoop.security.AccessControlException", 30018, 5002},
    {30019, "org.apache.hadoop.hdfs.protocol.UnresolvedPathException", 30019, 4133},
    {30020, "org.apache.hadoop.fs.ParentNotDirectoryException", 30020, 4110},
    {30021, "org.apache.hadoop.hdfs.server.namenode.TraverseAccessControlException", 30021, 5002},
    {30022, "org.apache.hadoop.hdfs.protocol.AclException", 30022, 5002},
    {30023, "org.apache.hadoop.net.InvalidTopologyException", 30023, 3005},
    {30024, "org.apache.hadoop.hdfs.server.blockmanagement.UnresolvedTopologyException", 30024, 3005},
    {30025, "org.apache.hadoop.hdfs.server.protocol.DisallowedDatanodeException", 30025, 3005},
    {30026, "org.apache.hadoop.fs.FileAlreadyExistsException", 30026, 4111},
    {30027, kRemote, 30005, 4123},
    {30028, kRemote, 30005, 4124},
    {30029, "org.apache.hadoop.hdfs.protocol.SnapshotException", 30029, 4125},
    {30030, "org.apache.hadoop.hdfs.protocol.NSQuotaExceededException", 30030, 3005},
    {30034, "org.apache.hadoop.hdfs.protocol.SnapshotAccessControlException", 30034, 5002},
    {30038, kRemote, 30005, 4126},
    {30044, kRemote, 30005, 1005},
    {30045, "org.apache.hadoop.fs.ChecksumException", 30045, 1005},
    {30056, "org.apache.hadoop.security.token.SecretManager$InvalidToken", 30056, 3005},
    {30057, "org.apache.hadoop.fs.UnresolvedLinkException", 30057, 3005},
    {30058, "org.apache.hadoop.ipc.RpcNoSuchMethodException", 30058, 3005},
    {30059, "javax.security.sasl.SaslException", 30059, 3005},
    {30060, kRemote, 30005, 4127},
    {30061, kRemote, 30005, 4128},
    {30217, kRemote, 30005, 3005},
};

TEST(StatusMapping, EveryCodeToClassBackAndToCore) {
  for (const StatusMappingRow& row : kStatusMappingRows) {
    SCOPED_TRACE(row.code);
    EXPECT_STREQ(QvfsStatus::getHadoopExceptionClass(row.code), row.className);
    EXPECT_EQ(QvfsStatus::getCodeByExceptionClass(row.className), row.backCode);
    EXPECT_EQ(QvfsStatus::toCoreCode(row.code), row.coreCode);
  }
  // The argument is taken by its low 16 bits.
  EXPECT_STREQ(QvfsStatus::getHadoopExceptionClass(30001 + 65536), "java.io.FileNotFoundException");
}

TEST(StatusMapping, ReverseLookupIsByExactText) {
  EXPECT_EQ(QvfsStatus::getCodeByExceptionClass(""), 30005);
  EXPECT_EQ(QvfsStatus::getCodeByExceptionClass(nullptr), 30005);
  EXPECT_EQ(QvfsStatus::getCodeByExceptionClass(kRemote), 30005);
  EXPECT_EQ(QvfsStatus::getCodeByExceptionClass("java.io.filenotfoundexception"), 30005);
  EXPECT_EQ(QvfsStatus::getCodeByExceptionClass("java.io.FileNotFoundException "), 30005);
  EXPECT_EQ(QvfsStatus::getCodeByExceptionClass("java.io.FileNotFound"), 30005);
}

// Two names of equal length whose 32-bit hashes (h = h * 33 ^ c from the last character) are
// equal: a hash-only look-up would take the second for the first.
TEST(MendStatusMapping, NameCollidingInHashIsNotTakenForAKnownClass) {
  auto hashOf = [](const std::string& s) {
    uint32_t h = 5381;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
      h = (h * 33u) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*it)));
    }
    return h;
  };
  const std::string known = "java.io.FileNotFoundException";
  const std::string twin = "$-ta.io.FileNotFoundException";
  ASSERT_EQ(hashOf(twin), hashOf(known));
  EXPECT_EQ(QvfsStatus::getCodeByExceptionClass(twin.c_str()), 30005) << twin;
}

TEST(StatusText, PrefixesAndDetail) {
  struct Row {
    QvfsStatusPtr status;
    std::string text;
  };
  const Row rows[] = {
      {std::make_shared<QvfsStatus>(), "OK"},
      {QvfsStatus::FileNotFound("no /a"), "no /a"},
      {QvfsStatus::Corruption("bad"), "Corruption: bad"},
      {QvfsStatus::NotSupported("x"), "Not implemented: x"},
      {QvfsStatus::InvalidArgument("arg", "detail"), "Invalid argument: arg: detail"},
      {QvfsStatus::InvalidArgument("arg"), "Invalid argument: arg"},
      {QvfsStatus::IOError("io", ""), "IO error: io"},
      {QvfsStatus::Standby("s"), "Server standby s"},
      {std::make_shared<QvfsStatus>(QVFS_ALREADY_BEING_CREATED, "f"), "Already being created f"},
      {std::make_shared<QvfsStatus>(QVFS_PARENT_NOT_DIRECTORY, "p"), "Parent not directory p"},
      {std::make_shared<QvfsStatus>(30217, "b"), "Server busy b"},
      {QvfsStatus::EOFError("eof", "at 3"), "eof: at 3"},
      {QvfsStatus::InvalidChecksumSizeException("m", ""), "m"},
      {QvfsStatus::ChecksumException("c"), "c"},
      {std::make_shared<QvfsStatus>(30060, "other"), "other"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.status->toString(), row.text);
  }
}

TEST(StatusText, ConstructorsKeepCoreCodeAndBareMessage) {
  auto s = QvfsStatus::InvalidArgument("msg", "detail");
  EXPECT_EQ(s->QvoStatus::code(), 30004);
  EXPECT_EQ(s->code(), QVFS_INVALID_ARGUMENT);
  ASSERT_TRUE(s->getErrMsg());
  EXPECT_EQ(*s->getErrMsg(), "msg");
  EXPECT_EQ(s->text(), "msg: detail");
  EXPECT_FALSE(s->isOk());

  QvfsStatus wide(30001 + 65536, "m");
  EXPECT_EQ(wide.QvoStatus::code(), 30001 + 65536);
  EXPECT_EQ(wide.code(), 30001);

  EXPECT_EQ(QvfsStatus::toCoreMessage(QvfsStatus(QVFS_IO_ERROR, "line1\nline2\r")),
            "Caused by error 30005: IO error: line1line2");
}

TEST(StatusText, PredicatesReadTheServiceCode) {
  EXPECT_FALSE(QvfsStatus(3001, "m").isFileNotFound());
  EXPECT_TRUE(QvfsStatus(30001, "m").isFileNotFound());
  EXPECT_TRUE(QvfsStatus(30003, "m").isNotSupported());
  EXPECT_TRUE(QvfsStatus(30038, "m").isEOFError());
  EXPECT_TRUE(QvfsStatus(30056, "m").isInvalidBlockToken());
  EXPECT_FALSE(QvfsStatus(30056, "m").isOk());
}

// A received code whose low 16 bits are 0 is still a failure.
TEST(MendStatusText, CodeWithZeroLowBitsIsNoSuccess) {
  QvfsStatus s(65536, "service failure");
  EXPECT_EQ(s.code(), 0);
  EXPECT_FALSE(s.isOk());
  EXPECT_EQ(s.toString(), "service failure");
  QvoStatus core(65536, "x");
  EXPECT_FALSE(QvfsStatus::fromQvoStatus(core)->isOk());
}

TEST(StatusConversion, FromCoreStatus) {
  QvoStatus ok;
  EXPECT_EQ(QvfsStatus::fromQvoStatus(ok).get(), QvfsStatus::OK().get());
  QvoStatus noMessage(4001, std::shared_ptr<std::string>());
  auto s = QvfsStatus::fromQvoStatus(noMessage);
  EXPECT_EQ(s->code(), 4001);
  EXPECT_EQ(s->text(), "null");
  auto t = QvfsStatus::fromQvoStatus(QvoStatus(4120, "bad value"));
  EXPECT_EQ(t->code(), 4120);
  EXPECT_EQ(t->toString(), "bad value");
}

TEST(StatusOk, OneObjectPerThread) {
  const QvfsStatus* mine = QvfsStatus::OK().get();
  EXPECT_EQ(QvfsStatus::OK().get(), mine);
  EXPECT_TRUE(QvfsStatus::OK()->isOk());
  EXPECT_EQ(QvfsStatus::OK()->toString(), "OK");
  QvfsStatusPtr other;
  const QvfsStatus* otherAgain = nullptr;
  std::thread t([&] {
    other = QvfsStatus::OK();
    otherAgain = QvfsStatus::OK().get();
  });
  t.join();
  ASSERT_TRUE(other);
  EXPECT_NE(other.get(), mine);
  EXPECT_EQ(other.get(), otherAgain);
  // The copy handed out stays valid after its thread ended.
  EXPECT_TRUE(other->isOk());
}

TEST(StatusOk, ThreadsOneAfterAnotherShareTheirObjects) {
  // Threads that never overlap need no more than one object between them: an ended thread's
  // object serves the next, and copies of it kept by the caller stay valid.
  std::vector<QvfsStatusPtr> kept;
  for (int i = 0; i < 50; ++i) {
    std::thread([&] { kept.push_back(QvfsStatus::OK()); }).join();
  }
  std::set<const QvfsStatus*> distinct;
  for (const auto& s : kept) {
    ASSERT_TRUE(s->isOk());
    distinct.insert(s.get());
  }
  EXPECT_LE(distinct.size(), 2u);  // another thread ending in between may hand over its own
  EXPECT_EQ(distinct.count(QvfsStatus::OK().get()), 0u);
}

TEST(ProtocolConstants, SpelledAsTheServiceSpellsThem) {
  EXPECT_STREQ(QvfsConstant::REQUEST_TYPE_TUNCATE_FILE, "truncateFile");
  EXPECT_STREQ(QvfsConstant::REQUEST_TYPE_RECOVER_LEASE, "recoveryLease");
  EXPECT_STREQ(QvfsConstant::REQUEST_TYPE_GET_ACCESS_INFO, "getNamespaceAccessInfo");
  EXPECT_STREQ(QvfsConstant::REQUEST_TYPE_DEL_ACL_ENTRIES, "removeAclEntries");
  EXPECT_STREQ(QvfsConstant::REQUEST_TYPE_DEL_XATTR, "removeXAttr");
  EXPECT_STREQ(QvfsConstant::REQUEST_TYPE_DEL_TRASH_POLICY, "removeTrashPolicy");
  EXPECT_STREQ(QvfsConstant::REQUEST_TYPE_DEL_SNAP, "deleteSnapshot");
  EXPECT_STREQ(QvfsConstant::REQUEST_TYPE_DEL_PROXY_USER, "deleteProxyUser");
  EXPECT_STREQ(QvfsConstant::REQUEST_TYPE_DEL_IMPORT_FILE, "deleteImportFile");
  EXPECT_STREQ(QvfsConstant::DFS_REQUEST_TYPE, "x-vos-hdfs-extend-field");
  EXPECT_EQ(QvfsConstant::QUOTA_DONT_SET, INT64_MAX);
  EXPECT_EQ(sizeof(QvfsConstant::CHECKSUM_HEADER_DEFAULT), static_cast<size_t>(QvfsConstant::CHECKSUM_HEADER_SIZE));
  const std::string header(reinterpret_cast<const char*>(QvfsConstant::CHECKSUM_HEADER_DEFAULT),
                           QvfsConstant::CHECKSUM_HEADER_SIZE);
  EXPECT_EQ(header, std::string("\x00\x01\x02\x00\x00\x02\x00", 7));
  ASSERT_TRUE(QvfsConstant::EMPTY_STRING);
  EXPECT_TRUE(QvfsConstant::EMPTY_STRING->empty());
  ASSERT_TRUE(QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION_PTR);
  EXPECT_EQ(*QvfsConstant::VOS_DEFAULT_BACKEND_LOCATION_PTR, ".wykedata");
}

}  // namespace
