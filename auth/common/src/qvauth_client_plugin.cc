#include "auth/common/qvauth_client_plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "auth/common/qvauth_common_util.h"
#include "core/qvo_status.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr int32_t kInvalidArgument = 4120;

void reportError(const char* file, int line, const std::string& text) {
  QvauthCommonUtil::report(file, line, google::GLOG_ERROR, text);
}

std::string trimmed(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::shared_ptr<QvcomDynamicLib> QvcomDynamicLib::find(const char* directories, const char* name) {
  if (directories == nullptr) {
    reportError(__FILE__, __LINE__, "invalid library path");
    return nullptr;
  }
  if (name == nullptr) {
    reportError(__FILE__, __LINE__, "invalid library name");
    return nullptr;
  }
  const std::string fileName = std::string("lib") + name + ".so";
  const std::string dirs = directories;
  std::vector<std::string> items;
  if (dirs.find(',') != std::string::npos) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t comma = dirs.find(',', start);
      if (comma == std::string::npos) comma = dirs.size();
      std::string item = dirs.substr(start, comma - start);
      if (!item.empty()) items.push_back(trimmed(item));
      start = comma + 1;
    }
  } else if (!dirs.empty()) {
    items.push_back(dirs);
  }
  for (const auto& item : items) {
    // Only absolute directories: a relative one would depend on the working directory.
    if (item.empty() || item.front() != '/') {
      reportError(__FILE__, __LINE__, "skip library directory that is not absolute: " + item);
      continue;
    }
    std::string candidate = item.back() == '/' ? item + fileName : item + "/" + fileName;
    if (entryExists(candidate)) return std::make_shared<QvcomDynamicLib>(candidate);
  }
  reportError(__FILE__, __LINE__, "Couldn't find " + fileName + " in " + dirs);
  return nullptr;
}

bool QvcomDynamicLib::load() {
  // The checks and the load see the same file: it is opened once and loaded through its
  // descriptor.
  int fd = ::open(_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    reportError(__FILE__, __LINE__, "Couldn't load " + _path + ", cannot open the file");
    return false;
  }
  struct stat st {};
  const char* refusal = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    refusal = "not a regular file";
  } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    refusal = "owned by another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = "writable by group or others";
  }
  if (refusal != nullptr) {
    ::close(fd);
    reportError(__FILE__, __LINE__, "Couldn't load " + _path + ", " + refusal);
    return false;
  }
  const std::string byFd = "/proc/self/fd/" + std::to_string(fd);
  void* handle = ::dlopen(byFd.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* error = handle == nullptr ? ::dlerror() : nullptr;
  ::close(fd);
  if (handle == nullptr) {
    reportError(__FILE__, __LINE__, "Couldn't load " + _path + ", " + (error ? error : "unknown error"));
    return false;
  }
  _handle = handle;
  QvauthCommonUtil::report(__FILE__, __LINE__, google::GLOG_INFO, "Loaded: " + _path);
  return true;
}

