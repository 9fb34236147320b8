#include "core/http/qvo_curl_api.h"

#include <dlfcn.h>

namespace {

struct Loaded {
  std::unique_ptr<CurlApi> api;
  std::string error;
};

template <typename Fn>
bool resolve(void* lib, const char* name, Fn& fn, std::string& error) {
  void* sym = dlsym(lib, name);
  if (sym == nullptr) {
    error = std::string("libcurl has no function ") + name;
    return false;
  }
  fn = reinterpret_cast<Fn>(sym);
  return true;
}

Loaded loadProcessCurl() {
  Loaded out;
  out.api = loadCurlApi("libcurl.so.4", out.error);
  if (out.api) {
    CURLcode rc = out.api->global_init(CURL_GLOBAL_ALL);
    if (rc != CURLE_OK) {
      out.error = std::string("libcurl failed to initialise: ") + out.api->easy_strerror(rc);
      out.api.reset();
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<CurlApi> loadCurlApi(const char* soname, std::string& error) {
  dlerror();
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    error = std::string("cannot load ") + soname + " for the curl HTTP back end: " + (why != nullptr ? why : "unknown");
    return nullptr;
  }
  auto api = std::make_unique<CurlApi>();
  bool ok = resolve(lib, "curl_global_init", api->global_init, error) &&
            resolve(lib, "curl_global_cleanup", api->global_cleanup, error) &&
            resolve(lib, "curl_easy_init", api->easy_init, error) &&
            resolve(lib, "curl_easy_cleanup", api->easy_cleanup, error) &&
            resolve(lib, "curl_easy_reset", api->easy_reset, error) &&
            resolve(lib, "curl_easy_setopt", api->easy_setopt, error) &&
            resolve(lib, "curl_easy_perform", api->easy_perform, error) &&
            resolve(lib, "curl_easy_getinfo", api->easy_getinfo, error) &&
            resolve(lib, "curl_easy_strerror", api->easy_strerror, error) &&
            resolve(lib, "curl_slist_append", api->slist_append, error) &&
            resolve(lib, "curl_slist_free_all", api->slist_free_all, error);
  if (!ok) {
    dlclose(lib);
    return nullptr;
  }
  return api;
}

const CurlApi* curlApi(std::string* error) {
  // Thread-safe once: curl_global_init runs a single time, before any handle exists.
  static const Loaded loaded = loadProcessCurl();
  if (!loaded.api && error != nullptr) *error = loaded.error;
  return loaded.api.get();
}
