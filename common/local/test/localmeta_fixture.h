// Shared set-up of the local metadata tests: a private temporary directory, a local store, calls
// built through the store's metadata group, and a check run as an unprivileged user.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ccapi/common/local_meta_operation.h"
#include "ccapi/common/local_store_handle_ctx.h"
#include "core/qvo_store_handle_ctx.h"
#include "local/local_store_config.h"
#include "local/local_store_system.h"

namespace localmeta_test {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// A call's outcome: its handle context (status) and the call (result).
template <typename CallT>
struct Outcome {
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  std::shared_ptr<CallT> call;

  bool ok() const { return ctx->isOk(); }
  int32_t code() const { return ctx->getErrCode(); }
  std::string message() const { return ctx->getErrMsg() ? *ctx->getErrMsg() : std::string("<null>"); }
};

inline std::shared_ptr<LocalStoreSystem> makeStore(const std::map<std::string, std::string>& options = {}) {
  auto config = std::make_shared<LocalStoreConfig>();
  for (const auto& [k, v] : options) config->setString(k, v);
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto store = std::dynamic_pointer_cast<LocalStoreSystem>(LocalStoreSystem::create(ctx, config));
  EXPECT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
  return store;
}

class LocalMetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/localmeta_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    _dir = tmpl;
    ::chmod(_dir.c_str(), 0755);  // reachable by the unprivileged checks
    _store = makeStore();
    ASSERT_NE(_store, nullptr);
    _meta = std::dynamic_pointer_cast<LocalMetaOperation>(_store->getStoreOperation(1));
    ASSERT_NE(_meta, nullptr);
  }
  void TearDown() override {
    std::error_code ec;
    openTree(_dir);
    fs::remove_all(_dir, ec);
  }

  // Makes every directory of the tree readable again (tests take rights away).
  static void openTree(const fs::path& dir) {
    ::chmod(dir.c_str(), 0755);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      std::error_code typeEc;
      if (e.is_directory(typeEc) && !e.is_symlink(typeEc)) openTree(e.path());
    }
  }

  // Local path and URI of a name inside the test directory.
  std::string local(const std::string& name) const { return name.empty() ? _dir : _dir + "/" + name; }
  std::string uri(const std::string& name) const { return "local://" + local(name); }
  static std::shared_ptr<std::string> s(const std::string& text) { return std::make_shared<std::string>(text); }

  void writeFile(const std::string& name, const std::string& content) const {
    std::ofstream(local(name), std::ios::binary) << content;
  }
  void makeDir(const std::string& name) const { fs::create_directories(local(name)); }
  void link(const std::string& target, const std::string& name) const { fs::create_symlink(target, local(name)); }

  std::shared_ptr<QvoStoreHandleCtx> newCtx() const { return _store->createStoreHandleCtx(nullptr); }

  // Builds the call of `factory` on options filled by `fill`, and performs it when it was built.
  template <typename OptionsT, typename CallT>
  Outcome<CallT> run(std::shared_ptr<OptionsT> (QvoMetaOperation::*optionsFactory)(std::shared_ptr<QvoStoreHandleCtx>),
                     std::shared_ptr<CallT> (QvoMetaOperation::*callFactory)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                            std::shared_ptr<OptionsT>),
                     const std::function<void(OptionsT&)>& fill) const {
    auto ctx = newCtx();
    auto options = ((*_meta).*optionsFactory)(ctx);
    fill(*options);
    auto call = ((*_meta).*callFactory)(ctx, options);
    if (call != nullptr && ctx->isOk()) _store->perform(ctx, call);
    return {ctx, call};
  }

  Outcome<QvoGetFileStatusCall> getFileStatus(const std::string& uriText) const {
    return run<QvoGetFileStatusOptions, QvoGetFileStatusCall>(
        &QvoMetaOperation::getFileStatusOptions, &QvoMetaOperation::getFileStatusCall,
        [&](QvoGetFileStatusOptions& o) { o.setPath(s(uriText)); });
  }
  Outcome<QvoListDirCall> listDir(const std::string& uriText, bool recursive) const {
    return run<QvoListDirOptions, QvoListDirCall>(&QvoMetaOperation::listDirOptions, &QvoMetaOperation::listDirCall,
                                                  [&](QvoListDirOptions& o) {
                                                    o.setPath(s(uriText));
                                                    o.setRecursive(recursive);
                                                  });
  }
  Outcome<QvoGetContentSummaryCall> summary(const std::string& uriText, bool recursive = true) const {
    return run<QvoGetContentSummaryOptions, QvoGetContentSummaryCall>(
        &QvoMetaOperation::getContentSummaryOptions, &QvoMetaOperation::getContentSummaryCall,
        [&](QvoGetContentSummaryOptions& o) {
          o.setPath(s(uriText));
          o.setRecursive(recursive);
        });
  }
  Outcome<QvoMkdirCall> mkdir(const std::string& uriText, bool createParent, int16_t perm) const {
    return run<QvoMkdirOptions, QvoMkdirCall>(&QvoMetaOperation::mkdirOptions, &QvoMetaOperation::mkdirCall,
                                              [&](QvoMkdirOptions& o) {
                                                o.setPath(s(uriText));
                                                o.setCreateParent(createParent);
                                                o.setPermission(perm);
                                              });
  }
  Outcome<QvoMknodCall> mknod(const std::string& uriText, int16_t perm) const {
    return run<QvoMknodOptions, QvoMknodCall>(&QvoMetaOperation::mknodOptions, &QvoMetaOperation::mknodCall,
                                              [&](QvoMknodOptions& o) {
                                                o.setPath(s(uriText));
                                                o.setPermission(perm);
                                              });
  }
  Outcome<QvoRemoveCall> remove(const std::string& uriText, bool recursive) const {
    return run<QvoRemoveOptions, QvoRemoveCall>(&QvoMetaOperation::removeOptions, &QvoMetaOperation::removeCall,
                                                [&](QvoRemoveOptions& o) {
                                                  o.setPath(s(uriText));
                                                  o.setRecursive(recursive);
                                                });
  }
  Outcome<QvoRenameCall> rename(const std::string& from, const std::string& to) const {
    return run<QvoRenameOptions, QvoRenameCall>(&QvoMetaOperation::renameOptions, &QvoMetaOperation::renameCall,
                                                [&](QvoRenameOptions& o) {
                                                  o.setOldPath(s(from));
                                                  o.setNewPath(s(to));
                                                });
  }
  Outcome<QvoSetOwnerCall> setOwner(const std::string& uriText, std::shared_ptr<std::string> user,
                                    std::shared_ptr<std::string> group) const {
    return run<QvoSetOwnerOptions, QvoSetOwnerCall>(&QvoMetaOperation::setOwnerOptions,
                                                    &QvoMetaOperation::setOwnerCall, [&](QvoSetOwnerOptions& o) {
                                                      o.setPath(s(uriText));
                                                      o.setUser(user);
                                                      o.setGroup(group);
                                                    });
  }
  Outcome<QvoSetPermissionCall> setPermission(const std::string& uriText, int16_t perm) const {
    return run<QvoSetPermissionOptions, QvoSetPermissionCall>(&QvoMetaOperation::setPermissionOptions,
                                                              &QvoMetaOperation::setPermissionCall,
                                                              [&](QvoSetPermissionOptions& o) {
                                                                o.setPath(s(uriText));
                                                                o.setPermission(perm);
                                                              });
  }
  Outcome<QvoSetTimesCall> setTimes(const std::string& uriText, int64_t atime, int64_t mtime) const {
    return run<QvoSetTimesOptions, QvoSetTimesCall>(&QvoMetaOperation::setTimesOptions,
                                                    &QvoMetaOperation::setTimesCall, [&](QvoSetTimesOptions& o) {
                                                      o.setPath(s(uriText));
                                                      o.setAccessTime(atime);
                                                      o.setModificationTime(mtime);
                                                    });
  }

  // Runs check in a child process with the user and group ids of nobody; true when it returned 0.
  // Codes other than 0 identify the failed step of the check.
  static int runAsNobody(const std::function<int()>& check) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
      ::_exit(check());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  }

  std::string _dir;
  std::shared_ptr<LocalStoreSystem> _store;
  std::shared_ptr<LocalMetaOperation> _meta;
};

inline struct stat lstatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

}  // namespace localmeta_test
