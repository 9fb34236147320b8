/*
 * Prepares a store context for object-store calls and derives the settings of single calls from
 * it. init works in a fixed order: parse the URI, load the configuration for its scheme and
 * bucket, choose the credential source, then start the shared services, record the capabilities
 * and set up metrics. An error in the first three steps ends it early. Later, the per-call methods
 * combine the loaded configuration with the options of that call. The temporary-file cleaner is
 * shared between contexts through static members, and the tables at the end translate storage
 * class names to codes and back.
 */
#include "ccapi/common/qvdc_store_context.h"

#include <algorithm>
#include <cstring>

#include "ccapi/common/qvdc_client_services.h"
#include "ccapi/common/qvdc_store_config.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/qvcom_tmpfile_cleaner.h"
#include "core/qvdc_url.h"
#include "core/qvo_metrics_service.h"
#include "core/qvo_options.h"
#include "core/qvo_rename_info.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

// Guards the shared cleaner pointer below, for reading as well as for replacing it.
std::mutex QvdcStoreContext::_cleanerMutex;
// Weak, so that the contexts own the cleaner: it goes away with the last holder, and the next
// context that wants one starts a new one.
std::weak_ptr<QvcomTmpfileCleaner> QvdcStoreContext::_tmpfileCleaner;

namespace {

using StrPtr = std::shared_ptr<std::string>;

// Turns null into an empty string and gives the caller a string of its own, so later changes to
// either side do not reach the other.
StrPtr copyOf(const StrPtr& s) { return std::make_shared<std::string>(s ? *s : std::string()); }

// The credential source: a token provider when its endpoint is set, else fixed keys; null when
// there is neither a provider endpoint nor a key id or secret.
std::shared_ptr<QvoAuthCredentialsProviderOptions> credentialSource(const StrPtr& providerEndpoint,
                                                                    const StrPtr& providerFormat,
                                                                    const StrPtr& keyId, const StrPtr& secret,
                                                                    const StrPtr& token) {
  // The provider wins even if fixed keys are configured as well.
  if (!QvoStrUtil::isEmpty(providerEndpoint)) {
    return std::make_shared<QvoAuthStsCredentialsProviderOptions>(providerEndpoint, providerFormat);
  }
  // Either half is enough to get past this point. A key id without a secret still makes a
  // fixed-key source, and the gap is not reported here.
  if (QvoStrUtil::isEmpty(keyId) && QvoStrUtil::isEmpty(secret)) return nullptr;
  return std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(keyId, secret, token);
}

// A row of the tables below. It holds the address of the name constant, not a copy, so the
// constant is read at lookup time and need not be constructed before the table.
struct StorageClassName {
  int32_t code;
  const StrPtr* name;
};

}  // namespace

QvdcStoreContext::QvdcStoreContext(std::shared_ptr<QvoStoreConfig> config, StrPtr uri)
    : QvoStoreContext(std::move(config), std::move(uri)) {}

QvdcStoreContext::~QvdcStoreContext() = default;

// Returns the parsed URL, or null with INVALID_ARGUMENT set. A failed parse and a URL that parses
// but is not valid are treated alike.
std::shared_ptr<QvoPath> QvdcStoreContext::resolveUri(std::shared_ptr<QvoStoreHandleCtx> ctx, StrPtr uri) {
  auto url = std::make_shared<QvdcUrl>(std::move(uri));
  // A null context is replaced by a temporary one, so the checks below work but the caller learns
  // of a failure through the null result alone.
  auto check = ctx ? std::static_pointer_cast<QvoHandleCtx>(ctx) : std::make_shared<QvoHandleCtx>();
  url->init(check);
  if (check->isOk() && url->isValid()) return url;
  check->setError(QvoStatusCode::INVALID_ARGUMENT, "url is not valid");
  return nullptr;
}

