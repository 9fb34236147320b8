/*
 * Fetches access credentials from the source that the provider endpoint names: a URL, an instance
 * role, a secrets file or prefix, a service on cluster ports, a role-assuming token call or a
 * registered plug-in. asyncGetCredentials chooses the branch; a failed branch gives null, with the
 * reason normally left in the context. Named clients, plug-ins and default settings are shared by
 * the process, each behind its own lock. A client copies the defaults when it is built, and its
 * coroutines copy settings and role name before waiting, so a change in between does not disturb a
 * fetch under way.
 */
#include "core/auth/qvo_corvane_meta_client.h"

#include <rapidjson/document.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/auth/qvo_auth_config_keys.h"
#include "core/auth/qvo_auth_hash.h"
#include "core/auth/qvo_auth_sts_assume_role_call.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_http_client.h"
#include "core/http/qvo_http_client.h"
#include "core/http/qvo_http_request.h"
#include "core/http/qvo_http_response.h"
#include "core/qvcom_base64.h"
#include "core/qvcom_file_util.h"
#include "core/qvcom_safe_map.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_options.h"
#include "core/qvo_status.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/coro/sync_await.h"

namespace {

// The sources here share this code, so the message is what tells their failures apart.
constexpr int32_t kSourceFailure = 23005;
using StrPtr = QvoCorvaneMetaClient::StrPtr;
using CredentialsPtr = QvoCorvaneMetaClient::CredentialsPtr;

StrPtr str(std::string s) { return std::make_shared<std::string>(std::move(s)); }

// This map and the plug-in map are built on first use, so a plug-in can be registered from a
// static initialiser in another unit.
QvcomSafeHashMap<std::string, std::shared_ptr<QvoCorvaneMetaClient>>& instances() {
  static QvcomSafeHashMap<std::string, std::shared_ptr<QvoCorvaneMetaClient>> map;
  return map;
}

QvcomSafeHashMap<std::string, QvoCorvaneMetaClient::PluginFunc>& plugins() {
  static QvcomSafeHashMap<std::string, QvoCorvaneMetaClient::PluginFunc> map;
  return map;
}

std::mutex& defaultsLock() {
  static std::mutex m;
  return m;
}

// Hands out an unguarded reference: hold defaultsLock while using it.
QvoCorvaneMetaClient::Settings& defaults() {
  static QvoCorvaneMetaClient::Settings s;
  return s;
}

// Plain HTTP options of the fetcher's requests. Their connection group names the settings, so
// that each profile gets a client made with its own retry count and time-outs.
std::shared_ptr<QvoHttpClientOptions> plainOptions(const QvoCorvaneMetaClient::Settings& s, int32_t retryCount) {
  auto options = std::make_shared<QvoHttpClientOptions>();
  options->setConnectionTimeout(s.connectionTimeoutMillis);
  options->setTimeout(s.requestTimeoutMillis);
  options->setRetryCount(retryCount);
  options->setRetryInterval(s.retryIntervalMillis);
  // Three retries, interval 100, connection time-out 1000 and request time-out 5000 give
  // "QvoCorvaneMetaClient:r3:i100:c1000:t5000". A further setting that differs between profiles
  // has to join the name as well, or clients would be shared across it.
  options->setConnectionGroup(str("QvoCorvaneMetaClient:r" + std::to_string(retryCount) + ":i" +
                                  std::to_string(s.retryIntervalMillis) + ":c" +
                                  std::to_string(s.connectionTimeoutMillis) + ":t" +
                                  std::to_string(s.requestTimeoutMillis)));
  return options;
}

std::shared_ptr<QvoHttpClient> httpClient(const std::shared_ptr<QvoHandleCtx>& ctx,
                                          const std::shared_ptr<QvoHttpClientOptions>& options) {
  return QvoStoreCore::getInstance().getHttpClientService()->getHttpClient(ctx, options);
}


// On failure out keeps its old content. An empty file counts as read, because the check looks at
// the input stream, where reaching the end is not an error.
bool readWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  out = buffer.str();
  return true;
}

// Replaces every occurrence; true when something was removed.
bool removeAll(std::string& s, const std::string& what) {
  bool removed = false;
  // The search goes on from the place of the removal, so a match formed by joining the two sides
  // is not found if it begins earlier: taking "ab" out of "aabb" leaves "ab". An empty what would
  // match for ever and must not be passed.
  for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos)) {
    s.erase(pos, what.size());
    removed = true;
  }
  return removed;
}

}  // namespace

