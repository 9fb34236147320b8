/*
 * Serves a catalog API from memory over a local HTTP server, for volumes and files that a test
 * puts in. Each request on a known route is checked for method, action, headers and signature,
 * then gets a scripted reply if one is queued for its action, or else an answer built from the
 * stored volumes. The outcome goes to a log that the test can read back. Handlers and the test's
 * calls share this state, so volumes, scripts, log and public domain are used under one mutex.
 */
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <string_view>
#include <thread>

#include "testing/fake_catalog_service.h"

#include "runtime/json_text.h"

namespace qvo::testing {
namespace {

constexpr const char* kPrefix = "/marsk/api/posix/";

// Links the last part of the URL to an action name. That name must equal the x-zcs-action header,
// is the key of the script queues and selects the answer in serve().
struct Route {
  const char* path;
  const char* action;
};
constexpr Route kRoutes[] = {{"initVolume", "InitVolume"},
                             {"getVolumeFileInfo", "GetVolumeFileInfo"},
                             {"listVolumeFiles", "ListVolumeFiles"},
                             {"listVolumeFilesBatch", "ListVolumeFilesBatch"}};

// Fixed headers every catalog request carries, with their values (empty: any value).
constexpr std::pair<const char*, const char*> kRequiredHeaders[] = {
    {"accept", "application/json"},
    {"x-zcs-version", "2024-07-05"},
    {"x-zcs-signature-method", "HMAC-SHA1"},
    {"x-zcs-signature-version", "1.0"},
    {"x-sdk-invoke-type", "common"},
    {"x-sdk-client", ""},
    {"content-type", "application/x-www-form-urlencoded"},
    {"date", ""},
    {"authorization", ""},
};

// The root has an entry of its own under "/", put in by both addVolume() and putFile(), so a
// lookup of the root works like that of other paths.
struct VolumeState {
  CatalogVolume record;
  std::map<std::string, CatalogFileEntry> files;  // path inside the volume -> entry ("/" is implied)
};

// "/a/b" gives "/a", while "/a" and a path without a slash give "/", which is where the loop in
// putFile() ends.
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// Points into the given path without a copy, so it must not outlive that string. Without a slash,
// npos + 1 wraps to 0 and the whole path is the name.
std::string_view nameView(const std::string& path) { return std::string_view(path).substr(path.rfind('/') + 1); }

using FileRecord = std::pair<const std::string, CatalogFileEntry>;

// The path inside the volume: a full volume URI loses scheme, host and "/volume/<id>"; a trailing
// slash goes; the root is "/".
std::string insidePath(std::string p, const std::string& volumeId) {
  size_t scheme = p.find("://");
  if (scheme != std::string::npos) {
    size_t slash = p.find('/', scheme + 3);
    p = slash == std::string::npos ? "/" : p.substr(slash);
  }
  std::string volumePrefix = "/volume/" + volumeId;
  // The prefix must end at a slash or at the end of the path, so that id "v1" does not cut into
  // "/volume/v12/a".
  if (p.rfind(volumePrefix, 0) == 0 && (p.size() == volumePrefix.size() || p[volumePrefix.size()] == '/')) {
    p = p.substr(volumePrefix.size());
  }
  if (p.empty() || p[0] != '/') p = "/" + p;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string requestIdOf(uint64_t n) { return "fake-catalog-" + std::to_string(n); }

}  // namespace

// The result includes the quotes, so callers join it to a field name as it is.
std::string FakeCatalogService::jsonString(const std::string& text) {
  std::string out;
  qvrt::appendJsonString(out, text);
  return out;
}

// Builds the same body shape as Impl::error(), but with a fixed RequestId, since the request it
// will answer is not known yet.
CatalogReply CatalogReply::error(int status, const std::string& code, const std::string& message) {
  CatalogReply r;
  r.status = status;
  r.body = "{\"Code\":" + FakeCatalogService::jsonString(code) + ",\"Message\":" +
           FakeCatalogService::jsonString(message) + ",\"Success\":false,\"RequestId\":\"scripted\"}";
  r.headers.set("Content-Type", "application/json");
  return r;
}

// The body is sent unchanged, so it can also be something that is not valid JSON.
CatalogReply CatalogReply::raw(int status, std::string body, std::string contentType) {
  CatalogReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.set("Content-Type", std::move(contentType));
  return r;
}

// With pass set, answer() only waits and then serves the request from the stored volumes; the
// status and body of this reply are not used.
CatalogReply CatalogReply::delayed(std::chrono::milliseconds delay) {
  CatalogReply r;
  r.delay = delay;
  r.pass = true;
  return r;
}

// The mutex guards volumes, scripts, entries and options.publicDomain. It is not recursive, so
// handle(), answer() and serve() each take it only while no caller holds it. The remaining options
// are read without it and must stay unchanged once requests can arrive.
struct FakeCatalogService::Impl {
  explicit Impl(Options o)
      : options(std::move(o)),
        server(FakeHttpServer::Options{.tls = options.tls, .certificates = options.certificates, .port = options.port}) {}

