// Work a permission check does per call that depends only on the configuration: worked out once
// per scheme and bucket, with the same answer as before for every path.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auth/client/qvauth_client_backend_service.h"
#include "auth/client/qvauth_store_config.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_auth_credentials.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<std::string> checkPathText(const char* s) { return std::make_shared<std::string>(s); }

std::string keyIdOf(const std::shared_ptr<QvoAuthCredentialsProviderOptions>& options) {
  auto simple = std::dynamic_pointer_cast<QvoAuthSimpleCredentialsProviderOptions>(options);
  if (!simple || !simple->getCredentials() || !simple->getCredentials()->getAccessKeyId()) return "<none>";
  return *simple->getCredentials()->getAccessKeyId();
}

TEST(CheckPathPerfTest, CredentialOptionsAreWorkedOutOncePerBucket) {
  auto config = std::make_shared<QvauthStoreConfig>();
  config->setString("fs.vos.bucket.one.accessKeyId", "AK1");
  config->setString("fs.vos.bucket.one.accessKeySecret", "SK1");
  config->setString("fs.vos.accessKeyId", "AK0");
  config->setString("fs.vos.accessKeySecret", "SK0");
  config->setString("fs.s3.bucket.tok.provider.endpoint", "provider://P");
  QvauthClientBackendService backend(config);

  // Every path of a bucket gets the one options object, with the bucket's own keys.
  auto first = backend.getProviderOptions(checkPathText("vos://one/a"));
  EXPECT_EQ(keyIdOf(first), "AK1");
  EXPECT_EQ(backend.getProviderOptions(checkPathText("vos://one/b/c")), first);
  EXPECT_EQ(backend.getProviderOptions(checkPathText("vos://one/a")), first);

  // Other buckets and schemes keep answers of their own.
  auto other = backend.getProviderOptions(checkPathText("vos://two/a"));
  EXPECT_NE(other, first);
  EXPECT_EQ(keyIdOf(other), "AK0");
  auto sts = std::dynamic_pointer_cast<QvoAuthStsCredentialsProviderOptions>(
      backend.getProviderOptions(checkPathText("s3://tok/k")));
  ASSERT_NE(sts, nullptr);
  EXPECT_EQ(*sts->getProviderEndpoint(), "provider://P");
  EXPECT_EQ(backend.getProviderOptions(checkPathText("s3://tok/other")), sts);

  // A bucket without credentials gets none, and says so on every call, kept or not.
  for (int i = 0; i < 2; ++i) {
    qvo::testing::LogCapture log;
    EXPECT_EQ(backend.getProviderOptions(checkPathText("s3://bare/k")), nullptr);
    EXPECT_TRUE(log.contains("Can not get credentials info from client conf."));
  }

  // Nothing is kept past stop.
  backend.stop();
  EXPECT_EQ(backend.getProviderOptions(checkPathText("vos://one/a")), nullptr);
}

// Checks of many threads over more buckets than are kept: every path gets its own bucket's keys
// while kept answers are dropped and worked out anew.
TEST(CheckPathPerfTest, ConcurrentChecksOverManyBucketsGetTheirOwnKeys) {
  constexpr int kBuckets = 1500;
  auto config = std::make_shared<QvauthStoreConfig>();
  for (int b = 0; b < kBuckets; b += 2) {
    config->setString("fs.vos.bucket.b" + std::to_string(b) + ".accessKeyId", "AK" + std::to_string(b));
    config->setString("fs.vos.bucket.b" + std::to_string(b) + ".accessKeySecret", "SK");
  }
  config->setString("fs.vos.accessKeyId", "AK-scheme");
  config->setString("fs.vos.accessKeySecret", "SK");
  QvauthClientBackendService backend(config);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&backend, &wrong, t] {
      for (int i = 0; i < 2 * kBuckets; ++i) {
        const int b = (i * 7 + t * 131) % kBuckets;
        const std::string path = "vos://b" + std::to_string(b) + "/k" + std::to_string(i);
        const std::string want = b % 2 == 0 ? "AK" + std::to_string(b) : "AK-scheme";
        if (keyIdOf(backend.getProviderOptions(checkPathText(path.c_str()))) != want) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