// Affects clients built from now on; existing ones keep the copy they took and change through
// setSettings.
void QvoCorvaneMetaClient::setDefaultSettings(const Settings& settings) {
  std::lock_guard<std::mutex> lock(defaultsLock());
  defaults() = settings;
}

QvoCorvaneMetaClient::Settings QvoCorvaneMetaClient::getDefaultSettings() {
  std::lock_guard<std::mutex> lock(defaultsLock());
  return defaults();
}

QvoCorvaneMetaClient::QvoCorvaneMetaClient()
    : _settings(getDefaultSettings()), _currentRoleName(str(_defaultRoleName)) {}

QvoCorvaneMetaClient::~QvoCorvaneMetaClient() = default;

QvoCorvaneMetaClient::Settings QvoCorvaneMetaClient::getSettings() const {
  std::lock_guard<std::mutex> lock(_settingsLock);
  return _settings;
}

// A fetch that has already taken its copy finishes with the old values.
void QvoCorvaneMetaClient::setSettings(const Settings& settings) {
  std::lock_guard<std::mutex> lock(_settingsLock);
  _settings = settings;
}

std::shared_ptr<QvoCorvaneMetaClient> QvoCorvaneMetaClient::instance(const std::string& key) {
  return instances().getOrCreate(key, [] { return std::make_shared<QvoCorvaneMetaClient>(); });
}

bool QvoCorvaneMetaClient::registerPlugin(const std::string& name, PluginFunc func) {
  return plugins().insertIfNotExist(name, std::move(func));
}

StrPtr QvoCorvaneMetaClient::getProviderProperty(const std::shared_ptr<QvoOptions>& properties, const StrPtr& key) {
  return QvoAuthConfigKeys::getProviderProperty(properties, key);
}

StrPtr QvoCorvaneMetaClient::decodeProperty(const CtxPtr& ctx, const StrPtr& value) {
  const std::string text = value ? *value : std::string();
  // Decoded base64 is shorter than its text, so this size leaves room for the result and a
  // terminator.
  std::vector<uint8_t> out(text.size() + 1, 0);
  int64_t n = QvcomBase64Util::base64Decode(out.data(), text.c_str(), text.size(), out.size());
  if (n < 0) {
    if (ctx) ctx->setError(kSourceFailure, "Failed to decode credential provider property.");
    // An empty string also results from an empty value, so a caller tells failure from the
    // context.
    return str("");
  }
  return str(std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n)));
}

// Overwrites the two key properties of the given options in place, so running it twice on the same
// options would decode twice. An empty property is passed over.
void QvoCorvaneMetaClient::decodeCredential(const CtxPtr& ctx, const OptionsPtr& options) {
  if (!options) return;
  auto properties = options->getProperties();
  auto decodeOne = [&](const StrPtr& key, const char* warning) {
    auto value = getProviderProperty(properties, key);
    if (value->empty()) return true;
    auto decoded = decodeProperty(ctx, value);
    // Success is read from the context, so it must hold no error on entry, or even a good value
    // would be dropped.
    if (ctx && !ctx->isOk()) {
      LOG(WARNING) << warning;
      return false;
    }
    properties->setString(*key, *decoded);
    return true;
  };
  // When the id fails, the secret is left encoded, and the caller is expected to stop on the
  // context's error.
  if (!decodeOne(QvoAuthConfigKeys::AR_STS_ACCESS_KEY_ID, "Failed to to decode stsAccessKeyId")) return;
  decodeOne(QvoAuthConfigKeys::AR_STS_ACCESS_KEY_SECRET, "Failed to to decode stsAccessKeySecret");
}

qvrt::coro::Lazy<CredentialsPtr> QvoCorvaneMetaClient::asyncGetCredentials(CtxPtr ctx, OptionsPtr options,
                                                                           CredentialsPtr previous, bool force) {
  // The branches use ctx without testing it. With a context made here, the caller learns of a
  // failure from the null result alone.
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  StrPtr endpoint = options ? options->getProviderEndpoint() : nullptr;
  // No endpoint at all is taken as the empty URL.
  if (!endpoint) endpoint = str("");
  if (*endpoint == "PYX") co_return co_await getCredentialsFromPyxService(ctx);
  if (*endpoint == "GZR_ROLE") co_return co_await getCredentialsFromGzrService(ctx);
  if (endpoint->rfind("secrets://", 0) == 0) co_return getCredentialsFromSecrets(ctx, options);
  if (*endpoint == "ASSUME_ROLE") co_return co_await getCredentialsFromSts(ctx, options);
  if (endpoint->rfind("provider://", 0) == 0) {
    // The previous credentials and the force flag go to plug-ins alone; the other sources fetch
    // anew on each call.
    co_return co_await getCredentialsFromPlugin(ctx, options, std::move(previous), force);
  }
  LOG(INFO) << "Update vos auth: will get token from STS service " << qvo_auth::shownUrl(*endpoint);
  co_return co_await getCredentialsFromUrl(ctx, endpoint);
}

