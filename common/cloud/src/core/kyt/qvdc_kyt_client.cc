/*
 * Keeps lock values in a table with one binary key column and one value column. The facade hands
 * its operations to the implementation through doRefreshKytClient; the implementation builds a
 * request, sends it through the current client and turns exceptions into status codes. Exclusion
 * rests on conditions sent along with the write or delete, not on a read beforehand. A
 * process-wide set under one mutex remembers which tables are known to exist, so that init can
 * skip creating them.
 */
#include "core/kyt/qvdc_kyt_client.h"

#include <mutex>
#include <set>

#include "core/kyt/coreimpl/condition.h"
#include "core/kyt/coreimpl/kyt_client.h"
#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_helper.h"
#include "core/kyt/coreimpl/single_row_request.h"
#include "core/kyt/coreimpl/table_request.h"
#include "core/qvcom_util.h"
#include "core/qvo_kyt_options.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

using namespace corvane::columba;

namespace {

// Lock tables this process has created or found, by endpoint, instance and table name.
std::mutex& createdTablesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns the bare set, so createdTablesMutex must be held for as long as the reference is used.
std::set<std::string>& createdTables() {
  static std::set<std::string> tables;
  return tables;
}

// The key bytes go in as a Blob to match the PKT_BINARY column declared in kytCreateTable. The key
// must not be null, as it is dereferenced unchecked.
PrimaryKey lockKey(const std::shared_ptr<std::string>& key) {
  PrimaryKey primaryKey;
  primaryKey.AddPrimaryKeyColumn(QvdcKytClientImpl::PK_NAME, PrimaryKeyValue(Blob(*key)));
  return primaryKey;
}

const char* printable(const std::shared_ptr<std::string>& text) { return QvoStrUtil::toPrint(text); }

}  // namespace

// ---- Table operations.

QvdcKytClientImpl::QvdcKytClientImpl(std::shared_ptr<QvoKytOptions> options,
                                     const std::shared_ptr<std::string>& tableName)
    : QvdcKytClientImplBase(std::move(options), *tableName) {}

int32_t QvdcKytClientImpl::createTable() {
  LOG(INFO) << "Create table " << tableName;
  CommonTimer timer;
  const int32_t code = kytCreateTable();
  if (code != QVDC_KYT_OK) return code;
  LOG(INFO) << "Create table " << tableName << " successfully, dur " << timer.elapsed2();
  return QVDC_KYT_OK;
}

// Reports success both when the table was created and when the service answers with a conflict, so
// it can be repeated.
int32_t QvdcKytClientImpl::kytCreateTable() {
  try {
    auto client = currentClient();
    // Thrown inside the try block so that a missing client ends like a failed call: logged and
    // returned as QVDC_KYT_CALL_FAILED.
    if (!client) throw KYTClientException("Kyt Client is not built.");
    TableMeta meta(tableName);
    meta.AddPrimaryKeySchema(PK_NAME, PKT_BINARY);
    TableOptions tableOptions;
    tableOptions.SetTimeToLive(-1);
    tableOptions.SetMaxVersions(100);
    ReservedThroughput throughput(0, 0);
    client->CreateTable(std::make_shared<CreateTableRequest>(meta, throughput, tableOptions));
    return QVDC_KYT_OK;
  } catch (const KYTException& e) {
    // HTTP 409 is a conflict, taken here as the table being there already. Two processes creating
    // it at once can therefore both carry on.
    if (e.GetHttpStatus() == 409) return QVDC_KYT_OK;
    LOG(WARNING) << "Failed to create table " << tableName << " due to " << e.what() << e.GetMessage();
  } catch (const std::exception& e) {
    LOG(WARNING) << "Failed to create table " << tableName << " due to " << e.what();
  } catch (...) {
    LOG(WARNING) << "Failed to create table due to unknown exception, table = " << tableName;
  }
  return QVDC_KYT_CALL_FAILED;
}

// Unlike creation, no HTTP status is singled out as success: an exception of whatever kind gives
// QVDC_KYT_CALL_FAILED.
int32_t QvdcKytClientImpl::deleteTable() {
  LOG(INFO) << "Delete table " << tableName;
  CommonTimer timer;
  try {
    auto client = currentClient();
    if (!client) throw KYTClientException("Kyt Client is not built.");
    client->DeleteTable(std::make_shared<DeleteTableRequest>(tableName));
    LOG(INFO) << "Delete table " << tableName << " successfully, dur " << timer.elapsed2();
    return QVDC_KYT_OK;
  } catch (const KYTException& e) {
    LOG(WARNING) << "Cannot delete " << tableName << " failed " << e.what();
  } catch (const std::exception& e) {
    LOG(WARNING) << "KYT deleteTable Error: table name: " << tableName << ", failed " << e.what();
  } catch (...) {
    LOG(WARNING) << "KYT deleteTable unknown execption: table name: " << tableName;
  }
  return QVDC_KYT_CALL_FAILED;
}

