// The catalog volume store against what it stands on, in one run on loopback fakes:
//  - reading a 256 MiB volume file (QVO_VOLUME_BENCH_MB for another size) through wyke:// against
//    the same object read through vos:// on the same fake object store. Goal: 0.95x or better (the
//    volume adds nothing on the data path).
//  - listing a directory of 10,000 entries through qvo_listDir, all at once and paged by 1000
//    (start-after the last name of a page), against libcurl fetching the same signed listings and
//    parsing each into a RapidJSON DOM. Goal: 0.8x of the entries per second or better.
// The fakes answer from memory; the catalog checks every signature.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_store.h"
#include "core/marsk/call/marsk_inner_calls.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/qvo_auth_credentials.h"
#include "qvo_api.h"
#include "testing/fake_catalog_service.h"
#include "testing/fake_object_store.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
StrPtr vs(const std::string& s) { return std::make_shared<std::string>(s); }

constexpr const char* kKey = "AKBENCH";
constexpr const char* kSecret = "bench-secret";
constexpr const char* kRegion = "bench";
// A whole multiple of kPage: a paged listing takes 10000 / 1000 = 10 requests. The catalog's page
// size and the steps of signedListings both use kPage and must agree, or the prepared pages would
// leave gaps or overlap.
constexpr int kEntries = 10000;
constexpr int kPage = 1000;

int64_t fileSize() {
  const char* mb = std::getenv("QVO_VOLUME_BENCH_MB");
  return (mb != nullptr ? std::atoll(mb) : 256) * 1048576LL;
}

// Zero-padded to five digits so that name order is number order (f00999 before f01000).
// Start-after paging depends on it, and signedListings computes the last name of a page from its
// index alone.
std::string entryName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%05d", i);
  return name;
}

// The two fakes and the two stores on them, shared by the benchmarks below. Members are destroyed
// in reverse order, so the stores go before the fakes they talk to; keep the fakes declared first.
struct World {
  std::unique_ptr<qvo::testing::FakeCatalogService> catalog;
  std::unique_ptr<qvo::testing::FakeObjectStore> objects;
  std::unique_ptr<BenchStore> volume;
  std::unique_ptr<BenchStore> object;
  int64_t size = fileSize();

  World() {
    catalog = std::make_unique<qvo::testing::FakeCatalogService>(qvo::testing::FakeCatalogService::Options{
        .keys = {{kKey, kSecret, ""}}, .region = kRegion, .pageSize = kPage, .fullUriPaths = true});
    catalog->addVolume("clg-bench", {.volumeId = "vol", .storageLocation = "vos://vbench/home/"});
    objects = std::make_unique<qvo::testing::FakeObjectStore>(qvo::testing::FakeObjectStore::Options{
        .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{kKey, kSecret, "", false}}});
    objects->createBucket("vbench");
    std::string data(static_cast<size_t>(size), '\0');
    // Sets one byte in each 4096 to the low eight bits of its block number, so block 257 gets 1;
    // the other bytes stay zero. readWhole counts bytes and does not compare them.
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(i / 4096);
    objects->putObject("vbench", "home/big", std::move(data));
    catalog->putFile("clg-bench", "vol", "/big", {.length = size, .modificationTime = 1});
    // The listed files exist as catalog records alone, with no objects behind them, since a
    // listing reads no file data.
    for (int i = 0; i < kEntries; ++i) catalog->putFile("clg-bench", "vol", "/list/" + entryName(i), {.length = i});
    // Settings common to both stores, so that the two reads differ by the volume layer and not by
    // how the data side is configured.
    const std::map<std::string, std::string> data_side = {
        {"fs.vos.https.enable", "false"}, {"fs.vos.second.level.domain.enable", "true"},
        {"fs.vos.tmp.data.cleaner.enable", "false"}, {"fs.vos.metrics.level", "0"}};
    std::map<std::string, std::string> v = data_side;
    v.insert({{"fs.wyke.endpoint", catalog->endpoint()}, {"fs.wyke.region", kRegion}, {"fs.wyke.accessKeyId", kKey},
              {"fs.wyke.accessKeySecret", kSecret}, {"fs.wyke.https.enable", "false"},
              {"fs.wyke.data.endpoint", objects->endpoint()}});
    volume = std::make_unique<BenchStore>("wyke://clg-bench/volume/vol", v);
    std::map<std::string, std::string> o = data_side;
    o.insert({{"fs.vos.endpoint", objects->endpoint()}, {"fs.vos.accessKeyId", kKey},
              {"fs.vos.accessKeySecret", kSecret}});
    object = std::make_unique<BenchStore>("vos://vbench/", o);
  }

  // Built on the first call and kept until the process ends. The benchmarks call it before their
  // timing loops, so filling the fakes is not measured.
  static World& get() {
    static World world;
    return world;
  }
};