// ---- plug-ins ----

qvrt::coro::Lazy<CredentialsPtr> QvoCorvaneMetaClient::getCredentialsFromPlugin(CtxPtr ctx, OptionsPtr options,
                                                                                CredentialsPtr previous,
                                                                                bool force) {
  std::string endpoint = options && options->getProviderEndpoint() ? *options->getProviderEndpoint() : "";
  // The query may hold keys, so the text is cut at '?'. Without one, find returns npos and substr
  // keeps the whole endpoint.
  LOG(INFO) << "Update vos auth: client will get token from plugin provider: "
            << endpoint.substr(0, endpoint.find('?')) << ", forceUpdate: " << (force ? "1" : "0");
  std::string rest = endpoint;
  if (!removeAll(rest, "provider://")) {
    LOG(WARNING) << "Failed to find ProviderPrefix for " << rest.substr(0, rest.find('?'));
    ctx->setError(kSourceFailure, "Failed to find ProviderPrefix.");
    co_return nullptr;
  }
  size_t mark = rest.find('?');
  std::string name = rest.substr(0, mark);
  std::string query = mark == std::string::npos ? std::string() : rest.substr(mark + 1);
  if (!query.empty()) {
    // options cannot be null here: without it the endpoint is empty and the missing prefix has
    // already ended the call.
    auto properties = options->getProperties();
    if (!properties) properties = std::make_shared<QvoOptions>();
    QvoStrings pieces;
    QvoStrUtil::splitString(query, "&", pieces);
    for (const auto& piece : pieces) {
      // The first '=' separates, so "b=x=y" sets b to "x=y". A piece without '=' is skipped, and
      // values are stored without percent-decoding.
      size_t eq = piece->find('=');
      if (eq == std::string::npos) continue;
      properties->setString(piece->substr(0, eq), piece->substr(eq + 1));
    }
    // The pairs stay in the provider's options after this call and replace properties of the same
    // name.
    options->setProperties(properties);
  }
  // Tested before the plug-in map, so a function registered under this name is not reached. This
  // form expects base64 keys, whereas the bare ASSUME_ROLE endpoint uses them as they stand.
  if (name == "ASSUME_ROLE") {
    // Decoded keys go into a copy: the provider's own properties keep the encoded values.
    auto decoded = std::make_shared<QvoAuthStsCredentialsProviderOptions>(options);
    decodeCredential(ctx, decoded);
    if (!ctx->isOk()) co_return nullptr;
    co_return co_await getCredentialsFromSts(ctx, decoded);
  }
  auto func = plugins().get2(name);
  // The plug-in is an ordinary function, so it holds up this coroutine until it returns. Its
  // result is passed on unchecked, null included, and reporting an error in ctx is its own duty.
  if (func && *func) co_return (*func)(ctx, options, std::move(previous), force);
  ctx->setError(kSourceFailure, "Plugin not found.");
  co_return nullptr;
}

// ---- secrets files and credential URLs ----

