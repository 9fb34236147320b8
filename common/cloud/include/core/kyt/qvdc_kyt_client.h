// Client of the rename-lock table in the wide-table store: a lock is a row keyed by the locked
// path whose one binary "VALUE" column holds the holder's value. Every operation returns a code
// (0 success, 4301 the call failed, 4302 a row condition was not met) and throws nothing; each
// runs under the retry-and-refresh wrapper of QvdcKytClientImplBase.
//
// A lock value must be unique to its holder (newLockValue: time and a random id): a take whose
// reply was lost is recognised by it, and release and stale-lock removal delete the row only
// while it still holds the value the caller wrote or read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/kyt/qvdc_kyt_client_impl_base.h"

namespace corvane::columba {
class Condition;
class GetRowRequest;
class PutRowRequest;
}  // namespace corvane::columba

class QvdcKytClientImpl : public QvdcKytClientImplBase {
 public:
  static constexpr const char* PK_NAME = "PK_FILE_IDENTIFIER";
  static constexpr const char* COL_DEFAULT_NAME = "VALUE";
  static constexpr const char* KYT_CONDITION_CHECK_FAIL = "KYTConditionCheckFail";

  QvdcKytClientImpl(std::shared_ptr<QvoKytOptions> options, const std::shared_ptr<std::string>& tableName);

  int32_t createTable();
  int32_t kytCreateTable();
  int32_t deleteTable();

  int32_t get(const std::shared_ptr<std::string>& key, std::shared_ptr<std::string>& value);
  int32_t kytGetRow(const std::shared_ptr<std::string>& key, std::shared_ptr<std::string>& value,
                    const std::shared_ptr<corvane::columba::GetRowRequest>& request);
  int32_t put(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value,
              const std::shared_ptr<corvane::columba::Condition>& condition);
  int32_t kytPut(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value,
                 const std::shared_ptr<corvane::columba::Condition>& condition);
  int32_t kytPutRow(const std::shared_ptr<std::string>& key,
                    const std::shared_ptr<corvane::columba::PutRowRequest>& request);
  int32_t update(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value);
  int32_t remove(const std::shared_ptr<std::string>& key);
  // Deletes the row only while its value equals expected; 4302 when it does not (or is gone).
  int32_t removeIf(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& expected);
  int32_t kytRemove(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& expected);
};

class QvdcKytClient {
 public:
  // options must carry an endpoint, an instance name and credential-provider options.
  QvdcKytClient(std::shared_ptr<QvoKytOptions> options, const std::shared_ptr<std::string>& tableName);

  // True when credentials were obtained, a client was built and the lock table exists. The table
  // is created by the first init of the process for this service and table only.
  bool init();
  int32_t createTable();
  int32_t deleteTable();

  int32_t get(const std::shared_ptr<std::string>& key, std::shared_ptr<std::string>& value);
  int32_t put(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value);
  // Takes the lock: writes the row only when none exists (4302 otherwise). A row holding this
  // very value counts as taken by this call (its first write's reply was lost).
  int32_t forbidOverwritePut(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value);
  int32_t update(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value);
  // Deletes the row whatever it holds.
  int32_t remove(const std::shared_ptr<std::string>& key);
  // Releases or breaks a lock: deletes the row only while it holds expected (4302 otherwise).
  int32_t removeIf(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& expected);

  // A lock value unique to its holder: the time in milliseconds, "-" and a random UUID.
  static std::string newLockValue(int64_t nowMillis);
  // Forgets which lock tables this process has made sure of (tests).
  static void forgetCreatedTables();

  QvdcKytClientImpl& getImpl() { return *impl; }

 private:
  std::string tableIdentity() const;

  std::shared_ptr<QvdcKytClientImpl> impl;
};
