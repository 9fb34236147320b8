#include "auth/common/qvauth_rocksdb.h"

#include <rocksdb/cache.h>
#include <rocksdb/db.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/merge_operator.h>
#include <rocksdb/options.h>
#include <rocksdb/slice_transform.h>
#include <rocksdb/table.h>
#include <rocksdb/write_batch.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "auth/common/qvauth_rocksdb_logger.h"
#include "core/qvcom_logging.h"
#include "core/qvcom_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/metric/summary.h"

namespace {

using StrPtr = QvauthRocksdb::StrPtr;

constexpr uint64_t kMiB = 1024ULL * 1024ULL;

rocksdb::Slice sliceOf(const StrPtr& s) { return s ? rocksdb::Slice(*s) : rocksdb::Slice(); }
StrPtr textOf(const rocksdb::Slice& s) { return std::make_shared<std::string>(s.data(), s.size()); }
bool startsWith(const rocksdb::Slice& key, const StrPtr& prefix) { return !prefix || key.starts_with(sliceOf(prefix)); }

// Times a write into the latency metric, success or not.
template <typename F>
rocksdb::Status timed(F&& write) {
  const auto start = std::chrono::steady_clock::now();
  rocksdb::Status s = write();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  QvauthRocksdb::updateLatency()->observe(static_cast<double>(micros));
  return s;
}

}  // namespace

struct QvauthRocksdb::Impl {
  StrPtr dir;
  StrPtr name;
  uint64_t cacheCapacity = 0;
  bool serverProfile = false;
  StrPtr dbPath;
  std::shared_ptr<rocksdb::DB> db;
  rocksdb::WriteOptions writeOptions;
};

QvauthRocksdb::QvauthRocksdb(StrPtr dir, const char* name, uint64_t cacheCapacity, bool serverProfile)
    : _impl(std::make_shared<Impl>()) {
  _impl->dir = std::move(dir);
  _impl->name = std::make_shared<std::string>(name ? name : "");
  _impl->cacheCapacity = cacheCapacity;
  _impl->serverProfile = serverProfile;
}

std::shared_ptr<qvrt::metric::Summary> QvauthRocksdb::updateLatency() {
  static auto summary = std::make_shared<qvrt::metric::Summary>(
      "qvfs_rocksdb_update", "latency of local key-value store writes in microseconds",
      std::vector<double>(std::begin(qvrt::metric::kDefaultQuantiles), std::end(qvrt::metric::kDefaultQuantiles)), 60);
  return summary;
}

int32_t QvauthRocksdb::init(std::shared_ptr<rocksdb::AssociativeMergeOperator> mergeOperator) {
  QvoStrings parts{_impl->dir ? _impl->dir : std::make_shared<std::string>(), _impl->name};
  _impl->dbPath = QvoStrUtil::joinStrings(parts, "/");

  rocksdb::BlockBasedTableOptions table;
  rocksdb::LRUCacheOptions cache(_impl->cacheCapacity, 10, false, 0.5);
  table.block_cache = rocksdb::NewLRUCache(cache);
  table.data_block_index_type = rocksdb::BlockBasedTableOptions::kDataBlockBinaryAndHash;
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10, false));
  table.block_size = 65536;

  rocksdb::Options options;
  if (mergeOperator) options.merge_operator = std::move(mergeOperator);
  options.info_log = std::make_shared<QvauthRocksdbLogger>(_impl->name);
  options.max_background_jobs = 8;
  options.max_subcompactions = 3;
  options.max_manifest_file_size = 128 * kMiB;
  options.wal_recovery_mode = rocksdb::WALRecoveryMode::kPointInTimeRecovery;
  options.enable_pipelined_write = true;
  options.max_bytes_for_level_base = 512 * kMiB;
  options.IncreaseParallelism(16);
  options.OptimizeLevelStyleCompaction(512 * kMiB);
  options.compression_per_level = {rocksdb::kNoCompression, rocksdb::kNoCompression, rocksdb::kLZ4Compression,
                                   rocksdb::kLZ4Compression, rocksdb::kZSTD,          rocksdb::kZSTD,
                                   rocksdb::kZSTD};
  if (_impl->serverProfile) {
    LOG(INFO) << "Apply server specific configuration";
    options.target_file_size_base = 8 * kMiB;
    options.target_file_size_multiplier = 4;
    options.prefix_extractor.reset(rocksdb::NewFixedPrefixTransform(6));
    options.memtable_prefix_bloom_size_ratio = 0.1;
  }
  options.write_buffer_size = 128 * kMiB;
  options.max_write_buffer_number = 5;
  options.min_write_buffer_number_to_merge = 2;
  options.create_if_missing = true;
  options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));

  rocksdb::DB* raw = nullptr;
  rocksdb::Status s = rocksdb::DB::Open(options, *_impl->dbPath, &raw);
  if (!s.ok()) {
    LOG(WARNING) << "RocksDB initialize error: error code = " << static_cast<int>(s.code()) << ", state = " << s.ToString();
    _impl->db.reset();
    return -1;
  }
  _impl->db.reset(raw);
  return 0;
}

