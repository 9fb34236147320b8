// Holder of the rename-lock client's settings, credentials and wide-table client, and the
// wrapper that runs every lock-table operation up to ten times, waiting, rebuilding the client
// and (for refreshing providers) fetching fresh credentials after each failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

class QvoKytOptions;
class QvoAuthCredentialsProvider;
class QvoAuthCredentialsProviderOptions;

namespace corvane::columba {
class KYTClient;
}  // namespace corvane::columba

// Codes of the lock-table operations.
constexpr int32_t QVDC_KYT_OK = 0;
constexpr int32_t QVDC_KYT_CALL_FAILED = 4301;
constexpr int32_t QVDC_KYT_CONDITION_FAILED = 4302;

class QvdcKytClientImplBase {
 public:
  // The wait between attempts (milliseconds) and the random source of its length; tests replace
  // them so that no test waits the real pause.
  using SleepFunction = std::function<void(uint32_t)>;
  using RandomFunction = std::function<uint32_t()>;

  QvdcKytClientImplBase(std::shared_ptr<QvoKytOptions> options, std::string tableName);
  virtual ~QvdcKytClientImplBase();
  QvdcKytClientImplBase(const QvdcKytClientImplBase&) = delete;
  QvdcKytClientImplBase& operator=(const QvdcKytClientImplBase&) = delete;

  // Obtains the credential provider and builds the first client.
  virtual bool init();
  bool initKytClient();
  // Builds a client from the stored credentials and makes it current; false (the previous client
  // stays) when the settings or credentials are refused.
  bool createKytClient();
  bool updateKytClient();

  // Runs attempt (no argument, returns a code) until it returns 0 or 4302, ten times at most.
  template <typename Attempt>
  int32_t doRefreshKytClient(Attempt&& attempt) {
    return runWithRefresh(std::function<int32_t()>(std::forward<Attempt>(attempt)));
  }

  void setWaitFunctions(SleepFunction sleep, RandomFunction random);
  const std::string& getTableName() const { return tableName; }
  const std::shared_ptr<QvoKytOptions>& getOptions() const { return options; }

 protected:
  // The current client, copied under the lock; empty when none could be built.
  std::shared_ptr<corvane::columba::KYTClient> currentClient();

  std::shared_ptr<QvoKytOptions> options;
  std::shared_ptr<corvane::columba::KYTClient> kytClient;
  std::string tableName;
  std::string accessKeyId;
  std::string accessKeySecret;
  std::string securityToken;
  std::shared_mutex credentialLock;
  std::shared_ptr<QvoAuthCredentialsProvider> credentialProvider;
  std::shared_ptr<QvoAuthCredentialsProviderOptions> credentialProviderOptions;

 private:
  int32_t runWithRefresh(const std::function<int32_t()>& attempt);

  SleepFunction sleepMs;
  RandomFunction random;
};
