// Every received buffer is verified before it is read, whatever its size: truncations and random
// byte changes of valid buffers are refused or read within bounds (run under the sanitizer
// build), and buffers of 1 MiB and more are verified like any other.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "fbproto/qvfsx_records_proto.h"
#include "fbs/qvfsx_records_generated.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "wrapper_test_util.h"

namespace {

using wrappertest::Bytes;
using wrappertest::bytesOf;

std::size_t touchBytes(const Bytes& b) { return b ? b->size() : 0; }

// Reads every field, nested tables and list elements included.
std::size_t readAllFields(QvfsxInodeStatusProto& s) {
  return static_cast<std::size_t>(s.getFileType()) + touchBytes(s.getSymLink()) + touchBytes(s.getFileId()) +
         touchBytes(s.getParentId()) + touchBytes(s.getFileName()) + static_cast<std::size_t>(s.getFileSize()) +
         static_cast<std::size_t>(s.getBlockSize()) + static_cast<std::size_t>(s.getPermission()) +
         touchBytes(s.getOwner()) + touchBytes(s.getOwnerGroup()) + static_cast<std::size_t>(s.getMtime()) +
         touchBytes(s.getEtag()) + s.getDirectChildrenLoaded() + static_cast<std::size_t>(s.getAtime()) +
         static_cast<std::size_t>(s.getFileState()) + static_cast<std::size_t>(s.getCacheStatus()) +
         static_cast<std::size_t>(s.getStorageState()) + static_cast<std::size_t>(s.getWritePolicy());
}

std::size_t readAllFields(QvfsxFileletStatusListProto& l) {
  std::size_t n = 0;
  if (auto files = l.getFiles()) {
    for (const auto& f : *files) {
      n += touchBytes(f->getFilePath()) + touchBytes(f->getLocationsData()) + touchBytes(f->getVersionId());
      if (auto inode = f->getInode()) {
        n += readAllFields(*inode);
      }
    }
  }
  return n;
}

std::size_t readAllFields(QvfsxRequestHeaderProto& h) {
  std::size_t n = touchBytes(h.getUsername()) + touchBytes(h.getIp()) + touchBytes(h.getCredentialsData()) +
                  static_cast<std::size_t>(h.getNsConnectorPtr()) + touchBytes(h.getEndpoint()) + h.getUseSLD() +
                  h.getEnableHttps() + static_cast<std::size_t>(h.getRetryCount()) +
                  static_cast<std::size_t>(h.getTimeout()) + static_cast<std::size_t>(h.getConnectionTimeout()) +
                  static_cast<std::size_t>(h.getVersion());
  if (auto kv = h.getUserRequestHeaders()) {
    for (const auto& e : *kv) {
      n += touchBytes(e->getKey()) + touchBytes(e->getValue());
    }
  }
  return n;
}

std::string fileletList(int entries, std::size_t pathSize) {
  QvfsxFileletStatusListProto list;
  auto files = std::make_shared<std::vector<std::shared_ptr<QvfsxFileletStatusProto>>>();
  for (int i = 0; i < entries; ++i) {
    QvfsxInodeStatusProto inode;
    inode.setFileName(bytesOf("f" + std::to_string(i)));
    inode.setFileSize(i);
    inode.setFileType(QvfsxFileletType::Directory);
    auto f = std::make_shared<QvfsxFileletStatusProto>();
    f->setInodeData(inode.encode());
    f->setFilePath(bytesOf("/d/" + std::string(pathSize, 'p') + std::to_string(i)));
    f->setLocationsData(bytesOf("h1;h2"));
    files->push_back(f);
  }
  list.setFiles(files);
  return *list.encode();
}

std::string fullHeader() {
  QvfsxRequestHeaderProto h;
  h.setUsername(bytesOf("user"));
  h.setIp(bytesOf("10.1.2.3"));
  h.setCredentialsData(bytesOf("creds"));
  h.setNsConnectorPtr(77);
  h.setRetryCount(2);
  h.setTimeout(100);
  h.setVersion(5);
  auto kv = std::make_shared<QvfsxUserRequestHeaderProto>();
  kv->setKey(bytesOf("k"));
  kv->setValue(bytesOf("v"));
  h.setUserRequestHeaders(std::make_shared<std::vector<std::shared_ptr<QvfsxUserRequestHeaderProto>>>(2, kv));
  return *h.encode();
}

// Decodes `bytes` and, when accepted, reads every field: the sanitizers catch any read outside.
template <typename W>
bool decodeAndRead(const std::string& bytes) {
  auto w = W::fromData(bytesOf(bytes));
  if (!w) {
    return false;
  }
  readAllFields(*w);
  return true;
}

TEST(WrapperVerify, EveryTruncationIsRefusedOrReadWithinBounds) {
  const std::string list = fileletList(3, 4);
  const std::string header = fullHeader();
  ASSERT_TRUE(decodeAndRead<QvfsxFileletStatusListProto>(list));
  ASSERT_TRUE(decodeAndRead<QvfsxRequestHeaderProto>(header));
  int refused = 0;
  for (std::size_t n = 0; n < list.size(); ++n) {
    refused += decodeAndRead<QvfsxFileletStatusListProto>(list.substr(0, n)) ? 0 : 1;
  }
  for (std::size_t n = 0; n < header.size(); ++n) {
    refused += decodeAndRead<QvfsxRequestHeaderProto>(header.substr(0, n)) ? 0 : 1;
  }
  // Cutting only the padding after the last string can leave a valid buffer; any other cut loses
  // bytes the root points at. What is accepted was read above within bounds.
  EXPECT_GE(refused, static_cast<int>(list.size() + header.size()) - 8);
}

TEST(WrapperVerify, RandomByteChangesAreRefusedOrReadWithinBounds) {
  const std::string list = fileletList(4, 8);
  const std::string header = fullHeader();
  std::mt19937 rng(20261217);
  int accepted = 0;
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    const bool useList = round % 2 == 0;
    std::string bytes = useList ? list : header;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < changes; ++i) {
      bytes[rng() % bytes.size()] = static_cast<char>(rng() & 0xff);
    }
    const bool ok = useList ? decodeAndRead<QvfsxFileletStatusListProto>(bytes)
                            : decodeAndRead<QvfsxRequestHeaderProto>(bytes);
    (ok ? accepted : refused)++;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0) << "changes inside string bytes keep a buffer valid";
}

