// Shared set-up of the local stream tests: a private temporary directory, a local store, and
// stream calls built through the store's stream group, run directly or in the background.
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
#include <optional>
#include <sstream>
#include <string>

#include "ccapi/common/local_io_context.h"
#include "ccapi/common/local_io_operation.h"
#include "ccapi/common/local_meta_operation.h"
#include "ccapi/common/local_store_context.h"
#include "ccapi/common/local_store_handle_ctx.h"
#include "core/qvo_store_handle_ctx.h"
#include "local/local_store_config.h"
#include "local/local_store_system.h"

namespace localio_test {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The message is a pointer that may be null. The "<null>" text lets a comparison tell a status
// without a message from one with an empty message, and avoids a null dereference when a failed
// test prints it.
inline std::string msgOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  return ctx->getErrMsg() ? *ctx->getErrMsg() : std::string("<null>");
}

// A call's outcome: its handle context (status) and the call (result).
template <typename CallT>
struct Outcome {
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  std::shared_ptr<CallT> call;

  bool ok() const { return ctx->isOk(); }
  int32_t code() const { return ctx->getErrCode(); }
  std::string message() const { return msgOf(ctx); }
  auto result() const { return call->getResult(); }
};

struct Opened {
  std::shared_ptr<QvoStoreHandleCtx> ctx;
  std::shared_ptr<LocalIOContext> io;

  // Both conditions are needed: the stream comes from a dynamic cast, so a successful status alone
  // does not prove that there is a stream to use.
  bool ok() const { return ctx->isOk() && io != nullptr; }
  int32_t code() const { return ctx->getErrCode(); }
  std::string message() const { return msgOf(ctx); }
};

