// The file-system contract, run through the public C interface against every back end.
//
// A back end is described by the URI its store is created on, the URI of its namespace root, the
// settings of its store and a way to make (and drop) a fresh, empty working directory per test.
// Every case works only below that directory, so adding a back end means adding one entry to
// conformanceBackends(). Where a back end's semantics differ from a POSIX file system (an object
// store cannot write into the middle of an object, for one) the cases consult its flags; they are
// never copied per back end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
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
  std::function<void(const std::string&)> dropBase;   // removes what makeBase made (unset: nothing to do)
  // Settings of the store (option key and value); unset: none. Called when a test starts, so a
  // server behind the back end can start on first use.
  std::function<std::map<std::string, std::string>()> settings;
  // Why the back end cannot run here (a program that is not installed); empty or unset: it can.
  std::function<std::string()> unavailable;
  // The working directory is a URI makeBase only names: the store makes it (qvo_mkdir) when a test
  // starts and removes it with everything below (recursive qvo_remove) when the test ends.
  bool baseThroughStore = false;
  // Called once the store is initialised, before the working directory is made: a back end whose
  // client learns its setup in the background waits here. Unset: nothing to wait for.
  std::function<void(qvo_store_t)> opened;

  // Cases this back end cannot serve, by case name, with the reason; they are skipped saying so.
  std::map<std::string, std::string> cannotServe;

  // A read-only store: nothing is written through it. Every case that writes (mkdir, rename,
  // remove, an open with a write, create, overwrite or append bit) is skipped as one it cannot
  // serve, and the trees of the others are seeded out of band by seedTree, which takes the working
  // directory and the entries as Workspace::build does.
  bool readOnly = false;
  std::function<void(const std::string& base, const std::vector<std::string>& entries)> seedTree;

  // Semantics that differ between back ends; the cases consult them (see Outcome).
  // Directories are implied by the keys below them: mkdir and create need no parent, and a key
  // below a file's key is just another key (no 4110 from a lookup or a create below a file).
  bool impliedDirs = false;
  // An empty directory is a marker object: mkdir writes it also where the directory exists and
  // reports that it made one; listings name a directory entry by its marker's key, with a
  // trailing "/".
  bool markers = false;
  // A directory found only by a listing (no marker object of its own kind: the S3 dialect probes
  // "<dir>_$folder$" markers) has no time; its status shows -1.
  bool untimedDirs = false;
  // Rename copies every object and then deletes the sources; a rename onto an existing directory
  // moves the source into it (destination/<name>), as HDFS does, instead of replacing it.
  bool renameCopies = false;
  // The codes of the object store's directory layer: 4102 for a rename whose destination's parent
  // is missing, 4109 for a non-empty directory removed without recursion (also the root: its
  // emptiness is checked before the root is refused with 4108).
  bool dirLayerCodes = false;
  // Files are written whole: a write-only open of an existing file replaces it rather than
  // writing over its start and keeping the rest, as an object store replaces whole objects.
  bool replacesWholeFiles = false;
  // Append opens are refused with 4001 and change nothing (appendable objects are vendor-only).
  // Where appendWinsOverOverwrite, an open with both the append and the overwrite bit continues
  // the file instead of emptying it.
  bool appendRefused = false;
  bool appendWinsOverOverwrite = false;
  // Rename and remove refuse as a namespace service of HDFS lineage does: false with an OK status
  // (no code, no message) for a missing source or path, an existing destination of any kind
  // (never moved into), a missing destination parent, a rename onto itself and the root.
  bool refusesWithFalse = false;
  // Statuses and listing entries name a directory with one trailing "/" (the unified store's
  // rewrite of the results of product-scheme paths).
  bool slashedDirs = false;
  // mkdir of an existing directory answers true (the namespace's mkdirs makes sure it exists).
  bool mkdirExistingIsTrue = false;
  // A lookup below a file answers "not found" (3001); creating there is still refused with 4110.
  bool belowFileNotFound = false;
  // Files are written once, from the start (a namespace of HDFS lineage): an open for writing
  // creates a missing file whether or not it has the create bit, refuses an existing file or a
  // directory with 4111 unless it has the overwrite bit (which replaces the file), and refuses the
  // overwrite and append bits together with 4120.
  bool writeOnce = false;
  // An open with the read-write bits opens a reader only; a write on a stream without a writer
  // writes nothing and answers 0 with no status.
  bool readBitWins = false;
  // Stream calls: data calls on a closed stream are refused with closedStreamCode; where
  // closeIsIdempotent a second close succeeds and tell still answers with the last position.
  int32_t closedStreamCode = 1000;
  bool closeIsIdempotent = false;
  // A second close succeeds, while the other calls on the closed stream are refused.
  bool secondCloseSucceeds = false;
};

inline std::ostream& operator<<(std::ostream& os, const Backend& b) { return os << b.name; }

// What a case expects, and where a back end's semantics differ the outcome there instead: the
// first alternative whose flag the back end has wins.
template <typename Expect>
struct Outcome {
  Expect expect;
  std::vector<std::pair<bool Backend::*, Expect>> otherwise;

  const Expect& on(const Backend& backend) const {
    for (const auto& [flag, alternative] : otherwise) {
      if (backend.*flag) return alternative;
    }
    return expect;
  }
};

