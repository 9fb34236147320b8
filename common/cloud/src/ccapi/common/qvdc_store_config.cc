/*
 * Turns the raw options of a store into typed settings for one scheme and bucket. loadFrom checks
 * the two names, derives three key prefixes from them, copies the entries, registers the options,
 * loads them, and last folds older key names into the current ones. The prefixes have to exist
 * before any key is looked up, which is why scheme and bucket come first. A failed endpoint check
 * ends the load early. The cache key is built here too, with credentials from the URI entering it
 * as a hash.
 */
#include "ccapi/common/qvdc_store_config.h"

#include <algorithm>

#include "ccapi/common/qvdc_store_identity.h"
#include "core/http/qvo_http_client_options.h"
#include "core/object/qvdc_object_utils.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_metrics_settings.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"

namespace {

// Returns a reference to one of the caller's strings, not a copy, so those strings have to outlive
// the result. When all are empty the first one comes back, and the list itself must hold at least
// one pointer.
const std::string& firstNonEmpty(std::initializer_list<const std::string*> values) {
  for (const std::string* v : values) {
    if (!v->empty()) return *v;
  }
  return **values.begin();
}

}  // namespace

std::string QvdcStoreConfig::schemePrefixOf(const std::string& scheme) {
  // Matches the start of the scheme, not the whole of it, so "s3a" gives "fs.s3." and "cosn" gives
  // "fs.cos.". An unknown scheme gives an empty prefix.
  for (const char* known : {"vos", "s3", "cos", "obs"}) {
    if (scheme.rfind(known, 0) == 0) return std::string("fs.") + known + ".";
  }
  return std::string();
}

std::array<std::string, 3> QvdcStoreConfig::lookupPrefixesOf(const std::string& scheme, const std::string& bucket) {
  // The order of the array is the order of precedence. Scheme "s3a" with bucket "logs" gives
  // "fs.s3.bucket.logs.", then the shared prefix, then "fs.s3.", so a bucket setting beats a
  // shared one, which beats a scheme one.
  std::string schemePrefix = schemePrefixOf(scheme);
  return {schemePrefix + "bucket." + bucket + ".", kSharedPrefix, schemePrefix};
}

int32_t QvdcStoreConfig::getDefaultConcurrency() { return concurrencyOf(QvcomUtil::getAvailableCpus()); }

// Clamps to the range 16 to INT32_MAX: 4 CPUs give 16 and 64 give 64. Taking the minimum in 64
// bits keeps the cast from overflowing.
int32_t QvdcStoreConfig::concurrencyOf(int64_t cpus) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(16, cpus), INT32_MAX));
}

QvoOptions::Entries::const_iterator QvdcStoreConfig::lookup(const Entries& entries,
                                                           const std::array<std::string, 3>& prefixes,
                                                           const std::string& key) {
  // The first prefix that has the key wins even if its value is empty, so an empty bucket setting
  // hides a shared one. The result points into the entries passed in and has to be compared with
  // their end().
  for (const std::string& prefix : prefixes) {
    auto it = entries.find(prefix + key);
    if (it != entries.end()) return it;
  }
  return entries.end();
}

QvoOptions::Entries::const_iterator QvdcStoreConfig::find(const std::string& key) const {
  return lookup(_entries, _prefixes, key);
}

// The full names under which a key is looked up, in order of precedence.
std::vector<std::string> QvdcStoreConfig::keysFor(const std::string& key) const {
  std::vector<std::string> keys;
  for (const std::string& prefix : _prefixes) keys.push_back(prefix + key);
  return keys;
}