// Each test gets its own directory and its own store, and the two operation objects are taken from
// that store. Tests pass bare file names, which local() and uri() turn into paths below the
// directory, so tests do not meet each other's files.
class LocalIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and can be
    // copied to _dir only after the call.
    char tmpl[] = "/tmp/localio_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    _dir = tmpl;
    ::chmod(_dir.c_str(), 0755);  // reachable by the unprivileged checks
    // storeOptions() is virtual and is asked here, not in a constructor, where an override in a
    // derived fixture would not be reached yet.
    _store = makeStore(storeOptions());
    ASSERT_NE(_store, nullptr);
    // The cast gives null when the store returns another type. The assertions below then stop the
    // test before its body can use the pointer.
    _io = std::dynamic_pointer_cast<LocalIOOperation>(_store->getStoreOperation(2));
    _meta = std::dynamic_pointer_cast<LocalMetaOperation>(_store->getStoreOperation(1));
    ASSERT_NE(_io, nullptr);
    ASSERT_NE(_meta, nullptr);
  }
  void TearDown() override {
    // With the error_code overload a failed removal does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(_dir, ec);
  }

  // Override to create the store with other settings. The pairs are applied as strings before the
  // store is created, so changing them later has no effect on it.
  virtual std::map<std::string, std::string> storeOptions() const { return {}; }

  // Uses EXPECT because ASSERT needs a function that returns void. A failed creation is therefore
  // recorded and the pointer still returned, so callers must check it for null, as SetUp does.
  static std::shared_ptr<LocalStoreSystem> makeStore(const std::map<std::string, std::string>& options) {
    auto config = std::make_shared<LocalStoreConfig>();
    for (const auto& [k, v] : options) config->setString(k, v);
    auto ctx = std::make_shared<QvoHandleCtx>();
    auto store = std::dynamic_pointer_cast<LocalStoreSystem>(LocalStoreSystem::create(ctx, config));
    EXPECT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : std::string());
    return store;
  }

  std::shared_ptr<LocalStoreContext> storeContext() const {
    return std::dynamic_pointer_cast<LocalStoreContext>(_store->getStoreContext());
  }
  bool hasWriteFd(const std::string& name) const { return storeContext()->containsWriteFd(s(local(name))); }

  std::string local(const std::string& name) const { return name.empty() ? _dir : _dir + "/" + name; }
  std::string uri(const std::string& name) const { return "local://" + local(name); }
  static std::shared_ptr<std::string> s(const std::string& text) { return std::make_shared<std::string>(text); }

  // The temporary stream is destroyed at the end of the statement, so the content is flushed and
  // the file closed before a test opens it. Content that was there before is replaced.
  void writeFile(const std::string& name, const std::string& content) const {
    std::ofstream(local(name), std::ios::binary) << content;
  }
  // A missing file also yields an empty string. Where that difference matters, check existence or
  // use sizeOf, which gives -1.
  std::string readFile(const std::string& name) const {
    std::ifstream in(local(name), std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Uses lstat, so for a symbolic link this is the size of the link itself and not of its target.
  int64_t sizeOf(const std::string& name) const {
    struct stat st {};
    return ::lstat(local(name).c_str(), &st) == 0 ? st.st_size : -1;
  }

  // The stream stays null for an open, which has none yet. Calls on an open stream pass theirs so
  // that the context is bound to it.
  std::shared_ptr<QvoStoreHandleCtx> newCtx(const std::shared_ptr<LocalIOContext>& io = nullptr) const {
    return _store->createStoreHandleCtx(io);
  }

  // Takes the URI text unchanged so that tests can pass malformed ones. The result is read as soon
  // as perform returns, since no callback is set; after a failed open the cast leaves io null.
  Opened openUri(const std::string& uriText, int32_t flags, int16_t perm = 0644,
                 std::optional<std::string> createParent = std::nullopt) const {
    auto ctx = newCtx();
    auto options = _io->openOptions(ctx);
    options->setPath(s(uriText));
    options->setFlags(flags);
    options->setPermission(perm);
    // An absent value leaves the option unset, which is a different case from passing "false".
    if (createParent) options->setString("QVO_CREATE_OPTS_IS_CREATE_PARENT", *createParent);
    auto call = _io->openCall(ctx, options);
    _store->perform(ctx, call);
    return {ctx, std::dynamic_pointer_cast<LocalIOContext>(call->getResult())};
  }
  Opened open(const std::string& name, int32_t flags, int16_t perm = 0644,
              std::optional<std::string> createParent = std::nullopt) const {
    return openUri(uri(name), flags, perm, std::move(createParent));
  }

  // Builds a stream call on io's stream and performs it; with a callback the call runs in the
  // background and the caller waits for it.
  template <typename OptionsT, typename CallT>
  Outcome<CallT> run(const std::shared_ptr<LocalIOContext>& io,
                     std::shared_ptr<OptionsT> (QvoIOOperation::*optionsFactory)(std::shared_ptr<QvoStoreHandleCtx>),
                     std::shared_ptr<CallT> (QvoIOOperation::*callFactory)(std::shared_ptr<QvoStoreHandleCtx>,
                                                                          std::shared_ptr<OptionsT>),
                     const std::function<void(OptionsT&)>& fill, QvoCallback callback = {}) const {
    // The order matters: the context must know the stream before options and call are made from
    // it, fill must run before the call is built, and the callback must be in place before
    // perform, which decides by it how the call runs. The member pointers let one body serve each
    // kind of stream call.
    auto ctx = newCtx(io);
    auto options = ((*_io).*optionsFactory)(ctx);
    fill(*options);
    auto call = ((*_io).*callFactory)(ctx, options);
    if (callback) call->setCallback(std::move(callback));
    _store->perform(ctx, call);
    return {ctx, call};
  }

  // With a callback the read may still be running when this returns, so buf has to stay alive
  // until the caller has waited for the call. The fill lambda captures by reference, which is fine
  // because run uses it before returning.
  Outcome<QvoReadCall> read(const std::shared_ptr<LocalIOContext>& io, char* buf, int64_t length, bool fully,
                            QvoCallback cb = {}) const {
    return run<QvoReadOptions, QvoReadCall>(
        io, &QvoIOOperation::readOptions, &QvoIOOperation::readCall,
        [&](QvoReadOptions& o) {
          o.setBuf(buf);
          o.setLength(length);
          o.setReadFully(fully);
        },
        std::move(cb));
  }
  Outcome<QvoPreadCall> pread(const std::shared_ptr<LocalIOContext>& io, char* buf, int64_t offset,
                              int64_t length) const {
    return run<QvoPreadOptions, QvoPreadCall>(io, &QvoIOOperation::preadOptions, &QvoIOOperation::preadCall,
                                              [&](QvoPreadOptions& o) {
                                                o.setBuf(buf);
                                                o.setPosition(offset);
                                                o.setLength(length);
                                              });
  }
  Outcome<QvoSeekCall> seek(const std::shared_ptr<LocalIOContext>& io, int64_t position, QvoCallback cb = {}) const {
    return run<QvoSeekOptions, QvoSeekCall>(
        io, &QvoIOOperation::seekOptions, &QvoIOOperation::seekCall, [&](QvoSeekOptions& o) { o.setPosition(position); },
        std::move(cb));
  }
  Outcome<QvoTellCall> tell(const std::shared_ptr<LocalIOContext>& io, QvoCallback cb = {}) const {
    return run<QvoTellOptions, QvoTellCall>(io, &QvoIOOperation::tellOptions, &QvoIOOperation::tellCall,
                                            [](QvoTellOptions&) {}, std::move(cb));
  }
  Outcome<QvoGetFileLengthCall> length(const std::shared_ptr<LocalIOContext>& io) const {
    return run<QvoGetFileLengthOptions, QvoGetFileLengthCall>(io, &QvoIOOperation::getFileLengthOptions,
                                                              &QvoIOOperation::getFileLengthCall,
                                                              [](QvoGetFileLengthOptions&) {});
  }
  // The length is passed on unchecked, which lets tests hand in a negative one and see how the
  // call answers.
  Outcome<QvoWriteCall> write(const std::shared_ptr<LocalIOContext>& io, const char* buf, int64_t length,
                              QvoCallback cb = {}) const {
    return run<QvoWriteOptions, QvoWriteCall>(
        io, &QvoIOOperation::writeOptions, &QvoIOOperation::writeCall,
        [&](QvoWriteOptions& o) {
          o.setBuf(buf);
          o.setLength(length);
        },
        std::move(cb));
  }
  Outcome<QvoWriteCall> write(const std::shared_ptr<LocalIOContext>& io, const std::string& data) const {
    return write(io, data.data(), static_cast<int64_t>(data.size()));
  }
  Outcome<QvoFlushCall> flush(const std::shared_ptr<LocalIOContext>& io) const {
    return run<QvoFlushOptions, QvoFlushCall>(io, &QvoIOOperation::flushOptions, &QvoIOOperation::flushCall,
                                              [](QvoFlushOptions&) {});
  }
  Outcome<QvoCloseCall> close(const std::shared_ptr<LocalIOContext>& io, QvoCallback cb = {}) const {
    return run<QvoCloseOptions, QvoCloseCall>(io, &QvoIOOperation::closeOptions, &QvoIOOperation::closeCall,
                                              [](QvoCloseOptions&) {}, std::move(cb));
  }

  // Runs check in a child process with the user and group ids of nobody and returns its exit
  // code (0 when every step held; other codes identify the failed step).
  static int runAsNobody(const std::function<int()>& check) {
    // The child works on a copy of the process, so changes it makes to variables are lost to the
    // parent; only its exit code comes back.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The group must change first, because after setuid the process no longer has the right to
      // change it. Code 100 means the ids could not be taken, as happens when the tests do not run
      // as root. The child leaves by _exit and so never returns into the test, whose TearDown
      // would delete the directory the parent still uses.
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
      ::_exit(check());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 200 stands for a child that did not exit normally, for example one killed by a signal. An
    // exit status keeps 8 bits, so check should return values from 0 to 255 other than 100 and
    // 200.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  }

  // Absolute and without a trailing slash, as local() adds the separator. It stays empty if the
  // directory could not be created.
  std::string _dir;
  std::shared_ptr<LocalStoreSystem> _store;
  std::shared_ptr<LocalIOOperation> _io;
  std::shared_ptr<LocalMetaOperation> _meta;
};

}  // namespace localio_test
