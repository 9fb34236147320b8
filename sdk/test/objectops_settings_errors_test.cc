// A store refused for its settings, through the C interface, says which settings: a malformed
// value names its key, a malformed logger setting is refused naming its key, an appender or HTTP
// library the store does not know is logged once naming its key, and missing credentials name
// the keys that were looked for.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "objectops_fixture.h"
#include "testing/log_capture.h"

namespace objectops_settings_errors_test {

using Settings = std::map<std::string, std::string>;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The status of qvo_init of a store on "vos://alpha/" with the usual settings and `changes`
// (an empty value removes the key).
ObjectOpsStatus initWith(const Settings& changes) {
  auto settings = objectOpsSettings("vos", "localhost:1");
  for (const auto& [k, v] : changes) {
    if (v.empty()) {
      settings.erase(k);
    } else {
      settings[k] = v;
    }
  }
  return objectOpsStart(settings, "vos://alpha/");
}

TEST(ErrorsSettingNames, MalformedValuesAreRefusedNamingTheirKey) {
  const struct {
    Settings changes;
    std::string message;
  } cases[] = {
      // The shared keys the usual settings set would be read first.
      {{{"fs.qvo.https.enable", ""}, {"fs.vos.https.enable", "maybe"}},
       "Invalid bool type: maybe for fs.vos.https.enable"},
      {{{"fs.qvo.retry.count", ""}, {"fs.vos.retry.count", "abc"}}, "Invalid int64_t type: abc for fs.vos.retry.count"},
      {{{"fs.qvo.retry.count", ""}, {"fs.vos.bucket.alpha.retry.count", "9999999999"}},
       "Underflow/Overflow int64_t type: 9999999999 for fs.vos.bucket.alpha.retry.count"},
      // Read only when an appender starts logging; refused before it starts.
      {{{"logger.appender", "file"}, {"logger.level", "warn"}}, "Invalid int64_t type: warn for logger.level"},
      {{{"logger.appender", "console"}, {"logger.sync", "often"}}, "Invalid bool type: often for logger.sync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ObjectOpsStatus s = initWith(c.changes);
    EXPECT_EQ(s.code, 1008) << s.message;
    EXPECT_EQ(s.message, c.message);
  }
}

// Values a Part gives a fallback for start the store, with one WARNING naming the key and what
// it accepts.
TEST(ErrorsSettingNames, UnknownAppenderAndHttpLibraryAreLoggedOnceNamingTheKey) {
  const struct {
    Settings changes;
    std::string warning;
  } cases[] = {
      {{{"logger.appender", "stderr"}}, "logger.appender \"stderr\" names neither of the accepted values file and "
                                        "console"},
      {{{"fs.vos.http.impl", "bogus"}}, "Unknown HTTP library \"bogus\" of fs.vos.http.impl (accepted: curl, brpc, "
                                        "coro)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    qvo::testing::LogCapture log;
    const ObjectOpsStatus s = initWith(c.changes);
    EXPECT_EQ(s.code, 0) << s.message;
    EXPECT_EQ(occurrences(log.text(), c.warning), 1u) << log.text();
  }
  qvo::testing::LogCapture log;
  EXPECT_EQ(initWith({{"fs.vos.http.impl", "curl"}, {"logger.appender", ""}}).code, 0);
  EXPECT_FALSE(log.contains("Unknown HTTP library")) << log.text();
}

// No key id, secret or provider: 1001 "Init credential failed", followed by every key looked for.
TEST(ErrorsSettingNames, MissingCredentialsNameTheKeysLookedFor) {
  const ObjectOpsStatus s = initWith({{"fs.vos.accessKeyId", ""}, {"fs.vos.accessKeySecret", ""}});
  EXPECT_EQ(s.code, 1001) << s.message;
  EXPECT_EQ(s.message.rfind("Init credential failed", 0), 0u) << s.message;
  for (const char* key : {"fs.vos.bucket.alpha.accessKeyId", "fs.qvo.accessKeyId", "fs.vos.accessKeyId",
                          "fs.vos.accessKeySecret", "fs.vos.provider.endpoint", "fs.vos.access.key"}) {
    EXPECT_NE(s.message.find(key), std::string::npos) << key << " in " << s.message;
  }
}

}  // namespace objectops_settings_errors_test
