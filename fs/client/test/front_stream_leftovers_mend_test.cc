// What a writing stream needs and leaves: it opens only where a store for the block data is
// known (the setting or the service names one), and a stream whose close failed or that was
// dropped without close leaves nothing in the staging directory.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "front_stream_fixture.h"

namespace nsfront {
namespace {

using qvo::testing::FakeFault;

// Writing streams of a store whose settings name no store for the block data; the service's
// access information names the fake object store (true) or none (false).
class MendWykeDataEndpoint : public FrontWriteFixture, public ::testing::WithParamInterface<bool> {
 protected:
  MendWykeDataEndpoint() {
    NamespaceAccessInfo info;
    info.dataEndpoint = GetParam() ? objects->endpoint() : "";
    info.dataUri = "vos://data-bucket/blocks/";
    info.uid = "1000";
    ns.setAccessInfo(info);
  }
  Settings settings() const override {
    Settings s = FrontWriteFixture::settings();
    s.erase("fs.wyke.data.endpoint");
    return s;
  }
};

// Without a known store an open for writing (create, overwrite, append) is refused at once with a
// message naming the setting, and the namespace creates nothing; the store the service names
// takes the blocks as the setting's would.
TEST_P(MendWykeDataEndpoint, AWriteOpensOnlyWhereTheBlockStoreIsKnown) {
  if (GetParam()) {
    writeFile("/d/named", kWriteCreate, "abc");
    EXPECT_EQ(readBack("/d/named"), "abc");
    return;
  }
  for (const int flags : {kWriteCreate, kWriteOverwrite, kWriteAppend}) {
    SCOPED_TRACE(flags);
    ns.clearLog();
    EXPECT_EQ(openWith("/d/none", flags), nullptr);
    EXPECT_EQ(code(ctx), 1008) << message();
    EXPECT_NE(message().find("fs.wyke.data.endpoint"), std::string::npos) << message();
    for (const std::string& request : sent()) {
      EXPECT_EQ(request.rfind("create", 0), std::string::npos) << request;
      EXPECT_EQ(request.rfind("append", 0), std::string::npos) << request;
    }
    EXPECT_FALSE(ns.exists(kBucket, "/d/none"));
  }
}

INSTANTIATE_TEST_SUITE_P(MendWykeStreams, MendWykeDataEndpoint, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "NamedByTheService" : "NamedByNone";
                         });

// The normal stream (false) and the delta stream of a store that forces random writes (true).
class MendWykeLeftovers : public FrontWriteFixture, public ::testing::WithParamInterface<bool> {
 protected:
  Settings settings() const override {
    Settings s = FrontWriteFixture::settings();
    if (GetParam()) s["fs.wyke.delta.enable"] = "true";
    return s;
  }
  // Regular files anywhere below the staging directory.
  std::vector<std::string> staged() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(staging.path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) out.push_back(it->path().filename().string());
    }
    return out;
  }
};

// A close that fails because the block store refuses every upload removes what the stream
// staged at once, a stream dropped without close when it goes: for a file below one staging part
// and one of two parts.
TEST_P(MendWykeLeftovers, AFailedOrDroppedStreamLeavesNoStagingFile) {
  const struct {
    const char* name;
    size_t bytes;
    bool close;
  } cases[] = {
      {"small, failed close", 100, true},
      {"two parts, failed close", (size_t{9} << 20), true},
      {"small, dropped", 100, false},
      {"two parts, dropped", (size_t{9} << 20), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/d/left" + std::to_string(n++);
    const std::string data = patternBytes(c.bytes);
    qvo_io_context_t io = qvo_open(ctx, ("wyke://ns1" + path).c_str(), kWriteCreate, 0644, nullptr);
    ASSERT_NE(io, nullptr) << message();
    qvo_handle_ctx_t w = qvo_createHandleCtx2(store, io);
    ASSERT_EQ(qvo_write(w, data.data(), static_cast<int64_t>(data.size()), nullptr),
              static_cast<int64_t>(data.size()))
        << text(w);
    EXPECT_FALSE(staged().empty()) << "bytes are staged while the stream is open";
    if (c.close) {
      objects->server().addFaults("PUT", "/", std::vector<FakeFault>(64, objects->errorFault(500, "InternalError", "down")));
      EXPECT_FALSE(qvo_close(w, nullptr));
      EXPECT_NE(code(w), 0);
      EXPECT_EQ(staged(), std::vector<std::string>{}) << "after the failed close";
    }
    qvo_freeHandleCtx(w);
    qvo_freeIOContext(io);
    objects->server().clearFaults();
    EXPECT_EQ(staged(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(MendWykeStreams, MendWykeLeftovers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Delta" : "Normal"; });

}  // namespace
}  // namespace nsfront