  FakeHttpResponse json(int status, std::string body, const std::string& requestId) {
    FakeHttpResponse r = FakeHttpResponse::text(status, std::move(body), "application/json");
    r.headers.set("x-zcs-request-id", requestId);
    return r;
  }

  FakeHttpResponse error(int status, const std::string& code, const std::string& message, const std::string& rid) {
    return json(status,
                "{\"Code\":" + jsonString(code) + ",\"Message\":" + jsonString(message) +
                    ",\"Success\":false,\"RequestId\":" + jsonString(rid) + "}",
                rid);
  }

  // Leaves out the braces, so callers can add their own fields after it before closing the object.
  static std::string envelope(const std::string& rid) {
    return "\"Code\":\"200\",\"Message\":\"\",\"Success\":true,\"RequestId\":" + jsonString(rid);
  }

  // The entry's Path: the path inside the volume, or with Options::fullUriPaths the full volume URI.
  // Appended in place: a listing of many entries is one string grown once per entry.
  void appendEntryJson(std::string& out, const std::string& catalog, const std::string& volumeId,
                       const std::string& path, const CatalogFileEntry& e) const {
    // The name comes with its comma, quotes and colon, so only the value is escaped.
    auto field = [&out](const char* name, std::string_view value) {
      out += name;
      qvrt::appendJsonString(out, value);
    };
    out += "{\"Path\":";
    if (options.fullUriPaths) {
      qvrt::appendJsonString(out, "wyke://" + catalog + "/volume/" + volumeId + (path == "/" ? "" : path));
    } else {
      qvrt::appendJsonString(out, path);
    }
    field(",\"Name\":", path == "/" ? std::string_view() : nameView(path));
    field(",\"Type\":", e.type);
    field(",\"Owner\":", e.owner);
    field(",\"Group\":", e.group);
    field(",\"Permission\":", e.permission);
    // An entry without a hash has no Md5Hash field at all, rather than an empty one.
    if (!e.md5.empty()) field(",\"Md5Hash\":", e.md5);
    out += ",\"ModificationTime\":";
    out += std::to_string(e.modificationTime);
    out += ",\"AccessTime\":";
    out += std::to_string(e.accessTime);
    out += ",\"Length\":";
    out += std::to_string(e.length);
    out += '}';
  }

  std::string entryJson(const std::string& catalog, const std::string& volumeId, const std::string& path,
                        const CatalogFileEntry& e) const {
    std::string s;
    appendEntryJson(s, catalog, volumeId, path, e);
    return s;
  }

  // "FileStatuses":[...] of the entries [begin, end).
  void appendEntries(std::string& out, const std::string& catalog, const std::string& volumeId,
                     const std::vector<const FileRecord*>& list, size_t begin, size_t end) const {
    // Room for about 200 bytes per entry saves repeated growth; longer entries still fit, as the
    // string grows when needed.
    out.reserve(out.size() + (end - begin) * 200 + 32);
    out += ",\"FileStatuses\":[";
    for (size_t i = begin; i < end; ++i) {
      if (i > begin) out += ',';
      appendEntryJson(out, catalog, volumeId, list[i]->first, list[i]->second);
    }
    out += ']';
  }

