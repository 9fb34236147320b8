/*
 * Resolves the authorization client's settings for one scheme and bucket from a flat map of
 * entries. loadFrom stores the scheme and bucket, derives the key prefixes, copies the source's
 * entries, registers the options and then loads their values. The same prefixes and option list
 * serve settingsIdentityOf, which hashes just the entries that these options would pick. The
 * prefixes must be set before any lookup, because find builds its key names from them.
 */
#include "auth/client/qvauth_store_config.h"

#include <algorithm>

#include "core/qvcom_util.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"

QvauthStoreConfig::QvauthStoreConfig()
    : _defaultCredentialProvider(std::make_shared<std::string>()), _defaultGzrRole(std::make_shared<std::string>()) {}

int32_t QvauthStoreConfig::getDefaultConcurrency() {
  // The CPU count is used with a floor of 16: 4 CPUs give 16, 64 CPUs give 64.
  return static_cast<int32_t>(std::max<int64_t>(QvcomUtil::getAvailableCpus(), 16));
}

// The most specific entry wins. For scheme "vos", bucket "b" and key "k" the order is
// "fs.vos.bucket.b.k", "fs.vos.k", "k". For a scheme without a known prefix the second lookup is
// already the plain key. The result is the end iterator when nothing matches.
QvoOptions::Entries::const_iterator QvauthStoreConfig::find(const std::string& key) const {
  if (!_bucketPrefix.empty()) {
    auto it = _entries.find(_bucketPrefix + key);
    if (it != _entries.end()) return it;
  }
  auto it = _entries.find(_schemePrefix + key);
  if (it != _entries.end()) return it;
  return _entries.find(key);
}

void QvauthStoreConfig::configure() {
  QvoStoreConfig::configure();
  // Cleared after the base class has run and before the options below are set up, so descriptors
  // listed up to here are dropped and a repeated configure does not list options twice.
  _descriptors.clear();
  setupBoolOption(&_asyncEnable, "tarvoauth.async.enable", false);
  setupBoolOption(&_asyncLogger, "tarvoauth.logger.sync", false);
  setupBoolOption(&_syncLog, "tarvoauth.logger.sync", false);
  setupBoolOption(&_logCleaner, "tarvoauth.logger.cleaner.enable", false);
  const int32_t concurrency = getDefaultConcurrency();  // read once: it walks the control-group files
  setupInt32Option(&_backupThreads, "tarvoauth.rpc.backup.threads", concurrency);
  setupInt32Option(&_threadConcurrency, "tarvoauth.rpc.thread.concurrency", concurrency);
  setupInt32Option(&_rpcBodySize, "tarvoauth.rpc.body.size", 268435456);
  setupInt32Option(&_rpcTimeout, "tarvoauth.rpc.timeout", 60000);
  setupInt32Option(&_rpcRetryCount, "tarvoauth.rpc.retry.count", 1);
  setupInt32Option(&_heartbeatInterval, "tarvoauth.server.heartbeat.interval", 1000);
  setupInt32Option(&_providerRecheckSeconds, "tarvoauth.provider.recheck.seconds", 300,
                   &QvoOptionCheckers::checkRangeGE<int32_t, 0>);
  setupInt32Option(&_logLevel, "tarvoauth.logger.level", 2);
  setupInt32Option(&_logVerbose, "tarvoauth.logger.verbose", 2);
  setupInt64Option(&_maxUnwrittenSize, "tarvoauth.rpc.max.unwritten.size", 268435456,
                   &QvoOptionCheckers::checkMultipleOf<int64_t, 512>);
  setupStringOption(&_serverAddresses, "tarvoauth.rpc.address", "");
  setupStringOption(&_pluginDir, "fs.qvo.plugin.dir", "");
  setupStringOption(&_pluginLogDir, "tarvoauth.logger.dir", "/tmp/tarvoauth-log/");
}

// Covers the whole entry map as well as the URI and user, so a change to an entry that no option
// here reads also changes the key. settingsIdentityOf is the narrower measure.
std::shared_ptr<std::string> QvauthStoreConfig::getCacheKey() const {
  std::string key = "URI:" + QvoStrUtil::toStrAllowingEmtpy(_uri);
  if (_loginUser) key += ";USER:" + QvoStrUtil::toStrAllowingEmtpy(_loginUser->toString());
  uint64_t hash = 0;
  for (const auto& [k, v] : _entries) {
    hash = QvcomUtil::combineHash(hash, k);
    hash = QvcomUtil::combineHash(hash, v);
  }
  key += ";HASH:" + std::to_string(hash);
  return std::make_shared<std::string>(std::move(key));
}

void QvauthStoreConfig::loadFrom(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const QvoStoreConfig& source,
                                 const StrPtr& scheme, const StrPtr& bucket) {
  // An empty scheme or bucket ends the load with an error before any entry is copied.
  if (QvoStrUtil::isEmpty(scheme)) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "scheme is empty");
    return;
  }
  _scheme = *scheme;
  if (QvoStrUtil::isEmpty(bucket)) {
    ctx->setError(QvoStatusCode::INVALID_VALUE, "bucket is empty");
    return;
  }
  _bucket = *bucket;
  setPrefixes();
  _entries = source.getAll();
  configure();
  load(ctx);
}

void QvauthStoreConfig::setPrefixes() {
  _schemePrefix.clear();
  _bucketPrefix.clear();
  // Matches the start of the scheme, so "s3a" and "s3n" share the "fs.s3." settings with "s3".
  if (_scheme.rfind("vos", 0) == 0) {
    _schemePrefix = "fs.vos.";
  } else if (_scheme.rfind("s3", 0) == 0) {
    _schemePrefix = "fs.s3.";
  } else if (_scheme.rfind("wyke", 0) == 0) {
    _schemePrefix = "fs.wyke.";
  }
  // Without a scheme prefix the bucket prefix stays empty too, and find then skips the bucket
  // lookup.
  if (!_schemePrefix.empty()) _bucketPrefix = _schemePrefix + "bucket." + _bucket + ".";
}

std::string QvauthStoreConfig::settingsIdentityOf(const QvoStoreConfig& source, const std::string& scheme,
                                                  const std::string& bucket) {
  QvauthStoreConfig probe;
  probe._scheme = scheme;
  probe._bucket = bucket;
  probe.setPrefixes();
  probe._entries = source.getAll();
  probe.configure();
  uint64_t hash = 0;
  for (const auto& descriptor : probe.getDescriptors()) {
    auto it = probe.find(descriptor->getKey());
    if (it == probe._entries.end()) continue;
    // The matched key is hashed along with its value, so the same value set for the bucket and set
    // globally give different identities.
    hash = QvcomUtil::combineHash(hash, it->first);
    hash = QvcomUtil::combineHash(hash, it->second);
  }
  return std::string(probe.type()) + ":" + std::to_string(hash);
}

QvauthStoreConfig::StrPtr QvauthStoreConfig::getServerAddresses() const { return QvoStrUtil::toPtr(_serverAddresses); }
QvauthStoreConfig::StrPtr QvauthStoreConfig::getPluginDir() const { return QvoStrUtil::toPtr(_pluginDir); }
QvauthStoreConfig::StrPtr QvauthStoreConfig::getAuthPluginLogDir() const { return QvoStrUtil::toPtr(_pluginLogDir); }