bool QvauthRocksdb::put(const StrPtr& key, const StrPtr& value) {
  auto s = timed([&] { return _impl->db->Put(_impl->writeOptions, sliceOf(key), sliceOf(value)); });
  if (!s.ok()) LOG(WARNING) << "RocksDB PUT error: error code = " << static_cast<int>(s.code());
  return s.ok();
}

bool QvauthRocksdb::merge(const StrPtr& key, const StrPtr& value) {
  auto s = _impl->db->Merge(_impl->writeOptions, sliceOf(key), sliceOf(value));
  if (!s.ok()) LOG(WARNING) << "RocksDB MERGE error: error code = " << static_cast<int>(s.code());
  return s.ok();
}

int32_t QvauthRocksdb::get(const StrPtr& key, StrPtr& value) {
  value = std::make_shared<std::string>();
  auto s = _impl->db->Get(rocksdb::ReadOptions(), sliceOf(key), value.get());
  if (s.IsNotFound()) {
    value.reset();
    return 0;
  }
  if (!s.ok()) {
    LOG(WARNING) << "RocksDB GET error for " << QvoStrUtil::toPrint(key) << ": error code = " << static_cast<int>(s.code());
    value.reset();
    return 13000;
  }
  return 0;
}

bool QvauthRocksdb::exist(const StrPtr& key) {
  std::string ignored;
  if (!_impl->db->KeyMayExist(rocksdb::ReadOptions(), sliceOf(key), &ignored)) return false;
  return _impl->db->Get(rocksdb::ReadOptions(), sliceOf(key), &ignored).ok();
}

bool QvauthRocksdb::rmkey(const StrPtr& key) {
  auto s = timed([&] { return _impl->db->Delete(_impl->writeOptions, sliceOf(key)); });
  if (s.ok()) return true;
  if (s.IsNotFound()) {
    LOG(INFO) << "RocksDB Delete " << QvoStrUtil::toPrint(key) << " NotFound";
    return true;
  }
  LOG(WARNING) << "RocksDB Delete Failed " << QvoStrUtil::toPrint(key);
  return false;
}

bool QvauthRocksdb::rmKeys(const StrPtr& begin, const StrPtr& end) {
  rocksdb::WriteBatch batch;
  batch.DeleteRange(sliceOf(begin), sliceOf(end));
  return _impl->db->Write(_impl->writeOptions, &batch).ok();
}

bool QvauthRocksdb::writeBatch(const std::shared_ptr<List>& deletes, const std::shared_ptr<Map>& puts,
                               const std::shared_ptr<Map>& merges) {
  rocksdb::WriteBatch batch;
  if (puts) {
    for (const auto& [k, v] : *puts) batch.Put(sliceOf(k), sliceOf(v));
  }
  if (deletes) {
    for (const auto& k : *deletes) batch.Delete(sliceOf(k));
  }
  if (merges) {
    for (const auto& [k, v] : *merges) batch.Merge(sliceOf(k), sliceOf(v));
  }
  return timed([&] { return _impl->db->Write(_impl->writeOptions, &batch); }).ok();
}