// The user argument is ignored; the login user is taken from the initial configuration instead.
// Members set before a failing step keep their values, so a failed init leaves the context partly
// filled.
void QvdcStoreContext::init(std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoLoginUser> /*user*/) {
  // Lets the steps below report and test errors without null checks. A caller that passed no
  // context cannot see why init stopped.
  if (!ctx) ctx = std::make_shared<QvoStoreHandleCtx>();
  _rootPath = resolveUri(ctx, _uri);
  if (!ctx->isOk() || _rootPath == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "Init url is not valid");
    return;
  }
  _scheme = copyOf(_rootPath->getScheme());
  _bucket = copyOf(_rootPath->getBucket());

  _objectConfig = std::make_shared<QvdcStoreConfig>();
  // loadFrom copies the option entries but neither the URI nor the login user, and the cache key
  // is built from both, so they are carried over here.
  _objectConfig->setUri(_uri);
  if (_initConfig) _objectConfig->setLoginUser(_initConfig->getLoginUser());
  _objectConfig->loadFrom(ctx, _initConfig, _scheme, _bucket);
  // The endpoint is read after this test because it has a usable value only once the configuration
  // has loaded.
  if (!ctx->isOk()) return;
  _endpoint = _objectConfig->getEndpoint();

  initCredentialInfo(ctx);
  if (!ctx->isOk()) return;

  // From here on the services shared with other contexts are changed, so this is reached only with
  // a valid configuration and a credential source.
  initClientService(ctx);
  startCleanerService();
  initCapSet();
  initMetrics();
}

// Chooses the store's default credentials, which a single call can replace in
// getObjectHttpOptions. The configuration has already merged the older key names, so the current
// getters are enough.
void QvdcStoreContext::initCredentialInfo(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  const auto& c = *_objectConfig;
  _providerOptions = credentialSource(c.getTokenProviderEndpoint(), c.getTokenProviderFormat(), c.getAccessKey(),
                                      c.getAccessKeySecret(), c.getAccessToken());
  // The message names the settings that would have helped, older names included, because any of
  // them satisfies credentialSource.
  if (_providerOptions == nullptr) {
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT,
                  "Init credential failed: none of " +
                      c.keysText({"accessKeyId", "accessKeySecret", "access.key", "secret.key", "userinfo.secretId",
                                  "userinfo.secretKey", "provider.endpoint"}) +
                      " is set");
  }
}

void QvdcStoreContext::initClientService(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  startClientServices(clientServicesOf(*_objectConfig), ctx);
}

// Joins the running cleaner or starts one, then adds the directories of this context. With the
// option off, _cleaner is not set here.
void QvdcStoreContext::startCleanerService() {
  const auto& c = *_objectConfig;
  if (!c.enableTmpfileCleaner()) {
    VLOG(99) << " Disabled tmp file cleaner thread.";
    return;
  }
  {
    // Looking up and creating happen under one lock; otherwise two contexts initialised at the
    // same time could each find nothing and start a cleaner.
    std::lock_guard<std::mutex> lock(_cleanerMutex);
    // The strong pointer kept in the member is what holds the cleaner alive for as long as this
    // context exists.
    _cleaner = _tmpfileCleaner.lock();
    if (_cleaner == nullptr) {
      VLOG(99) << "Tmp file cleaner enabled, start cleaner with min clean hour " << c.getMinTmpfileHoursDiff();
      // Negative hours become 0, and large ones are capped so that the cast to 32 bits keeps the
      // value. The context that creates the cleaner fixes the hours: a later one asking for 48
      // joins a cleaner started with 24 and does not change it.
      const int64_t hours = std::clamp<int64_t>(c.getMinTmpfileHoursDiff(), 0, INT32_MAX);
      _cleaner = std::make_shared<QvcomTmpfileCleaner>(static_cast<int32_t>(hours),
                                                       QvoStrUtil::toPtr(OBJECT_WRITER_TMP_FILE_PREFIX));
      _cleaner->start();
      // Shared after start, so that getTmpfileCleaner does not hand out a cleaner that is not
      // started yet.
      _tmpfileCleaner = _cleaner;
    }
  }
  // Done by every context with the option on, not just the creator, since each may have
  // directories of its own.
  _cleaner->addDirs(c.getTmpDataDirs());
}