// The flags as the cases name them.
inline constexpr auto kImpliedDirs = &Backend::impliedDirs;
inline constexpr auto kMarkers = &Backend::markers;
inline constexpr auto kRenameCopies = &Backend::renameCopies;
inline constexpr auto kDirLayerCodes = &Backend::dirLayerCodes;
inline constexpr auto kWhole = &Backend::replacesWholeFiles;
inline constexpr auto kNoAppend = &Backend::appendRefused;
inline constexpr auto kAppendWins = &Backend::appendWinsOverOverwrite;
inline constexpr auto kFalseOnly = &Backend::refusesWithFalse;
inline constexpr auto kMkdirTrue = &Backend::mkdirExistingIsTrue;
inline constexpr auto kBelowFileMissing = &Backend::belowFileNotFound;
inline constexpr auto kWriteOnce = &Backend::writeOnce;
inline constexpr auto kReadBitWins = &Backend::readBitWins;

// Skips the running test, saying why, when the back end cannot serve the case.
#define CONFORMANCE_SKIP_UNSERVED(backend, caseName)                                           \
  do {                                                                                         \
    auto unserved = (backend).cannotServe.find(caseName);                                     \
    if (unserved != (backend).cannotServe.end())                                               \
      GTEST_SKIP() << (backend).name << " cannot serve " << (caseName) << ": " << unserved->second; \
  } while (false)

// Skips a case that writes on a read-only back end, saying so.
#define CONFORMANCE_SKIP_WRITES(backend, caseName, writes)                                 \
  do {                                                                                     \
    if ((backend).readOnly && (writes))                                                    \
      GTEST_SKIP() << (backend).name << " cannot serve " << (caseName) << ": read-only store"; \
  } while (false)

// Whether the back end serves a part of a case (a name of cannotServe); when not, says why.
inline bool servesPart(const Backend& backend, const std::string& part) {
  auto unserved = backend.cannotServe.find(part);
  if (unserved == backend.cannotServe.end()) return true;
  std::cout << "[ SKIPPED  ] " << backend.name << " cannot serve " << part << ": " << unserved->second << "\n";
  return false;
}

// Seeds a tree out of band: seed(path, isDir, content) for each entry as Workspace::build takes
// them ("d/" a directory, "f=text" a file), the path below `dir`.
inline void seedEntries(const std::string& dir, const std::vector<std::string>& entries,
                        const std::function<void(const std::string&, bool, const std::string&)>& seed) {
  for (const auto& entry : entries) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos) {
      seed(dir + "/" + entry.substr(0, eq), false, entry.substr(eq + 1));
    } else {
      seed(dir + "/" + entry.substr(0, entry.size() - 1), true, "");
    }
  }
}

// The object stores: the fake object store in both dialects, and s3rver (skipped where it is not
// installed). Their servers start on first use, once per test program.
std::vector<Backend> objectStoreBackends();

// The catalog volume store (wyke://), read-only, on the fake catalog service and the fake object
// store; its servers start on first use, once per test program.
std::vector<Backend> volumeBackends();

// The namespace store (wyke://) on the fake namespace service, its block data in the fake object
// store; its servers start on first use, once per test program.
std::vector<Backend> namespaceBackends();

// The cache store (tarvo://) on the in-process fake cache cluster, mounting a local directory and
// the fake object store, with and without a cache set.
std::vector<Backend> cacheBackends();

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
  std::vector<Backend> out = {local};
  for (auto& b : objectStoreBackends()) out.push_back(std::move(b));
  for (auto& b : volumeBackends()) out.push_back(std::move(b));
  for (auto& b : namespaceBackends()) out.push_back(std::move(b));
  for (auto& b : cacheBackends()) out.push_back(std::move(b));
  return out;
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
  // A back end that cannot run here skips the test, saying why.
  void open(const Backend& backend) {
    if (backend.unavailable) {
      const std::string why = backend.unavailable();
      if (!why.empty()) GTEST_SKIP() << backend.name << ": " << why;
    }
    backend_ = &backend;
    base_ = backend.makeBase();
    ASSERT_FALSE(base_.empty()) << "no working directory for " << backend.name;
    options_ = qvo_createOptions();
    if (backend.settings) {
      for (const auto& [key, value] : backend.settings()) qvo_setOption(options_, key.c_str(), value.c_str());
    }
    store_ = qvo_createStore(options_, backend.storeUri.c_str());
    ctx_ = qvo_createHandleCtx1(store_);
    ASSERT_NE(ctx_, nullptr);
    qvo_init(ctx_, "conformance");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << statusOf(ctx_);
    if (backend.opened) backend.opened(store_);
    if (backend.baseThroughStore) {
      ASSERT_TRUE(qvo_mkdir(ctx_, base_.c_str(), true, 0755, nullptr)) << base_ << ": " << statusOf(ctx_);
    }
  }

  void close() {
    if (backend_ != nullptr && backend_->baseThroughStore && ctx_ != nullptr && !base_.empty()) {
      qvo_remove(ctx_, base_.c_str(), true, nullptr);
    }
    if (ctx_ != nullptr) qvo_freeHandleCtx(ctx_);
    if (store_ != nullptr) qvo_destroyStore(store_);
    if (store_ != nullptr) qvo_freeStore(store_);
    if (options_ != nullptr) qvo_freeOptions(options_);
    ctx_ = nullptr;
    store_ = nullptr;
    options_ = nullptr;
    if (backend_ != nullptr && backend_->dropBase && !base_.empty()) backend_->dropBase(base_);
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

  // Creates (or replaces) a file with the given content (seeded out of band on a read-only store).
  void putFile(const std::string& rel, const std::string& content) {
    if (backend_->readOnly) {
      backend_->seedTree(base_, {rel + "=" + content});
      return;
    }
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
    if (backend_->readOnly) {
      backend_->seedTree(base_, {rel + "/"});
      return;
    }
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