void QvauthRocksdb::list(const StrPtr& prefix, List& keys, List& values, uint32_t maxCount) {
  StrPtr next;
  list(prefix, keys, values, maxCount, nullptr, next);
}

void QvauthRocksdb::list(const StrPtr& prefix, List& keys, List& values, uint32_t maxCount, const StrPtr& startKey,
                         StrPtr& nextKey) {
  rocksdb::ReadOptions read;
  rocksdb::Slice lower;
  const bool fromStart = !QvoStrUtil::isEmpty(startKey);
  if (fromStart) {
    lower = sliceOf(startKey);
    read.iterate_lower_bound = &lower;
  }
  std::unique_ptr<rocksdb::Iterator> it(_impl->db->NewIterator(read));
  it->Seek(fromStart ? sliceOf(startKey) : sliceOf(prefix));
  for (; it->Valid() && startsWith(it->key(), prefix) && keys.size() < maxCount; it->Next()) {
    keys.push_back(textOf(it->key()));
    values.push_back(textOf(it->value()));
  }
  nextKey = it->Valid() && startsWith(it->key(), prefix) ? textOf(it->key()) : nullptr;
}

int32_t QvauthRocksdb::count(const StrPtr& prefix) {
  std::unique_ptr<rocksdb::Iterator> it(_impl->db->NewIterator(rocksdb::ReadOptions()));
  int32_t n = 0;
  for (it->Seek(sliceOf(prefix)); it->Valid() && startsWith(it->key(), prefix); it->Next()) ++n;
  return n;
}

uint64_t QvauthRocksdb::count() {
  uint64_t n = 0;
  if (!_impl->db->GetIntProperty("rocksdb.estimate-num-keys", &n)) return 0;
  return n;
}

void QvauthRocksdb::listAll(List& keys, List& values) {
  rocksdb::ReadOptions read;
  read.total_order_seek = true;
  std::unique_ptr<rocksdb::Iterator> it(_impl->db->NewIterator(read));
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    keys.push_back(textOf(it->key()));
    values.push_back(textOf(it->value()));
  }
}

bool QvauthRocksdb::listKeys(const StrPtr& start, const StrPtr& end, const std::shared_ptr<Map>& out) {
  rocksdb::ReadOptions read;
  rocksdb::Slice lower = sliceOf(start);
  rocksdb::Slice upper = sliceOf(end);
  read.iterate_lower_bound = &lower;
  read.iterate_upper_bound = &upper;
  std::unique_ptr<rocksdb::Iterator> it(_impl->db->NewIterator(read));
  for (it->Seek(lower); it->Valid(); it->Next()) out->emplace(textOf(it->key()), textOf(it->value()));
  return true;
}

void QvauthRocksdb::listKeysWithBatch(const StrPtr& start, const StrPtr& end, const std::shared_ptr<Map>& out,
                                      uint32_t batchSize, StrPtr& nextKey, bool& hasMore) {
  rocksdb::ReadOptions read;
  rocksdb::Slice lower = sliceOf(start);
  rocksdb::Slice upper = sliceOf(end);
  if (!QvoStrUtil::isEmpty(start)) read.iterate_lower_bound = &lower;
  if (!QvoStrUtil::isEmpty(end)) read.iterate_upper_bound = &upper;
  std::unique_ptr<rocksdb::Iterator> it(_impl->db->NewIterator(read));
  for (it->Seek(lower); it->Valid(); it->Next()) {
    if (out->size() >= batchSize) {
      nextKey = textOf(it->key());
      hasMore = true;
      return;
    }
    out->emplace(textOf(it->key()), textOf(it->value()));
  }
}

bool QvauthRocksdb::compaction() {
  return _impl->db->CompactRange(rocksdb::CompactRangeOptions(), nullptr, nullptr).ok();
}