void* QvcomDynamicLib::bindSymbol(const char* name) {
  if (name == nullptr) {
    reportError(__FILE__, __LINE__, "invalid function name");
    return nullptr;
  }
  if (_handle == nullptr) {
    reportError(__FILE__, __LINE__, "no library loaded");
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(_handle, name);
  if (symbol == nullptr) {
    const char* error = ::dlerror();
    reportError(__FILE__, __LINE__, std::string("Couldn't load symbol: ") + name + ", " + (error ? error : "not found"));
  }
  return symbol;
}

std::shared_ptr<QvauthClientPlugin> QvauthClientPlugin::_saslAuthClient(new QvauthClientPlugin(),
                                                                         &QvauthClientPlugin::Destroy);

std::shared_ptr<QvauthClientPlugin> QvauthClientPlugin::getInstance() { return _saslAuthClient; }

void QvauthClientPlugin::Destroy(QvauthClientPlugin* plugin) { delete plugin; }

void QvauthClientPlugin::init(CtxPtr ctx, std::shared_ptr<QvauthClientPluginOptions>& options) {
  std::lock_guard<std::mutex> lock(_initMutex);
  if (_inited.load()) return;
  const std::string name = kLibraryName;
  auto dir = options ? options->pluginDir : nullptr;
  VLOG(1) << "Start to init lib: " << name << ", find from plugin lib dir: " << QvoStrUtil::toPrint(dir);
  auto fail = [&ctx](int line, const std::string& text) {
    reportError(__FILE__, line, text);
    ctx->setError(kInvalidArgument, std::make_shared<std::string>(text));
  };
  if (QvoStrUtil::isEmpty(dir)) {
    fail(__LINE__, "plugin lib path is empty.");
    return;
  }
  auto lib = QvcomDynamicLib::find(dir->c_str(), name.c_str());
  if (!lib) {
    fail(__LINE__, "Failed to find dynamic lib: " + name);
    return;
  }
  VLOG(1) << "Start to load lib: " << name;
  if (!lib->load()) {
    fail(__LINE__, "Failed to load dynamic lib: " + name);
    return;
  }
  VLOG(1) << "Finished to load lib: " << name;
  qvo_cauth_init = lib->bind<InitFn>("qvo_cauth_init");
  qvo_cauth_initAuth = lib->bind<CallFn>("qvo_cauth_initAuth");
  qvo_cauth_getAuthToken = lib->bind<CallFn>("qvo_cauth_getAuthToken");
  qvo_cauth_stop = lib->bind<CtxFn>("qvo_cauth_stop");
  qvo_cauth_destroy = lib->bind<CtxFn>("qvo_cauth_destroy");
  if (qvo_cauth_init == nullptr || qvo_cauth_initAuth == nullptr || qvo_cauth_getAuthToken == nullptr ||
      qvo_cauth_stop == nullptr || qvo_cauth_destroy == nullptr) {
    LOG(ERROR) << "Failed to bind all apis for TarvoAuth client plugin.";
    ctx->setError(kInvalidArgument, "failed to bind all api for TarvoAuth client plugin");
    return;
  }
  qvo_cauth_init(&ctx, &options);
  if (ctx->isOk()) {
    _inited.store(true);
  } else {
    LOG(ERROR) << "Failed to init TarvoAuth client plugin, " << QvoStrUtil::toPrint(ctx->getErrMsg());
  }
}

namespace {

bool refuseUninited(bool inited, const std::shared_ptr<QvauthClientPluginHandleCtx>& ctx) {
  if (inited) return false;
  ctx->setError(kInvalidArgument, "TarvoAuth client plugin is not inited!");
  return true;
}

}  // namespace

void QvauthClientPlugin::initAuth(CtxPtr ctx, std::shared_ptr<QvoInitAuthRequest>& request,
                                  std::shared_ptr<QvoInitAuthResult>& result) {
  if (refuseUninited(_inited.load(), ctx)) return;
  void* slot = nullptr;
  qvo_cauth_initAuth(&ctx, &request, &slot);
  QvcomPtrHelper::castToPtrAndFree(slot, result);
}

void QvauthClientPlugin::getAuthToken(CtxPtr ctx, std::shared_ptr<QvoGetAuthTokenRequest>& request,
                                      std::shared_ptr<QvoGetAuthTokenResult>& result) {
  if (refuseUninited(_inited.load(), ctx)) return;
  void* slot = nullptr;
  qvo_cauth_getAuthToken(&ctx, &request, &slot);
  QvcomPtrHelper::castToPtrAndFree(slot, result);
}

void QvauthClientPlugin::stop(CtxPtr ctx) {
  if (refuseUninited(_inited.load(), ctx)) return;
  qvo_cauth_stop(&ctx);
}

void QvauthClientPlugin::destroy(CtxPtr ctx) {
  if (refuseUninited(_inited.load(), ctx)) return;
  qvo_cauth_destroy(&ctx);
}