TEST(WrapperVerify, LargeBuffersAreVerifiedLikeAnyOther) {
  // Well over 1 MiB.
  const std::string big = fileletList(6000, 200);
  ASSERT_GE(big.size(), std::size_t{1} << 20);
  auto list = QvfsxFileletStatusListProto::fromData(bytesOf(big));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->getFiles()->size(), 6000u);
  EXPECT_EQ(list->getFiles()->at(5999)->getInode()->getFileSize(), 5999);
  // The same buffer with its last element's path pointing outside is refused, not read.
  std::string broken = big;
  const std::string marker = std::string(200, 'p') + "5999";
  const std::size_t at = broken.rfind(marker);
  ASSERT_NE(at, std::string::npos);
  // The string's length prefix sits just before its bytes.
  broken[at - 4] = '\xff';
  broken[at - 3] = '\xff';
  broken[at - 2] = '\xff';
  broken[at - 1] = '\x7f';
  EXPECT_FALSE(QvfsxFileletStatusListProto::fromData(bytesOf(broken)));
  // Limits grow with the buffer: more tables than the fixed limit of 1,000,000 still verify.
  flatbuffers::FlatBufferBuilder builder(1024);
  std::vector<flatbuffers::Offset<qvfsx::fb::QvfsxCacheSet>> sets;
  for (int i = 0; i < 1100000; ++i) {
    sets.push_back(flatbuffers::Offset<qvfsx::fb::QvfsxCacheSet>(builder.EndTable(builder.StartTable())));
  }
  builder.Finish(qvfsx::fb::CreateQvfsxCacheSetList(builder, builder.CreateVector(sets)));
  const std::string many(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
  EXPECT_TRUE(QvfsxCacheSetListProto::fromData(bytesOf(many)));
  EXPECT_EQ(QvfsxFbWrapper::maxTablesFor(1000), QvfsxFbWrapper::kMinMaxTables);
  EXPECT_GT(QvfsxFbWrapper::maxTablesFor(std::size_t{64} << 20), QvfsxFbWrapper::kMinMaxTables);
}

}  // namespace