  // UpdateTime repeats the creation time, and fields that CatalogVolume does not supply here have
  // fixed values.
  static std::string volumeJson(const std::string& catalog, const CatalogVolume& v) {
    return "{\"VolumeId\":" + jsonString(v.volumeId) + ",\"CreateTime\":" + std::to_string(v.createTime) +
           ",\"UpdateTime\":" + std::to_string(v.createTime) + ",\"TenantId\":" + std::to_string(v.tenantId) +
           ",\"CatalogId\":" + jsonString(catalog) + ",\"VolumeName\":" + jsonString(v.volumeName) +
           ",\"VolumeType\":" + jsonString(v.volumeType) + ",\"Description\":null,\"StorageLocation\":" +
           jsonString(v.storageLocation) + ",\"KzmRule\":null,\"RefreshRule\":\"{}\",\"LatestRefreshTime\":null" +
           ",\"ObjectTableFullName\":\"\",\"ObjectTableIdentifier\":\"\",\"ObjectTableLocation\":null" +
           ",\"Owner\":\"owner\",\"CreateBy\":null,\"UpdateBy\":null}";
  }

  // Entries directly under `dir`, in name order.
  // The direct children of dir in name order: the paths under "dir/" come sorted from the map,
  // deeper ones are skipped.
  static std::vector<const FileRecord*> children(const VolumeState& v, const std::string& dir) {
    const std::string prefix = dir == "/" ? dir : dir + "/";
    std::vector<const FileRecord*> out;
    // For dir "/a" the prefix is "/a/": the scan starts at "/a/b", passes over "/a/b/c" because of
    // its further slash, and stops at "/ab". The size test drops the root's own entry when dir is
    // "/". The pointers returned lead into v.files, so the caller must hold the lock while using
    // them.
    for (auto it = v.files.lower_bound(prefix); it != v.files.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
      if (it->first.size() > prefix.size() && it->first.find('/', prefix.size()) == std::string::npos) {
        out.push_back(&*it);
      }
    }
    return out;
  }

  FakeHttpResponse handle(const FakeHttpRequest& request, const Route& route) {
    CatalogLogEntry entry;
    entry.arrival = std::chrono::steady_clock::now();
    entry.action = request.headers.value("x-zcs-action");
    entry.path = request.path;
    entry.params = request.queryParams();
    entry.authorization = request.headers.value("authorization");
    entry.date = request.headers.value("date");
    entry.securityToken = request.headers.value("x-zcs-security-token");
    // The counter is atomic and is raised first, so ids start at 1 and differ without taking the
    // mutex.
    std::string rid = requestIdOf(++requestCounter);
    FakeHttpResponse response = answer(request, route, entry, rid);
    entry.status = response.status;
    // Locked only after answer() has returned, because that takes the same mutex itself. Entries
    // are thus in the order requests finish, not the order they arrive; the arrival field keeps
    // the start time.
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(std::move(entry));
    return response;
  }

  // The checks run in a fixed order and the first that fails decides the reply; entry.verdict then
  // names it for the log. Scripts come after them, so a refused request uses up no scripted reply.
  FakeHttpResponse answer(const FakeHttpRequest& request, const Route& route, CatalogLogEntry& entry,
                          const std::string& rid) {
    entry.verdict = "OK";
    if (request.method != "GET") {
      entry.verdict = "method";
      return error(405, "InvalidMethod", "only GET", rid);
    }
    if (entry.action != route.action) {
      entry.verdict = "x-zcs-action";
      return error(400, "InvalidApi", "action does not name the route", rid);
    }
    for (const auto& [name, value] : kRequiredHeaders) {
      auto got = request.headers.get(name);
      // The header must be present in every case; its value is compared only when the table gives
      // one.
      if (!got || (value[0] != '\0' && *got != value)) {
        entry.verdict = name;
        return error(400, "MissingParameter", std::string("header ") + name, rid);
      }
    }
    // Without configured keys the signature is not checked and the verdict stays "OK".
    if (!options.keys.empty()) {
      std::string domain;
      {
        // Copied under the lock, because setPublicDomain() may change it while requests run.
        std::lock_guard<std::mutex> lock(mutex);
        domain = options.publicDomain;
      }
      CatalogSignatureVerifier verifier({options.keys, domain, options.region, options.service});
      auto verdict = verifier.verify(request, &entry.keyId);
      entry.verdict = CatalogSignatureVerifier::name(verdict);
      if (verdict != CatalogSignatureVerifier::Verdict::kOk) {
        return error(403, entry.verdict, "refused: " + entry.verdict, rid);
      }
    }
    // The reply is taken out of its queue under the lock, but the wait below happens without it,
    // so a delayed reply does not hold up other requests.
    std::optional<CatalogReply> scripted;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = scripts.find(route.action);
      if (it != scripts.end() && !it->second.empty()) {
        scripted = std::move(it->second.front());
        it->second.pop_front();
      }
    }
    if (scripted) {
      if (scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);
      if (!scripted->pass) {
        FakeHttpResponse r;
        r.status = scripted->status;
        r.body = scripted->body;
        r.headers = scripted->headers;
        return r;
      }
    }
    return serve(request, route, rid);
  }