// Null when no context holds a cleaner at the moment. The returned pointer keeps it alive for the
// caller.
std::shared_ptr<QvcomTmpfileCleaner> QvdcStoreContext::getTmpfileCleaner() {
  std::lock_guard<std::mutex> lock(_cleanerMutex);
  return _tmpfileCleaner.lock();
}

// Compares the whole scheme, unlike the key prefixes, which accept anything that starts with
// "vos". A scheme such as "vosx" would read "fs.vos." settings and still be handled as S3.
bool QvdcStoreContext::isVendorScheme() const { return QvoStrUtil::equals(_scheme, "vos"); }

bool QvdcStoreContext::isAsync() const { return _objectConfig != nullptr && _objectConfig->asyncEnable(); }

// The fallback of 1 before init equals the default of "list.type".
int32_t QvdcStoreContext::getListType() const { return _objectConfig != nullptr ? _objectConfig->getListType() : 1; }

// Records what this store can do, once, from the scheme and the loaded configuration. hasCapOf
// answers from this set, so an operation added to the store has to be listed here to be reported.
void QvdcStoreContext::initCapSet() {
  auto& caps = *_capSet;
  const auto& c = *_objectConfig;
  const bool vendor = isVendorScheme();
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_MKDIR);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_REMOVE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_STATUS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_DIR);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_RENAME);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_CONTENT_SUMMARY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_CHECKSUM);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_CHECKSUM_MD5);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_MKNOD);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_ARCHIVE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_UNARCHIVE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_RESTORE);
  // File operations reported for the vendor scheme and not for the S3-compatible ones.
  if (vendor) {
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_RENAME_GLOB);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_RENAME_ATOMIC);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_RENAME_PREFIX_LINK);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_METRICS);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_CHECKSUM_CRC64);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_CHECKSUM_MD5MD5_CRC32);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_META);
    // Changing permission or owner is reported only when "fuse.setfacl.enable" is on, whereas
    // reading the ACL below does not depend on it.
    if (c.getSetfaclEnable()) {
      QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_PERMISSION);
      QVO_SET_CAP(caps, QVO_OPERATION_CAP_SET_OWNER);
    }
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_ACL_STATUS);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_XATTRS);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_XATTRS);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_CREATE_SYMLINK);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_LINK_TARGET);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_LINK_STATUS);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_PUT_TAGGING);
  }
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_CREATE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_OVERWRITE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_READ_ONLY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_CLOSE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_READ);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_PREAD);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_WRITE);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_SEEK);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_TELL);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FILE_LENGTH);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_COPY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_FINALIZE_REPLY);
  // Either switch is enough, and the two capabilities go together: a store that can append is also
  // reported as able to flush.
  if (c.getFlushEnable() || c.getAppendEnable()) {
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_OPEN_WITH_APPEND);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_FLUSH);
  }
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_BUCKET_INFO);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_PUT_OBJECT);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_INITIATE_MULTIPART_UPLOAD);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_UPLOAD_PART);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_COMPLETE_MULTIPART_UPLOAD);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_ABORT_MULTIPART_UPLOAD);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_MULTIPART_UPLOADS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_PARTS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_UPLOAD_PART_COPY);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_OBJECT);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_HEAD_OBJECT);
  // The object family's 0x30259 is listed under the head-object name.
  caps.setCap(0x30259, "QVO_OPERATION_CAP_HEAD_OBJECT");
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_DELETE_OBJECT);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_DELETE_MULTIPLE_OBJECTS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_OBJECTS);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_OBJECTS_V2);
  QVO_SET_CAP(caps, QVO_OPERATION_CAP_RESTORE_OBJECT);
  // Object-level calls that are likewise reported for the vendor scheme alone.
  if (vendor) {
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_LIST_OBJECT_VERSIONS);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_PUT_ARCHIVE_DIRECT_READ);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_ARCHIVE_DIRECT_READ);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_APPEND_OBJECT);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_OBJECT_META);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_PUT_OBJECT_TAGGING);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_OBJECT_TAGGING);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_DELETE_OBJECT_TAGGING);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_PUT_SYMLINK);
    QVO_SET_CAP(caps, QVO_OPERATION_CAP_GET_SYMLINK);
  }
}

