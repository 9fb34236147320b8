// What a writing stream needs: it opens only where a store for the block data is known (the
// setting or the service names one).
#include <gtest/gtest.h>

#include <string>

#include "front_stream_fixture.h"

namespace nsfront {
namespace {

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

}  // namespace
}  // namespace nsfront