  FakeHttpResponse serve(const FakeHttpRequest& request, const Route& route, const std::string& rid) {
    std::string catalog = request.queryParam("CatalogId").value_or("");
    std::string volumeId = request.queryParam("VolumeId").value_or("");
    // Held until the reply is built, since volume and the listed entries are references and
    // pointers into the stored maps.
    std::lock_guard<std::mutex> lock(mutex);
    auto vit = volumes.find({catalog, volumeId});
    if (vit == volumes.end()) return error(options.notFoundStatus, options.notFoundCode, "no such volume", rid);
    const VolumeState& volume = vit->second;
    std::string action = route.action;
    if (action == "InitVolume") {
      return json(200, "{" + envelope(rid) + ",\"Volume\":" + volumeJson(catalog, volume.record) + "}", rid);
    }
    // A request without FilePath means the root.
    std::string path = insidePath(request.queryParam("FilePath").value_or("/"), volumeId);
    auto fit = volume.files.find(path);
    if (fit == volume.files.end()) return error(options.notFoundStatus, options.notFoundCode, "no such path", rid);
    if (action == "GetVolumeFileInfo") {
      return json(200, "{" + envelope(rid) + ",\"FileStatus\":" + entryJson(catalog, volumeId, path, fit->second) + "}", rid);
    }
    // Listing a path that is not a directory gives that one entry.
    auto list = fit->second.type == "DIRECTORY" ? children(volume, path) : std::vector<const FileRecord*>{&*fit};
    std::string body = "{" + envelope(rid);
    if (action == "ListVolumeFiles") {
      appendEntries(body, catalog, volumeId, list, 0, list.size());
      body += '}';
      return json(200, std::move(body), rid);
    }
    // Paged: after the token's name, else after StartAfter; the token is "after:" + name.
    std::string after = request.queryParam("StartAfter").value_or("");
    // A continuation token takes precedence over StartAfter, and one without the "after:" prefix
    // is refused. substr(6) drops that prefix.
    if (auto token = request.queryParam("ContinuationToken")) {
      if (token->rfind("after:", 0) != 0) return error(400, "InvalidContinuationToken", "bad token", rid);
      after = token->substr(6);
    }
    // Siblings share their parent's path, so their order in the list is also the order of their
    // names, and skipping while the name is not greater than the marker is enough. The marker
    // itself need not exist any more.
    size_t start = 0;
    while (start < list.size() && !after.empty() && nameView(list[start]->first) <= after) ++start;
    // A page size of 0 counts as 1, so paging moves forward. With children a to e and a page size
    // of 2, the first page covers indexes 0 and 1, leaves 3 entries and returns "after:b"; the
    // next page starts at index 2.
    size_t end = std::min(list.size(), start + std::max<size_t>(options.pageSize, 1));
    appendEntries(body, catalog, volumeId, list, start, end);
    body += ",\"RemainingEntries\":" + std::to_string(list.size() - end);
    // No token is sent with the last page. When end is below the list size at least one entry was
    // taken, so list[end - 1] exists.
    if (end < list.size()) body += ",\"NextContinuationToken\":" + jsonString("after:" + nameOf(list[end - 1]->first));
    body += '}';
    return json(200, std::move(body), rid);
  }