// The settings go to the metrics service of the store core singleton, which other contexts reach
// too. The arguments are positional and many are plain numbers or flags, so a swapped pair would
// still compile.
void QvdcStoreContext::initMetrics() {
  const auto& c = *_objectConfig;
  QvoStoreCore::getInstance().getMetricsService()->init(
      c.getMetricsLevel(), c.getMetricsFile(), c.getMetricsFileInterval(), *c.getMetricsFileDir(),
      *c.getMetricsFileConf(), c.getMetricsMaxJsonSize(), c.getMetricsMaxLabelSize(), c.getMetricsCleanFiles(),
      c.getMetricsFileNumber(), c.getMetricsPidUsed(), c.getMetricsPidAppendUsed(), c.getMetricsLogEnable(),
      c.getMetricsWindowSize(), c.getMetricsSummaryEnable());
}

// Context and path are not looked at, so the answer is the same for the whole store. The extra
// test repeats the flush rule of initCapSet for the vendor scheme and has to change together with
// it.
bool QvdcStoreContext::hasCapOf(std::shared_ptr<QvoStoreHandleCtx> /*ctx*/, int capId, StrPtr /*path*/) {
  if (isVendorScheme() && capId == QVO_OPERATION_CAP_FLUSH && _objectConfig != nullptr &&
      !_objectConfig->getFlushEnable() && !_objectConfig->getAppendEnable()) {
    return false;
  }
  return _capSet->hasCapOf(capId);
}

// ---- per-call settings ---------------------------------------------------------------------------

std::shared_ptr<QvdcObjectHttpOptions> QvdcStoreContext::getObjectHttpOptions(
    const std::shared_ptr<QvoOperationOptions>& options, bool dataCall) const {
  std::shared_ptr<QvoAuthCredentialsProviderOptions> credentials = _providerOptions;
  // Credentials given with the call replace those of the store for this call; _providerOptions
  // itself is unchanged.
  if (options && options->getProviderOptions()) credentials = options->getProviderOptions();
  auto http = std::make_shared<QvdcObjectHttpOptions>(copyOf(_endpoint), credentials);
  // Before init has built a configuration, the result carries just the endpoint and the
  // credentials.
  if (_objectConfig == nullptr) return http;
  const auto& c = *_objectConfig;

  http->setSecondLevelDomain(c.getUseSLD());
  http->setEnableHttps(c.getEnableHttps());
  http->setEnableCrc64(c.getEnableCrc64());
  http->setEnableMd5(c.getEnableMd5());
  http->setMaxConnsPerHost(c.getMaxConnsPerHost());
  http->setRetryCount(c.getRetryCount());
  http->setRetryInterval(c.getRetryInterval());
  // Calls that move data get the longer limit: 90000 ms by default, against 30000 ms for the
  // others.
  http->setTimeout(dataCall ? c.getIOTimeout() : c.getTimeout());
  http->setConnectionTimeout(c.getConnectionTimeout());
  auto sld = c.getS3SldSignedEndpoint();
  // Handed over only when set, so that an empty setting does not overwrite what the options object
  // starts with. The proxy settings below follow the same rule.
  if (!sld->empty()) http->setS3SldSignedEndpoint(sld);
  http->setRegion(c.getRegion());

  http->setHttpLib(QvoHttpClientOptions::libOf(*c.getHttpImpl()));
  // The asynchronous switches are passed on for the coroutine client alone, and the sendfile
  // switch only if asynchronous upload is on as well.
  if (http->getHttpLib() == QVO_HTTP_LIB_CORO) {
    http->setDownloadAsyncEnable(c.isDownloadAsyncEnable());
    http->setUploadAsyncEnable(c.isUploadAsyncEnable());
    if (c.isUploadAsyncEnable()) http->setUploadSendFileEnable(c.isUploadSendFileEnable());
  }
  http->setObjectType(isVendorScheme() ? QvdcObjectType::Vos : QvdcObjectType::S3);
  if (c.getSignerVersion() != 0) http->setSignerVersion(c.getSignerVersion());
  auto proxySource = c.getProxySource();
  if (!proxySource->empty()) http->setProxySource(proxySource);
  auto proxyServices = c.getProxyServices();
  if (!proxyServices->empty()) http->setProxyServices(proxyServices);
  // Looked up through the prefixes, so a tenant set for the bucket beats a shared one. A tenant
  // that is present but empty is passed on too, as only its presence is tested.
  auto tenant = c.find(kTenantKey);
  if (tenant != c.getAll().end()) http->setTenant(QvoStrUtil::toPtr(tenant->second));
  http->setRequestHeaders(getHttpRequestHeaders(options));
  return http;
}