CredentialsPtr QvoCorvaneMetaClient::getCredentialsFromSecrets(const CtxPtr& ctx, const OptionsPtr& options) {
  std::string endpoint = options && options->getProviderEndpoint() ? *options->getProviderEndpoint() : "";
  LOG(INFO) << "Update vos auth: client will get token from Secrets PrefixPath: " << endpoint;
  std::string path = endpoint;
  if (!removeAll(path, "secrets://")) {
    LOG(WARNING) << "Failed to find SecretPrefix " << path;
    ctx->setError(kSourceFailure, "Failed to find SecretPrefix.");
    return nullptr;
  }
  if (path.empty()) {
    LOG(WARNING) << "SecretPrefix is not exist: " << path;
    ctx->setError(kSourceFailure, "SecretPrefix is not exist.");
    return nullptr;
  }
  // The rest of the endpoint is either one JSON file or a prefix for three separate files, and
  // what is on disk decides which.
  if (QvcomFileUtil::checkFile(path.c_str())) {
    LOG(INFO) << "SecretPrefix is file: " << path;
    std::string text;
    // A failed read leaves the text empty. That does not parse, so the error is reported below as
    // missing members.
    if (!readWholeFile(path, text)) LOG(WARNING) << "Failed to read Json object from " << path;
    auto [id, secret, token] = readJsonKeys(text);
    if (id && secret && token) {
      LOG(INFO) << "Successfully get the [AccessKeyId] [AccessKeySecret] [SecurityToken] -------";
      return std::make_shared<QvoAuthCredentials>(id, secret, token);
    }
    // A file may hold long-term keys, which have no token. An empty string is stored for it
    // instead of null.
    if (id && secret) {
      LOG(INFO) << "Successfully get the [AccessKeyId] [AccessKeySecret], without [SecurityToken]-------";
      return std::make_shared<QvoAuthCredentials>(id, secret, str(""));
    }
    LOG(WARNING) << "Json object from Secret File hasn't enough member";
    ctx->setError(kSourceFailure, "Json object from Secret File hasn't enough member.");
    return nullptr;
  }
  LOG(INFO) << "SecretPrefix is not file, should be prefix : " << path;
  // The names are joined without a separator. A directory therefore has to end in a slash, while
  // "/etc/keys/a-" selects files beginning with "a-".
  const std::string idFile = path + _accessKeyIdName;
  const std::string secretFile = path + _accessKeySecretName;
  const std::string tokenFile = path + _securityTokenName;
  // Id and secret are required, and the first one missing ends the search. A missing token file is
  // just logged.
  for (const auto* file : {&idFile, &secretFile}) {
    if (!QvcomFileUtil::exist(file->c_str())) {
      LOG(WARNING) << "SecretFile is not exist: " << *file;
      ctx->setError(kSourceFailure, "SecretFile is not exist: " + *file);
      return nullptr;
    }
  }
  if (!QvcomFileUtil::exist(tokenFile.c_str())) LOG(INFO) << "SecretFile is not exist: " << tokenFile;
  // Line ends are removed because a value file often closes with one, and it would otherwise
  // become part of the key and spoil signatures. An unreadable file gives an empty string, which
  // is how a missing token becomes an empty token.
  auto readValue = [](const std::string& file) {
    std::string text;
    if (!readWholeFile(file, text)) return str("");
    removeAll(text, "\n");
    return str(QvoStrUtil::toTrim(text));
  };
  auto id = readValue(idFile);
  auto secret = readValue(secretFile);
  auto token = readValue(tokenFile);
  if (!ctx->isOk()) return nullptr;
  return std::make_shared<QvoAuthCredentials>(id, secret, token);
}

qvrt::coro::Lazy<CredentialsPtr> QvoCorvaneMetaClient::getCredentialsFromUrl(CtxPtr ctx, StrPtr url) {
  // One copy serves the whole fetch, so the time-outs, the retry count and the metadata address
  // checked below belong together.
  const Settings settings = getSettings();
  auto options = plainOptions(settings, settings.urlRetryCount);
  auto client = httpClient(ctx, options);
  const std::string target = url ? *url : std::string();
  {
    // Credentials from a remote server over plain HTTP can be read or replaced on the way.
    static std::atomic<bool> warned{false};
    const bool loopback = target.rfind("http://127.", 0) == 0 || target.rfind("http://localhost", 0) == 0 ||
                          target.rfind("http://[::1]", 0) == 0;
    // An empty base address would be a prefix of any URL and silence the warning, hence the second
    // test.
    const bool metadata = target.rfind(settings.metadataBaseUrl, 0) == 0 && !settings.metadataBaseUrl.empty();
    // exchange stands last, so the flag is set by the first URL that deserves the warning and not
    // by a loopback or HTTPS one. The warning then appears once per process.
    if (target.rfind("http://", 0) == 0 && !loopback && !metadata && !warned.exchange(true)) {
      LOG(WARNING) << "Credential URL " << qvo_auth::shownUrl(target)
                   << " uses plain HTTP: the credentials travel unprotected";
    }
  }
  if (!client) {
    LOG(ERROR) << "getHttpClient failed";
    co_return nullptr;
  }
  auto request = std::make_shared<QvoHttpRequest>();
  request->setUrl(str(target));
  request->setMethod(QvoHttpMethod::GET);
  auto response = std::make_shared<QvoHttpResponse>();
  co_await client->asyncSendRequest(request, response);
  // The URL may carry user information or keys in its query: neither is shown.
  const std::string shown = qvo_auth::shownUrl(target);
  if (!response->isOk()) {
    LOG(WARNING) << "Fail to get secret from server " << shown;
    ctx->setError(kSourceFailure, "Failed to get secret from server " + shown + " after " +
                                      std::to_string(options->getRetryCount()) + " retries.");
    co_return nullptr;
  }
  // The body is held in a local because the view passed on points into it. A null body is read as
  // empty text and ends in the parse error below.
  const auto body = response->getBody();
  auto [id, secret, token] = readJsonKeys(body ? std::string_view(*body) : std::string_view());
  // Unlike a secrets file, a URL must deliver the token as well, since it hands out temporary
  // credentials.
  if (!id || !secret || !token) {
    LOG(WARNING) << "Json object from STS MetaService hasn't all member";
    ctx->setError(kSourceFailure, "Failed to parse sts response from server " + shown);
    co_return nullptr;
  }
  LOG(INFO) << "Successfully get Secrets with AccessKeyId: " << *id << " from " << shown;
  // The current time goes along with credentials from a URL; those from files and from the cluster
  // service are built without it.
  co_return std::make_shared<QvoAuthCredentials>(id, secret, token, CommonTimer::currentTimeMillis());
}