bool QvauthRocksdb::destroyDb() {
  if (!_impl->db) return true;
  (void)_impl->db->Close();
  _impl->db.reset();
  LOG(INFO) << "Destroy QvauthRocksdb at path " << QvoStrUtil::toPrint(_impl->dbPath);
  if (QvoStrUtil::isEmpty(_impl->dbPath)) return true;
  auto s = rocksdb::DestroyDB(*_impl->dbPath, rocksdb::Options());
  _impl->dbPath.reset();
  return s.ok();
}

std::shared_ptr<rocksdb::DB> QvauthRocksdb::getDb() const { return _impl->db; }

// ---- logger ----

namespace {

const char* levelName(rocksdb::InfoLogLevel level) {
  switch (level) {
    case rocksdb::InfoLogLevel::DEBUG_LEVEL:
      return "DEBUG";
    case rocksdb::InfoLogLevel::INFO_LEVEL:
      return "INFO";
    case rocksdb::InfoLogLevel::WARN_LEVEL:
      return "WARN";
    case rocksdb::InfoLogLevel::ERROR_LEVEL:
      return "ERROR";
    case rocksdb::InfoLogLevel::FATAL_LEVEL:
      return "FATAL";
    default:
      return "HEADER";
  }
}

std::string formatted(const char* format, va_list ap) {
  char text[65536];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(text, sizeof(text), format, copy);
  va_end(copy);
  if (n < 0) return {};
  return std::string(text, std::min<size_t>(static_cast<size_t>(n), sizeof(text) - 1));
}

}  // namespace

QvauthRocksdbLogger::QvauthRocksdbLogger(std::shared_ptr<std::string> name)
    : rocksdb::Logger(rocksdb::InfoLogLevel::INFO_LEVEL), _name(std::move(name)) {}

void QvauthRocksdbLogger::Logv(const char* format, va_list ap) { Logv(rocksdb::InfoLogLevel::INFO_LEVEL, format, ap); }

void QvauthRocksdbLogger::Logv(const rocksdb::InfoLogLevel level, const char* format, va_list ap) {
  if (level < GetInfoLogLevel()) return;
  if (level == rocksdb::InfoLogLevel::HEADER_LEVEL) {
    LogHeader(format, ap);
    return;
  }
  const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const time_t seconds = static_cast<time_t>(micros / 1000000);
  const struct tm* t = fast_localtime_r(seconds);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%c%02d%02d %02d:%02d:%02d.%06d ", levelName(level)[0], t->tm_mon + 1,
                t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec, static_cast<int>(micros % 1000000));
  std::string message;
  if (level == rocksdb::InfoLogLevel::INFO_LEVEL) {
    message = formatted(format, ap);
  } else {
    std::string wrapped = std::string("[") + levelName(level) + "] " + format;
    if (wrapped.size() > 1022) wrapped.resize(1022);
    message = formatted(wrapped.c_str(), ap);
  }
  std::lock_guard<std::mutex> lock(_mutex);
  _buffer << stamp << "[ " << QvoStrUtil::toPrint(_name) << " ] " << message << '\n';
}

std::string QvauthRocksdbLogger::pending() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _buffer.str();
}

void QvauthRocksdbLogger::Flush() {
  if (!QvcomLogging::isLoggingReady()) return;
  auto* fileLogging = dynamic_cast<QvcomFileLogging*>(QvcomLogging::getInstance());
  if (fileLogging == nullptr || QvoStrUtil::isEmpty(fileLogging->getLogDir())) return;
  flushTo(*fileLogging->getLogDir());
}

void QvauthRocksdbLogger::flushTo(const std::string& logDir) {
  const std::string file = logDir + "/" + QvoStrUtil::toPrint(_name) + "-rocksdb.log";
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > kRollSize) std::filesystem::rename(file, file + ".1", ec);
  std::string text;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    text = _buffer.str();
    _buffer.str(std::string());
    _buffer.clear();
  }
  // The log file is private to the user; a link in its place is not followed.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}
