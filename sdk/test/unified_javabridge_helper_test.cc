#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/auth/unified_java_credential_provider_helper.h"
#include "core/common/unified_store_context.h"
#include "helpers/o_fake_stores.h"
#include "testing/log_capture.h"
#include "helpers/o_unified_context.h"

#if __has_include(<jni.h>)
#include <jni.h>
#define O_HAVE_JNI_HEADERS 1
#else
#define O_HAVE_JNI_HEADERS 0
#endif

namespace {

std::string textOf(const std::shared_ptr<std::string>& s) { return s ? *s : std::string("<null>"); }

std::string describe(const std::shared_ptr<QvoAuthSimpleCredentialsProviderOptions>& options) {
  if (!options) return "none";
  const auto& c = options->getCredentials();
  return textOf(c->getAccessKeyId()) + "|" + textOf(c->getAccessKeySecret()) + "|" + textOf(c->getSecurityToken());
}

TEST(UnifiedJavaBridgeTest, AnswersAreSplitIntoCredentials) {
  struct Case {
    const char* answer;
    const char* expected;
  } cases[] = {
      {"ak:sk", "ak|sk|"},
      {"ak:sk:tok", "ak|sk|tok"},
      {" ak : sk : tok ", "ak|sk|tok"},
      // An empty piece is dropped: the last piece becomes the secret.
      {"ak::tok", "ak|tok|"},
      {"ak", "none"},
      {"a:b:c:d", "none"},
      {"", "none"},
      {"::", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(UnifiedJavaCredentialProviderHelper::parseCredentials(c.answer)), c.expected) << c.answer;
  }
}

TEST(UnifiedJavaBridgeTest, OneHelperPerProcess) {
  UnifiedJavaCredentialProviderHelper* seen[4] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; ++i) {
    threads[i] = std::thread([&seen, i] { seen[i] = UnifiedJavaCredentialProviderHelper::getInstance(); });
  }
  for (auto& t : threads) t.join();
  for (auto* helper : seen) EXPECT_EQ(helper, UnifiedJavaCredentialProviderHelper::getInstance());
}

class UnifiedJavaRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (UnifiedJavaCredentialProviderHelper::getInstance()->getJniReady()) {
      GTEST_SKIP() << "a Java runtime was registered in this process";
    }
  }
  OScopedBackend local{"LocalStore"};
};

TEST_F(UnifiedJavaRegisterTest, JavaMethodNeedsAReadyRuntime) {
  auto context = oMakeContext("local:///", {{"fs.local.authorization.method", "java-p"}});
  ASSERT_TRUE(oInit(context)->isOk());
  auto ctx = oHandle(context);
  EXPECT_TRUE(context->needRegisterJava(ctx));
  context->registerJava(ctx, nullptr);
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(oMessage(ctx), "java register failed.");
}

TEST_F(UnifiedJavaRegisterTest, OtherMethodsNeverNeedARuntime) {
  for (const char* method : {"", "ranger", "cachefile", "jav-p"}) {
    auto context = oMakeContext("local:///", {{"fs.local.authorization.method", method}});
    ASSERT_TRUE(oInit(context)->isOk());
    auto ctx = oHandle(context);
    EXPECT_FALSE(context->needRegisterJava(ctx)) << method;
    context->registerJava(ctx, nullptr);
    EXPECT_TRUE(ctx->isOk()) << method;
  }
}

#if O_HAVE_JNI_HEADERS

// ---- with a real Java virtual machine, in a child process of its own ------------------------

constexpr const char* kJdk = "/usr/lib/jvm/java-17-openjdk-amd64";

const char* kProviderSource = R"(package com.corvane.tarvodata.auth;
public class ExternalAuthorizationProviderUtils {
  public static String getCredentials(String provider, String path, String user) {
    switch (provider) {
      case "two": return "ak-" + user + ":sk-SECRET-2";
      case "three": return "ak:sk-SECRET-3:tok-SECRET-3";
      case "gap": return "ak::tok-SECRET-4";
      case "path": return "ak:" + path.replace(':', '_');
      case "null": return null;
      case "throw": throw new IllegalStateException("boom");
      default: return "one-piece";
    }
  }
}
)";

std::string makeTempDir() {
  char pattern[] = "/tmp/o_javabridge_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? std::string(dir) : std::string();
}

// The child's own scratch directory, removed before the child ends.
std::string gChildDir;

void endChild(int code) {
  std::fflush(stderr);
  if (!gChildDir.empty()) (void)std::system(("rm -rf " + gChildDir).c_str());
  _exit(code);
}

// Runs in the child: every failed check is written to stderr and ends the child with 1.
#define O_CHILD_CHECK(cond, what)                       \
  do {                                                  \
    if (!(cond)) {                                      \
      std::fprintf(stderr, "check failed: %s\n", what); \
      endChild(1);                                      \
    }                                                   \
  } while (0)