  // Must stay ahead of server: members are initialized in declaration order, and the server's
  // initializer reads these options.
  Options options;
  FakeHttpServer server;
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, VolumeState> volumes;
  std::map<std::string, std::deque<CatalogReply>> scripts;
  std::vector<CatalogLogEntry> entries;
  std::atomic<uint64_t> requestCounter{0};
};

FakeCatalogService::FakeCatalogService() : FakeCatalogService(Options{}) {}

FakeCatalogService::FakeCatalogService(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  for (const Route& route : kRoutes) {
    // The handler keeps a plain pointer to the Impl and its own copy of the route. The pointer
    // holds because the destructor stops the server before the Impl goes away.
    Impl* impl = impl_.get();
    impl_->server.route("*", std::string(kPrefix) + route.path,
                        [impl, route](const FakeHttpRequest& r) { return impl->handle(r, route); }, true);
  }
}

// Stopped first, because the handlers use members declared after server, and those are destroyed
// before it.
FakeCatalogService::~FakeCatalogService() { impl_->server.stop(); }

FakeHttpServer& FakeCatalogService::server() { return impl_->server; }

std::string FakeCatalogService::endpoint() const { return "127.0.0.1:" + std::to_string(impl_->server.port()); }

void FakeCatalogService::addVolume(const std::string& catalog, CatalogVolume volume) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Adding a volume again replaces its record and resets the root entry, but keeps the files
  // already there. The id is read for the key before the volume is moved.
  auto& state = impl_->volumes[{catalog, volume.volumeId}];
  state.record = std::move(volume);
  CatalogFileEntry root;
  root.type = "DIRECTORY";
  state.files["/"] = root;
}

void FakeCatalogService::putFile(const std::string& catalog, const std::string& volumeId, const std::string& path,
                                 CatalogFileEntry entry) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Creates the volume if it is not there yet, with a default record.
  auto& state = impl_->volumes[{catalog, volumeId}];
  std::string p = insidePath(path, volumeId);
  // Adds the missing parent directories: "/a/b/c" brings in "/a/b" and "/a". emplace leaves an
  // entry that already exists as it is.
  for (std::string dir = parentOf(p); dir != "/"; dir = parentOf(dir)) {
    CatalogFileEntry d;
    d.type = "DIRECTORY";
    state.files.emplace(dir, d);
  }
  CatalogFileEntry root;
  root.type = "DIRECTORY";
  state.files.emplace("/", root);
  // Assignment replaces an existing entry, unlike the emplace calls above; for the path "/" it
  // replaces the root just added.
  state.files[p] = std::move(entry);
}

// On an existing path this replaces the entry itself; anything stored below it stays, as each path
// has its own key.
void FakeCatalogService::mkdir(const std::string& catalog, const std::string& volumeId, const std::string& path) {
  CatalogFileEntry d;
  d.type = "DIRECTORY";
  putFile(catalog, volumeId, path, d);
}

void FakeCatalogService::setPublicDomain(const std::string& suffix) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->options.publicDomain = suffix;
}

// New replies go behind those still waiting for the action. The action must be spelled as in the
// route table, such as "InitVolume", or no request will take them.
void FakeCatalogService::script(const std::string& action, std::vector<CatalogReply> replies) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto& queue = impl_->scripts[action];
  for (auto& r : replies) queue.push_back(std::move(r));
}

// Sums the queues of all actions; 0 means that every scripted reply has been taken.
size_t FakeCatalogService::pendingScript() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  size_t n = 0;
  for (const auto& [action, queue] : impl_->scripts) n += queue.size();
  return n;
}

// Returns a copy, so the caller can read it while further requests are being logged.
std::vector<CatalogLogEntry> FakeCatalogService::log() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->entries;
}

void FakeCatalogService::clearLog() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->entries.clear();
}

// Compares the action header as it was sent, so refused requests count too.
size_t FakeCatalogService::count(const std::string& action) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return static_cast<size_t>(std::count_if(impl_->entries.begin(), impl_->entries.end(),
                                           [&](const CatalogLogEntry& e) { return e.action == action; }));
}

}  // namespace qvo::testing
