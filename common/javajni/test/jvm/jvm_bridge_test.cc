#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/http/qvo_http_transport_settings.h"
#include "javajni/jni_state.h"
#include "jvm/jvm_harness.h"
#include "qvo_api.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

constexpr const char* kStored = "signed by java keys";
constexpr const char* kProviderClass = "com/corvane/tarvodata/auth/ExternalAuthorizationProviderUtils";

// A unified store made for the hosting virtual machine, on a fake object store that accepts only
// the keys the Java provider "keys" gives.
class JvmBridgeTest : public JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    fake_ = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = ObjectDialect::kVos, .credentials = {{"JAK", "JSK", "", false}}});
    fake_->createBucket("jb");
    fake_->putObject("jb", "dir/obj", kStored);
    const std::string port = std::to_string(fake_->server().port());
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"jb.localhost:" + port + ":127.0.0.1:"}));
    options_ = qvo_createOptions();
    const std::map<std::string, std::string> settings = {
        {"fs.vos.endpoint", "localhost:" + port},
        {"fs.vos.authorization.method", "java-keys"},
        // Store-wide keys the fake refuses: only the Java provider's keys are accepted.
        {"fs.qvo.accessKeyId", "STORE-AK"},
        {"fs.qvo.accessKeySecret", "STORE-SK"},
        {"fs.vos.bucket.jbthrow.authorization.method", "java-throws"},
        {"fs.qvo.https.enable", "false"},
        {"fs.qvo.retry.count", "0"},
        {"fs.qvo.tmp.data.cleaner.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
    };
    for (const auto& [k, v] : settings) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStoreJava(options_, "vos://jb/", harnessVm());
    ctx_ = qvo_createHandleCtx1(store_);
    qvo_init(ctx_, "jvm-user");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << message(ctx_);
  }

  void TearDown() override {
    qvo_freeHandleCtx(ctx_);
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
    fake_.reset();
    JvmTest::TearDown();
  }

  static std::string message(qvo_handle_ctx_t ctx) {
    const char* m = qvo_getHandleCtxErrorMsg(ctx);
    return m ? m : "<null>";
  }

  // Reads as many bytes as the stored object holds.
  std::string read(qvo_handle_ctx_t ctx, const char* path) {
    std::string back(std::string(kStored).size(), '\0');
    int64_t n = qvo_getObject(ctx, path, back.data(), static_cast<int64_t>(back.size()), 0, nullptr);
    back.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return back;
  }

  std::string lastCall() {
    jclass clazz = env->FindClass(kProviderClass);
    jfieldID id = env->GetStaticFieldID(clazz, "lastCall", "Ljava/lang/String;");
    auto text = static_cast<jstring>(env->GetStaticObjectField(clazz, id));
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string out(chars);
    env->ReleaseStringUTFChars(text, chars);
    env->DeleteLocalRef(text);
    env->DeleteLocalRef(clazz);
    return out;
  }

  std::unique_ptr<FakeObjectStore> fake_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

TEST_F(JvmBridgeTest, ReadIsSignedWithTheProvidersKeys) {
  EXPECT_EQ(read(ctx_, "vos://jb/dir/obj"), "signed by java keys") << message(ctx_);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << message(ctx_);
  EXPECT_EQ(lastCall(), "keys|vos://jb/dir/obj|jvm-user");
}

TEST_F(JvmBridgeTest, FetchFromANativeThreadTheVirtualMachineNeverSaw) {
  std::string data;
  int code = -1;
  std::thread worker([&] {
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store_);
    qvo_init(ctx, "jvm-user");
    data = read(ctx, "vos://jb/dir/obj");
    code = qvo_getHandleCtxErrorCode(ctx);
    qvo_freeHandleCtx(ctx);
  });
  worker.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(data, "signed by java keys");
}

TEST_F(JvmBridgeTest, ThrowingProviderFailsTheCallAndLeavesTheThreadUsable) {
  fake_->createBucket("jbthrow");
  fake_->putObject("jbthrow", "k", "not for any of us");
  const std::string port = std::to_string(fake_->server().port());
  ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"jb.localhost:" + port + ":127.0.0.1:",
                                                      "jbthrow.localhost:" + port + ":127.0.0.1:"}));
  EXPECT_EQ(read(ctx_, "vos://jbthrow/k"), "");
  EXPECT_NE(qvo_getHandleCtxErrorCode(ctx_), 0);
  EXPECT_FALSE(env->ExceptionCheck());
  EXPECT_EQ(lastCall().rfind("throws|", 0), 0u);
  // The same thread goes on with a good provider.
  qvo_handle_ctx_t again = qvo_createHandleCtx1(store_);
  qvo_init(again, "jvm-user");
  EXPECT_EQ(read(again, "vos://jb/dir/obj"), "signed by java keys") << message(again);
  qvo_freeHandleCtx(again);
}

}  // namespace