// ---- Row operations.

int32_t QvdcKytClientImpl::get(const std::shared_ptr<std::string>& key, std::shared_ptr<std::string>& value) {
  LOG(INFO) << "Get " << printable(key) << " from " << tableName;
  CommonTimer timer;
  SingleRowQueryCriteria criteria(tableName);
  criteria.SetPrimaryKey(lockKey(key));
  // One version is enough, since kytGetRow takes just the first cell of the row.
  criteria.SetMaxVersions(1);
  auto request = std::make_shared<GetRowRequest>(criteria);
  const int32_t code = kytGetRow(key, value, request);
  if (code == QVDC_KYT_OK) {
    LOG(INFO) << "Get " << printable(key) << " from " << tableName << " successfully, dur " << timer.elapsed2();
  }
  return code;
}

// A missing row is not an error: the result is QVDC_KYT_OK with value reset to null, so callers
// must test the pointer as well as the code. After QVDC_KYT_CALL_FAILED value carries no meaning;
// it may be untouched or a freshly made empty string.
int32_t QvdcKytClientImpl::kytGetRow(const std::shared_ptr<std::string>& key, std::shared_ptr<std::string>& value,
                                     const std::shared_ptr<GetRowRequest>& request) {
  try {
    auto client = currentClient();
    if (!client) throw KYTClientException("Kyt Client is not built.");
    auto result = client->GetRow(request);
    if (!result || !result->GetRow()) {
      value.reset();
      return QVDC_KYT_OK;
    }
    // An existing string is overwritten in place, so other holders of the same pointer see the new
    // bytes too.
    if (!value) value = std::make_shared<std::string>();
    const std::list<Column>& columns = result->GetRow()->GetColumns();
    // A row without an attribute column holds no lock value.
    if (columns.empty()) throw KYTClientException("Column value is not set.");
    *value = columns.front().GetValue().AsBinary().GetValue();
    return QVDC_KYT_OK;
  } catch (const std::exception& e) {
    LOG(WARNING) << "KYT error: get " << printable(key) << " from " << tableName << ", failed " << e.what();
  } catch (...) {
    LOG(WARNING) << "KYT get unknown exception: get " << printable(key) << " from " << tableName;
  }
  return QVDC_KYT_CALL_FAILED;
}

// A null condition means the write goes out without one. With a condition,
// QVDC_KYT_CONDITION_FAILED tells a refusal by the service apart from a call that went wrong.
int32_t QvdcKytClientImpl::put(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value,
                               const std::shared_ptr<Condition>& condition) {
  LOG(INFO) << "Put " << printable(key) << " into " << tableName;
  CommonTimer timer;
  const int32_t code = kytPut(key, value, condition);
  if (code != QVDC_KYT_OK) return code;
  LOG(INFO) << "Put " << printable(key) << " into " << tableName << " successfully, dur " << timer.elapsed2();
  return QVDC_KYT_OK;
}

int32_t QvdcKytClientImpl::kytPut(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value,
                                  const std::shared_ptr<Condition>& condition) {
  RowPutChange change(tableName);
  change.SetPrimaryKey(lockKey(key));
  Column column(COL_DEFAULT_NAME);
  column.SetValue(ColumnValue(Blob(*value)));
  change.SetColumns({column});
  if (condition) change.SetCondition(*condition);
  return kytPutRow(key, std::make_shared<PutRowRequest>(change));
}

int32_t QvdcKytClientImpl::kytPutRow(const std::shared_ptr<std::string>& key,
                                     const std::shared_ptr<PutRowRequest>& request) {
  try {
    auto client = currentClient();
    if (!client) throw KYTClientException("Kyt Client is not built.");
    client->PutRow(request);
    return QVDC_KYT_OK;
  } catch (const KYTException& e) {
    LOG(WARNING) << "Cannot put  " << printable(key) << " into " << tableName << " failed " << e.what();
    // The separate code matters to forbidOverwritePut, which looks at the stored row after a
    // refused condition but not after other failures.
    return e.GetErrorCode() == KYT_CONDITION_CHECK_FAIL ? QVDC_KYT_CONDITION_FAILED : QVDC_KYT_CALL_FAILED;
  } catch (const std::exception& e) {
    LOG(WARNING) << "KYT put Error: put " << printable(key) << " into " << tableName << ", failed " << e.what();
  } catch (...) {
    LOG(WARNING) << "KYT put unknown exception: put  " << printable(key) << " into " << tableName;
  }
  return QVDC_KYT_CALL_FAILED;
}

