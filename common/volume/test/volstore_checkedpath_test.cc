// Permission checks of a volume store's paths: the volume store drops user information and port,
// empty components and the blanks around a component, and the authorization service is asked
// about the file named the same way, whatever spelling the caller used.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "helpers/volume_fixture.h"
#include "qvo_api.h"
#include "testing/fake_auth_service.h"

namespace {

using volume_test::CStore;
using volume_test::VolumeWorld;

class MendVolumeCheckedPath : public ::testing::Test {
 protected:
  MendVolumeCheckedPath() {
    for (const char* name : {"secret", "open"}) world_.seedFile(name, "bytes");
    auth_.setDefaultVerdict(true, "");
    auto settings = world_.settings();
    settings["fs.wyke.authorization.method"] = "ranger";
    settings["tarvoauth.rpc.address"] = auth_.addresses();
    settings["tarvoauth.rpc.retry.count"] = "0";
    settings["tarvoauth.rpc.timeout"] = "3000";
    store_ = std::make_unique<CStore>(settings);
  }

  // Opens the path read-only: whether a stream came back, and the paths the service was asked
  // about (back-end creation's own check left out).
  std::pair<bool, std::vector<std::string>> openChecked(const std::string& path) {
    auth_.clearLog();
    qvo_handle_ctx_t stream = store_->open(path);
    const bool opened = stream != nullptr;
    if (stream != nullptr) {
      qvo_close(stream, nullptr);
      qvo_freeHandleCtx(stream);
    }
    std::vector<std::string> paths;
    for (const auto& e : auth_.log(0)) {
      if (e.method == qvtest::kAuthCheckPermissionId && e.header.actionType != 100) {
        paths.push_back(e.header.actionPath.value_or("<none>"));
      }
    }
    return {opened, paths};
  }

  qvtest::FakeAuthService auth_;
  VolumeWorld world_;
  std::unique_ptr<CStore> store_;
};

TEST_F(MendVolumeCheckedPath, EverySpellingOfADeniedFileIsRefused) {
  ASSERT_EQ(store_->code(), 0) << store_->message();
  auth_.deny("volume-test", "wyke://clg-1/volume/vol/secret", 15, "secret is denied");
  const char* spellings[] = {
      "wyke://clg-1/volume/vol/secret",    "wyke://tester@clg-1/volume/vol/secret",
      "wyke://clg-1:80/volume/vol/secret", "wyke://clg-1/volume/vol//secret",
      "wyke://clg-1//volume/vol/secret/",  "wyke://clg-1/volume/ vol /secret",
  };
  for (const char* spelling : spellings) {
    SCOPED_TRACE(spelling);
    const size_t lookups = world_.catalog().count("GetVolumeFileInfo");
    auto [opened, checked] = openChecked(spelling);
    EXPECT_FALSE(opened);
    EXPECT_EQ(store_->code(), 5002) << store_->message();
    EXPECT_EQ(checked, std::vector<std::string>{"wyke://clg-1/volume/vol/secret"});
    EXPECT_EQ(world_.catalog().count("GetVolumeFileInfo"), lookups);
  }
  // Another spelling of an allowed file opens it, checked under its own name.
  auto [opened, checked] = openChecked("wyke://tester@clg-1/volume//vol/ open");
  EXPECT_TRUE(opened) << store_->message();
  EXPECT_EQ(checked, std::vector<std::string>{"wyke://clg-1/volume/vol/open"});
}

}  // namespace