// A null member in the result means that the name was missing or its value was not a string, and
// the caller decides which ones it needs. An empty string counts as present.
QvoCorvaneMetaClient::JsonKeys QvoCorvaneMetaClient::readJsonKeys(std::string_view text) {
  JsonKeys keys;
  rapidjson::Document doc;
  // Iterative: a reply nested deep cannot run the stack out.
  if (doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size()).HasParseError()) {
    // The text may hold keys, so the log shows its length and not its content.
    LOG(WARNING) << "Json credential document does not parse, length " << text.size();
    return keys;
  }
  // FindMember may be called on an object alone, so an array or a bare value gives no keys.
  if (!doc.IsObject()) return keys;
  auto member = [&](const char* name) -> StrPtr {
    auto it = doc.FindMember(name);
    if (it == doc.MemberEnd() || !it->value.IsString()) return nullptr;
    // The value is copied with its length: the document's memory goes away on return, and a JSON
    // string may contain zero bytes.
    return str(std::string(it->value.GetString(), it->value.GetStringLength()));
  };
  keys.accessKeyId = member("AccessKeyId");
  keys.accessKeySecret = member("AccessKeySecret");
  keys.securityToken = member("SecurityToken");
  return keys;
}

// ---- instance role ----

bool QvoCorvaneMetaClient::isValidRoleName(const std::string& name) {
  // The name is appended to the metadata URL, so characters that would start a new path part or a
  // query, such as '/' and '?', are refused. From 1 to 128 characters are accepted.
  if (name.empty() || name.size() > 128) return false;
  // isalnum is undefined for negative values, so bytes from 0x80 up must be read as unsigned.
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '+' || c == '=' || c == ',' || c == '.' || c == '@' || c == '_' || c == '-')) {
      return false;
    }
  }
  return true;
}

StrPtr QvoCorvaneMetaClient::getGzrRoleName() const {
  std::lock_guard<std::mutex> lock(_roleLock);
  return _currentRoleName;
}

// The given name is a fallback: it is stored first and then replaced when the metadata service
// answers with a valid one. An empty argument keeps the current name. Failures are logged, not
// returned.
qvrt::coro::Lazy<void> QvoCorvaneMetaClient::setGzrRoleName(StrPtr roleName) {
  if (!QvoStrUtil::isEmpty(roleName)) {
    // The lock ends with this block. It must not be held over the co_await below, where the
    // coroutine may resume on another thread.
    std::lock_guard<std::mutex> lock(_roleLock);
    _currentRoleName = roleName;
  }
  const Settings settings = getSettings();
  const std::string url = settings.metadataBaseUrl + _roleCredentialsPath;
  auto options = plainOptions(settings, settings.serviceRetryCount);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto client = httpClient(ctx, options);
  if (!client) {
    LOG(ERROR) << "getHttpClient failed";
    co_return;
  }
  auto request = std::make_shared<QvoHttpRequest>();
  request->setUrl(str(url));
  request->setMethod(QvoHttpMethod::GET);
  auto response = std::make_shared<QvoHttpResponse>();
  co_await client->asyncSendRequest(request, response);
  if (response->isOk()) {
    std::string name = *response->getBody();
    // The listing ends its line; the name is what precedes the line end.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    // An empty listing means that no role is bound. Storing the empty name makes
    // getCredentialsFromGzrService report that instead of asking for a role that is not there.
    if (name.empty()) {
      std::lock_guard<std::mutex> lock(_roleLock);
      _currentRoleName = str("");
    } else if (isValidRoleName(name)) {
      std::lock_guard<std::mutex> lock(_roleLock);
      _currentRoleName = str(name);
    } else {
      // getGzrRoleName takes _roleLock itself and the mutex is not recursive, so this branch must
      // not hold it.
      LOG(WARNING) << "Instance metadata service " << url << " answered a role name that is not valid ("
                   << name.size() << " bytes), use role " << QvoStrUtil::toPrint(getGzrRoleName());
    }
    co_return;
  }
  LOG(WARNING) << "Tried " << options->getRetryCount() << " times, failed to request " << url << " with error "
               << response->getStatus()->toString() << ", use default role "
               << QvoStrUtil::toPrint(getGzrRoleName());
}

