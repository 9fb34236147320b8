#include "client/qvfsx_store_config.h"

#include <locale>
#include <sstream>

#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"

#define CONCURRENCY getDefaultConcurrency()
#define CPUS getAvailableProcessors()

namespace {

constexpr char kCanonical[] = "vozedevo.";

// The rank of a key's form: the target key under "vozedevo." and how strongly it binds. A plain
// key (rank 0) never replaces a value; a stronger form replaces a weaker one.
struct KeyForm {
  std::string target;
  int rank = 0;
};

KeyForm formOf(const std::string& key) {
  static const struct {
    const char* prefix;
    int rank;
  } kForms[] = {{"fs.vozedevo.", 3}, {"fs.zidarizivi.", 2}, {"fs.", 1}};
  for (const auto& f : kForms) {
    const std::size_t n = std::char_traits<char>::length(f.prefix);
    if (key.compare(0, n, f.prefix) == 0) return {kCanonical + key.substr(n), f.rank};
  }
  return {key, 0};
}

// Live reads of a record that was never loaded.
template <typename T>
T liveRead(const QvoOptions& o, const char* key, const T& def);
template <>
bool liveRead(const QvoOptions& o, const char* key, const bool& def) {
  return o.getBool(key, def);
}
template <>
int32_t liveRead(const QvoOptions& o, const char* key, const int32_t& def) {
  return o.getInt32(key, def);
}
template <>
int64_t liveRead(const QvoOptions& o, const char* key, const int64_t& def) {
  return o.getInt64(key, def);
}
template <>
double liveRead(const QvoOptions& o, const char* key, const double& def) {
  return o.getDouble(key, def);
}
template <>
std::string liveRead(const QvoOptions& o, const char* key, const std::string& def) {
  return o.getString(key, def);
}

std::string fixed6(double v) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os.setf(std::ios::fixed);
  os.precision(6);
  os << v;
  return os.str();
}

}  // namespace

QvfsxStoreConfig::QvfsxStoreConfig() : _columnar(columnarBaseline()) {}

int32_t QvfsxStoreConfig::getAvailableProcessors() {
  return static_cast<int32_t>(std::max<int64_t>(1, QvcomUtil::getAvailableCpus()));
}

int32_t QvfsxStoreConfig::getDefaultConcurrency() { return std::max(16, getAvailableProcessors()); }

QvfsxStoreConfig::PrefetcherOptions QvfsxStoreConfig::columnarBaseline() {
  PrefetcherOptions p;
  p.prereadEnable = true;
  p.maxPrefetchSize = 67108864;
  p.maxDownloadBlock = 1048576;
  return p;
}

