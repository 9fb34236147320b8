// GetVolumeFileInfo calls per second through the catalog client (credentials, derived signing
// key, the JSON reply read and mapped) against a libcurl keep-alive loop sending pre-signed GETs
// to the same fake catalog service, on 1 and 8 threads. The fake answers from memory.
// Goal: the client at 0.7x of the curl loop or better.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/marsk/call/marsk_inner_calls.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_handle_ctx.h"
#include "testing/fake_catalog_service.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
StrPtr bs(const std::string& s) { return std::make_shared<std::string>(s); }

qvo::testing::FakeCatalogService& catalog() {
  static auto* service = [] {
    auto* s = new qvo::testing::FakeCatalogService({.keys = {{"AK", "SECRET", ""}}, .region = "bench"});
    s->addVolume("cat", {.volumeId = "v1", .storageLocation = "vos://bucket/home"});
    s->putFile("cat", "v1", "/dir/file.bin", {.length = 1 << 20, .md5 = "0123456789abcdef"});
    return s;
  }();
  return *service;
}

std::shared_ptr<MarskHttpOptions> benchOptions() {
  static auto options = [] {
    auto o = std::make_shared<MarskHttpOptions>(
        bs(catalog().endpoint()), std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(bs("AK"), bs("SECRET")));
    o->setRegion(bs("bench"));
    return o;
  }();
  return options;
}

void clientGetFileInfo(benchmark::State& state) {
  auto options = benchOptions();
  for (auto _ : state) {
    MarskGetVolumeFileInfoInnerCall call(options);
    call.setCatalogId(bs("cat"));
    call.setVolumeId(bs("v1"));
    call.setFilePath(bs("/dir/file.bin"));
    auto ctx = std::make_shared<QvoHandleCtx>();
    call.execute(ctx);
    if (!ctx->isOk() || call.getResponse()->getFileStatus().Length != (1 << 20)) {
      state.SkipWithError("GetVolumeFileInfo failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  // Connections the fake accepted so far: the client keeps its connections alive.
  if (state.thread_index() == 0) state.counters["connections"] = static_cast<double>(catalog().server().acceptedConnections());
}

size_t discardBody(char*, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(size * n, 'x');
  return size * n;
}

// The URL and headers of one request prepared and signed by the client's own preparation.
struct PreSigned {
  std::string url;
  std::vector<std::string> headers;
};

const PreSigned& preSigned() {
  static PreSigned signedRequest = [] {
    MarskGetVolumeFileInfoInnerCall call(benchOptions());
    call.setCatalogId(bs("cat"));
    call.setVolumeId(bs("v1"));
    call.setFilePath(bs("/dir/file.bin"));
    auto request = call.getRequest();
    request->setAuthCredentials(std::make_shared<QvoAuthCredentials>(bs("AK"), bs("SECRET")));
    request->internalPrepareRequest();
    PreSigned p;
    p.url = *request->getUrl();
    for (const auto& [name, value] : request->getHeaders()) p.headers.push_back(name + ": " + (value ? *value : ""));
    return p;
  }();
  return signedRequest;
}

void curlPreSignedGet(benchmark::State& state) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const PreSigned& p = preSigned();
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& h : p.headers) headers = curl_slist_append(headers, h.c_str());
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, p.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    body.clear();
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK || (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200)) {
      state.SkipWithError("curl GET failed");
      break;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(clientGetFileInfo)->Name("GetVolumeFileInfo/client")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(curlPreSignedGet)->Name("GetVolumeFileInfo/curl_presigned")->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
