// Secrets planted in a volume store's settings and per-call options appear in no log line the
// store's calls write at the highest verbosity: the process logger and the fallback logger's
// standard streams are scanned whole, for the secrets as given and in their encoded forms.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/http/qvo_http_transport_settings.h"
#include "core/qvcom_base64.h"
#include "helpers/volume_fixture.h"
#include "qvo_api.h"
#include "testing/fake_credential_services.h"
#include "testing/log_capture.h"

namespace {

using volume_test::CStore;
using volume_test::VolumeWorld;

constexpr const char* kLongTermSecret = "PlantedLongTerm/Secret+9Q";
constexpr const char* kCallerSignature = "Planted-Caller-Signature-3x";

std::string logscanBase64(const std::string& text, bool urlSafe) {
  std::string out(QvcomBase64Util::base64EncodeMaxLength(text.size()), '\0');
  out.resize(QvcomBase64Util::base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data()));
  if (urlSafe) {
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

std::vector<std::string> logscanLinesWithAny(const std::string& text, const std::vector<std::string>& secrets) {
  std::vector<std::string> found;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    for (const auto& s : secrets) {
      if (line.find(s) != std::string::npos) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

TEST(MendVolumeLogScan, NoPlantedSecretReachesALineAtVerbosity99) {
  qvo::testing::FakeTokenService sts(std::map<std::string, std::string>{{"LTAI-volume", kLongTermSecret}});
  QvoHttpTransportSettings::setTrustedCaFile(sts.certificates().caCertFile());
  VolumeWorld world;
  // The token service numbers what it hands out; the data side asks it more than once.
  for (int n = 1; n <= 4; ++n) {
    const std::string i = std::to_string(n);
    world.objects().addCredential({"STS.ak-" + i, "sts-secret-" + i + "-Zq9", "sts-token-" + i + "-Xy7", false});
  }
  world.seedFile("dir/a.txt", "volume bytes");
  auto settings = world.settings();
  settings["fs.wyke.data.provider.endpoint"] = "provider://ASSUME_ROLE";
  settings["assume.role.sts.accessKeyId"] = "LTAI-volume";
  settings["assume.role.sts.accessKeySecret"] = kLongTermSecret;
  settings["assume.role.sts.endpoint"] = sts.endpoint();
  settings["assume.role.roleArn"] = "acs:ram::1:role/volume";
  settings["assume.role.roleSessionName"] = "volume-session";

  // The calls run while both loggers are captured; their outcomes are checked afterwards, when
  // test failures print again.
  std::string written;
  int32_t initCode = -1;
  std::string initMessage;
  bool stated = false;
  bool listed = false;
  bool opened = false;
  int64_t got = -1;
  std::string back(12, '\0');
  bool closed = false;
  {
    qvo::testing::LogCapture log;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
      CStore store(settings);
      initCode = store.code();
      initMessage = store.message();
      qvo_options_t caller = qvo_createOptions();
      qvo_setOption(caller, "QVO_CALLER_CONTEXT_OPTS_CONTEXT", "engine-job-7");
      qvo_setOption(caller, "QVO_CALLER_CONTEXT_OPTS_SIGNATURE", kCallerSignature);
      if (qvo_file_status_t status = qvo_getFileStatus(store.ctx(), VolumeWorld::uri("dir/a.txt").c_str(), caller)) {
        stated = true;
        qvo_freeFileStatus(status);
      }
      if (qvo_list_dir_result_t listing = qvo_listDir(store.ctx(), VolumeWorld::uri("dir").c_str(), false, caller)) {
        listed = true;
        qvo_freeListDirResult(listing);
      }
      if (qvo_handle_ctx_t stream = store.open(VolumeWorld::uri("dir/a.txt"), QVO_OPEN_READ_ONLY, caller)) {
        opened = true;
        got = qvo_read(stream, back.data(), static_cast<int64_t>(back.size()), caller);
        closed = qvo_close(stream, caller);
        qvo_freeHandleCtx(stream);
      }
      qvo_freeOptions(caller);
    }
    written = ::testing::internal::GetCapturedStderr();
    written += ::testing::internal::GetCapturedStdout();
    written += log.text();
  }
  ASSERT_EQ(initCode, 0) << initMessage;
  EXPECT_TRUE(stated);
  EXPECT_TRUE(listed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(got, 12);
  EXPECT_EQ(back, "volume bytes");
  EXPECT_TRUE(closed);
  QvoHttpTransportSettings::setTrustedCaFile("");
  ASSERT_TRUE(sts.lastIssued().has_value());

  // The lines that once carried the secrets are still written.
  EXPECT_NE(written.find("init data credential with provider endpoint: provider://ASSUME_ROLE"), std::string::npos);
  EXPECT_NE(written.find("unknown options QVO_CALLER_CONTEXT_OPTS_SIGNATURE"), std::string::npos);
  const std::vector<std::string> secrets = {
      kLongTermSecret,
      logscanBase64(kLongTermSecret, false),
      logscanBase64(kLongTermSecret, true),
      volume_test::kSecret,
      logscanBase64(volume_test::kSecret, false),
      // Every secret and token the token service handed out.
      "sts-secret-",
      "sts-token-",
      kCallerSignature,
  };
  const auto leaks = logscanLinesWithAny(written, secrets);
  for (const auto& line : leaks) ADD_FAILURE() << "a secret reached the log: " << line;
}

}  // namespace