qvrt::coro::Lazy<CredentialsPtr> QvoCorvaneMetaClient::getCredentialsFromGzrService(CtxPtr ctx) {
  LOG(INFO) << "Update vos auth: will get token from GZR service";
  // The name is read once, so the one that is checked is also the one that goes into the URL.
  StrPtr role = getGzrRoleName();
  if (QvoStrUtil::isEmpty(role)) {
    LOG(INFO) << "the GZR hasn't bind any role";
    ctx->setError(kSourceFailure, "the GZR hasn't bind any role");
    co_return nullptr;
  }
  // A configured name goes into the URL as well: it must be a role name, nothing more.
  if (!isValidRoleName(*role)) {
    LOG(WARNING) << "the GZR role name is not valid";
    ctx->setError(kSourceFailure, "the GZR role name is not valid");
    co_return nullptr;
  }
  VLOG(99) << "get the GZR roleName with " << *role;
  const Settings settings = getSettings();
  // The parts are joined without a separator, so the slashes have to come from the base address
  // and the path.
  auto credentials = co_await getCredentialsFromUrl(ctx, str(settings.metadataBaseUrl + _roleCredentialsPath + *role));
  if (!ctx->isOk()) co_return nullptr;
  co_return credentials;
}

// ---- cluster credential service ----

qvrt::coro::Lazy<StrPtr> QvoCorvaneMetaClient::trySend(CtxPtr ctx, std::string path, std::string defaultValue) {
  // Asks consecutive ports in turn, and the first good answer wins. With port 9000 and a count of
  // 3 these are 9000, 9001 and 9002; a count below 1 is taken as 1.
  const Settings settings = getSettings();
  const int32_t count = settings.clusterPortCount < 1 ? 1 : settings.clusterPortCount;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t port = settings.clusterPort + i;
    const std::string url = "http://" + settings.clusterHost + ":" + std::to_string(port) + path;
    // The retry count applies to a single port, so the longest wait grows with the number of
    // ports.
    auto options = plainOptions(settings, settings.serviceRetryCount);
    auto client = httpClient(ctx, options);
    if (!client) {
      LOG(ERROR) << "getHttpClient failed";
      co_return str(defaultValue);
    }
    auto request = std::make_shared<QvoHttpRequest>();
    request->setUrl(str(url));
    request->setMethod(QvoHttpMethod::GET);
    auto response = std::make_shared<QvoHttpResponse>();
    co_await client->asyncSendRequest(request, response);
    if (response->isOk()) {
      // Any local user may listen on these ports: say which one was trusted.
      if (i > 0) LOG(WARNING) << "MetaServer answered " << path << " on port " << port << ", not on " << settings.clusterPort;
      VLOG(3) << "MetaServer answered " << path << " on port " << port;
      co_return response->getBody();
    }
    LOG(WARNING) << "Failed to request " << url << " from MetaServer with error " << response->getStatus()->toString();
  }
  const std::string text = "Failed to request " + path + " from MetaServer, using default value: " + defaultValue;
  LOG(WARNING) << text;
  // The default is returned together with an error, so a caller that keeps its context can tell it
  // from a real answer.
  ctx->setError(kSourceFailure, text);
  co_return str(defaultValue);
}

// The context is dropped here and in the two getters below, so a failure shows just as
// _roleValueDefault. That default must therefore be a text the service would not give as a real
// value.
qvrt::coro::Lazy<StrPtr> QvoCorvaneMetaClient::getRoleAccessKeyId() {
  co_return co_await trySend(std::make_shared<QvoHandleCtx>(), _roleAccessKeyIdPath, _roleValueDefault);
}

qvrt::coro::Lazy<StrPtr> QvoCorvaneMetaClient::getRoleAccessKeySecret() {
  co_return co_await trySend(std::make_shared<QvoHandleCtx>(), _roleAccessKeySecretPath, _roleValueDefault);
}

qvrt::coro::Lazy<StrPtr> QvoCorvaneMetaClient::getRoleSecurityToken() {
  co_return co_await trySend(std::make_shared<QvoHandleCtx>(), _roleSecurityTokenPath, _roleValueDefault);
}

