// Table wrappers over received bytes, with the inputs the cache_reply fuzz target found them
// faulty with (each kept in testing/fuzz/corpus/cache_reply).
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "fbproto/qvfsx_records_proto.h"
#include "fbs/qvfsx_records_generated.h"
#include "proto/qvfsx_fb_wrapper.h"

namespace {

std::string receivedBytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

template <typename T>
bool verifiesAs(const std::string& b) {
  flatbuffers::Verifier v(reinterpret_cast<const uint8_t*>(b.data()), b.size(), QvfsxFbWrapper::kMaxDepth,
                          QvfsxFbWrapper::maxTablesFor(b.size()), true);
  return v.VerifyBuffer<T>(nullptr);
}

// Tables whose scalar field shares bytes with their vtable (the verifier allows it): written in
// place, the new value rewrites the vtable, so that the bytes the wrapper keeps and hands out no
// longer verify and later reads follow offsets nothing checked; where the field's own vtable entry
// is among those bytes, even the field's place moves.
TEST(FuzzFoundWrappers, AChangeThatWouldBreakReceivedBytesIsNotWrittenInPlace) {
  struct Case {
    const char* what;
    std::string received;
    int32_t clientId;
  };
  const Case cases[] = {
      {"the field holds the vtable's entries of the next fields",
       receivedBytes({
           0x10, 0x00, 0x00, 0x00,  // root table at 16
           0x0a, 0x00, 0x00, 0x00,  //
           0xff, 0xff, 0xff, 0x7f,  //
           0x10, 0x00, 0x00, 0x00,  // vtable at 12: 16 bytes (to 28), table size 0
           0x04, 0x00, 0x00, 0x00,  // the table: vtable 4 bytes back; clientId at table + 4
           0x00, 0x00, 0x00, 0x00,  // clientId 0, also the vtable's entries of options and the next
           0x00, 0x00, 0x00, 0x00,
       }),
       0},
      {"the field holds its own vtable entry",
       receivedBytes({
           0x04, 0x00, 0x00, 0x00,  // root table at 4
           0xfc, 0xff, 0xff, 0xff,  // the table: vtable 4 bytes on
           0x06, 0x00, 0x08, 0x00,  // vtable at 8: 6 bytes, table size 8
           0x08, 0x00, 0x00, 0x00,  // clientId at table + 8 (here), its first bytes its own entry
       }),
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(verifiesAs<qvfsx::fb::QvfsxClientletInfo>(c.received));
    const auto bytes = std::make_shared<std::string>(c.received);
    auto w = QvfsxClientletInfoProto::fromData(bytes);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getClientId(), c.clientId);
    w->setClientId(0x01020304);
    EXPECT_EQ(w->getClientId(), 0x01020304);
    EXPECT_EQ(w->getStorageId(), nullptr);
    EXPECT_EQ(w->getOptions(), nullptr);
    EXPECT_EQ(*bytes, c.received) << "the received bytes are not written";
    const auto out = w->encode();
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(verifiesAs<qvfsx::fb::QvfsxClientletInfo>(*out));
    const auto back = QvfsxClientletInfoProto::fromData(out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getClientId(), 0x01020304);
    EXPECT_EQ(back->getOptions(), nullptr);
    EXPECT_EQ(back->getStorageId(), nullptr);
  }
}

// A table whose vtable overlaps the table's own head and whose 8-byte field holds its own vtable
// entry: the buffer still verifies after the field is written in place, but the field then reads
// from another place.
TEST(FuzzFoundWrappers, AChangeThatWouldMoveItsFieldIsNotWrittenInPlace) {
  const std::string received = receivedBytes({
      0x0c, 0x00, 0x00, 0x00,                          // root table at 12
      0x08, 0x00, 0x0c, 0x00, 0x04, 0x00,              //
      0x08, 0x00, 0x02, 0x00,                          // vtable at 10: 8 bytes, table size 2
      0x00, 0x00,                                      // the table at 12: vtable 2 bytes back
      0x04, 0x00, 0xfb, 0xfd, 0xff, 0xff, 0xf6, 0x03,  // blockletSize at 16; its first two
  });                                                  // bytes are its own vtable entry
  ASSERT_TRUE(verifiesAs<qvfsx::fb::QvfsxSimpleBlockletInfo>(received));
  const auto bytes = std::make_shared<std::string>(received);
  auto w = QvfsxSimpleBlockletInfoProto::fromData(bytes);
  ASSERT_NE(w, nullptr);
  const uint64_t size = w->getBlockletSize();
  w->setBlockletSize(size ^ 4);
  EXPECT_EQ(w->getBlockletSize(), size ^ 4);
  EXPECT_EQ(w->getBlockletId(), nullptr);
  EXPECT_EQ(*bytes, received);
  const auto back = QvfsxSimpleBlockletInfoProto::fromData(w->encode());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getBlockletSize(), size ^ 4);
  EXPECT_EQ(back->getBlockletId(), nullptr);
  EXPECT_EQ(back->getHosts(), nullptr);
}

}  // namespace
