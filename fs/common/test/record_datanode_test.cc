// Data-node identities, descriptions and topology nodes.
#include <gtest/gtest.h>

#include "core/storage/qvfs_datanode.h"

namespace {

QvfsStringPtr nodeStr(const char* s) { return std::make_shared<std::string>(s); }

QvfsDatanodeID nodeId(const char* ip, const char* uuid) {
  return QvfsDatanodeID(nodeStr(ip), nodeStr("host1"), uuid ? nodeStr(uuid) : nullptr, 9866, 9864, 9865, 9867);
}

TEST(RecordDatanodeId, AddressesUuidAndEquality) {
  auto id = std::make_shared<QvfsDatanodeID>(nodeId("10.0.0.1", "u-1"));
  EXPECT_EQ(*id->getXferAddr(), "10.0.0.1:9866");
  EXPECT_EQ(id->toString(), "10.0.0.1:9866");
  EXPECT_EQ(*id->getIpcAddr(), "10.0.0.1:9867");
  EXPECT_EQ(*id->getIpcAddr(), "10.0.0.1:9867");
  EXPECT_EQ(*id->getIpAddr(), "10.0.0.1");
  EXPECT_EQ(*id->getInfoAddr(), "10.0.0.1:9864");
  EXPECT_EQ(*id->getInfoSecureAddr(), "10.0.0.1:9865");
  id->setIpAddr(nodeStr("10.0.0.2"));
  EXPECT_EQ(*id->getXferAddr(), "10.0.0.2:9866");
  EXPECT_FALSE(nodeId("10.0.0.1", "").getDatanodeUuid());

  EXPECT_TRUE(nodeId("10.0.0.1", nullptr) == nodeId("10.0.0.1", nullptr));
  EXPECT_TRUE(nodeId("10.0.0.1", nullptr) != nodeId("10.0.0.1", "u"));
  EXPECT_TRUE(nodeId("10.0.0.1", "u") == nodeId("10.0.0.1", "u"));
  EXPECT_TRUE(nodeId("10.0.0.1", "u") != nodeId("10.0.0.3", "u"));

  id->setPeerHostName(nodeStr("peer"));
  QvfsDatanodeID copy(nodeStr("u-2"), id);
  EXPECT_EQ(*copy.getDatanodeUuid(), "u-2");
  EXPECT_EQ(*copy.getPeerHostName(), "peer");
  EXPECT_EQ(*copy.getXferAddr(), "10.0.0.2:9866");
  auto other = std::make_shared<QvfsDatanodeID>(nodeStr("10.9.9.9"), nodeStr("h2"), nodeStr("u-9"), 1, 2, 3, 4);
  copy.updateRegInfo(other);
  EXPECT_EQ(*copy.getXferAddr(), "10.9.9.9:1");
  EXPECT_EQ(copy.getIpcPort(), 4);
  EXPECT_FALSE(copy.getPeerHostName());
  EXPECT_EQ(*copy.getDatanodeUuid(), "u-2");
}

TEST(RecordDatanodeInfo, DefaultsCountersAndStates) {
  QvfsDatanodeInfo info(nodeId("10.0.0.1", "u-1"));
  EXPECT_EQ(*info.getNetworkLocation(), "/default-rack");
  EXPECT_EQ(*info.getName(), "10.0.0.1:9866");
  EXPECT_EQ(info.getCapacity(), 0);
  EXPECT_EQ(info.getAdminState(), 0);
  EXPECT_EQ(info.getLevel(), 0);
  EXPECT_FALSE(info.getParent());
  EXPECT_FALSE(info.getSoftwareVersion());
  EXPECT_FALSE(info.getUpgradeDomain());
  EXPECT_FALSE(info.getDependentHostNames());
  EXPECT_FLOAT_EQ(info.getDfsUsedPercent(), 100.0f);
  EXPECT_FLOAT_EQ(info.getRemainingPercent(), 0.0f);

  info.setNetworkLocation(nodeStr("/rack1/"));
  EXPECT_EQ(*info.getNetworkLocation(), "/rack1");
  info.setNetworkLocation(nodeStr("rack1"));
  EXPECT_EQ(*info.getNetworkLocation(), "");
  info.setNetworkLocation(nullptr);
  EXPECT_EQ(*info.getNetworkLocation(), "");

  info.setCapacity(200);
  info.setDfsUsed(50);
  info.setRemaining(100);
  info.setCacheCapacity(10);
  info.setCacheUsed(4);
  EXPECT_FLOAT_EQ(info.getDfsUsedPercent(), 25.0f);
  EXPECT_FLOAT_EQ(info.getRemainingPercent(), 50.0f);
  EXPECT_EQ(info.getCacheRemaining(), 6);
  EXPECT_FLOAT_EQ(info.getCacheRemainingPercent(), 60.0f);
  info.startDecommission();
  EXPECT_TRUE(info.isDecommissionInProgress());
  info.setDecommissioned();
  EXPECT_TRUE(info.isDecommissioned());
  info.stopDecommission();
  EXPECT_EQ(info.getAdminState(), 0);
  info.setLastUpdateMonotonic(0);
  EXPECT_TRUE(info.isStale(1));
  info.addDependentHostName(nodeStr("a"));
  info.addDependentHostName(nodeStr("a"));
  EXPECT_EQ(info.getDependentHostNames()->size(), 2u);

  // Copy-from keeps counters, location and state, not the topology place.
  info.setSoftwareVersion(nodeStr("3.3"));
  info.setLevel(4);
  info.setNetworkLocation(nodeStr("/dc/r"));
  info.setAdminState(2);
  auto source = std::make_shared<QvfsDatanodeInfo>(info);
  QvfsDatanodeInfo copied(source);
  EXPECT_EQ(copied.getCapacity(), 200);
  EXPECT_EQ(*copied.getNetworkLocation(), "/dc/r");
  EXPECT_EQ(copied.getAdminState(), 2);
  EXPECT_FALSE(copied.getSoftwareVersion());
  EXPECT_EQ(copied.getLevel(), 0);
  EXPECT_EQ(*copied.getDatanodeUuid(), "u-1");

  QvfsDatanodeInfo full(nodeStr("1.2.3.4"), nodeStr("h"), nodeStr(""), 1, 2, 3, 4, 100, 10, 70, 5, 0, 0, 0, 0, 3,
                        nodeStr("/r/"), 1);
  EXPECT_FALSE(full.getDatanodeUuid());
  EXPECT_EQ(*full.getNetworkLocation(), "/r/");  // stored unchanged by constructors
  EXPECT_EQ(full.getNonDfsUsed(), 0);
  EXPECT_FALSE(full.getUpgradeDomain());
}

TEST(RecordTopology, NormalizeDepthAndSet) {
  struct Row {
    const char* path;
    bool ok;
    const char* out;
  };
  const Row rows[] = {{"", true, ""}, {"/", true, ""}, {"/a//", true, "/a/"}, {"/a/b", true, "/a/b"},
                      {"a/b", false, nullptr}};
  for (const Row& r : rows) {
    QvfsStringPtr out = nodeStr("untouched");
    auto st = QvfsNodeBase::normalize(nodeStr(r.path), out);
    EXPECT_EQ(st->isOk(), r.ok) << r.path;
    EXPECT_EQ(*out, r.ok ? r.out : "untouched") << r.path;
  }
  QvfsStringPtr out;
  auto st = QvfsNodeBase::normalize(nodeStr("a/b"), out);
  EXPECT_EQ(st->code(), QVFS_INVALID_ARGUMENT);
  EXPECT_EQ(st->text(), "Network Location path does not start with /:a/b");
  EXPECT_EQ(QvfsNodeBase::normalize(nullptr, out)->text(), "Network Location is null");

  EXPECT_EQ(QvfsNodeBase::locationToDepth(nodeStr("/dc1/rack2")), 2);
  EXPECT_EQ(QvfsNodeBase::locationToDepth(nodeStr("/a/b/")), 2);
  EXPECT_EQ(QvfsNodeBase::locationToDepth(nodeStr("")), 0);
  EXPECT_EQ(QvfsNodeBase::locationToDepth(nodeStr("/")), 0);
  EXPECT_EQ(QvfsNodeBase::locationToDepth(nullptr), 0);

  auto node = std::make_shared<QvfsNodeBase>();
  ASSERT_TRUE(node->set(nodeStr("n1"), nodeStr("/rack"))->isOk());
  EXPECT_EQ(node->toString(), "/rack/n1");
  EXPECT_EQ(*QvfsNodeBase::getPath(node), "/rack/n1");
  auto bad = node->set(nodeStr("a/b"), nodeStr("/other"));
  EXPECT_EQ(bad->text(), "Network Location path contains /:a/b");
  EXPECT_EQ(*node->getName(), "n1");
  EXPECT_EQ(*node->getNetworkLocation(), "/rack");
  ASSERT_TRUE(node->set(nullptr, nodeStr("/r"))->isOk());
  EXPECT_EQ(*node->getName(), "");
}

}  // namespace
