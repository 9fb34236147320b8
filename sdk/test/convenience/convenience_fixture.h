// Shared pieces of the convenience-class tests: a private directory on the local store, a system
// made on it, the fakes run as processes, and outcomes of a call compared between a method and
// its C function.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qvo_api.h"
#include "qvo_system.h"

extern char** environ;

inline QvoSharedString convStr(const std::string& s) { return std::make_shared<std::string>(s); }

// Code and message of a status; the message "<null>" when it has none.
struct ConvOutcome {
  int32_t code = 0;
  std::string message;
  std::string result;  // what the call delivered, in words
  bool operator==(const ConvOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ConvOutcome& o) {
  return os << "{" << o.code << ", \"" << o.message << "\", " << o.result << "}";
}

inline ConvOutcome convOutcomeOf(const QvoStatusPtr& s, std::string result = "") {
  return {s->getErrCode(), s->getErrMsg() == nullptr ? "<null>" : *s->getErrMsg(), std::move(result)};
}

// The outcome of a call, with `result` described after the call has run.
#define CONV_AFTER(call, ...)                          \
  ([&] {                                               \
    QvoStatusPtr convStatus_ = (call);                 \
    return convOutcomeOf(convStatus_, ##__VA_ARGS__);  \
  }())

inline ConvOutcome convOutcomeOfCtx(void* ctx, std::string result = "") {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  // The classes turn a context without a message into an empty one.
  return {qvo_getHandleCtxErrorCode(ctx), msg == nullptr ? "" : msg, std::move(result)};
}

// The record a C result handle holds; the holder is released. Null for a null handle.
template <typename T>
std::shared_ptr<T> convTakeHandle(void* handle) {
  if (handle == nullptr) return nullptr;
  auto* holder = static_cast<std::shared_ptr<T>*>(handle);
  std::shared_ptr<T> out = *holder;
  delete holder;
  return out;
}

// A private directory under /tmp, removed with the object.
class ConvTempDir {
 public:
  ConvTempDir() {
    char tmpl[] = "/tmp/qvo_convenience_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~ConvTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string uri(const std::string& rest = "") const { return "local://" + path_ + (rest.empty() ? "" : "/" + rest); }

 private:
  std::string path_;
};

inline void convWriteFile(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string convReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A system initialised on the local store.
inline std::shared_ptr<QvoSystem> convLocalSystem(const std::string& user = "tester") {
  auto system = std::make_shared<QvoSystem>(std::make_shared<QvoOptions>());
  QvoStatusPtr s = system->init(convStr("local:///"), std::make_shared<QvoLoginUser>(convStr(user)));
  EXPECT_EQ(s->getErrCode(), 0) << *s->getErrMsg();
  return system;
}

// A fake service run as a process of its own on 127.0.0.1; stopped with SIGTERM by the
// destructor. `firstLine` is the line it prints once it listens.
class ConvFakeProcess {
 public:
  explicit ConvFakeProcess(std::vector<std::string> argv) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
    char line[4096];
    if (pid_ > 0 && out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) firstLine_ = line;
  }
  ~ConvFakeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  ConvFakeProcess(const ConvFakeProcess&) = delete;
  ConvFakeProcess& operator=(const ConvFakeProcess&) = delete;

  const std::string& firstLine() const { return firstLine_; }
  // The value of "key=value" in the first line, empty when absent.
  std::string value(const std::string& key) const {
    std::istringstream in(firstLine_);
    std::string word;
    while (in >> word) {
      if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string firstLine_;
};

// The fake object store as a process, with a bucket and a key; `extra` adds arguments.
inline std::unique_ptr<ConvFakeProcess> convStartObjectStore(const std::string& dialect, const std::string& bucket,
                                                             std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {QVO_FAKE_OBJECT_STORE, "--port", "0", "--dialect", dialect,
                                   "--key", "conv-ak:conv-secret", "--bucket", bucket};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return std::make_unique<ConvFakeProcess>(argv);
}

// Options of a store on the fake object store at `port`.
inline std::shared_ptr<QvoOptions> convObjectStoreOptions(const std::string& scheme, const std::string& port) {
  auto options = std::make_shared<QvoOptions>();
  options->setString("fs." + scheme + ".endpoint", "127.0.0.1:" + port);
  options->setString("fs." + scheme + ".accessKeyId", "conv-ak");
  options->setString("fs." + scheme + ".accessKeySecret", "conv-secret");
  options->setString("fs." + scheme + ".second.level.domain.enable", "true");
  options->setString("fs." + scheme + ".https.enable", "false");
  if (scheme == "s3") options->setString("fs.s3.signer.version", "2");
  return options;
}