void runWithJavaRuntime(const std::string& dir) {
  gChildDir = dir;
  const std::string classDir = dir + "/classes";
  void* jvmLib = dlopen((std::string(kJdk) + "/lib/server/libjvm.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  O_CHILD_CHECK(jvmLib != nullptr, "libjvm loads");
  using CreateFn = jint (*)(JavaVM**, void**, void*);
  auto create = reinterpret_cast<CreateFn>(dlsym(jvmLib, "JNI_CreateJavaVM"));
  O_CHILD_CHECK(create != nullptr, "JNI_CreateJavaVM found");
  std::string classPath = "-Djava.class.path=" + classDir;
  JavaVMOption options[2];
  options[0].optionString = classPath.data();
  options[1].optionString = const_cast<char*>("-Xrs");
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = 2;
  args.options = options;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  O_CHILD_CHECK(create(&vm, reinterpret_cast<void**>(&env), &args) == JNI_OK, "virtual machine starts");

  OScopedBackend objectStore{"QvdcStore"};
  OOptions settings = {{"fs.vos.endpoint", "oss-test.example.com"}};
  for (const char* provider : {"two", "three", "gap", "path", "null", "throw", "one"}) {
    settings[std::string("fs.vos.bucket.") + provider + ".authorization.method"] = std::string("java-") + provider;
  }
  settings["fs.vos.authorization.method"] = "java-two";
  auto context = oMakeContext("vos://ns/", settings);
  auto started = oInit(context);
  O_CHILD_CHECK(started->isOk(), "store starts");

  auto ctx = oHandle(context);
  O_CHILD_CHECK(context->needRegisterJava(ctx), "not ready before registration");
  // The thread that made the virtual machine is attached already; registration still finds the class.
  context->registerJava(ctx, vm);
  O_CHILD_CHECK(ctx->isOk(), "registration succeeds");
  O_CHILD_CHECK(!context->needRegisterJava(ctx), "ready after registration");

  ::qvo::testing::LogCapture log;
  std::string results;
  // Fetches run on threads the virtual machine has never seen.
  std::thread worker([&] {
    auto fetch = [&](const char* path) {
      auto c = oHandle(context);
      auto options = context->checkPermissionPreHook(c, oStr(path), 9);
      auto simple = std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(options);
      return std::string(c->isOk() ? "" : "error ") + describe(simple);
    };
    results += fetch("vos://ns/x") + "\n";
    results += fetch("vos://three/x") + "\n";
    results += fetch("vos://gap/x") + "\n";
    results += fetch("vos://path/dir/f") + "\n";
    results += fetch("vos://null/x") + "\n";
    results += fetch("vos://throw/x") + "\n";
    results += fetch("vos://one/x") + "\n";
    results += fetch("vos://ns/again") + "\n";
  });
  worker.join();
  const std::string expected =
      "ak-alice|sk-SECRET-2|\n"
      "ak|sk-SECRET-3|tok-SECRET-3\n"
      "ak|tok-SECRET-4|\n"
      "ak|vos_//ns/dir/f|\n"  // another bucket than the store's is named under the store's bucket
      "none\n"
      "none\n"
      "none\n"
      "ak-alice|sk-SECRET-2|\n";
  if (results != expected) std::fprintf(stderr, "results:\n%s", results.c_str());
  O_CHILD_CHECK(results == expected, "credentials from the provider");
  O_CHILD_CHECK(log.contains("getCredentials return null"), "null answer logged");
  O_CHILD_CHECK(!log.contains("SECRET"), "credentials never logged");
  endChild(0);
}

TEST(UnifiedJavaRuntimeTest, CredentialsComeFromTheHostedProvider) {
  std::string javac = std::string(kJdk) + "/bin/javac";
  if (access((std::string(kJdk) + "/lib/server/libjvm.so").c_str(), R_OK) != 0 || access(javac.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "no Java development kit at " << kJdk;
  }
  std::string dir = makeTempDir();
  ASSERT_FALSE(dir.empty());
  std::string srcDir = dir + "/src/com/corvane/tarvodata/auth";
  ASSERT_EQ(std::system(("mkdir -p " + srcDir + " " + dir + "/classes").c_str()), 0);
  std::string source = srcDir + "/ExternalAuthorizationProviderUtils.java";
  std::ofstream(source) << kProviderSource;
  ASSERT_EQ(std::system((javac + " -d " + dir + "/classes " + source + " 2>&1").c_str()), 0);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runWithJavaRuntime(dir), ::testing::ExitedWithCode(0), "");
  (void)std::system(("rm -rf " + dir).c_str());
}

#endif  // O_HAVE_JNI_HEADERS

}  // namespace