// Collects the headers in layers, a later one replacing an earlier one of the same name: user
// agent parts of the configuration, the same parts from the call, then the call's "x-vos-"
// options.
std::shared_ptr<QvdcStoreContext::HeaderMap> QvdcStoreContext::getHttpRequestHeaders(
    const std::shared_ptr<QvoOptions>& options) const {
  auto headers = std::make_shared<HeaderMap>();
  if (_objectConfig != nullptr) {
    const std::pair<const StrPtr&, StrPtr> parts[] = {
        {VOS_USER_AGENT_MODULE_KEY, _objectConfig->getUserAgentModule()},
        {VOS_USER_AGENT_FEATURES_KEY, _objectConfig->getUserAgentFeatures()},
        {VOS_USER_AGENT_EXTENDED_KEY, _objectConfig->getUserAgentExtended()},
    };
    for (const auto& [name, value] : parts) {
      if (!value->empty()) (*headers)[*name] = value;
    }
  }
  if (options == nullptr) return headers;
  for (const StrPtr* name : {&VOS_USER_AGENT_MODULE_KEY, &VOS_USER_AGENT_FEATURES_KEY, &VOS_USER_AGENT_EXTENDED_KEY}) {
    // An empty value from the call leaves the configured one in place, so a call can replace a
    // user agent part but not remove it.
    std::string value = options->getString(**name, "");
    if (!value.empty()) (*headers)[**name] = QvoStrUtil::toPtr(value);
  }
  for (const auto& [key, value] : options->getAll()) {
    // The prefix test is case-sensitive: "x-vos-acl" is copied and "X-Vos-Acl" is not. Other
    // options of the call do not become headers.
    if (key.rfind("x-vos-", 0) == 0 && !value.empty()) (*headers)[key] = QvoStrUtil::toPtr(value);
  }
  return headers;
}

// Describes how a rename is to be made atomic. Null means the credentials were missing, which
// differs from a result of type NONE, so callers have to test for it.
std::shared_ptr<QvoAtomicRenameInfo> QvdcStoreContext::getAtomicRenameInfoFromOptions(
    const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvoOptions>& options) const {
  auto info = std::make_shared<QvoAtomicRenameInfo>();
  if (_objectConfig == nullptr) return info;
  auto type = _objectConfig->getAtomicRenameType();
  VLOG(99) << "atomic rename type: " << *type;
  info->setLockTimeout(_objectConfig->getAtomicRenameTimeout());
  // Case is ignored, so "kyt" works too. Any other type, the default "VOS" included, gives NONE,
  // with the lock timeout already filled in.
  if (!QvoStrUtil::equalsIgnoreCase(*type, std::string("KYT"))) {
    info->setAtomicType(QVO_ATOMIC_RENAME_NONE);
    return info;
  }
  info->setAtomicType(QVO_ATOMIC_RENAME_KYT);
  // Missing options and missing keys both read as empty text, which credentialSource treats as not
  // set.
  auto value = [&](const char* key) {
    return QvoStrUtil::toPtr(options ? options->getString(key, "") : std::string());
  };
  // These credentials come from the options of the call, not from the store's own. A call without
  // options therefore ends in the error below, even if the store has valid keys.
  auto source = credentialSource(value(kKytProviderEndpoint), value(kKytProviderFormat), value(kKytAccessKeyId),
                                 value(kKytAccessKeySecret), value(kKytSecurityToken));
  if (source == nullptr) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "Init kyt credential failed.");
    return nullptr;
  }
  // Endpoint and table name come from the configuration, so the call supplies nothing but the
  // credentials.
  info->setKytOptions(std::make_shared<QvoKytOptions>(_objectConfig->getKytEndpoint(),
                                                      _objectConfig->getKytTableName(), source));
  return info;
}