qvrt::coro::Lazy<CredentialsPtr> QvoCorvaneMetaClient::getCredentialsFromPyxService(CtxPtr ctx) {
  LOG(INFO) << "Update vos auth: will get token from PYX meta server";
  auto id = co_await getRoleAccessKeyId();
  auto secret = co_await getRoleAccessKeySecret();
  auto token = co_await getRoleSecurityToken();
  // One default among the three discards the whole set, because a key, its secret and its token
  // are of use together and not apart.
  if (QvoStrUtil::equals(id, _roleValueDefault) || QvoStrUtil::equals(secret, _roleValueDefault) ||
      QvoStrUtil::equals(token, _roleValueDefault)) {
    ctx->setError(kSourceFailure, "failed to get token from PYX meta server.");
    co_return nullptr;
  }
  co_return std::make_shared<QvoAuthCredentials>(id, secret, token);
}

// Returns the cached member or fetches it, blocking the calling thread. The lock is kept during
// the request, so threads arriving meanwhile wait and find the answer instead of asking again.
// Region and network type share this lock and also wait for one another.
StrPtr QvoCorvaneMetaClient::cachedQuery(StrPtr& cached, const std::string& path, const std::string& defaultValue) {
  std::lock_guard<std::mutex> lock(_cacheLock);
  // An empty answer is not treated as cached, so the next call asks again.
  if (!QvoStrUtil::isEmpty(cached)) return cached;
  auto ctx = std::make_shared<QvoHandleCtx>();
  StrPtr result = qvrt::coro::syncAwait(trySend(ctx, path, defaultValue));
  std::string lower = result ? *result : std::string();
  // ASCII letters alone are lowered, whatever the locale: "CN-North" becomes "cn-north". A default
  // value passes through here too.
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto value = str(lower);
  // A default is returned but not kept, so a service that was down for a moment is asked again
  // next time.
  if (ctx->isOk()) cached = value;
  return value;
}

StrPtr QvoCorvaneMetaClient::getClusterRegionName() {
  return cachedQuery(_clusterRegion, _clusterRegionPath, getSettings().clusterRegionDefault);
}

StrPtr QvoCorvaneMetaClient::getClusterNetworkType() {
  return cachedQuery(_clusterNetworkType, _clusterNetworkTypePath, _clusterNetworkTypeDefault);
}

// ---- token service ----

