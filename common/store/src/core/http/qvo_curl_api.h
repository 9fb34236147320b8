// libcurl, loaded the first time the curl back end is used rather than when the library loads.
#pragma once

#include <curl/curl.h>  // types and constants only: every call goes through CurlApi

#include <memory>
#include <string>

struct CurlApi {
  CURLcode (*global_init)(long flags);
  void (*global_cleanup)();
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL* handle);
  void (*easy_reset)(CURL* handle);
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// The process's libcurl ("libcurl.so.4"), opened and globally initialised once, whichever thread
// asks first. Null when it cannot be loaded; `error` (when given) then says why.
const CurlApi* curlApi(std::string* error = nullptr);

// Opens `soname` and resolves every function, without initialising it; null with `error` set
// when the library or one of its functions is missing. The handle stays open for the process.
std::unique_ptr<CurlApi> loadCurlApi(const char* soname, std::string& error);