// Each step relies on the one before: the prefixes need scheme and bucket, loading needs the
// copied entries and the registered options, and the aliases need loaded values. A missing scheme
// or bucket returns before the entries are touched.
void QvdcStoreConfig::loadFrom(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoStoreConfig>& config,
                               const StrPtr& scheme, const StrPtr& bucket) {
  if (QvoStrUtil::isEmpty(scheme)) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "scheme is empty");
    return;
  }
  _scheme = *scheme;
  if (QvoStrUtil::isEmpty(bucket)) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "bucket is empty");
    return;
  }
  _bucket = *bucket;
  _prefixes = lookupPrefixesOf(_scheme, _bucket);
  // Dropped first, so that loading again does not keep entries of an earlier configuration. A null
  // config leaves the map empty and the options take their defaults.
  _entries.clear();
  if (config) {
    for (const auto& [key, value] : config->getAll()) _entries[key] = value;
  }
  configure();
  // A caller without a context gets a temporary one, since loadKeys writes the endpoint error to
  // it without a null check.
  loadKeys(ctx ? ctx : std::make_shared<QvoHandleCtx>());
  resolveAliases();
  QvoHttpClientOptions::warnUnknownHttpImpl(*this, "http.impl");
}

// Loads the options in three parts: those before the endpoint, the endpoint alone, and those after
// it.
void QvdcStoreConfig::loadKeys(const std::shared_ptr<QvoHandleCtx>& ctx) {
  // The walk of the base stops at a checker whenever the context is already failed; here a
  // malformed value never cuts the load short, only the endpoint's own check does.
  const Descriptors all = _descriptors;
  // load works on the whole of _descriptors, so a slice of the list is put in its place for each
  // part. Indexes are half-open: loadPart(0, 3) covers 0, 1 and 2.
  auto loadPart = [&](size_t from, size_t to, const std::shared_ptr<QvoHandleCtx>& into) {
    _descriptors.assign(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
    load(into);
  };
  size_t endpoint = 0;
  while (endpoint < all.size() && (all[endpoint] == nullptr || all[endpoint]->getKey() != "endpoint")) ++endpoint;
  loadPart(0, endpoint, ctx);
  // With no endpoint registered, the index equals the size and the first part has already loaded
  // the full list.
  if (endpoint < all.size()) {
    // The endpoint gets a fresh context, so an error already on the caller's context cannot keep
    // its checker from running, and a failure seen here is known to be the endpoint's.
    auto check = std::make_shared<QvoHandleCtx>();
    loadPart(endpoint, endpoint + 1, check);
    if (!check->isOk()) {
      ctx->setError(check->getErrCode(), check->getErrMsg());
      // Both ways out put the full list back. Leaving the slice in place would make a later load
      // see the endpoint alone.
      _descriptors = all;
      return;
    }
    loadPart(endpoint + 1, all.size(), ctx);
  }
  _descriptors = all;
}

// The current key name wins, then index 1 of the older names, then index 0. With "access.key" and
// "userinfo.secretId" both set and "accessKeyId" empty, the value of "access.key" is used. Key id,
// secret and token are resolved separately, so they can come from different generations of names.
void QvdcStoreConfig::resolveAliases() {
  _accessKey = firstNonEmpty({&_accessKey, &_accessKeyOld[1], &_accessKeyOld[0]});
  _accessKeySecret = firstNonEmpty({&_accessKeySecret, &_secretOld[1], &_secretOld[0]});
  _accessToken = firstNonEmpty({&_accessToken, &_tokenOld});
  // A pool size that was not given follows an explicit buffer size: a buffer maximum of 2048 makes
  // the pool 2048 instead of the default 6144. An explicit pool size is left alone.
  if (!contains("memory.pool.size.max.mb") && contains("memory.buffer.size.max.mb")) {
    _memoryPoolSizeMb = _memoryBufferSizeMb;
  }
}

// Registers each option with its member, its key without prefix and its default; the values arrive
// later, in loadKeys. Keys are written bare because lookup puts the prefixes in front.
void QvdcStoreConfig::configure() {
  QvoStoreConfig::configure();
  const int64_t available = QvcomUtil::getAvailableCpus();  // read once: it walks the control-group files
  // Narrowed with an upper bound but without the floor of 16 that the concurrency value has.
  const int32_t cpus = static_cast<int32_t>(std::min<int64_t>(available, INT32_MAX));
  const int32_t concurrency = concurrencyOf(available);

  // HTTPS unless switched off: tokens, signatures and data never travel in clear by default.
  setupBoolOption(&_enableHttps, "https.enable", true);
  setupBoolOption(&_useSld, "second.level.domain.enable", false);
  setupBoolOption(&_flushEnable, "flush.enable", false);
  setupBoolOption(&_fuseFlushEnable, "fuse.flush.enable", false);
  setupBoolOption(&_setfaclEnable, "fuse.setfacl.enable", false);
  setupBoolOption(&_appendEnable, "append.enable", false);
  setupBoolOption(&_asyncEnable, "async.enable", false);
  setupBoolOption(&_tmpCleanerEnable, "tmp.data.cleaner.enable", true);
  setupBoolOption(&_enableCrc64, "checksum.crc64.enable", true);
  setupBoolOption(&_enableMd5, "checksum.md5.enable", false);
  setupBoolOption(&_magicCommit, "magic.commit.enable", true);
  setupBoolOption(&_inMemMagicTracker, "magic.inmem.tracker.enable", false);
  setupBoolOption(&_arrayBlock, "array.block.enable", false);
  setupBoolOption(&_downloadAsync, "download.async.enable", true);
  setupBoolOption(&_uploadAsync, "upload.async.enable", true);
  setupBoolOption(&_uploadSendFile, "upload.sendfile.enable", true);
  setupBoolOption(&_metricsFile, "metrics.file.enable", false);
  setupBoolOption(&_metricsClean, "metrics.file.clean.enable", false);
  setupBoolOption(&_metricsPid, "metrics.file.pid.enable", false);
  setupBoolOption(&_metricsPidAppend, "metrics.file.pid.append.enable", false);
  setupBoolOption(&_metricsLog, "metrics.vlog.enable", false);
  setupBoolOption(&_metricsSummary, "metrics.summary.enable", true);
  setupBoolOption(&_ioBufferBackground, "io.buffer.background.thread.enable", false);
  setupBoolOption(&_readProfileEnable, "read.profile.enable", true);

  setupInt32Option(&_maxConnsPerHost, "max.connections.per.host", 100);
  setupInt32Option(&_retryCount, "retry.count", 5);
  setupInt32Option(&_retryInterval, "retry.interval.millisecond", 500);
  setupInt32Option(&_timeout, "timeout.millisecond", 30000);
  setupInt32Option(&_ioTimeout, "io.timeout.millisecond", 90000);
  setupInt32Option(&_connectionTimeout, "connection.timeout.millisecond", 3000);
  setupInt32Option(&_idleConnectionTimeout, "idle.timeout.millisecond", 30000);
  setupInt32Option(&_readaheadBufferCount, "read.readahead.buffer.count", 16);
  setupInt32Option(&_readaheadBufferSize, "read.readahead.buffer.size", 1048576);
  // The executor count follows the real CPU number, while the limits below use the value of at
  // least 16. On 4 CPUs that means 4 executors and a concurrency of 16.
  setupInt32Option(&_asyncExecutors, "async.executor.number", cpus);
  setupInt32Option(&_downloadAsyncConcurrency, "download.async.concurrency", concurrency);
  setupInt32Option(&_uploadAsyncConcurrency, "upload.async.concurrency", concurrency);
  setupInt32Option(&_downloadThreads, "download.thread.concurrency", concurrency);
  setupInt32Option(&_downloadQueueSize, "download.queue.size", concurrency);
  setupInt32Option(&_maxPendingUploads, "upload.max.pending.tasks.per.stream", 10);
  setupInt32Option(&_uploadThreads, "upload.thread.concurrency", concurrency);
  setupInt32Option(&_uploadQueueSize, "upload.queue.size", concurrency);
  setupInt32Option(&_vectoredMinSeek, "vectored.read.min.seek.size", 16384);
  setupInt32Option(&_vectoredMaxMerged, "vectored.read.max.merged.size", 2097152);
  setupInt32Option(&_writeBufferSize, "write.buffer.size", 1048576);
  setupInt32Option(&_flushInterval, "flush.interval.millisecond", -1);
  setupInt32Option(&_rpcThreads, "rpc.thread.concurrency", concurrency);
  setupInt32Option(&_listType, "list.type", 1);
  // 0 stands for "not configured": getObjectHttpOptions passes on a version only when it differs
  // from 0.
  setupInt32Option(&_signerVersion, "signer.version", 0);
  setupInt32Option(&_metricsLevel, "metrics.level", 1);
  setupInt32Option(&_metricsFileInterval, "metrics.file.interval.sec", 15);
  setupInt32Option(&_metricsFileNumber, "metrics.file.number", 16);
  setupInt32Option(&_ioBufferBackgroundInterval, "io.buffer.background.interval.milliseconds", 5000);
  setupInt32Option(&_ioBufferShrinkInterval, "io.buffer.shrink.interval.milliseconds", 10000);
  setupInt32Option(&_ioBufferAcquireWaitInterval, "io.buffer.acquire.wait.interval.milliseconds", 1000);
  setupInt32Option(&_ioBufferAcquireWaitTotal, "io.buffer.acquire.wait.total.milliseconds", 90000);

  setupInt64Option(&_memoryBufferSizeMb, "memory.buffer.size.max.mb", 6144);
  setupInt64Option(&_memoryPoolSizeMb, "memory.pool.size.max.mb", 6144);
  setupInt64Option(&_tmpCleanerMinHour, "tmp.data.cleaner.min.hour", 24);
  setupInt64Option(&_blockletSizeMb, "blocklet.size.mb", 8);
  setupInt64Option(&_atomicRenameTimeout, "atomic.rename.timeout", 100000);
  setupInt64Option(&_metricsJsonSize, "metrics.file.json.size", 2097152);
  setupInt64Option(&_metricsLabelSize, "metrics.dynamic.label.size", 100000);
  setupInt64Option(&_metricsWindow, "metrics.summary.window.seconds", 60);
  setupDoubleOption(&_memoryBufferWatermark, "memory.buffer.size.watermark", 0.3);
  setupDoubleOption(&_ioBufferMaxRatio, "memory.io.buffer.size.max.ratio", 0.8);
  setupDoubleOption(&_ioBufferMinRatio, "memory.io.buffer.size.min.ratio", 0.3);

  setupStringOption(&_ioBufferEvictPolicy, "io.buffer.evict.policy", "default");
  setupStringOption(&_tmpDataDirs, "tmp.data.dirs", "/tmp");
  // This registration carries a checker. loadKeys finds it by the key "endpoint", so renaming the
  // key would also remove its separate treatment.
  setupStringOption(&_endpoint, "endpoint", "", &QvoOptionCheckers::checkStringEmpty);
  setupStringOption(&_sldSignedEndpoint, "second.level.domain.signed.endpoint", "");
  setupStringOption(&_region, "region", "");
  // The array positions matter, because resolveAliases prefers index 1 to index 0, here and for
  // the secrets below.
  setupStringOption(&_accessKeyOld[0], "userinfo.secretId", "");
  setupStringOption(&_accessKeyOld[1], "access.key", "");
  setupStringOption(&_accessKey, "accessKeyId", "");
  setupStringOption(&_secretOld[0], "userinfo.secretKey", "");
  setupStringOption(&_secretOld[1], "secret.key", "");
  setupStringOption(&_accessKeySecret, "accessKeySecret", "");
  setupStringOption(&_tokenOld, "session.token", "");
  setupStringOption(&_accessToken, "securityToken", "");
  setupStringOption(&_userAgentModule, "user.agent.module", "");
  setupStringOption(&_userAgentFeatures, "user.agent.features", "");
  setupStringOption(&_userAgentExtended, "user.agent.extended", "");
  setupStringOption(&_providerEndpoint, "provider.endpoint", "");
  setupStringOption(&_providerFormat, "provider.format", "");
  setupStringOption(&_flushStagingPath, "flush.staging.path", "");
  setupStringOption(&_httpImpl, "http.impl", "coro");
  setupStringOption(&_atomicRenameType, "atomic.rename.type", "VOS");
  setupStringOption(&_kytEndpoint, "atomic.rename.kyt.endpoint", "");
  setupStringOption(&_kytTableName, "atomic.rename.kyt.tableName", "");
  setupStringOption(&_proxySource, "proxy.source", "");
  setupStringOption(&_proxyServices, "proxy.services", "");
  // Private to the user, as the metrics service's own defaults are.
  setupStringOption(&_metricsFileDir, "metrics.file.dir", QvoMetricsSettings::defaultFileDir());
  setupStringOption(&_metricsFileConfDir, "metrics.file.conf.dir", QvoMetricsSettings::defaultFileMappingDir());
  setupStringOption(&_metricsProcessName, "metrics.process.name", "");

  // One set of prefetch options is read under plain keys and a second one under "columnar", each
  // starting from its own default profile.
  PrefetcherOptions::setup(*this, &_prefetcher, "", PrefetcherOptions::defaultProfile());
  PrefetcherOptions::setup(*this, &_columnar, "columnar", PrefetcherOptions::columnarProfile());
}

std::string qvdc_identity::uriOf(const std::string& uri) {
  const size_t scheme = uri.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  // The authority ends at the first "/", "?" or "#" after the scheme, or at the end of the text
  // when there is none. Searching from start skips the slashes of "://", and an "@" in the path is
  // left out of the search.
  const size_t end = std::min(uri.find_first_of("/?#", start), uri.size());
  // Up to the authority's last "@": a password may hold "@" of its own.
  const size_t at = end == start ? std::string::npos : uri.rfind('@', end - 1);
  // An "@" before start lies in front of the authority and is no user information, so the URI is
  // returned as it is.
  if (at == std::string::npos || at < start) return uri;
  return uri.substr(0, start) + "sha256:" +
         *QvdcObjectUtils::SHA256_HEX(std::string_view(uri).substr(start, at - start), false) + uri.substr(at);
}

// Builds "URI:<uri>;USER:<user>;HASH:<number>". The user part is left out when there is no login
// user, and present but empty when the user has no text.
std::shared_ptr<std::string> qvdc_identity::cacheKeyOf(const QvoStoreConfig& config) {
  auto key = std::make_shared<std::string>("URI:");
  if (config.getUri()) key->append(qvdc_identity::uriOf(*config.getUri()));
  if (config.getLoginUser()) {
    auto user = config.getLoginUser()->toString();
    key->append(";USER:").append(user ? *user : std::string());
  }
  // Key and value of each entry are folded into one number, so option values, secrets among them,
  // do not appear in the key. The result depends on the order in which the entries are walked.
  uint64_t hash = 0;
  for (const auto& [k, v] : config.getAll()) {
    hash = QvcomUtil::combineHash(hash, k);
    hash = QvcomUtil::combineHash(hash, v);
  }
  key->append(";HASH:").append(std::to_string(hash));
  return key;
}

std::shared_ptr<std::string> QvdcStoreConfig::getCacheKey() const { return qvdc_identity::cacheKeyOf(*this); }

// Gives an empty list, not null, when nothing is configured. "/a, ,/b" yields two directories, as
// the blank piece is dropped.
std::shared_ptr<std::vector<QvdcStoreConfig::StrPtr>> QvdcStoreConfig::getTmpDataDirs() const {
  auto dirs = std::make_shared<std::vector<StrPtr>>();
  if (_tmpDataDirs.empty()) return dirs;
  auto pieces = QvoStrUtil::splitString(_tmpDataDirs, ",");
  if (pieces) {
    for (const auto& piece : *pieces) {
      // A piece of blanks only is no directory.
      if (piece && piece->find_first_not_of(" \t\n\v\f\r") != std::string::npos) dirs->push_back(piece);
    }
  }
  return dirs;
}