// ---- storage classes -----------------------------------------------------------------------------

namespace {

// Codes are unique within the table, which lets the same rows serve both directions. 0 must stay
// free, as codeOf returns it for "not found".
const StorageClassName kVosClasses[] = {
    {1, &STORAGE_CLASS_STANDARD}, {2, &STORAGE_CLASS_IA},        {3, &STORAGE_CLASS_ARCHIVE},
    {4, &STORAGE_CLASS_COLD_ARCHIVE}, {5, &STORAGE_CLASS_DEEP_COLD_ARCHIVE},
};

// Codes 1 to 4 are also used by the table above. 5 has no S3 counterpart, so fromS3StorageClass(5)
// gives an empty string, and 6 to 9 exist for S3 alone.
const StorageClassName kS3Classes[] = {
    {1, &S3_STORAGE_CLASS_STANDARD},
    {2, &S3_STORAGE_CLASS_IA},
    {3, &S3_STORAGE_CLASS_GLACIER_FLEXIBLE_RETRIEVAL},
    {4, &S3_STORAGE_CLASS_GLACIER_DEEP_ARCHIVE},
    {6, &S3_STORAGE_CLASS_INTELLIGENT_TIERING},
    {7, &S3_STORAGE_CLASS_ONEZONE_IA},
    {8, &S3_STORAGE_CLASS_GLACIER_INSTANT_RETRIEVAL},
    {9, &S3_STORAGE_CLASS_REDUCED_REDUNDANCY},
};

// Vendor names S3 storage classes also answer to.
const StorageClassName kS3VendorNames[] = {
    {1, &S3_STORAGE_CLASS_STANDARD_VOS},
    {2, &S3_STORAGE_CLASS_IA_VOS},
    {3, &S3_STORAGE_CLASS_ARCHIVE_VOS},
    {4, &S3_STORAGE_CLASS_COLD_ARCHIVE_VOS},
};

// Compares the names exactly, case included. A null name and an unknown one both give 0.
template <size_t N>
int32_t codeOf(const StorageClassName (&table)[N], const StrPtr& name) {
  if (!name) return 0;
  for (const auto& entry : table) {
    if (**entry.name == *name) return entry.code;
  }
  return 0;
}

// Returns a new string, so a caller may change it without touching the shared constant. An unknown
// code gives an empty string and not null.
template <size_t N>
StrPtr nameOf(const StorageClassName (&table)[N], int32_t code) {
  for (const auto& entry : table) {
    if (entry.code == code) return std::make_shared<std::string>(**entry.name);
  }
  return std::make_shared<std::string>();
}

}  // namespace

int32_t QvdcStoreContext::getStorageClass(const StrPtr& name) { return codeOf(kVosClasses, name); }

StrPtr QvdcStoreContext::fromStorageClass(int32_t code) { return nameOf(kVosClasses, code); }

// Tries the S3 names first and the vendor names only when that gives 0. The way back does not
// mirror this: the vendor's archive name gives 3, and fromS3StorageClass(3) returns the S3 name
// for flexible retrieval.
int32_t QvdcStoreContext::getS3StorageClass(const StrPtr& name) {
  int32_t code = codeOf(kS3Classes, name);
  return code != 0 ? code : codeOf(kS3VendorNames, name);
}

StrPtr QvdcStoreContext::fromS3StorageClass(int32_t code) { return nameOf(kS3Classes, code); }
