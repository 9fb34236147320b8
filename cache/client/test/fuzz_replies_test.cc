// Values of the cache services' replies, with the inputs the cache_paths and cache_calls fuzz
// targets found them misread with (each kept in testing/fuzz/corpus/<target>).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_reading_slot.h"
#include "common/qvfsx_storage_volume.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "replica/qvfsx_cache_read_request.h"
#include "replica/qvfsx_local_replica_reader.h"
#include "replica/qvfsx_random_replica_reader.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr text(const std::string& s) { return std::make_shared<std::string>(s); }

// A listed data directory holding container 0, whose bytes are their own offsets mod 251.
class FuzzFoundReplicaReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvo-mend-replica-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    container = *QvfsxPathRule::getContainerPath(text(dir), 0);
    std::filesystem::create_directories(std::filesystem::path(container).parent_path());
    std::ofstream out(container, std::ios::binary);
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(i % 251));
    out.close();
    QvfsxLocalDataDirs::set(dir);
  }
  void TearDown() override {
    QvfsxLocalDataDirs::set("");
    std::filesystem::remove_all(dir);
  }

  std::shared_ptr<QvfsxBlockletLocationInfo> locationOf(int64_t slotOffset, int64_t slotSize) {
    auto location = std::make_shared<QvfsxBlockletLocationInfo>();
    location->setReadingSlot(
        std::make_shared<QvfsxReadingSlot>(1, 1700000000000, 0, text(container), 1, slotOffset, slotSize));
    location->setIsLocal(true);
    return location;
  }

  // Reads [offset, offset + length) of the blocklet whose read lock puts it at slotOffset.
  int read(int64_t slotOffset, int64_t slotSize, int64_t offset, int64_t length, std::string& into) {
    QvfsxLocalReplicaReader reader(nullptr, nullptr);
    into.assign(static_cast<std::size_t>(length), '#');
    return reader.read(text("b-0"), locationOf(slotOffset, slotSize), offset, length, into.data());
  }

  // The same read through the random replica reader (no replica elsewhere).
  int readAt(int64_t slotOffset, int64_t slotSize, int64_t offset, int64_t length, std::string& into) {
    auto file = std::make_shared<QvfsxInodeInfo>();
    file->setSize(4096);
    QvfsxRandomReplicaReader reader(nullptr, std::make_shared<QvfsxReadCacheContext>(file, nullptr, true, 0, nullptr, true));
    into.assign(static_cast<std::size_t>(length), '#');
    auto request = std::make_shared<QvfsxCacheReadRequest>();
    request->blockletId = text("b-0");
    request->offset = offset;
    request->length = length;
    request->buffer = into.data();
    return reader.read(locationOf(slotOffset, slotSize), request);
  }

  std::string dir;
  std::string container;
};

// A lock that places its blocklet before the container's start, or at an offset the read's own
// offset carries past the 64-bit range, is refused by the local and the random replica reader:
// the first read the container's first bytes as the blocklet's, the second added past the range.
TEST_F(FuzzFoundReplicaReaders, ASlotOutsideTheFileIsRefused) {
  using Read = std::function<int(int64_t, int64_t, int64_t, int64_t, std::string&)>;
  const std::pair<const char*, Read> readers[] = {
      {"local", [this](int64_t o, int64_t s, int64_t at, int64_t n, std::string& got) { return read(o, s, at, n, got); }},
      {"random",
       [this](int64_t o, int64_t s, int64_t at, int64_t n, std::string& got) { return readAt(o, s, at, n, got); }}};
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    std::string got;
    ASSERT_EQ(read(100, 200, 10, 5, got), 0);
    EXPECT_EQ(got, std::string({'\x6e', '\x6f', '\x70', '\x71', '\x72'}));
    EXPECT_EQ(read(-10, 200, 10, 5, got), -1);
    EXPECT_EQ(got, "#####");
    EXPECT_EQ(read(std::numeric_limits<int64_t>::max(), 100, 1, 1, got), -1);
    EXPECT_EQ(read(std::numeric_limits<int64_t>::max() - 5, std::numeric_limits<int64_t>::max(), 10, 1, got),
              -1);
  }
}

}  // namespace