// Sends the same row put as an unconditional put, so the present value is not compared before it
// is replaced.
int32_t QvdcKytClientImpl::update(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value) {
  LOG(INFO) << "Update " << printable(key) << " into " << tableName;
  CommonTimer timer;
  const int32_t code = kytPut(key, value, nullptr);
  if (code != QVDC_KYT_OK) return code;
  LOG(INFO) << "Update " << printable(key) << " into " << tableName << " successfully, dur " << timer.elapsed2();
  return QVDC_KYT_OK;
}

int32_t QvdcKytClientImpl::remove(const std::shared_ptr<std::string>& key) { return removeIf(key, nullptr); }

// A null expected value asks for an unconditional delete, which is how remove uses it.
int32_t QvdcKytClientImpl::removeIf(const std::shared_ptr<std::string>& key,
                                    const std::shared_ptr<std::string>& expected) {
  LOG(INFO) << "Delete " << printable(key) << " from " << tableName;
  CommonTimer timer;
  const int32_t code = kytRemove(key, expected);
  if (code != QVDC_KYT_OK) return code;
  LOG(INFO) << "Delete " << printable(key) << " from " << tableName << " successfully, dur " << timer.elapsed2();
  return QVDC_KYT_OK;
}

// With an expected value the comparison travels inside the delete request. Reading first and
// deleting afterwards would leave a gap in which another owner could take the lock and then lose
// it.
int32_t QvdcKytClientImpl::kytRemove(const std::shared_ptr<std::string>& key,
                                     const std::shared_ptr<std::string>& expected) {
  try {
    auto client = currentClient();
    if (!client) throw KYTClientException("Kyt Client is not built.");
    RowDeleteChange change(tableName);
    change.AddPrimaryKeyColumn(PK_NAME, PrimaryKeyValue(Blob(*key)));
    if (expected) {
      auto equal = std::make_shared<SingleColumnCondition>(COL_DEFAULT_NAME, SingleColumnCondition::EQUAL,
                                                           ColumnValue(Blob(*expected)));
      // A row without the value column must fail the comparison instead of passing it, as it does
      // not show the expected value.
      equal->SetPassIfMissing(false);
      // The table is created to keep up to 100 versions, so an older value A behind a newer B must
      // not satisfy a delete that expects A.
      equal->SetLatestVersionsOnly(true);
      change.SetCondition(Condition(EXPECT_EXIST, equal));
    }
    client->DeleteRow(std::make_shared<DeleteRowRequest>(change));
    return QVDC_KYT_OK;
  } catch (const KYTException& e) {
    LOG(WARNING) << "Delete " << printable(key) << " from " << tableName << "failed " << e.what();
    // Without an expected value no condition was attached, so such a failure is then reported as
    // an ordinary failed call.
    if (expected && e.GetErrorCode() == KYT_CONDITION_CHECK_FAIL) return QVDC_KYT_CONDITION_FAILED;
  } catch (const std::exception& e) {
    LOG(WARNING) << "KYT remove error: delete " << printable(key) << " into " << tableName << ", failed "
                 << e.what();
  } catch (...) {
    LOG(WARNING) << "KYT remove unknown exception: delete " << printable(key) << " into " << tableName;
  }
  return QVDC_KYT_CALL_FAILED;
}

// ---- The facade.

QvdcKytClient::QvdcKytClient(std::shared_ptr<QvoKytOptions> options, const std::shared_ptr<std::string>& tableName)
    : impl(std::make_shared<QvdcKytClientImpl>(std::move(options), tableName)) {}

// The line breaks keep the parts apart: endpoint "ab" with instance "c" must not give the same
// identity as "a" with "bc".
std::string QvdcKytClient::tableIdentity() const {
  const auto& options = impl->getOptions();
  return QvoStrUtil::toStrAllowingEmtpy(options->getEndpoint()) + "\n" +
         QvoStrUtil::toStrAllowingEmtpy(options->getInstance()) + "\n" + impl->getTableName();
}