qvrt::coro::Lazy<CredentialsPtr> QvoCorvaneMetaClient::getCredentialsFromSts(CtxPtr ctx, OptionsPtr options) {
  // Exchanges the long-term keys in the properties for temporary ones. The required properties are
  // checked before a request is made, and the answer is accepted when it has an id, a secret and a
  // token.
  LOG(INFO) << "Update vos auth: client will get token from STS service with AssumeRole";
  auto properties = options ? options->getProperties() : nullptr;
  if (!properties) {
    ctx->setError(kSourceFailure,
                  "Failed to get secret from STS with ASSUME_ROLE, because the credential properties is empty.");
    co_return nullptr;
  }
  // The checks below call empty() on the results directly, so they count on a missing property
  // coming back as an empty string and not as null.
  auto read = [&properties](const StrPtr& key) { return getProviderProperty(properties, key); };
  auto accessKeyId = read(QvoAuthConfigKeys::AR_STS_ACCESS_KEY_ID);
  auto accessKeySecret = read(QvoAuthConfigKeys::AR_STS_ACCESS_KEY_SECRET);
  auto endpoint = read(QvoAuthConfigKeys::AR_STS_ENDPOINT);
  auto retryCount = read(QvoAuthConfigKeys::AR_STS_RETRY_COUNT);
  auto retryInterval = read(QvoAuthConfigKeys::AR_STS_RETRY_INTERVAL_MILLIS);
  auto roleArn = read(QvoAuthConfigKeys::AR_ROLE_ARN);
  auto sessionName = read(QvoAuthConfigKeys::AR_ROLE_SESSION_NAME);
  auto policy = read(QvoAuthConfigKeys::AR_POLICY);
  auto duration = read(QvoAuthConfigKeys::AR_DURATION_SECONDS);
  auto assumeRoleFor = read(QvoAuthConfigKeys::AR_ASSUME_ROLE_FOR);
  if (accessKeyId->empty() || accessKeySecret->empty()) {
    ctx->setError(kSourceFailure, "Failed to get STS AK for ASSUME_ROLE.");
    co_return nullptr;
  }
  if (roleArn->empty()) {
    ctx->setError(kSourceFailure, "Failed to get secret from STS with ASSUME_ROLE, because roleArn is empty.");
    co_return nullptr;
  }
  if (sessionName->empty()) {
    ctx->setError(kSourceFailure,
                  "Failed to get secret from STS with ASSUME_ROLE, because roleSessionName is empty.");
    co_return nullptr;
  }
  // These keys merely sign the call and are not what the caller receives. They are long-term keys,
  // hence the empty token.
  auto signing = std::make_shared<QvoAuthCredentials>(accessKeyId, accessKeySecret, str(""), 0);
  auto httpOptions = std::make_shared<QvoAuthStsHttpOptions>(endpoint, signing);
  // Milliseconds: five seconds to connect and thirty for the request.
  httpOptions->setConnectionTimeout(5000);
  httpOptions->setTimeout(30000);
  httpOptions->setIdleTimeout(30000);
  httpOptions->setEnableHttps(true);
  int32_t count = 0;
  // A missing or unreadable number leaves the option at its own default, so a bad setting does not
  // stop the call.
  if (!retryCount->empty() && QvoStrUtil::stoi(retryCount, count)) httpOptions->setRetryCount(count);
  int64_t interval = 0;
  if (!retryInterval->empty() && QvoStrUtil::stoll(retryInterval, interval)) httpOptions->setRetryInterval(interval);
  int64_t seconds = 0;
  // seconds means something just when this is true; otherwise the call is sent without a duration.
  bool hasDuration = !duration->empty() && QvoStrUtil::stoll(duration, seconds);

  // The call gets its own context, so its error code can be logged and then replaced by the one
  // the sources here share.
  auto callCtx = std::make_shared<QvoHandleCtx>();
  std::shared_ptr<QvoAuthCredentials> credentials;
  bool hasResponse = false;
  // The two call types are set up separately, so a new common parameter has to be added in both
  // branches.
  if (assumeRoleFor->empty()) {
    QvoAuthStsAssumeRoleCall call(httpOptions);
    call.setRoleArn(roleArn);
    call.setRoleSessionName(sessionName);
    call.setPolicy(policy);
    if (hasDuration) call.setDurationSeconds(seconds);
    co_await call.asyncExecute(callCtx);
    // The response is noted apart from the credentials because both calls end with their block,
    // while the messages below still need to know which of the two was missing.
    hasResponse = call.getResponse() != nullptr;
    if (hasResponse) credentials = call.getResponse()->getCredentials();
  } else {
    QvoAuthStsAssumeRoleWithServiceIdentityCall call(httpOptions);
    call.setRoleArn(roleArn);
    call.setRoleSessionName(sessionName);
    call.setPolicy(policy);
    call.setAssumeRoleFor(assumeRoleFor);
    if (hasDuration) call.setDurationSeconds(seconds);
    co_await call.asyncExecute(callCtx);
    hasResponse = call.getResponse() != nullptr;
    if (hasResponse) credentials = call.getResponse()->getCredentials();
  }
  // This text goes to the log, and the similar one below goes to the context.
  const std::string failure = "Fail to get secrets from STS with roleArn: " + *roleArn + " , roleSessionName: " +
                              *sessionName;
  const std::string status = "Failed to get secrets from STS with roleArn: " + *roleArn + " roleSessionName: " +
                             *sessionName;
  if (!callCtx->isOk()) {
    // The call's message may quote the service's error document: it is passed on, not logged.
    LOG(WARNING) << failure << " , ErrorCode: " << callCtx->getErrCode() << " , ErrorMessage: ["
                 << QvoStrUtil::strSize(callCtx->getErrMsg()) << " characters]";
    ctx->setError(kSourceFailure, callCtx->getErrMsg());
    co_return nullptr;
  }
  if (!hasResponse) {
    LOG(WARNING) << failure;
    ctx->setError(kSourceFailure, status);
    co_return nullptr;
  }
  // Temporary credentials without their token are refused by the service, so a partial answer
  // counts as a failure.
  if (!credentials || QvoStrUtil::isEmpty(credentials->getAccessKeyId()) ||
      QvoStrUtil::isEmpty(credentials->getAccessKeySecret()) || QvoStrUtil::isEmpty(credentials->getSecurityToken())) {
    LOG(WARNING) << failure << " credential is null";
    ctx->setError(kSourceFailure, status);
    co_return nullptr;
  }
  // Stamped with the local clock on arrival, as is done for credentials from a URL.
  credentials->setLastUpdatedTime(CommonTimer::currentTimeMillis());
  LOG(INFO) << "Successfully get secrets with AccessKeyId: " << *credentials->getAccessKeyId() << " from STS";
  co_return credentials;
}
