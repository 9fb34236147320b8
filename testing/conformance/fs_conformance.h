// The file-system contract, run through the public C interface against every back end.
//
// A back end is described by the URI its store is created on, the URI of its namespace root and a
// way to make (and drop) a fresh, empty working directory per test. Every case works only below
// that directory, so adding a back end means adding one entry to conformanceBackends().
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "qvo_api.h"

namespace conformance {

struct Backend {
  std::string name;                                   // test-name friendly: letters and digits
  std::string storeUri;                               // given to qvo_createStore
  std::string rootUri;                                // the namespace root, which may never be removed
  std::function<std::string()> makeBase;              // a new empty directory, as a URI without '/' at the end
  std::function<void(const std::string&)> dropBase;   // removes what makeBase made
};

inline std::ostream& operator<<(std::ostream& os, const Backend& b) { return os << b.name; }

inline std::vector<Backend> conformanceBackends() {
  Backend local;
  local.name = "Local";
  local.storeUri = "local:///";
  local.rootUri = "local:///";
  local.makeBase = [] {
    char tmpl[] = "/tmp/qvo_conformance_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return std::string();
    return "local://" + std::string(tmpl);
  };
  local.dropBase = [](const std::string& base) {
    const std::string prefix = "local://";
    if (base.rfind(prefix, 0) != 0 || base.size() <= prefix.size() + 5) return;  // never near "/"
    std::error_code ec;
    std::filesystem::remove_all(base.substr(prefix.size()), ec);
  };
  return {local};
}

// Code and message of a handle context; the message is "<null>" when absent.
struct Status {
  int32_t code;
  std::string message;
};

inline Status statusOf(qvo_handle_ctx_t ctx) {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  return {qvo_getHandleCtxErrorCode(ctx), msg == nullptr ? std::string("<null>") : std::string(msg)};
}

inline std::ostream& operator<<(std::ostream& os, const Status& s) {
  return os << "code " << s.code << " message " << s.message;
}

// What a path is, as seen through qvo_getFileStatus.
enum class Kind { Missing, File, Dir, Other };

// Store, handle context and working directory for one test on one back end, and helpers that go
// through the C interface only.
class Workspace {
 public:
  void open(const Backend& backend) {
    backend_ = &backend;
    base_ = backend.makeBase();
    ASSERT_FALSE(base_.empty()) << "no working directory for " << backend.name;
    options_ = qvo_createOptions();
    store_ = qvo_createStore(options_, backend.storeUri.c_str());
    ctx_ = qvo_createHandleCtx1(store_);
    ASSERT_NE(ctx_, nullptr);
    qvo_init(ctx_, "conformance");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << statusOf(ctx_);
  }

  void close() {
    qvo_freeHandleCtx(ctx_);
    if (store_ != nullptr) qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
    ctx_ = nullptr;
    store_ = nullptr;
    options_ = nullptr;
    if (backend_ != nullptr && !base_.empty()) backend_->dropBase(base_);
  }

  std::string uri(const std::string& rel) const { return rel.empty() ? base_ : base_ + "/" + rel; }
  const Backend& backend() const { return *backend_; }
  qvo_store_t store() const { return store_; }
  qvo_handle_ctx_t ctx() const { return ctx_; }

  // A stream on rel, or null with the status left in ctx().
  qvo_handle_ctx_t openStream(const std::string& rel, int flags, short permission = 0644) {
    qvo_io_context_t io = qvo_open(ctx_, uri(rel).c_str(), flags, permission, nullptr);
    if (io == nullptr) return nullptr;
    qvo_handle_ctx_t stream = qvo_createHandleCtx2(store_, io);
    qvo_freeIOContext(io);  // the stream's handle context keeps the stream
    return stream;
  }

  // Creates (or replaces) a file with the given content.
  void putFile(const std::string& rel, const std::string& content) {
    qvo_handle_ctx_t s = openStream(rel, QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
    ASSERT_NE(s, nullptr) << rel << ": " << statusOf(ctx_);
    if (!content.empty()) {
      EXPECT_EQ(qvo_write(s, content.data(), static_cast<int64_t>(content.size()), nullptr),
                static_cast<int64_t>(content.size()))
          << rel << ": " << statusOf(s);
    }
    EXPECT_TRUE(qvo_close(s, nullptr)) << rel << ": " << statusOf(s);
    qvo_freeHandleCtx(s);
  }

  void makeDir(const std::string& rel) {
    ASSERT_TRUE(qvo_mkdir(ctx_, uri(rel).c_str(), true, 0755, nullptr)) << rel << ": " << statusOf(ctx_);
  }

  // The whole content of a file, read through a read-only stream.
  std::string readFile(const std::string& rel) {
    qvo_handle_ctx_t s = openStream(rel, QVO_OPEN_READ_ONLY);
    if (s == nullptr) {
      ADD_FAILURE() << "cannot open " << rel << ": " << statusOf(ctx_);
      return {};
    }
    std::string out;
    char buf[4096];
    for (;;) {
      const int64_t n = qvo_read(s, buf, sizeof buf, nullptr);
      if (n <= 0) {
        EXPECT_EQ(qvo_getHandleCtxErrorCode(s), 0) << rel << ": " << statusOf(s);
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    EXPECT_TRUE(qvo_close(s, nullptr)) << statusOf(s);
    qvo_freeHandleCtx(s);
    return out;
  }

  Kind kindOf(const std::string& rel) {
    qvo_file_status_t st = qvo_getFileStatus(ctx_, uri(rel).c_str(), nullptr);
    if (st == nullptr) {
      EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 3001) << rel << ": " << statusOf(ctx_);
      return Kind::Missing;
    }
    const int8_t type = qvo_getFileStatusType(st);
    qvo_freeFileStatus(st);
    return type == 1 ? Kind::Dir : type == 2 ? Kind::File : Kind::Other;
  }

  // Builds a tree from entries: "d/" a directory, "f=text" a file with that content.
  void build(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
      const auto eq = entry.find('=');
      if (eq != std::string::npos) {
        putFile(entry.substr(0, eq), entry.substr(eq + 1));
      } else {
        ASSERT_EQ(entry.back(), '/') << entry;
        makeDir(entry.substr(0, entry.size() - 1));
      }
    }
  }

  // Checks entries: "d/" a directory, "f=text" a file with exactly that content, "!p" nothing at p.
  void expectTree(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
      SCOPED_TRACE(entry);
      const auto eq = entry.find('=');
      if (entry.front() == '!') {
        EXPECT_EQ(kindOf(entry.substr(1)), Kind::Missing);
      } else if (eq != std::string::npos) {
        const std::string rel = entry.substr(0, eq);
        ASSERT_EQ(kindOf(rel), Kind::File);
        EXPECT_EQ(readFile(rel), entry.substr(eq + 1));
      } else {
        EXPECT_EQ(kindOf(entry.substr(0, entry.size() - 1)), Kind::Dir);
      }
    }
  }

 private:
  const Backend* backend_ = nullptr;
  std::string base_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

// Test names from case names: only letters, digits and underscores survive.
inline std::string testName(const std::string& backend, const std::string& name) {
  std::string out = backend + "_";
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  return out;
}

}  // namespace conformance