// The mutex is held for the lookup and for the insertion, but not during createTable, so a slow
// call does not hold up other threads. Two threads may then both try to create the same table; the
// later one gets the conflict that counts as success, and inserting the identity twice changes
// nothing.
bool QvdcKytClient::init() {
  if (!impl->init()) return false;
  // The lock table is made sure of once per process, not at every lock.
  const std::string identity = tableIdentity();
  {
    std::lock_guard<std::mutex> lock(createdTablesMutex());
    if (createdTables().count(identity) != 0) {
      LOG(INFO) << "init KytClient successful";
      return true;
    }
  }
  // On failure the identity is not recorded, so the next init tries the creation again.
  if (createTable() != QVDC_KYT_OK) return false;
  {
    std::lock_guard<std::mutex> lock(createdTablesMutex());
    createdTables().insert(identity);
  }
  LOG(INFO) << "init KytClient successful";
  return true;
}

int32_t QvdcKytClient::createTable() {
  return impl->doRefreshKytClient([this] { return impl->createTable(); });
}

int32_t QvdcKytClient::deleteTable() {
  const int32_t code = impl->doRefreshKytClient([this] { return impl->deleteTable(); });
  // The identity is dropped whatever the code says, because a call reported as failed may still
  // have deleted the table. If it did not, the cost is one more creation attempt at the next init.
  std::lock_guard<std::mutex> lock(createdTablesMutex());
  createdTables().erase(tableIdentity());
  return code;
}

int32_t QvdcKytClient::get(const std::shared_ptr<std::string>& key, std::shared_ptr<std::string>& value) {
  // The lambda captures the parameters by reference, so it must not be kept beyond this call.
  return impl->doRefreshKytClient([this, &key, &value] { return impl->get(key, value); });
}

int32_t QvdcKytClient::put(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value) {
  return impl->doRefreshKytClient([this, &key, &value] { return impl->put(key, value, nullptr); });
}

// Acquires a lock by writing the row on condition that it does not exist. Since an equal stored
// value counts as success, values must be unique to an attempt, as newLockValue makes them; two
// callers sharing one value would both be told they hold the lock.
int32_t QvdcKytClient::forbidOverwritePut(const std::shared_ptr<std::string>& key,
                                          const std::shared_ptr<std::string>& value) {
  const int32_t code = impl->doRefreshKytClient([this, &key, &value] {
    return impl->put(key, value, std::make_shared<Condition>(EXPECT_NOT_EXIST));
  });
  if (code != QVDC_KYT_CONDITION_FAILED) return code;
  // A first write that stored the row but lost its reply makes the retry fail the condition:
  // the row then holds this very value.
  std::shared_ptr<std::string> stored;
  // The row may have been removed since the refused write, which leaves stored null. In that case,
  // or when the read fails or finds another value, the refusal stands and its code is returned.
  if (impl->get(key, stored) == QVDC_KYT_OK && stored && *stored == *value) {
    LOG(INFO) << "Put " << printable(key) << " into " << impl->getTableName()
              << " found the row already holding this value";
    return QVDC_KYT_OK;
  }
  return code;
}

int32_t QvdcKytClient::update(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& value) {
  return impl->doRefreshKytClient([this, &key, &value] { return impl->update(key, value); });
}

// Deletes the row whoever holds the lock; an owner giving up its own lock should use removeIf with
// the value it wrote.
int32_t QvdcKytClient::remove(const std::shared_ptr<std::string>& key) {
  return impl->doRefreshKytClient([this, &key] { return impl->remove(key); });
}

// QVDC_KYT_CONDITION_FAILED means the row was absent or held another value when the service
// checked it.
int32_t QvdcKytClient::removeIf(const std::shared_ptr<std::string>& key, const std::shared_ptr<std::string>& expected) {
  return impl->doRefreshKytClient([this, &key, &expected] { return impl->removeIf(key, expected); });
}

// The time alone could repeat, so the UUID part separates values made within the same millisecond:
// 1500 gives "1500-" followed by the UUID text.
std::string QvdcKytClient::newLockValue(int64_t nowMillis) {
  return std::to_string(nowMillis) + "-" + KYTHelper::UUIDString();
}

// Clears the record for the whole process, not for one client, so the next init for a table goes
// through createTable again. The tables themselves are not touched.
void QvdcKytClient::forgetCreatedTables() {
  std::lock_guard<std::mutex> lock(createdTablesMutex());
  createdTables().clear();
}