void readWhole(benchmark::State& state, bool throughVolume) {
  World& w = World::get();
  BenchStore& store = throughVolume ? *w.volume : *w.object;
  if (!store.ok()) {
    state.SkipWithError(BenchStore::status(store.ctx()).c_str());
    return;
  }
  const std::string uri = throughVolume ? "wyke://clg-bench/volume/vol/big" : "vos://vbench/home/big";
  std::vector<char> buf(4 << 20);
  // Open and close are inside the timed loop, so a round includes what each path spends before its
  // first byte.
  for (auto _ : state) {
    qvo_io_context_t io = qvo_open(store.ctx(), uri.c_str(), QVO_OPEN_READ_ONLY, 0, nullptr);
    if (io == nullptr) {
      state.SkipWithError(BenchStore::status(store.ctx()).c_str());
      return;
    }
    qvo_handle_ctx_t s = qvo_createHandleCtx2(store.store(), io);
    qvo_freeIOContext(io);
    int64_t total = 0;
    for (;;) {
      const int64_t n = qvo_read(s, buf.data(), static_cast<int64_t>(buf.size()), nullptr);
      // Zero or less ends the loop for the end of the file and for an error alike; the comparison
      // of total with the file size below tells them apart.
      if (n <= 0) break;
      total += n;
    }
    qvo_close(s, nullptr);
    qvo_freeHandleCtx(s);
    if (total != w.size) {
      state.SkipWithError("short read");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * w.size);
}

// Unpaged, one call has to return all the entries. Paged, each round asks for what follows the
// marker: the first page, with an empty marker, ends at f00999, the next starts at f01000, and so
// on until a page is not truncated.
void listThroughLibrary(benchmark::State& state, bool paged) {
  World& w = World::get();
  if (!w.volume->ok()) {
    state.SkipWithError(BenchStore::status(w.volume->ctx()).c_str());
    return;
  }
  const std::string dir = "wyke://clg-bench/volume/vol/list";
  for (auto _ : state) {
    int64_t seen = 0;
    std::string marker;
    for (;;) {
      qvo_options_t options = qvo_createOptions();
      if (paged) {
        qvo_setOption(options, "QVO_LIST_OPTS_IS_ITERATIVE", "true");
        qvo_setOption(options, "QVO_LIST_OPTS_MARKER", marker.c_str());
      }
      qvo_list_dir_result_t list = qvo_listDir(w.volume->ctx(), dir.c_str(), false, options);
      qvo_freeOptions(options);
      if (list == nullptr) {
        state.SkipWithError(BenchStore::status(w.volume->ctx()).c_str());
        return;
      }
      const int64_t n = qvo_getListDirResultSize(list);
      seen += n;
      // The n > 0 test also protects the index n - 1 below, which would wrap to a huge unsigned
      // value for an empty page, and stops a loop whose marker could not advance.
      const bool more = paged && qvo_isListDirResultTruncated(list) && n > 0;
      if (more) {
        // Copied into a string before the list is freed. The marker is the bare name after the
        // last slash, not the full path: .../list/f00999 gives f00999.
        const std::string last = qvo_getFileStatusPath(qvo_getListDirFileStatus(list, static_cast<uint64_t>(n - 1)));
        marker = last.substr(last.rfind('/') + 1);
      }
      qvo_freeListDirResult(list);
      if (!more) break;
    }
    if (seen != kEntries) {
      state.SkipWithError("listing incomplete");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// The listing requests as the client signs them: the whole directory, or one per page.
std::vector<std::pair<std::string, std::vector<std::string>>> signedListings(bool paged) {
  // Called before the timing loop, so signing is not part of curl's figure; every iteration sends
  // the same prepared URLs and headers again.
  auto options = std::make_shared<MarskHttpOptions>(
      vs(World::get().catalog->endpoint()), std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(vs(kKey), vs(kSecret)));
  options->setRegion(vs(kRegion));
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  auto take = [&out](const std::shared_ptr<MarskHttpRequest>& request) {
    // The order matters: credentials go in first, then the request is prepared, and only then are
    // its headers and URL copied out for curl.
    request->setAuthCredentials(std::make_shared<QvoAuthCredentials>(vs(kKey), vs(kSecret)));
    request->internalPrepareRequest();
    std::vector<std::string> headers;
    for (const auto& [name, value] : request->getHeaders()) headers.push_back(name + ": " + (value ? *value : ""));
    out.emplace_back(*request->getUrl(), headers);
  };
  if (!paged) {
    MarskListVolumeFilesInnerCall call(options);
    call.setCatalogId(vs("clg-bench"));
    call.setVolumeId(vs("vol"));
    call.setFilePath(vs("/list"));
    take(call.getRequest());
    return out;
  }
  for (int start = 0; start < kEntries; start += kPage) {
    MarskListVolumeFilesBatchInnerCall call(options);
    call.setCatalogId(vs("clg-bench"));
    call.setVolumeId(vs("vol"));
    call.setFilePath(vs("/list"));
    // The page from index 1000 starts after f00999. Names are predictable, so all pages can be
    // prepared without reading a reply; the first page has no start-after.
    if (start > 0) call.setStartAfter(vs(entryName(start - 1)));
    take(call.getRequest());
  }
  return out;
}

// libcurl may deliver a body in several pieces, so each is appended. Returning a count other than
// size * n would make it abort the transfer.
size_t collectBody(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void listThroughCurl(benchmark::State& state, bool paged) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const auto requests = signedListings(paged);
  // One handle for all requests lets libcurl keep its connection open between them. It writes into
  // the same body string throughout, which is why that is cleared before each request.
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    int64_t seen = 0;
    for (const auto& [url, headerLines] : requests) {
      curl_slist* headers = nullptr;
      for (const auto& h : headerLines) headers = curl_slist_append(headers, h.c_str());
      body.clear();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      long status = 0;
      // An HTTP error status still counts as CURLE_OK here, so the status is checked as well; the
      // comma expression fetches it only after a completed transfer.
      const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                      (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status == 200);
      // The list has to outlive the transfer, because the handle keeps just a pointer to it. The
      // next request sets a new list before performing.
      curl_slist_free_all(headers);
      if (!ok) {
        state.SkipWithError("curl GET failed");
        curl_easy_cleanup(curl);
        return;
      }
      rapidjson::Document doc;
      doc.Parse(body.data(), body.size());
      // The member is looked up before it is indexed, because RapidJSON asserts on indexing a
      // missing one.
      if (doc.HasParseError() || !doc.HasMember("FileStatuses") || !doc["FileStatuses"].IsArray()) {
        state.SkipWithError("listing did not parse");
        curl_easy_cleanup(curl);
        return;
      }
      seen += doc["FileStatuses"].Size();
    }
    if (seen != kEntries) {
      state.SkipWithError("listing incomplete");
      break;
    }
  }
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// Rates use wall-clock time, since the benchmark thread's CPU time would leave out waiting for
// replies. The last argument picks the path: true reads through the volume, false reads the object
// directly.
BENCHMARK_CAPTURE(readWhole, wyke, true)->Name("read/wyke")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readWhole, vos, false)->Name("read/vos")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(listThroughLibrary, all, false)->Name("list/library_all")->UseRealTime();
BENCHMARK_CAPTURE(listThroughLibrary, paged, true)->Name("list/library_paged_1000")->UseRealTime();
BENCHMARK_CAPTURE(listThroughCurl, all, false)->Name("list/curl_rapidjson_all")->UseRealTime();
BENCHMARK_CAPTURE(listThroughCurl, paged, true)->Name("list/curl_rapidjson_paged_1000")->UseRealTime();

}  // namespace