#define QVFSX_STORE_SETTING_GETTER(T, name, key, def) \
  T QvfsxStoreConfig::name() const { return _loaded ? _##name : liveRead<T>(*this, key, T(def)); }
QVFSX_STORE_SETTINGS(QVFSX_STORE_SETTING_GETTER)
#undef QVFSX_STORE_SETTING_GETTER

std::vector<std::shared_ptr<std::string>> QvfsxStoreConfig::getDataDirs() const {
  QvoStrings dirs;
  QvoStrUtil::splitString(dataDirs(), ",", dirs);
  return dirs;
}

namespace {

void setup(QvoOptions& o, bool* f, const char* key, bool def) { o.setupBoolOption(f, key, def); }
void setup(QvoOptions& o, int32_t* f, const char* key, int32_t def) { o.setupInt32Option(f, key, def); }
void setup(QvoOptions& o, int64_t* f, const char* key, int64_t def) { o.setupInt64Option(f, key, def); }
void setup(QvoOptions& o, double* f, const char* key, double def) { o.setupDoubleOption(f, key, def); }
void setup(QvoOptions& o, std::string* f, const char* key, const std::string& def) { o.setupStringOption(f, key, def); }

}  // namespace

void QvfsxStoreConfig::configure() {
  QvoStoreConfig::configure();
  _descriptors.clear();
#define QVFSX_STORE_SETTING_SETUP(T, name, key, def) setup(*this, &_##name, key, T(def));
  QVFSX_STORE_SETTINGS(QVFSX_STORE_SETTING_SETUP)
#undef QVFSX_STORE_SETTING_SETUP
  setupPrefetcherOptions(_default, "", PrefetcherOptions());
  setupPrefetcherOptions(_columnar, "columnar", columnarBaseline());
}

void QvfsxStoreConfig::setupPrefetcherOptions(PrefetcherOptions& p, const std::string& name,
                                              const PrefetcherOptions& b) {
  const std::string profile = name.empty() ? std::string() : "profile." + name + ".";
  const std::string k = "vozedevo.read." + profile;
  const std::string vos = "vozedevo.vos.read." + profile;
  const std::string hdfs = "vozedevo.hdfs.read." + profile;
  setupBoolOption(&p.prereadEnable, k + "readahead.pread.enable", b.prereadEnable);
  setupStringOption(&p.prefetcherVersion, k + "readahead.prefetcher.version", b.prefetcherVersion);
  setupInt64Option(&p.seekIgnoreRange, k + "sequence.ambiguity.range", b.seekIgnoreRange);
  setupInt64Option(&p.vosSeekIgnoreRange, vos + "sequence.ambiguity.range", b.vosSeekIgnoreRange);
  setupInt32Option(&p.maxPrereadCnt, k + "readahead.max.buffer.count", b.maxPrereadCnt);
  setupInt32Option(&p.vosMaxPrereadCnt, vos + "readahead.max.buffer.count", b.vosMaxPrereadCnt);
  setupInt32Option(&p.hdfsMaxPrereadCnt, hdfs + "readahead.max.buffer.count", b.hdfsMaxPrereadCnt);
  setupBoolOption(&p.coldStart, k + "readahead.cold.start", b.coldStart);
  setupInt32Option(&p.minPrefetchSize, k + "readahead.prefetch.size.min", b.minPrefetchSize);
  setupInt32Option(&p.maxPrefetchSize, k + "readahead.prefetch.size.max", b.maxPrefetchSize);
  setupDoubleOption(&p.increaseRate, k + "readahead.prefetch.increase.rate", b.increaseRate);
  setupDoubleOption(&p.decreaseRate, k + "readahead.prefetch.decrease.rate", b.decreaseRate);
  setupInt32Option(&p.minPrefetchDistance, k + "readahead.distance.min", b.minPrefetchDistance);
  setupDoubleOption(&p.triggerDistanceWrtPrefetchSize, k + "readahead.distance.ratio",
                    b.triggerDistanceWrtPrefetchSize);
  setupInt32Option(&p.downloadSplits, k + "readahead.download.splits", b.downloadSplits);
  setupInt32Option(&p.minDownloadBlock, k + "readahead.download.block.size.min", b.minDownloadBlock);
  setupInt32Option(&p.maxDownloadBlock, k + "readahead.download.block.size.max", b.maxDownloadBlock);
  setupBoolOption(&p.giveupPrefetchOnMemoryFull, k + "readahead.giveup.on.memory.full", b.giveupPrefetchOnMemoryFull);
  setupStringOption(&p.avoidStampede, k + "readahead.prefetcher.avoid.stampede", b.avoidStampede);
  setupBoolOption(&p.cleanFullyAccessed, k + "readahead.clean.fully.accessed.block.enable", b.cleanFullyAccessed);
  setupInt32Option(&p.secondChanceCapacity, k + "readahead.second.chance.capacity", b.secondChanceCapacity);
  setupBoolOption(&p.enableCleaner, k + "readahead.clean.idle.block.enable", b.enableCleaner);
  setupInt32Option(&p.idleTimeInSeconds, k + "readahead.clean.idle.block.seconds", b.idleTimeInSeconds);
}

void QvfsxStoreConfig::loadFrom(const QvoHandleCtxPtr& ctx, const std::shared_ptr<QvoStoreConfig>& from) {
  const QvoHandleCtxPtr status = ctx ? ctx : std::make_shared<QvoHandleCtx>();
  _entries.clear();
  _givenKeys.clear();
  if (from) {
    _uri = from->getUri();
    _loginUser = from->getLoginUser();
    std::map<std::string, int> ranks;
    for (const auto& [key, value] : from->getAll()) {
      const KeyForm form = formOf(key);
      auto [at, fresh] = ranks.emplace(form.target, form.rank);
      if (fresh || form.rank > at->second) {
        at->second = form.rank;
        _entries[form.target] = value;
        _givenKeys[form.target] = key;
      }
    }
  }
  configure();
  load(status);
  if (!status->isOk()) nameGivenKey(*status);
  _retryCount = _getFileStoreRetryCount;
  _timeout = _getFileStoreTimeout;
  _ioTimeout = _getFileStoreIOTimeout;
  _connectionTimeout = _getFileStoreConnectionTimeout;
  _loaded = true;
}

void QvfsxStoreConfig::nameGivenKey(QvoHandleCtx& status) const {
  // The parser names the setting as this config reads it; the user wrote it in one of its forms.
  const auto& message = status.getErrMsg();
  if (!message) return;
  for (const auto& [setting, key] : _givenKeys) {
    const std::string read = " for " + setting;
    if (setting == key || message->size() < read.size() ||
        message->compare(message->size() - read.size(), read.size(), read) != 0) {
      continue;
    }
    status.setErrMsg(std::make_shared<std::string>(message->substr(0, message->size() - read.size()) + " for " + key));
    return;
  }
}

std::string QvfsxStoreConfig::givenKey(const std::string& setting) const {
  const auto at = _givenKeys.find(setting);
  return at == _givenKeys.end() ? setting : at->second;
}

std::shared_ptr<std::string> QvfsxStoreConfig::getCacheKey() const {
  std::string key = "URI:" + QvoStrUtil::toStrAllowingEmtpy(_uri);
  if (_loginUser && !QvoStrUtil::isEmpty(_loginUser->getUserName())) key += ";USER:" + *_loginUser->getUserName();
  uint64_t hash = 0;
  for (const auto& [name, value] : _entries) {
    hash = QvcomUtil::combineHash(hash, name);
    hash = QvcomUtil::combineHash(hash, value);
  }
  key += ";HASH:" + std::to_string(hash);
  return std::make_shared<std::string>(std::move(key));
}

std::unordered_map<std::string, std::string> QvfsxStoreConfig::getPrereadControllerOptions(
    const std::shared_ptr<std::string>& fileName, const std::shared_ptr<std::string>& backendPath, int32_t bufferSize,
    uint64_t alignment, bool columnar) const {
  const PrefetcherOptions& p = getPrefetcherOptions(columnar);
  const bool vos = QvoStrUtil::startsWith(backendPath, "vos");
  const bool hdfs = QvoStrUtil::startsWith(backendPath, "hdfs");
  const int64_t seekRange = vos && p.vosSeekIgnoreRange >= 0 ? p.vosSeekIgnoreRange : p.seekIgnoreRange;
  int32_t maxPreread = p.maxPrereadCnt;
  if (vos && p.vosMaxPrereadCnt >= 0) {
    maxPreread = p.vosMaxPrereadCnt;
  } else if (hdfs && p.hdfsMaxPrereadCnt >= 0) {
    maxPreread = p.hdfsMaxPrereadCnt;
  }
  const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  return {
      {"version", p.prefetcherVersion},
      {"fileName", QvoStrUtil::toStrAllowingEmtpy(fileName)},
      {"seekIgnoreRange", std::to_string(seekRange)},
      {"bufferSize", std::to_string(bufferSize)},
      {"maxPrereadCnt", std::to_string(maxPreread)},
      {"triggerThreshold", "4"},
      {"coldStart", flag(p.coldStart)},
      {"minPrefetchSize", std::to_string(p.minPrefetchSize)},
      {"maxPrefetchSize", std::to_string(p.maxPrefetchSize)},
      {"increaseRate", fixed6(p.increaseRate)},
      {"decreaseRate", fixed6(p.decreaseRate)},
      {"minPrefetchDistance", std::to_string(p.minPrefetchDistance)},
      {"triggerDistanceWrtPrefetchSize", fixed6(p.triggerDistanceWrtPrefetchSize)},
      {"downloadSplits", std::to_string(p.downloadSplits)},
      {"minDownloadBlock", std::to_string(p.minDownloadBlock)},
      {"maxDownloadBlock", std::to_string(p.maxDownloadBlock)},
      {"forceSplitDownloadByAlign", std::to_string(alignment)},
      {"giveupPrefetchOnMemoryFull", flag(p.giveupPrefetchOnMemoryFull)},
      {"avoidStampede", p.avoidStampede},
      {"cleanFullyAccessed", flag(p.cleanFullyAccessed)},
      {"secondChanceCapacity", std::to_string(p.secondChanceCapacity)},
      {"enableCleaner", flag(p.enableCleaner)},
      {"idleTimeInSeconds", std::to_string(p.idleTimeInSeconds)},
  };
}
