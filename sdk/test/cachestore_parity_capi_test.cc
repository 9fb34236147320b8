// Parity of the product scheme with the back end it mounts, through the C interface: every
// file-system call (namespace, metadata, symbolic links, extended attributes, ACLs, snapshots,
// locks, storage policies, streams; synchronous and asynchronous) runs once on a "tarvo://" path of
// a mount (a local directory or the fake object store) and once on the back end's own URI of an
// identical fresh tree, the latter through a plain store of the back end. Code, result and the
// bytes left behind must match, except in rows listed per configuration with the reason; there the
// product's own answer is asserted. No row may hang, and none may report success without its
// result.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capi_test_support.h"
#include "qvo_api.h"
#include "testing/cache_mount_world.h"
#include "testing/fake_object_store.h"

namespace cachestore_parity_capi_test {

namespace fs = std::filesystem;

// The longest wait for one asynchronous completion. runRows gives a whole row twice this, 40 s,
// for both sides together, so a row of several asynchronous steps has to fit into that total and
// not into 20 s per step.
constexpr auto kBound = std::chrono::seconds(20);

// ---- the prepared tree and its snapshot ------------------------------------------------------

constexpr const char* kF = "0123456789abcdefghij";

// The stream is a temporary, so the file is flushed and closed at the end of the first statement,
// before its permissions are set. The explicit 0644 keeps the modes that treeOf prints independent
// of the process's umask.
void writeBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, fs::perms(0644));
}

// d/ (f: 20 bytes, e: empty, sub/g: 2 bytes, l -> f).
void prepareTree(const fs::path& leaf) {
  // Creates `leaf` itself as well, since every missing parent is made on the way.
  fs::create_directories(leaf / "d" / "sub");
  writeBytes(leaf / "d" / "f", kF);
  writeBytes(leaf / "d" / "e", "");
  writeBytes(leaf / "d" / "sub" / "g", "gg");
  // The target is relative. treeOf prints it as "link->f" on both sides, whereas an absolute
  // target would contain the leaf's name, which differs between the two sides of a row.
  fs::create_symlink("f", leaf / "d" / "l");
  // Done explicitly because create_directories applies the umask, and the directory modes are part
  // of the snapshot.
  for (const auto& dir : {leaf, leaf / "d", leaf / "d" / "sub"}) fs::permissions(dir, fs::perms(0755));
}

// Every entry below `leaf`, sorted: kind, mode, size and bytes (files), target (links).
std::string treeOf(const fs::path& leaf) {
  // Errors go to `ec` instead of being thrown: a leaf that is missing gives an empty text, and an
  // error in the middle of the walk ends it with the lines gathered so far. Links to directories
  // are listed but not entered, the iterator's default.
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(leaf, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st {};
    // lstat describes the link itself; stat would show the file it points to and hide whether a
    // link was left behind. An entry that vanished since it was listed is skipped.
    if (::lstat(p.c_str(), &st) != 0) continue;
    std::ostringstream line;
    // Names are relative to `leaf`, so that the product's leaf and the back end's give equal
    // lines. The prepared file reads "d/f mode=644 file[0123456789abcdefghij]". The stream is set
    // back to decimal after the octal mode.
    line << p.lexically_relative(leaf).string() << " mode=" << std::oct << (st.st_mode & 07777) << std::dec;
    if (S_ISLNK(st.st_mode)) {
      line << " link->" << fs::read_symlink(p, ec).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The bytes stand in the line itself, so a failed comparison of two trees shows what
      // differs. A file's size needs no field of its own, as the text between the brackets carries
      // it.
      line << " file[" << bytes << "]";
    } else if (S_ISDIR(st.st_mode)) {
      line << " dir";
    }
    lines.push_back(line.str());
  }
  // The iterator's order is unspecified and can differ between two identical trees, so the lines
  // are sorted before they are joined.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// ---- one side of a row: a store, a handle context and the root of its leaf --------------------

struct Side {
  // Borrowed from ParityWorld, which destroys both stores; a Side releases nothing itself.
  qvo_store_t store = nullptr;
  std::string root;  // URI of the leaf as this side names it
  // The product side: the back end's URI of the same leaf, shown as "<back end leaf>" where a
  // result names it.
  std::string backendRoot;
  // The context for the row's path calls, made by runRows before the row and freed after it. It
  // holds the status of the latest call on it, so helpers that make a second call use a context of
  // their own.
  qvo_handle_ctx_t ctx = nullptr;
  // Paths given back under a rewritten (product) path name directories with a trailing "/".
  bool rewritten = false;
  // Whether statuses are compared with their permission and times: the fake's backed namespace
  // knows neither (the modes on disk are compared in any case).
  bool modes = true;

  // An empty `rel` names the leaf itself, without a trailing "/". The string is returned by value:
  // a c_str() taken from it is valid until the end of the full expression, which is why rows call
  // p() inside the call's argument list.
  std::string p(const std::string& rel) const { return rel.empty() ? root : root + "/" + rel; }
  // The text with this side's root replaced: results of both sides become comparable, while a
  // path given back in another scheme stays visible.
  std::string norm(std::string text) const {
    // On the back end side `root` is already the back end's URI and `backendRoot` is empty, so one
    // and the same back end path reads "<leaf>/d/f" there and "<back end leaf>/d/f" on the product
    // side. That difference is wanted: it exposes a path that was not rewritten.
    for (const auto& [from, to] : {std::pair{root, "<leaf>"}, std::pair{backendRoot, "<back end leaf>"}}) {
      // An empty search text is found at every position, and the loop below would then insert the
      // placeholder without end.
      if (from.empty()) continue;
      // The search resumes where the placeholder was put. It ends because each replacement removes
      // one occurrence and the placeholder contains no root.
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) text.replace(at, from.size(), to);
    }
    return text;
  }
};

// What one call or script answered. Code 0 is success, -1 means no status was recorded yet, and -2
// is given by runAsync for a completion that did not come. Between the sides runRows compares
// `code` and `result`; `message` is shown on a failure and checked for decided rows.
struct Outcome {
  int32_t code = -1;
  std::string message;
  std::string result;
  bool missing = false;  // a handle result that did not come
};

// Bytes a read delivered, a byte never written (0) shown as '.'.
std::string bytesOf(const char* data, size_t n) {
  std::string out(data, n);
  std::replace(out.begin(), out.end(), '\0', '.');
  return out;
}

// Takes over a string the library allocated: copies it, then gives it back through qvo_free, so
// `text` must not be used afterwards. "<null>" keeps a missing string apart from an empty one.
std::string take(char* text) {
  if (text == nullptr) return "<null>";
  std::string s(text);
  qvo_free(text);
  return s;
}

// Reads `st` without freeing it, so it serves both single statuses, which the caller releases, and
// entries of a listing. The path is borrowed from the status too and is not passed to take().
std::string describeStatus(const Side& s, qvo_file_status_t st) {
  if (st == nullptr) return "null";
  const char* path = qvo_getFileStatusPath(st);
  std::string shown = s.norm(path ? path : "<null>");
  const int type = qvo_getFileStatusType(st);
  // Example: the product's "<leaf>/d/sub/" and the back end's "<leaf>/d/sub" both come out as
  // "<leaf>/d/sub". A product path that lacks the slash gets a marker instead, which the back
  // end's text cannot match, so the row fails.
  if (type == 1) {
    // The rewritten path of a directory ends with one "/"; the back end's may.
    if (shown.size() > 1 && shown.back() == '/') {
      // One slash is removed, not all: a path ending in "//" still differs from one ending in "/".
      // The size check above leaves a bare "/" alone.
      shown.pop_back();
    } else if (s.rewritten) {
      shown += "<no trailing slash>";
    }
  }
  std::ostringstream o;
  o << "status{type=" << type << " size=" << qvo_getFileStatusSize(st);
  // Left out, not printed as zero, so the texts expected under a cache set carry no "perm=" at
  // all.
  if (s.modes) o << " perm=" << std::oct << qvo_getFileStatusPerm(st) << std::dec;
  o << " path=" << shown << "}";
  return o.str();
}

// The entries belong to the listing and are not freed one by one. Their order is not part of the
// comparison, hence the sort; the truncation flag, the number of entries and each entry's status
// are.
std::string describeListing(const Side& s, qvo_list_dir_result_t l) {
  if (l == nullptr) return "null";
  std::vector<std::string> entries;
  for (int64_t i = 0; i < qvo_getListDirResultSize(l); ++i) {
    entries.push_back(describeStatus(s, qvo_getListDirFileStatus(l, static_cast<uint64_t>(i))));
  }
  std::sort(entries.begin(), entries.end());
  std::string out = "listing{truncated=" + std::to_string(qvo_isListDirResultTruncated(l));
  for (const auto& e : entries) out += " " + e;
  return out + "}";
}

// Reports the three totals and nothing else, so other fields of a summary may differ between the
// sides unnoticed.
std::string describeSummary(qvo_content_summary_t c) {
  if (c == nullptr) return "null";
  return "summary{size=" + std::to_string(qvo_getContentSummaryFileSize(c)) +
         " files=" + std::to_string(qvo_getContentSummaryFileCount(c)) +
         " dirs=" + std::to_string(qvo_getContentSummaryDirectoryCount(c)) + "}";
}

// Entries keep the order in which the list holds them; unlike a listing they are not sorted. Names
// and values are strings handed to us and go through take(), while the attribute `x` is not
// released here.
std::string describeXAttrs(qvo_xattr_list_t l) {
  if (l == nullptr) return "null";
  std::string out = "xattrs{";
  for (int64_t i = 0; i < qvo_getXAttrListSize(l); ++i) {
    qvo_xattr_t x = qvo_getXAttrsListIterator(l, i);
    out += " " + std::to_string(qvo_getXAttrNamespace(x)) + ":" + take(qvo_getXAttrName(x)) + "=" +
           take(qvo_getXAttrValue(x));
  }
  return out + "}";
}

// The permission is printed in decimal, unlike in describeStatus: 0644 would read perm=420. Owner
// and group are strings to be freed, hence take().
std::string describeAcl(qvo_acl_status_t a) {
  if (a == nullptr) return "null";
  return "acl{owner=" + take(qvo_getAclStatusOwner(a)) + " group=" + take(qvo_getAclStatusGroup(a)) +
         " perm=" + std::to_string(qvo_getAclStatusPermission(a)) + "}";
}

std::string describeLock(qvo_lock_info_t l) {
  if (l == nullptr) return "null";
  return "lock{offset=" + std::to_string(qvo_getLockInfoOffset(l)) + " length=" +
         std::to_string(qvo_getLockInfoLength(l)) + " type=" + std::to_string(qvo_getLockInfoType(l)) + "}";
}

// The checksum's own text is part of the result, so the two sides must agree on its value and form
// and not merely both deliver one.
std::string describeChecksum(qvo_file_checksum_t c) {
  if (c == nullptr) return "null";
  return "checksum{mode=" + std::to_string(qvo_getFileChecksumMode(c)) + " " + take(qvo_getFileChecksumToString(c)) +
         "}";
}

// The status of `ctx` with a result text; `missing` marks a handle result that is null.
Outcome outcomeOf(const Side& s, qvo_handle_ctx_t ctx, std::string result, bool missing = false) {
  // The status must be read before `ctx` is used for another call. Rows write the call as an
  // argument of this function or of the wrappers below; arguments are evaluated before the body
  // runs, so the status read here is that call's.
  CapiStatus st = capiStatusOf(ctx);
  return Outcome{st.code, s.norm(st.message), std::move(result), missing};
}
// `missing` stays false for a boolean: false with code 0 is a complete answer, for example for
// removing a missing path under the cache, and must not count as success without a result.
Outcome boolOutcome(const Side& s, bool value) { return outcomeOf(s, s.ctx, value ? "true" : "false"); }
// Takes the context separately, because stream steps keep their status in the stream's own context
// and not in `s.ctx`.
Outcome intOutcome(const Side& s, qvo_handle_ctx_t ctx, int64_t value) {
  return outcomeOf(s, ctx, std::to_string(value));
}

// ---- asynchronous calls: every completion slot reports here -----------------------------------

struct Completion {
  // Must be set before the call is performed: done() and several callbacks use it to normalise
  // text, and a completion may arrive as soon as qvo_perform runs.
  const Side* side = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  int32_t code = -1;
  std::string message;
  std::string result;
  bool missing = false;
  qvo_io_context_t io = nullptr;  // an asynchronous open's stream, kept for the row

  // `c` is the pointer given to qvo_setCallbackContext, the Completion on runAsync's stack.
  static Completion& of(void* c) { return *static_cast<Completion*>(c); }
  // The common end of every callback, on whatever thread it runs. It owns the context it is given,
  // so it reads the status first and frees the context after. `text` must already be free of any
  // handle, as callers release theirs before or around this call.
  void done(qvo_handle_ctx_t ctx, std::string text, bool isMissing) {
    CapiStatus st = capiStatusOf(ctx);
    qvo_freeHandleCtx(ctx);
    std::lock_guard<std::mutex> lock(mutex);
    code = st.code;
    message = side->norm(st.message);
    result = std::move(text);
    missing = isMissing;
    ++calls;
    // Notifying while the lock is held keeps the waiter from returning, and from destroying this
    // object, while notify_all is still running.
    cv.notify_all();
  }
  // The predicate is tested before any waiting, so a completion that came before this call, even
  // from inside qvo_perform, is not lost, and a spurious wake-up does not count as one. Returns
  // false when the bound has passed.
  bool waitOnce() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, kBound, [&] { return calls >= 1; });
  }

  template <typename H, typename Describe, typename Free>
  static void record(qvo_handle_ctx_t ctx, H h, void* c, Describe describe, Free release) {
    // The text is made before the handle is released, since the describers read from it. A null
    // handle is described as "null", is not released, and marks the result missing; with code 0
    // that fails the row.
    std::string text = describe(h);
    if (h != nullptr) release(h);
    of(c).done(ctx, std::move(text), h == nullptr);
  }
  static void onBool(qvo_handle_ctx_t x, bool v, void* c) { of(c).done(x, v ? "true" : "false", false); }
  static void onInt64(qvo_handle_ctx_t x, int64_t v, void* c) { of(c).done(x, std::to_string(v), false); }
  static void onString(qvo_handle_ctx_t x, char* v, void* c) {
    // Tested before take(), which frees the string and returns "<null>" in its place. The text is
    // normalised because a string result can be a path, as for a link target.
    const bool none = v == nullptr;
    of(c).done(x, of(c).side->norm(take(v)), none);
  }
  static void onStatus(qvo_handle_ctx_t x, qvo_file_status_t v, void* c) {
    record(x, v, c, [&](qvo_file_status_t h) { return describeStatus(*of(c).side, h); }, qvo_freeFileStatus);
  }
  static void onListing(qvo_handle_ctx_t x, qvo_list_dir_result_t v, void* c) {
    record(x, v, c, [&](qvo_list_dir_result_t h) { return describeListing(*of(c).side, h); }, qvo_freeListDirResult);
  }
  static void onSummary(qvo_handle_ctx_t x, qvo_content_summary_t v, void* c) {
    record(x, v, c, describeSummary, qvo_freeContentSummary);
  }
  static void onXAttrs(qvo_handle_ctx_t x, qvo_xattr_list_t v, void* c) {
    record(x, v, c, describeXAttrs, qvo_freeXAttrList);
  }
  static void onAcl(qvo_handle_ctx_t x, qvo_acl_status_t v, void* c) { record(x, v, c, describeAcl, qvo_freeAclStatus); }
  static void onLock(qvo_handle_ctx_t x, qvo_lock_info_t v, void* c) { record(x, v, c, describeLock, qvo_freeLockInfo); }
  static void onChecksum(qvo_handle_ctx_t x, qvo_file_checksum_t v, void* c) {
    record(x, v, c, describeChecksum, qvo_freeFileChecksum);
  }
  static void onDefaults(qvo_handle_ctx_t x, qvo_server_defaults_t v, void* c) {
    // The parameter is a void*, to which the handle converts, because presence is all that is
    // reported; the contents of server defaults and of a diff are not compared.
    record(x, v, c, [](void* h) { return std::string(h ? "defaults" : "null"); }, qvo_freeServerDefaults);
  }
  static void onDiff(qvo_handle_ctx_t x, qvo_snapshot_diff_report_t v, void* c) {
    record(x, v, c, [](void* h) { return std::string(h ? "diff" : "null"); }, qvo_freeSnapshotDiffReport);
  }
  static void onCorrupt(qvo_handle_ctx_t x, qvo_listing_corrupt_file_blocks_result_t v, void* c) {
    record(
        x, v, c,
        [](void* h) { return h ? "corrupt{" + std::to_string(qvo_getListingCorruptFileBlocksResultSize(h)) + "}" : "null"; },
        qvo_freeListingCorruptFileBlocksResult);
  }
  static void onIo(qvo_handle_ctx_t x, qvo_io_context_t v, void* c) {
    // Stored before done(), whose lock and notification publish it to the waiting thread. The
    // stream is not released here: it passes to runAsync, which hands it on or frees it.
    of(c).io = v;
    of(c).done(x, v ? "stream" : "null", v == nullptr);
  }
};

// Registers a callback for each kind of result, so a row need not say which kind its call
// delivers; whichever slot fires reports to the same `c`. The caller frees the options, and `c`
// has to outlive the call.
qvo_options_t completionOptions(Completion* c) {
  qvo_options_t o = qvo_createOptions();
  qvo_setCallbackContext(o, c);
  qvo_setBoolCallback(o, &Completion::onBool);
  qvo_setInt64Callback(o, &Completion::onInt64);
  qvo_setStringCallback(o, &Completion::onString);
  qvo_setFileStatusCallback(o, &Completion::onStatus);
  qvo_setListDirResultCallback(o, &Completion::onListing);
  qvo_setContentSummaryCallback(o, &Completion::onSummary);
  qvo_setXAttrListCallback(o, &Completion::onXAttrs);
  qvo_setAclStatusCallback(o, &Completion::onAcl);
  qvo_setLockInfoCallback(o, &Completion::onLock);
  qvo_setFileChecksumCallback(o, &Completion::onChecksum);
  qvo_setServerDefaultsCallback(o, &Completion::onDefaults);
  qvo_setSnapshotDiffReportCallback(o, &Completion::onDiff);
  qvo_setGetListingCorruptFileBlocksCallback(o, &Completion::onCorrupt);
  qvo_setIOContextCallback(o, &Completion::onIo);
  return o;
}

using Build = std::function<qvo_operation_call_t(qvo_handle_ctx_t, qvo_options_t)>;

// Builds, performs and waits (bounded) for one asynchronous call on `ctx`. A call that is not
// built reports the status left in `ctx`; a completion that does not come is a failure, and the
// call is then left alone rather than waited for. `io`, when given, receives an opened stream.
Outcome runAsync(const Side& s, qvo_handle_ctx_t ctx, const Build& build, qvo_io_context_t* io = nullptr) {
  // One Completion per call, so results of two steps cannot mix. Because this function waits,
  // arguments on the row's stack, such as read buffers or an XAttrArg, stay alive until the
  // completion has come.
  Completion c;
  c.side = &s;
  qvo_options_t o = completionOptions(&c);
  qvo_operation_call_t call = build(ctx, o);
  // The options are needed to build the call and are released before it is performed, on the path
  // where no call was built as well.
  qvo_freeOptions(o);
  // Marked missing, so a null call together with a status of success is reported as OK without a
  // result.
  if (call == nullptr) return outcomeOf(s, ctx, "no call", true);
  qvo_perform(ctx, call);
  if (!c.waitOnce()) {
    ADD_FAILURE() << "no completion within " << kBound.count() << " s";
    return Outcome{-2, "hang", "hang", true};
  }
  // The call is freed after both the callback has reported and qvo_wait has returned. The
  // callback's signal comes first because it is the wait with a time limit.
  qvo_wait(ctx, call);
  qvo_freeOperationCall(call);
  // Null is passed on when the open failed, and the caller has to test for it. A stream nobody
  // asked for is released in the other branch.
  if (io != nullptr) {
    *io = c.io;
  } else if (c.io != nullptr) {
    qvo_freeIOContext(c.io);
  }
  std::lock_guard<std::mutex> lock(c.mutex);
  return Outcome{c.code, c.message, c.result, c.missing};
}
Outcome runAsync(const Side& s, const Build& build) { return runAsync(s, s.ctx, build); }

// ---- streams -----------------------------------------------------------------------------------

constexpr int kRead = QVO_OPEN_READ_ONLY;
// Creates the file, or replaces the content of an existing one. Rows use it for the new path d/w
// as well as for the prepared d/f.
constexpr int kWrite = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY;

// A stream opened on one side, bound to a handle context of its own; `open` keeps the open's
// outcome, `h` is null when the open failed.
struct Stream {
  // The open is reported through `s.ctx`, the steps after it through `h`. The outcome is copied
  // out at once, so later calls cannot change it.
  Outcome open;
  qvo_handle_ctx_t h = nullptr;

  // Opens the file by the asynchronous or the synchronous call; everything after that is the same,
  // so a row picks the form with one flag. The mode 0644 equals that of the prepared files, so a
  // file created here can be compared by mode too.
  Stream(const Side& s, const std::string& rel, int flags, bool async = false) {
    qvo_io_context_t io = nullptr;
    if (async) {
      open = runAsync(
          s, s.ctx,
          [&](qvo_handle_ctx_t c, qvo_options_t o) { return qvo_openAsync(c, s.p(rel).c_str(), flags, 0644, o); }, &io);
    } else {
      io = qvo_open(s.ctx, s.p(rel).c_str(), flags, 0644, nullptr);
      open = outcomeOf(s, s.ctx, io ? "stream" : "null", io == nullptr);
    }
    if (io != nullptr) {
      // The new context is bound to both the store and the stream. The io context is released
      // right away, and the stream is reached through `h` from then on.
      h = qvo_createHandleCtx2(s.store, io);
      qvo_freeIOContext(io);
    }
  }
  ~Stream() {
    // Releases the context without reporting a close. Rows for which the answer of qvo_close
    // matters call it as a step of their own, before the Stream goes out of scope.
    if (h != nullptr) qvo_freeHandleCtx(h);
  }
  // A copy would free the same `h` a second time in its destructor.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
};

// The outcomes of a script of stream steps, one line each; the first failed step ends it.
struct Script {
  // `step` reports failure but does not stop anything: a row that must stop returns on false,
  // while a row that probes refusals ignores the return value and goes on.
  const Side& s;
  Outcome out{0, "", "", false};

  explicit Script(const Side& side) : s(side) {}
  bool step(const std::string& name, const Outcome& o) {
    // Each step's code enters the text, so a refused step in the middle is compared even though
    // `out.code` keeps the last step's code. Example: a seek refused with 4001, followed by a
    // close that succeeds, gives the row code 0 and a line "seek: 4001 -1".
    out.result += name + ": " + std::to_string(o.code) + " " + o.result + "\n";
    out.code = o.code;
    out.message = o.message;
    // Kept once set, so a step that succeeded without its result is still reported after later
    // steps went well. A failed step without a result does not count.
    out.missing = out.missing || (o.code == 0 && o.missing);
    return o.code == 0;
  }
};

// ---- the world ---------------------------------------------------------------------------------

// A mount world and two stores on it: a unified store on "tarvo://ns/" with the cache engine on,
// and a plain local store for the back end's own answers.
class ParityWorld {
 public:
  // `mount` is built first, since the store options and URIs come from it. A store that cannot be
  // initialised does not throw here; its message goes to `initFailure`, which runRows asserts to
  // be empty.
  explicit ParityWorld(qvtest::CacheMountWorldOptions options) : mount(std::move(options)) {
    productOptions = qvo_createOptions();
    backendOptions = qvo_createOptions();
    for (const auto& [k, v] : mount.storeOptions()) {
      qvo_setOption(productOptions, k.c_str(), v.c_str());
      // Both stores get the same options except this key. The back end's store is left without it
      // because its answers are the yardstick and must not pass through the engine under test.
      if (k != "fs.xengine") qvo_setOption(backendOptions, k.c_str(), v.c_str());
    }
    product = open(productOptions, mount.storeUri().c_str());
    backend = open(backendOptions, objects() ? ("vos://" + mount.options().bucket + "/").c_str() : "local:///");
    // The mount's root is a directory of the bucket, so that its status answers before any row.
    if (objects() != nullptr) objects()->putObject(mount.options().bucket, mount.options().prefix + "/", "");
  }
  ~ParityWorld() {
    // The stores go first, then the options they were made from, and `mount`, a member, after this
    // body. The directory or object store behind them therefore still exists while they shut down.
    for (qvo_store_t s : {product, backend}) {
      qvo_destroyStore(s);
      qvo_freeStore(s);
    }
    qvo_freeOptions(productOptions);
    qvo_freeOptions(backendOptions);
  }
  ParityWorld(const ParityWorld&) = delete;
  ParityWorld& operator=(const ParityWorld&) = delete;

  // Initialises the store on a temporary context. The store is returned even when that failed, so
  // the destructor can release it; messages are appended, so failures of both stores show
  // together.
  qvo_store_t open(qvo_options_t options, const char* uri) {
    qvo_store_t s = qvo_createStore(options, uri);
    qvo_handle_ctx_t ctx = qvo_createHandleCtx1(s);
    qvo_init(ctx, "tester");
    if (qvo_getHandleCtxErrorCode(ctx) != 0) initFailure += capiStatusOf(ctx).message + "; ";
    qvo_freeHandleCtx(ctx);
    return s;
  }

  // Null on a local directory. prepare, snapshot and runRows use this to tell the two back ends
  // apart.
  qvo::testing::FakeObjectStore* objects() { return mount.objectStore(); }
  // The key prefix of `leaf` in the bucket ("" for a local directory).
  std::string keyOf(const std::string& leaf) const {
    // With prefix "m" the leaf "r1t" becomes "m/r1t"; without a prefix it stays "r1t", as a "/" in
    // front would make another key.
    const std::string& prefix = mount.options().prefix;
    return prefix.empty() ? leaf : prefix + "/" + leaf;
  }

  // The tree of prepareTree below `leaf`; in the object store without the link, directories as
  // marker objects.
  void prepare(const std::string& leaf) {
    // The tree is written straight to the disk or the object store and not through either store,
    // so neither has seen the leaf before the row's first call.
    if (objects() == nullptr) {
      prepareTree(fs::path(mount.directory()) / leaf);
      return;
    }
    const std::string& bucket = mount.options().bucket;
    const std::string k = keyOf(leaf);
    // Without the link, a row that reads d/l on an object-store mount compares how the two sides
    // answer a path that does not exist.
    for (const char* dir : {"/", "/d/", "/d/sub/"}) objects()->putObject(bucket, k + dir, "");
    objects()->putObject(bucket, k + "/d/f", kF);
    objects()->putObject(bucket, k + "/d/e", "");
    objects()->putObject(bucket, k + "/d/sub/g", "gg");
  }
  // What `leaf` holds after a row: treeOf on disk, or the keys below it with their bytes.
  std::string snapshot(const std::string& leaf) {
    // Read from the back end's storage and not through the product, so a change the product
    // reports but has not carried to the back end shows as a difference.
    if (objects() == nullptr) return treeOf(fs::path(mount.directory()) / leaf);
    const std::string& bucket = mount.options().bucket;
    // The closing "/" limits the match to keys below this leaf and is cut off with the prefix. The
    // leaf's own marker object therefore appears as an empty name followed by " []".
    const std::string k = keyOf(leaf) + "/";
    std::string out;
    for (const auto& key : objects()->listKeys(bucket)) {
      if (key.compare(0, k.size(), k) != 0) continue;
      // The fallback text covers a key that was listed but has no data when it is read, and keeps
      // that case apart from an empty object, shown as "[]".
      out += key.substr(k.size()) + " [" + objects()->objectData(bucket, key).value_or("<none>") + "]\n";
    }
    return out;
  }

  // Declared first, so it is destroyed last among the members.
  qvtest::CacheMountWorld mount;
  qvo_options_t productOptions = nullptr;
  qvo_options_t backendOptions = nullptr;
  qvo_store_t product = nullptr;
  qvo_store_t backend = nullptr;
  std::string initFailure;
};

// ---- the rows ----------------------------------------------------------------------------------

struct Row {
  // Also the key by which a Decided entry finds its row, so it must be unique and match the entry
  // letter for letter.
  std::string name;
  std::function<Outcome(Side&)> run;
};

// A row whose product-side answer is not the back end's in a configuration: the cache (or the
// unified store's handling of product paths) decides it, for the reason given.
struct Decided {
  // Describes the product's answer and nothing else. For such a row the back end's answer and the
  // two trees are not compared, so an entry should assert as much of `code`, `message` and
  // `result` as is stable.
  const char* row;
  int32_t code;
  const char* message;  // a part of the message; empty: not checked
  const char* result;   // the whole result text; null: not checked
  const char* reason;
};

// The caller owns the attribute and frees it with qvo_freeXAttr; appending it to a list does not
// change that in this file.
qvo_xattr_t newXAttr(const char* name, const char* value) {
  qvo_xattr_t x = qvo_createXAttr();
  qvo_setXAttrNamespace(x, 0);
  qvo_setXAttrName(x, name);
  qvo_setXAttrValue(x, value);
  return x;
}

// Calls whose record argument is built per call and released afterwards.
struct XAttrArg {
  // Serves the calls that take a single attribute (`x`) as well as those that take a list
  // (`names`). The constructor needs both members, which are initialised in the order written
  // here; the list is released before the attribute it was filled with.
  qvo_xattr_t x = newXAttr("user.k", "v");
  qvo_xattr_list_t names = qvo_createXAttrList();
  XAttrArg() { qvo_appendXAttrList(names, x); }
  ~XAttrArg() {
    qvo_freeXAttrList(names);
    qvo_freeXAttr(x);
  }
};
// A single entry for "tester", the name with which ParityWorld initialises both stores. The list
// is released before the entry.
struct AclArg {
  qvo_acl_entry_t e = qvo_createAclEntry();
  qvo_acl_entry_list_t list = qvo_createAclEntryList();
  AclArg() {
    qvo_setAclEntryType(e, 0);
    qvo_setAclEntryScope(e, 0);
    qvo_setAclEntryPermission(e, 6);
    qvo_setAclEntryName(e, "tester");
    qvo_appendAclEntryList(list, e);
  }
  ~AclArg() {
    qvo_freeAclEntryList(list);
    qvo_freeAclEntry(e);
  }
};
// Describes the range from offset 0 over 10 bytes, the first half of the prepared 20-byte file.
struct LockArg {
  qvo_lock_info_t l = qvo_createLockInfo();
  LockArg() {
    qvo_setLockInfoOffset(l, 0);
    qvo_setLockInfoLength(l, 10);
    qvo_setLockInfoType(l, 1);
    qvo_setLockInfoPid(l, 1);
  }
  ~LockArg() { qvo_freeLockInfo(l); }
};
// One source. `path` has to be the full URI as the side names it, so rows pass the result of s.p()
// and not a relative name.
struct ConcatArg {
  qvo_concat_source_t src = qvo_createConcatSource();
  qvo_concat_source_list_t list = qvo_createConcatSourceList();
  explicit ConcatArg(const std::string& path) {
    qvo_setConcatSourcePath(src, path.c_str());
    qvo_appendConcatSourceList(list, src);
  }
  ~ConcatArg() {
    qvo_freeConcatSourceList(list);
    qvo_freeConcatSource(src);
  }
};
// Carries nothing but the permission 0600. It differs from the prepared 0644, so on a local
// directory a call that took effect is visible in the snapshot's mode.
struct MetaArg {
  qvo_file_meta_info_t m = qvo_createFileMetaInfo();
  MetaArg() { qvo_setFileMetaInfoPermission(m, 0600); }
  ~MetaArg() { qvo_freeFileMetaInfo(m); }
};

// A row per call and form. Each gets the tree of prepareTree under a fresh leaf; paths are
// relative to it.
std::vector<Row> rows() {
  using O = Outcome;
  // A row's position gives its leaf's number and nothing more. Rows do not build on one another: a
  // row that needs an earlier change, such as a link to be read back, makes it itself.
  std::vector<Row> r;
  auto add = [&](std::string name, std::function<O(Side&)> run) { r.push_back({std::move(name), std::move(run)}); };
  // For calls that return a status handle: the text and the call's code are taken first, the
  // handle is released after that.
  auto status = [](Side& s, qvo_file_status_t st) {
    O o = outcomeOf(s, s.ctx, describeStatus(s, st), st == nullptr);
    if (st != nullptr) qvo_freeFileStatus(st);
    return o;
  };
  // Reads the status of `rel` after a change, so that its effect is part of the result.
  // `withTimes`: the modification time too, once the change took (before, it is the preparation's).
  auto after = [&](Side& s, O o, const std::string& rel, bool withTimes = false) {
    // Evaluated before anything is appended to the result, since it compares the whole text with
    // "true". After a refused call the time is left out: the two sides' trees are prepared one
    // after the other, so their times may differ.
    withTimes = withTimes && o.result == "true";
    // A context of its own keeps the status query apart from the row's context; the code and
    // message in `o` remain those of the change. A failed query adds "then null", which is
    // compared like any other text.
    qvo_handle_ctx_t c = qvo_createHandleCtx1(s.store);
    qvo_file_status_t st = qvo_getFileStatus(c, s.p(rel).c_str(), nullptr);
    o.result += " then " + describeStatus(s, st);
    if (st != nullptr && withTimes && s.modes) o.result += " mtime=" + std::to_string(qvo_getFileStatusMtime(st));
    if (st != nullptr) qvo_freeFileStatus(st);
    qvo_freeHandleCtx(c);
    return o;
  };

  // Namespace.
  add("mkdir", [](Side& s) { return boolOutcome(s, qvo_mkdir(s.ctx, s.p("d/new").c_str(), false, 0750, nullptr)); });
  // The asynchronous rows repeat the arguments of their synchronous counterpart, so both forms are
  // held to the same answer. `c` is the context the call is built on and `o` the options carrying
  // the Completion's callbacks.
  add("mkdir async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_mkdirAsync(c, s.p("d/new").c_str(), false, 0750, o); });
  });
  // The prepared tree has no "x", and the flag that asks for parents is false.
  add("mkdir missing parent",
      [](Side& s) { return boolOutcome(s, qvo_mkdir(s.ctx, s.p("x/y").c_str(), false, 0750, nullptr)); });
  add("mkdir with parents",
      [](Side& s) { return boolOutcome(s, qvo_mkdir(s.ctx, s.p("x/y").c_str(), true, 0750, nullptr)); });
  add("mkdir over a file",
      [](Side& s) { return boolOutcome(s, qvo_mkdir(s.ctx, s.p("d/f").c_str(), false, 0750, nullptr)); });
  add("rename file", [](Side& s) {
    return boolOutcome(s, qvo_rename(s.ctx, s.p("d/f").c_str(), s.p("d/f2").c_str(), nullptr));
  });
  add("rename async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_renameAsync(c, s.p("d/f").c_str(), s.p("d/f2").c_str(), o); });
  });
  // Under a cache the product answers false with code 0 here, so a caller cannot tell the refusal
  // from the code alone; see kRenameRefusal.
  add("rename missing source", [](Side& s) {
    return boolOutcome(s, qvo_rename(s.ctx, s.p("d/none").c_str(), s.p("d/f2").c_str(), nullptr));
  });
  add("rename onto a file", [](Side& s) {
    return boolOutcome(s, qvo_rename(s.ctx, s.p("d/e").c_str(), s.p("d/f").c_str(), nullptr));
  });
  // d/sub exists and is a directory, so a side may refuse or move the file to d/sub/e. Unless the
  // row is decided, the snapshot shows which of the two happened.
  add("rename into a directory", [](Side& s) {
    return boolOutcome(s, qvo_rename(s.ctx, s.p("d/e").c_str(), s.p("d/sub").c_str(), nullptr));
  });
  // The directory has content: a complete rename leaves moved/g with its two bytes and nothing at
  // d/sub.
  add("rename directory", [](Side& s) {
    return boolOutcome(s, qvo_rename(s.ctx, s.p("d/sub").c_str(), s.p("moved").c_str(), nullptr));
  });
  add("remove file", [](Side& s) { return boolOutcome(s, qvo_remove(s.ctx, s.p("d/f").c_str(), false, nullptr)); });
  add("remove async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_removeAsync(c, s.p("d/f").c_str(), false, o); });
  });
  // The recursive flag is false while d still holds entries. The snapshot tells whether a refusal
  // left all of them in place.
  add("remove non-empty directory",
      [](Side& s) { return boolOutcome(s, qvo_remove(s.ctx, s.p("d").c_str(), false, nullptr)); });
  add("remove recursive", [](Side& s) { return boolOutcome(s, qvo_remove(s.ctx, s.p("d").c_str(), true, nullptr)); });
  add("remove missing",
      [](Side& s) { return boolOutcome(s, qvo_remove(s.ctx, s.p("d/none").c_str(), false, nullptr)); });
  add("file status", [&](Side& s) { return status(s, qvo_getFileStatus(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("file status of a directory",
      [&](Side& s) { return status(s, qvo_getFileStatus(s.ctx, s.p("d/sub").c_str(), nullptr)); });
  add("file status through a link",
      [&](Side& s) { return status(s, qvo_getFileStatus(s.ctx, s.p("d/l").c_str(), nullptr)); });
  add("file status missing",
      [&](Side& s) { return status(s, qvo_getFileStatus(s.ctx, s.p("d/none").c_str(), nullptr)); });
  add("file status async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_getFileStatusAsync(c, s.p("d/f").c_str(), o); }); });
  add("exists", [](Side& s) { return boolOutcome(s, qvo_exists(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("exists missing", [](Side& s) { return boolOutcome(s, qvo_exists(s.ctx, s.p("d/none").c_str(), nullptr)); });
  add("exists async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_existsAsync(c, s.p("d/f").c_str(), o); }); });
  // A listing that fails comes back as null and gives the text "null" with the call's code, which
  // is how the rows for a missing path end.
  auto listing = [](Side& s, const char* rel, bool recursive) {
    qvo_list_dir_result_t l = qvo_listDir(s.ctx, s.p(rel).c_str(), recursive, nullptr);
    O o = outcomeOf(s, s.ctx, describeListing(s, l), l == nullptr);
    if (l != nullptr) qvo_freeListDirResult(l);
    return o;
  };
  add("list directory", [=](Side& s) { return listing(s, "d", false); });
  add("list recursive", [=](Side& s) { return listing(s, "d", true); });
  add("list a file", [=](Side& s) { return listing(s, "d/f", false); });
  add("list missing", [=](Side& s) { return listing(s, "d/none", false); });
  add("list async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_listDirAsync(c, s.p("d").c_str(), false, o); }); });
  // The regular files below d hold 20 + 0 + 2 = 22 bytes, f, e and sub/g. The number itself is not
  // asserted; the two sides have to agree on it.
  add("content summary", [](Side& s) {
    qvo_content_summary_t c = qvo_getContentSummary(s.ctx, s.p("d").c_str(), true, nullptr);
    O o = outcomeOf(s, s.ctx, describeSummary(c), c == nullptr);
    if (c != nullptr) qvo_freeContentSummary(c);
    return o;
  });
  add("content summary missing", [](Side& s) {
    qvo_content_summary_t c = qvo_getContentSummary(s.ctx, s.p("d/none").c_str(), true, nullptr);
    O o = outcomeOf(s, s.ctx, describeSummary(c), c == nullptr);
    if (c != nullptr) qvo_freeContentSummary(c);
    return o;
  });
  add("content summary async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_getContentSummaryAsync(c, s.p("d").c_str(), true, o); });
  });
  // 0600 differs from the prepared 0644, so a call that answers true without doing anything shows
  // as perm=644 in the status read afterwards, or as an unchanged mode in the snapshot where
  // statuses are compared without permission.
  add("set permission",
      [=](Side& s) { return after(s, boolOutcome(s, qvo_setPermission(s.ctx, s.p("d/f").c_str(), 0600, nullptr)), "d/f"); });
  add("set permission async", [=](Side& s) {
    return after(s, runAsync(s, [&](auto c, auto o) { return qvo_setPermissionAsync(c, s.p("d/f").c_str(), 0600, o); }),
                 "d/f");
  });
  // Neither the status text nor the snapshot contains an owner, so this row compares the answer
  // and that nothing else in the tree changed.
  add("set owner", [](Side& s) {
    return boolOutcome(s, qvo_setOwner(s.ctx, s.p("d/f").c_str(), "nobody-parity", "nogroup-parity", nullptr));
  });
  add("set owner async", [](Side& s) {
    return runAsync(
        s, [&](auto c, auto o) { return qvo_setOwnerAsync(c, s.p("d/f").c_str(), "nobody-parity", "nogroup-parity", o); });
  });
  // A fixed time, so the two sides can agree on it to the digit although they run one after the
  // other.
  add("set times", [=](Side& s) {
    return after(s, boolOutcome(s, qvo_setTimes(s.ctx, s.p("d/f").c_str(), 1000000000, 1000000000, nullptr)), "d/f",
                 true);
  });
  add("set times async", [=](Side& s) {
    return after(
        s, runAsync(s, [&](auto c, auto o) { return qvo_setTimesAsync(c, s.p("d/f").c_str(), 1000000000, 1000000000, o); }),
        "d/f", true);
  });
  // Shortens the 20 bytes to 4. On a side that applies it the snapshot holds "0123".
  add("truncate", [](Side& s) { return boolOutcome(s, qvo_truncate(s.ctx, s.p("d/f").c_str(), 4, nullptr)); });
  add("truncate async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_truncateAsync(c, s.p("d/f").c_str(), 4, o); }); });
  add("truncate missing",
      [](Side& s) { return boolOutcome(s, qvo_truncate(s.ctx, s.p("d/none").c_str(), 4, nullptr)); });
  // Joins d/sub/g to the end of d/f. Where it is carried out, d/f ends in "gg" and has 22 bytes,
  // and the snapshot also shows whether the source is still there.
  add("concat", [](Side& s) {
    ConcatArg a(s.p("d/sub/g"));
    return boolOutcome(s, qvo_concat(s.ctx, s.p("d/f").c_str(), a.list, nullptr));
  });
  add("concat async", [](Side& s) {
    ConcatArg a(s.p("d/sub/g"));
    return runAsync(s, [&](auto c, auto o) { return qvo_concatAsync(c, s.p("d/f").c_str(), a.list, o); });
  });
  add("file checksum", [](Side& s) {
    qvo_file_checksum_t c = qvo_getFileChecksum(s.ctx, s.p("d/f").c_str(), 0, nullptr);
    O o = outcomeOf(s, s.ctx, describeChecksum(c), c == nullptr);
    if (c != nullptr) qvo_freeFileChecksum(c);
    return o;
  });
  add("file checksum async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_getFileChecksumAsync(c, s.p("d/f").c_str(), 0, o); });
  });
  add("server defaults", [](Side& s) {
    qvo_server_defaults_t d = qvo_getServerDefaults(s.ctx, s.p("d").c_str(), nullptr);
    O o = outcomeOf(s, s.ctx, d ? "defaults" : "null", d == nullptr);
    if (d != nullptr) qvo_freeServerDefaults(d);
    return o;
  });
  add("server defaults async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_getServerDefaultsAsync(c, s.p("d").c_str(), o); });
  });
  // Nothing has opened the file through either store in this row, so the call meets a file without
  // a writer.
  add("recover lease", [](Side& s) { return boolOutcome(s, qvo_recoverLease(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("recover lease async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_recoverLeaseAsync(c, s.p("d/f").c_str(), o); }); });
  add("is file closed", [](Side& s) { return boolOutcome(s, qvo_isFileClosed(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("is file closed async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_isFileClosedAsync(c, s.p("d/f").c_str(), o); }); });
  add("corrupt file blocks", [](Side& s) {
    auto l = qvo_getListingCorruptFileBlocks(s.ctx, s.p("d").c_str(), "", 10, nullptr);
    O o = outcomeOf(s, s.ctx, l ? "corrupt{" + std::to_string(qvo_getListingCorruptFileBlocksResultSize(l)) + "}" : "null",
                    l == nullptr);
    if (l != nullptr) qvo_freeListingCorruptFileBlocksResult(l);
    return o;
  });
  add("corrupt file blocks async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_getListingCorruptFileBlocksAsync(c, s.p("d").c_str(), "", 10, o); });
  });

  // Snapshots.
  add("create snapshot",
      [](Side& s) { return boolOutcome(s, qvo_createSnapshot(s.ctx, s.p("d").c_str(), "s1", nullptr)); });
  add("create snapshot async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_createSnapshotAsync(c, s.p("d").c_str(), "s1", o); });
  });
  // No snapshot has been made under this leaf: the "s1" of the create row belongs to another leaf.
  // The delete, rename and diff rows thus compare the answers for names that were not created.
  add("delete snapshot",
      [](Side& s) { return boolOutcome(s, qvo_deleteSnapshot(s.ctx, s.p("d").c_str(), "s1", nullptr)); });
  add("delete snapshot async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_deleteSnapshotAsync(c, s.p("d").c_str(), "s1", o); });
  });
  add("rename snapshot",
      [](Side& s) { return boolOutcome(s, qvo_renameSnapshot(s.ctx, s.p("d").c_str(), "s1", "s2", nullptr)); });
  add("rename snapshot async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_renameSnapshotAsync(c, s.p("d").c_str(), "s1", "s2", o); });
  });
  add("snapshot diff", [](Side& s) {
    qvo_snapshot_diff_report_t d = qvo_snapshotDiff(s.ctx, s.p("d").c_str(), "s1", "s2", nullptr);
    O o = outcomeOf(s, s.ctx, d ? "diff" : "null", d == nullptr);
    if (d != nullptr) qvo_freeSnapshotDiffReport(d);
    return o;
  });
  add("snapshot diff async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_snapshotDiffAsync(c, s.p("d").c_str(), "s1", "s2", o); });
  });
  add("allow snapshot", [](Side& s) { return boolOutcome(s, qvo_allowSnapshot(s.ctx, s.p("d").c_str(), nullptr)); });
  add("allow snapshot async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_allowSnapshotAsync(c, s.p("d").c_str(), o); }); });
  add("disallow snapshot",
      [](Side& s) { return boolOutcome(s, qvo_disallowSnapshot(s.ctx, s.p("d").c_str(), nullptr)); });
  add("disallow snapshot async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_disallowSnapshotAsync(c, s.p("d").c_str(), o); }); });

  // Metadata, symbolic links, mknod, fallocate.
  add("set meta", [](Side& s) {
    MetaArg m;
    return boolOutcome(s, qvo_setMeta(s.ctx, s.p("d/f").c_str(), m.m, nullptr));
  });
  add("set meta async", [](Side& s) {
    MetaArg m;
    return runAsync(s, [&](auto c, auto o) { return qvo_setMetaAsync(c, s.p("d/f").c_str(), m.m, o); });
  });
  add("create symlink", [=](Side& s) {
    return after(s, boolOutcome(s, qvo_createSymlink(s.ctx, s.p("d/f").c_str(), s.p("d/l2").c_str(), false, nullptr)),
                 "d/l2");
  });
  add("create symlink async", [](Side& s) {
    return runAsync(
        s, [&](auto c, auto o) { return qvo_createSymlinkAsync(c, s.p("d/f").c_str(), s.p("d/l2").c_str(), false, o); });
  });
  // Link and target are both given as this side's own URIs. Reading the target back shows in which
  // form it was kept: a back end URI reads "<back end leaf>/d/f" on the product side but
  // "<leaf>/d/f" on the back end's, which is why this row is decided in three of the four
  // configurations.
  add("create symlink, then its target", [](Side& s) {
    const bool made = qvo_createSymlink(s.ctx, s.p("d/f").c_str(), s.p("d/l3").c_str(), false, nullptr);
    O o = boolOutcome(s, made);
    // A second context, so the code of the lookup goes into the text without replacing that of the
    // creation, which is already in `o`.
    qvo_handle_ctx_t c = qvo_createHandleCtx1(s.store);
    char* t = qvo_getLinkTarget(c, s.p("d/l3").c_str(), nullptr);
    o.result += " then " + std::to_string(qvo_getHandleCtxErrorCode(c)) + " " + s.norm(take(t));
    qvo_freeHandleCtx(c);
    return o;
  });
  add("create symlink over a file", [](Side& s) {
    return boolOutcome(s, qvo_createSymlink(s.ctx, s.p("d/f").c_str(), s.p("d/e").c_str(), false, nullptr));
  });
  // On disk the prepared link holds the relative target "f". Null is tested before take(), which
  // turns it into a text.
  add("link target", [](Side& s) {
    char* t = qvo_getLinkTarget(s.ctx, s.p("d/l").c_str(), nullptr);
    const bool none = t == nullptr;
    return outcomeOf(s, s.ctx, s.norm(take(t)), none);
  });
  add("link target of a file", [](Side& s) {
    char* t = qvo_getLinkTarget(s.ctx, s.p("d/f").c_str(), nullptr);
    const bool none = t == nullptr;
    return outcomeOf(s, s.ctx, s.norm(take(t)), none);
  });
  add("link target async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_getLinkTargetAsync(c, s.p("d/l").c_str(), o); }); });
  add("link status", [&](Side& s) { return status(s, qvo_getFileLinkStatus(s.ctx, s.p("d/l").c_str(), nullptr)); });
  add("link status of a file",
      [&](Side& s) { return status(s, qvo_getFileLinkStatus(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("link status missing",
      [&](Side& s) { return status(s, qvo_getFileLinkStatus(s.ctx, s.p("d/none").c_str(), nullptr)); });
  add("link status async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_getFileLinkStatusAsync(c, s.p("d/l").c_str(), o); });
  });
  add("mknod", [=](Side& s) { return after(s, boolOutcome(s, qvo_mknod(s.ctx, s.p("d/n").c_str(), 0640, nullptr)), "d/n"); });
  add("mknod async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_mknodAsync(c, s.p("d/n").c_str(), 0640, o); }); });
  add("fallocate", [](Side& s) { return boolOutcome(s, qvo_fallocate(s.ctx, s.p("d/f").c_str(), 0, 64, 0, nullptr)); });
  add("fallocate async", [](Side& s) {
    return runAsync(s, [&](auto c, auto o) { return qvo_fallocateAsync(c, s.p("d/f").c_str(), 0, 64, 0, o); });
  });

  // Extended attributes.
  add("set xattr", [](Side& s) {
    XAttrArg a;
    return boolOutcome(s, qvo_setXAttr(s.ctx, s.p("d/f").c_str(), a.x, 1, nullptr));
  });
  add("set xattr async", [](Side& s) {
    XAttrArg a;
    return runAsync(s, [&](auto c, auto o) { return qvo_setXAttrAsync(c, s.p("d/f").c_str(), a.x, 1, o); });
  });
  // The leaf is fresh, so the attribute has not been set. The get and list rows likewise read a
  // file on which this test has set none.
  add("remove xattr", [](Side& s) {
    XAttrArg a;
    return boolOutcome(s, qvo_removeXAttr(s.ctx, s.p("d/f").c_str(), a.x, nullptr));
  });
  add("remove xattr async", [](Side& s) {
    XAttrArg a;
    return runAsync(s, [&](auto c, auto o) { return qvo_removeXAttrAsync(c, s.p("d/f").c_str(), a.x, o); });
  });
  auto xattrs = [](Side& s, qvo_xattr_list_t l) {
    O o = outcomeOf(s, s.ctx, describeXAttrs(l), l == nullptr);
    if (l != nullptr) qvo_freeXAttrList(l);
    return o;
  };
  add("get xattrs", [=](Side& s) { return xattrs(s, qvo_getXAttrs(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("get xattrs async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_getXAttrsAsync(c, s.p("d/f").c_str(), o); }); });
  add("get named xattrs", [=](Side& s) {
    XAttrArg a;
    return xattrs(s, qvo_getXAttrs2(s.ctx, s.p("d/f").c_str(), a.names, nullptr));
  });
  add("get named xattrs async", [](Side& s) {
    XAttrArg a;
    return runAsync(s, [&](auto c, auto o) { return qvo_getXAttrs2Async(c, s.p("d/f").c_str(), a.names, o); });
  });
  add("list xattrs", [=](Side& s) { return xattrs(s, qvo_listXAttrs(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("list xattrs async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_listXAttrsAsync(c, s.p("d/f").c_str(), o); }); });

  // ACLs.
  add("set acl", [](Side& s) {
    AclArg a;
    return boolOutcome(s, qvo_setAcl(s.ctx, s.p("d/f").c_str(), a.list, nullptr));
  });
  add("set acl async", [](Side& s) {
    AclArg a;
    return runAsync(s, [&](auto c, auto o) { return qvo_setAclAsync(c, s.p("d/f").c_str(), a.list, o); });
  });
  add("modify acl entries", [](Side& s) {
    AclArg a;
    return boolOutcome(s, qvo_modifyAclEntries(s.ctx, s.p("d/f").c_str(), a.list, nullptr));
  });
  add("modify acl entries async", [](Side& s) {
    AclArg a;
    return runAsync(s, [&](auto c, auto o) { return qvo_modifyAclEntriesAsync(c, s.p("d/f").c_str(), a.list, o); });
  });
  add("remove acl entries", [](Side& s) {
    AclArg a;
    return boolOutcome(s, qvo_removeAclEntries(s.ctx, s.p("d/f").c_str(), a.list, nullptr));
  });
  add("remove acl entries async", [](Side& s) {
    AclArg a;
    return runAsync(s, [&](auto c, auto o) { return qvo_removeAclEntriesAsync(c, s.p("d/f").c_str(), a.list, o); });
  });
  add("remove acl", [](Side& s) { return boolOutcome(s, qvo_removeAcl(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("remove acl async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_removeAclAsync(c, s.p("d/f").c_str(), o); }); });
  add("remove default acl",
      [](Side& s) { return boolOutcome(s, qvo_removeDefaultAcl(s.ctx, s.p("d").c_str(), nullptr)); });
  add("remove default acl async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_removeDefaultAclAsync(c, s.p("d").c_str(), o); }); });
  add("acl status", [](Side& s) {
    qvo_acl_status_t a = qvo_getAclStatus(s.ctx, s.p("d/f").c_str(), nullptr);
    O o = outcomeOf(s, s.ctx, describeAcl(a), a == nullptr);
    if (a != nullptr) qvo_freeAclStatus(a);
    return o;
  });
  add("acl status async",
      [](Side& s) { return runAsync(s, [&](auto c, auto o) { return qvo_getAclStatusAsync(c, s.p("d/f").c_str(), o); }); });

  // Locks.
  add("set lock", [](Side& s) {
    LockArg l;
    return boolOutcome(s, qvo_setLock(s.ctx, s.p("d/f").c_str(), l.l, nullptr));
  });
  add("set lock async", [](Side& s) {
    LockArg l;
    return runAsync(s, [&](auto c, auto o) { return qvo_setLockAsync(c, s.p("d/f").c_str(), l.l, o); });
  });
  // The answer is a handle separate from the record passed in: `got` is freed here and `l.l` by
  // LockArg. No lock was set on this leaf before.
  add("get lock", [](Side& s) {
    LockArg l;
    qvo_lock_info_t got = qvo_getLock(s.ctx, s.p("d/f").c_str(), l.l, nullptr);
    O o = outcomeOf(s, s.ctx, describeLock(got), got == nullptr);
    if (got != nullptr) qvo_freeLockInfo(got);
    return o;
  });
  add("get lock async", [](Side& s) {
    LockArg l;
    return runAsync(s, [&](auto c, auto o) { return qvo_getLockAsync(c, s.p("d/f").c_str(), l.l, o); });
  });

  // Archive, storage policies, permission check: the asynchronous forms return no call.
  auto handle = [](Side& s, void* h, void (*release)(void*)) {
    O o = outcomeOf(s, s.ctx, h ? "result" : "null", h == nullptr);
    if (h != nullptr) release(h);
    return o;
  };
  add("archive", [=](Side& s) { return handle(s, qvo_archive(s.ctx, s.p("d/f").c_str(), 1, nullptr), qvo_freeArchiveResult); });
  add("unarchive",
      [=](Side& s) { return handle(s, qvo_unarchive(s.ctx, s.p("d/f").c_str(), 1, nullptr), qvo_freeUnarchiveResult); });
  add("restore", [=](Side& s) { return handle(s, qvo_restore(s.ctx, s.p("d/f").c_str(), 1, nullptr), qvo_freeRestoreResult); });
  add("set storage policy",
      [](Side& s) { return boolOutcome(s, qvo_setStoragePolicy(s.ctx, s.p("d/f").c_str(), 1, nullptr)); });
  add("unset storage policy",
      [](Side& s) { return boolOutcome(s, qvo_unsetStoragePolicy(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("get storage policy",
      [](Side& s) { return intOutcome(s, s.ctx, qvo_getStoragePolicy(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("get local storage policy",
      [](Side& s) { return intOutcome(s, s.ctx, qvo_getLocalStoragePolicy(s.ctx, s.p("d/f").c_str(), nullptr)); });
  add("check storage policy", [](Side& s) {
    char* t = qvo_checkStoragePolicy(s.ctx, s.p("d/f").c_str(), nullptr);
    const bool none = t == nullptr;
    return outcomeOf(s, s.ctx, take(t), none);
  });
  // No credentials to hand out: null with success is the answer of a path that needs no check.
  add("check permission", [=](Side& s) {
    O o = handle(s, qvo_checkPermission(s.ctx, s.p("d/f").c_str(), 1, nullptr), qvo_freeCredentialsProviderOptions);
    // Without this, runRows would fail the row for code 0 with a null result.
    o.missing = false;
    return o;
  });
  // The calls get null options and so have no callback to report to. They are therefore built but
  // not performed, and compared by whether a call came back and by the status in the context.
  for (const auto& [name, build] : std::vector<std::pair<std::string, std::function<qvo_operation_call_t(Side&)>>>{
           {"archive async", [](Side& s) { return qvo_archiveAsync(s.ctx, s.p("d/f").c_str(), 1, nullptr); }},
           {"unarchive async", [](Side& s) { return qvo_unarchiveAsync(s.ctx, s.p("d/f").c_str(), 1, nullptr); }},
           {"restore async", [](Side& s) { return qvo_restoreAsync(s.ctx, s.p("d/f").c_str(), 1, nullptr); }},
           {"set storage policy async",
            [](Side& s) { return qvo_setStoragePolicyAsync(s.ctx, s.p("d/f").c_str(), 1, nullptr); }},
           {"unset storage policy async",
            [](Side& s) { return qvo_unsetStoragePolicyAsync(s.ctx, s.p("d/f").c_str(), nullptr); }},
           {"get storage policy async",
            [](Side& s) { return qvo_getStoragePolicyAsync(s.ctx, s.p("d/f").c_str(), nullptr); }},
           {"get local storage policy async",
            [](Side& s) { return qvo_getLocalStoragePolicyAsync(s.ctx, s.p("d/f").c_str(), nullptr); }},
           {"check storage policy async",
            [](Side& s) { return qvo_checkStoragePolicyAsync(s.ctx, s.p("d/f").c_str(), nullptr); }},
           {"check permission async",
            [](Side& s) { return qvo_checkPermissionAsync(s.ctx, s.p("d/f").c_str(), 1, nullptr); }},
       }) {
    // `build` is captured by value because the table is a temporary that is gone when the loop
    // ends, long before the rows run.
    add(name, [build](Side& s) {
      qvo_operation_call_t call = build(s);
      if (call != nullptr) qvo_freeOperationCall(call);
      return outcomeOf(s, s.ctx, call ? "call" : "no call");
    });
  }
  add("batch job result", [](Side& s) {
    void* h = qvo_getBatchJobResult(s.ctx, s.p("d").c_str(), "rename", "job", "", nullptr, nullptr);
    return outcomeOf(s, s.ctx, h ? "result" : "null", h == nullptr);
  });

  // Streams.
  add("open missing", [](Side& s) { return Stream(s, "d/none", kRead).open; });
  add("open missing async", [](Side& s) { return Stream(s, "d/none", kRead, true).open; });
  add("open a directory", [](Side& s) { return Stream(s, "d", kRead).open; });
  // Of the 20 bytes the first read takes 8, "01234567". The second asks for 64 and has 12 left,
  // "89abcdefghij", and the third starts at the end of the file, so the sides must agree on how
  // the end is told.
  add("read", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/f", kRead);
    if (!sc.step("open", st.open)) return sc.out;
    char buf[64] = {};
    int64_t n = qvo_read(st.h, buf, 8, nullptr);
    if (!sc.step("read", intOutcome(s, st.h, n))) return sc.out;
    // A failed read gives a negative count, which as size_t would be a huge length; the check
    // turns it into an empty text. The buffer is not cleared between reads, so no more than `n`
    // bytes may be shown.
    sc.out.result += "bytes [" + bytesOf(buf, n > 0 ? size_t(n) : 0) + "]\n";
    n = qvo_read(st.h, buf, 64, nullptr);
    if (!sc.step("read rest", intOutcome(s, st.h, n))) return sc.out;
    sc.out.result += "bytes [" + bytesOf(buf, n > 0 ? size_t(n) : 0) + "]\n";
    n = qvo_read(st.h, buf, 64, nullptr);
    if (!sc.step("read at end", intOutcome(s, st.h, n))) return sc.out;
    sc.step("close", outcomeOf(s, st.h, qvo_close(st.h, nullptr) ? "true" : "false"));
    return sc.out;
  });
  // Expected course: readFully takes "01234"; pread takes 4 bytes at offset 10, "abcd", and must
  // not move the position, so tell gives 5; after the seek to 15 the read returns the last five,
  // "fghij"; the length is 20.
  add("read fully, pread, preadv, seek, tell, length", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/f", kRead);
    if (!sc.step("open", st.open)) return sc.out;
    char buf[64] = {};
    int64_t n = qvo_readFully(st.h, buf, 5, nullptr);
    if (!sc.step("readFully", intOutcome(s, st.h, n))) return sc.out;
    sc.out.result += "bytes [" + bytesOf(buf, n > 0 ? size_t(n) : 0) + "]\n";
    n = qvo_pread(st.h, buf, 4, 10, nullptr);
    if (!sc.step("pread", intOutcome(s, st.h, n))) return sc.out;
    sc.out.result += "bytes [" + bytesOf(buf, n > 0 ? size_t(n) : 0) + "]\n";
    if (!sc.step("tell", intOutcome(s, st.h, qvo_tell(st.h, nullptr)))) return sc.out;
    if (!sc.step("seek", intOutcome(s, st.h, qvo_seek(st.h, 15, nullptr)))) return sc.out;
    n = qvo_read(st.h, buf, 64, nullptr);
    if (!sc.step("read after seek", intOutcome(s, st.h, n))) return sc.out;
    sc.out.result += "bytes [" + bytesOf(buf, n > 0 ? size_t(n) : 0) + "]\n";
    if (!sc.step("length", intOutcome(s, st.h, qvo_getFileLength(st.h, nullptr)))) return sc.out;
    // Two ranges of three bytes, at 0 and at 17: "012" and "hij", the second ending exactly at the
    // end of the file. The arrays start zeroed, so a refused call shows "[...|...]".
    char a[3] = {}, b[3] = {};
    qvo_file_buffers_t bufs = qvo_createFileBuffers();
    qvo_appendFileBuffer(bufs, a);
    qvo_appendFileBuffer(bufs, b);
    qvo_longs_t lengths = qvo_createLongs(), offsets = qvo_createLongs();
    qvo_appendLong(lengths, 3);
    qvo_appendLong(lengths, 3);
    qvo_appendLong(offsets, 0);
    qvo_appendLong(offsets, 17);
    n = qvo_preadv(st.h, bufs, lengths, offsets, nullptr);
    // The return value is ignored on purpose of the steps that follow: the lists still have to be
    // freed and the close checked. The row's code is then the close's, and a refusal here shows in
    // the text alone.
    sc.step("preadv", intOutcome(s, st.h, n));
    sc.out.result += "bytes [" + bytesOf(a, 3) + "|" + bytesOf(b, 3) + "]\n";
    qvo_freeFileBuffers(bufs);
    qvo_freeLongs(lengths);
    qvo_freeLongs(offsets);
    sc.step("close", outcomeOf(s, st.h, qvo_close(st.h, nullptr) ? "true" : "false"));
    return sc.out;
  });
  // Asks for 64 bytes of a 20-byte file, then seeks to 100. Both are probes that a side may
  // refuse, so the script continues to the close in any case.
  add("seek past the end, read fully past the end", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/f", kRead);
    if (!sc.step("open", st.open)) return sc.out;
    char buf[64] = {};
    sc.step("readFully past end", intOutcome(s, st.h, qvo_readFully(st.h, buf, 64, nullptr)));
    sc.step("seek past end", intOutcome(s, st.h, qvo_seek(st.h, 100, nullptr)));
    sc.step("close", outcomeOf(s, st.h, qvo_close(st.h, nullptr) ? "true" : "false"));
    return sc.out;
  });
  // Two writes with a flush between them, 8 + 5 = 13 bytes, so tell can show whether the flush
  // disturbed the position. The snapshot should hold "written bytes".
  add("write, flush, close, finalize reply", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/w", kWrite);
    if (!sc.step("open", st.open)) return sc.out;
    if (!sc.step("write", intOutcome(s, st.h, qvo_write(st.h, "written ", 8, nullptr)))) return sc.out;
    if (!sc.step("flush", outcomeOf(s, st.h, qvo_flush(st.h, nullptr) ? "true" : "false"))) return sc.out;
    if (!sc.step("write", intOutcome(s, st.h, qvo_write(st.h, "bytes", 5, nullptr)))) return sc.out;
    if (!sc.step("tell", intOutcome(s, st.h, qvo_tell(st.h, nullptr)))) return sc.out;
    if (!sc.step("close", outcomeOf(s, st.h, qvo_close(st.h, nullptr) ? "true" : "false"))) return sc.out;
    // Asked after the close, on the context that is still bound to the stream, which Stream frees
    // later.
    qvo_finalize_reply_result_t fr = qvo_getFinalizeReply(st.h, nullptr);
    sc.step("finalize reply", outcomeOf(s, st.h, fr ? "reply" : "null", fr == nullptr));
    if (fr != nullptr) qvo_freeFinalizeReplyResult(fr);
    return sc.out;
  });
  // Tells a seek that works from one that is refused. If it is applied, "ab" lands at offset 4 and
  // the file reads "0123ab6789", 10 bytes; if it is refused, "ab" follows the first write and the
  // file reads "0123456789ab", 12 bytes.
  add("seek and length on a write stream", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/w", kWrite);
    if (!sc.step("open", st.open)) return sc.out;
    sc.step("write", intOutcome(s, st.h, qvo_write(st.h, "0123456789", 10, nullptr)));
    sc.step("seek", intOutcome(s, st.h, qvo_seek(st.h, 4, nullptr)));
    sc.step("tell", intOutcome(s, st.h, qvo_tell(st.h, nullptr)));
    sc.step("length", intOutcome(s, st.h, qvo_getFileLength(st.h, nullptr)));
    sc.step("write", intOutcome(s, st.h, qvo_write(st.h, "ab", 2, nullptr)));
    if (!sc.step("close", outcomeOf(s, st.h, qvo_close(st.h, nullptr) ? "true" : "false"))) return sc.out;
    // Opened after the writer's close and through the same store, so it shows what a later reader
    // on this side gets, beside the bytes that the snapshot finds at the back end.
    Stream back(s, "d/w", kRead);
    if (!sc.step("reopen", back.open)) return sc.out;
    char buf[32] = {};
    const int64_t n = qvo_read(back.h, buf, sizeof buf, nullptr);
    sc.step("read back", intOutcome(s, back.h, n));
    sc.out.result += "bytes [" + bytesOf(buf, n > 0 ? size_t(n) : 0) + "]\n";
    sc.step("close", outcomeOf(s, back.h, qvo_close(back.h, nullptr) ? "true" : "false"));
    return sc.out;
  });
  // The new content is shorter than the old, 3 bytes over 20, so a file that was written over but
  // not cut would still show the old tail in the snapshot.
  add("overwrite an existing file", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/f", kWrite);
    if (!sc.step("open", st.open)) return sc.out;
    if (!sc.step("write", intOutcome(s, st.h, qvo_write(st.h, "new", 3, nullptr)))) return sc.out;
    sc.step("close", outcomeOf(s, st.h, qvo_close(st.h, nullptr) ? "true" : "false"));
    return sc.out;
  });
  // kWrite without the overwrite bit; d/f exists and has content.
  add("create an existing file without overwrite",
      [](Side& s) { return Stream(s, "d/f", QVO_OPEN_CREATE | QVO_OPEN_WRITE_ONLY).open; });
  // If the append is accepted, d/f has 21 bytes and ends in "j+"; a lone "+" in the snapshot would
  // mean that the old content was lost.
  add("append", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/f", QVO_OPEN_APPEND | QVO_OPEN_WRITE_ONLY);
    if (!sc.step("open", st.open)) return sc.out;
    if (!sc.step("write", intOutcome(s, st.h, qvo_write(st.h, "+", 1, nullptr)))) return sc.out;
    sc.step("close", outcomeOf(s, st.h, qvo_close(st.h, nullptr) ? "true" : "false"));
    return sc.out;
  });
  // The context outlives the close, so calls on it are still possible and have to be answered. The
  // second close is the last step, so its code is the row's.
  add("calls after close", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/f", kRead);
    if (!sc.step("open", st.open)) return sc.out;
    sc.step("close", outcomeOf(s, st.h, qvo_close(st.h, nullptr) ? "true" : "false"));
    char buf[8] = {};
    sc.step("read after close", intOutcome(s, st.h, qvo_read(st.h, buf, 8, nullptr)));
    sc.step("close again", outcomeOf(s, st.h, qvo_close(st.h, nullptr) ? "true" : "false"));
    return sc.out;
  });
  // Expected bytes: head "012345"; after the seek to 11, rest "bcdef"; three at offset 2, "234";
  // and two each at 0 and 18, "01" and "ij". Joined that is "[012345|bcdef|234|01ij]".
  add("read stream async", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/f", kRead, true);
    if (!sc.step("open", st.open)) return sc.out;
    char head[8] = {}, rest[8] = {}, at[4] = {}, a[2] = {}, b[2] = {};
    // Binds the steps to the stream's context. Each step waits for its completion before the next
    // begins, so the position left by one is what the next one sees.
    auto on = [&](const Build& b) { return runAsync(s, st.h, b); };
    sc.step("read", on([&](auto c, auto o) { return qvo_readAsync(c, head, 6, o); }));
    sc.step("seek", on([&](auto c, auto o) { return qvo_seekAsync(c, 11, o); }));
    sc.step("tell", on([&](auto c, auto o) { return qvo_tellAsync(c, o); }));
    sc.step("readFully", on([&](auto c, auto o) { return qvo_readFullyAsync(c, rest, 5, o); }));
    sc.step("pread", on([&](auto c, auto o) { return qvo_preadAsync(c, at, 3, 2, o); }));
    qvo_file_buffers_t bufs = qvo_createFileBuffers();
    qvo_appendFileBuffer(bufs, a);
    qvo_appendFileBuffer(bufs, b);
    qvo_longs_t lengths = qvo_createLongs(), offsets = qvo_createLongs();
    qvo_appendLong(lengths, 2);
    qvo_appendLong(lengths, 2);
    qvo_appendLong(offsets, 0);
    qvo_appendLong(offsets, 18);
    sc.step("preadv", on([&](auto c, auto o) { return qvo_preadvAsync(c, bufs, lengths, offsets, o); }));
    qvo_freeFileBuffers(bufs);
    qvo_freeLongs(lengths);
    qvo_freeLongs(offsets);
    sc.step("length", on([&](auto c, auto o) { return qvo_getFileLengthAsync(c, o); }));
    sc.step("close", on([&](auto c, auto o) { return qvo_closeAsync(c, o); }));
    // Printed once at the end. A step that failed leaves its array zeroed and shows as dots.
    sc.out.result += "bytes [" + bytesOf(head, 6) + "|" + bytesOf(rest, 5) + "|" + bytesOf(at, 3) + "|" + bytesOf(a, 2) +
                     bytesOf(b, 2) + "]\n";
    return sc.out;
  });
  // Writes 6 + 5 = 11 bytes, and tell is asked between the last write and the close. No step after
  // the open ends the script early, so the close is reached even after a refusal.
  add("write stream async", [](Side& s) {
    Script sc(s);
    Stream st(s, "d/w", kWrite, true);
    if (!sc.step("open", st.open)) return sc.out;
    auto on = [&](const Build& b) { return runAsync(s, st.h, b); };
    sc.step("write", on([&](auto c, auto o) { return qvo_writeAsync(c, "async ", 6, o); }));
    sc.step("flush", on([&](auto c, auto o) { return qvo_flushAsync(c, o); }));
    sc.step("write", on([&](auto c, auto o) { return qvo_writeAsync(c, "bytes", 5, o); }));
    sc.step("tell", on([&](auto c, auto o) { return qvo_tellAsync(c, o); }));
    sc.step("close", on([&](auto c, auto o) { return qvo_closeAsync(c, o); }));
    return sc.out;
  });
  return r;
}

// ---- the test ----------------------------------------------------------------------------------

class ParityCapiTest : public ::testing::Test {
 protected:
  // Runs every row on both sides of fresh leaves and compares, or, for a decided row, checks the
  // product side against its documented answer.
  static void runRows(ParityWorld& world, const std::vector<Decided>& decided) {
    // The world must have come up with one of the two back ends. These are assertions that return
    // from runRows, as every row would fail for the same cause.
    ASSERT_TRUE(world.objects() != nullptr || !world.mount.directory().empty());
    ASSERT_EQ(world.initFailure, "");
    // The mount has to have reached the product's store first; otherwise product paths would be
    // answered without the mount.
    ASSERT_TRUE(world.mount.ready(world.product)) << "the mount never arrived";
    std::map<std::string, Decided> byRow;
    // For two entries of the same name the first one stays, so in a list from cachedPlus the
    // shared entries win over the test's own.
    for (const auto& d : decided) byRow.emplace(d.row, d);
    const auto all = rows();
    // Finds an entry whose name matches no row. Such an entry would otherwise be ignored, and the
    // row it was meant for compared as if nothing had been decided.
    for (const auto& d : decided) {
      EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Row& r) { return r.name == d.row; })) << d.row;
    }
    int index = 0;
    for (const auto& row : all) {
      SCOPED_TRACE(row.name);
      ++index;
      // Written by the row's thread and read here after both.get(), which also makes those writes
      // visible to this thread.
      Outcome out[2];
      std::string tree[2];
      // Both sides run on a thread of their own, so that a call that never returns fails the row
      // instead of hanging the test.
      auto both = std::async(std::launch::async, [&] {
        // The product side runs first, the back end side after it, each on a leaf of its own: row
        // 7 uses "r7t" and "r7b". A change made by one side can therefore not appear in the
        // other's snapshot.
        for (int side = 0; side < 2; ++side) {
          const std::string leaf = "r" + std::to_string(index) + (side == 0 ? "t" : "b");
          Side s;
          s.store = side == 0 ? world.product : world.backend;
          s.root = side == 0 ? world.mount.product(leaf) : world.mount.backend(leaf);
          if (side == 0) s.backendRoot = world.mount.backend(leaf);
          s.rewritten = side == 0;
          s.modes = world.mount.options().cache_set == false;
          // The tree must exist before the row's first call, and the snapshot is taken once the
          // row's streams and the context are gone.
          world.prepare(leaf);
          s.ctx = qvo_createHandleCtx1(s.store);
          out[side] = row.run(s);
          qvo_freeHandleCtx(s.ctx);
          tree[side] = world.snapshot(leaf);
        }
      });
      // Covers both sides together. Leaving this function instead would not help: the future of
      // std::async waits for its thread in the destructor, so a hung call would hang the test as
      // well.
      if (both.wait_for(2 * kBound) != std::future_status::ready) {
        ADD_FAILURE() << "row did not end within " << 2 * kBound.count() << " s";
        // _Exit runs no destructors and flushes no streams, so the failure just recorded would be
        // lost from the output without this.
        std::fflush(stdout);
        std::_Exit(1);
      }
      // Rethrows an exception that left the row's thread.
      both.get();
      for (int side = 0; side < 2; ++side) {
        // Checked on both sides and before the decided rows are split off, so no entry can excuse
        // a success without a result.
        EXPECT_FALSE(out[side].code == 0 && out[side].missing)
            << (side == 0 ? "product" : "back end") << ": OK without a result: " << out[side].result;
      }
      auto it = byRow.find(row.name);
      if (it != byRow.end()) {
        const Decided& d = it->second;
        EXPECT_EQ(out[0].code, d.code) << d.reason << "\n" << out[0].message << "\n" << out[0].result;
        // An empty expected text is found at position 0 of any message, so the check then passes.
        EXPECT_NE(out[0].message.find(d.message), std::string::npos) << d.reason << ": " << out[0].message;
        if (d.result != nullptr) {
          EXPECT_EQ(out[0].result, d.result) << d.reason;
        }
        continue;
      }
      // The messages are printed to help but not compared, as the two sides may word the same
      // error differently. The trees must agree even when both calls failed, since a refused call
      // must not leave different bytes behind.
      EXPECT_EQ(out[0].code, out[1].code) << "product: " << out[0].message << "\nback end: " << out[1].message;
      EXPECT_EQ(out[0].result, out[1].result);
      EXPECT_EQ(tree[0], tree[1]);
    }
  }
};

// Answered alike in every configuration: a product path lists the mount points under it first,
// and the back end's failure fails the listing with no result.
const Decided kListMissing = {"list missing", 3001, "", "null",
                              "a product path lists the mount points under it first; the back end's failure gives "
                              "no listing, whatever was listed before it"};

// What the cache decides under a cache set on either back end.
constexpr const char* kRenameRefusal = "a rename the namespace refuses answers false with no status";
constexpr const char* kLinksInNamespace = "the cache's namespace keeps symbolic links (beside the back end)";
// Holds for both cached configurations, so an entry here must fit the local directory and the
// object store alike; what differs between them belongs in the test's own list. For a scripted row
// the code is that of the last step, hence 0 for the write stream whose seek was refused.
const Decided kCachedRows[] = {
    {"rename missing source", 0, "", "false", kRenameRefusal},
    {"rename onto a file", 0, "", "false", kRenameRefusal},
    {"remove missing", 0, "", "false", "removing a missing path answers false with no status"},
    {"create symlink over a file", 4111, "Path already exists", "false", kLinksInNamespace},
    {"link target of a file", 0, "", nullptr,
     "the target of a path that is no link is the root of its status path followed by \"/\""},
    {"seek and length on a write stream", 0, "",
     "open: 0 stream\nwrite: 0 10\nseek: 4001 -1\ntell: 0 10\nlength: 0 -1\nwrite: 0 2\nclose: 0 true\n"
     "reopen: 0 stream\nread back: 0 12\nbytes [0123456789ab]\nclose: 0 true\n",
     "a WRITE_THROUGH stream cannot seek (4001) and has no length while written (-1); the bytes stay in order"},
};

// A link target is given in the back end's form: product paths are rewritten, link targets not.
constexpr const char* kTargetForm = "a link target keeps the back end's form; only paths are rewritten to tarvo://";

// The entries in `more` add to the shared ones and cannot replace them, since runRows keeps the
// first entry for a name.
std::vector<Decided> cachedPlus(std::initializer_list<Decided> more) {
  std::vector<Decided> all{kListMissing};
  all.insert(all.end(), std::begin(kCachedRows), std::end(kCachedRows));
  all.insert(all.end(), more);
  return all;
}

// No cache set covers the mount: the cache answers 1007 and the back end serves every call.
TEST_F(ParityCapiTest, WithoutACacheSetEveryCallAnswersAsTheBackEnd) {
  // With no cache set the statuses are compared with their permission and modification time too,
  // so this is the strictest of the configurations.
  ParityWorld world({.cache_set = false});
  runRows(world, {kListMissing});
}

// A DISTRIBUTED cache set with WRITE_THROUGH and metadata ONCE: the cache's namespace answers from
// the back end, the cache stores what is written through it.
TEST_F(ParityCapiTest, UnderAWriteThroughCacheSetCallsAnswerAsTheBackEnd) {
  ParityWorld world({.cache_set = true,
                     .write_policy = qvtest::kCacheWriteThrough,
                     .meta_policy = qvtest::kCacheMetaOnce});
  constexpr const char* kFakeLinks =
      "the fake's backed namespace sees a symbolic link on disk as the file it points to (its local tree "
      "follows links)";
  constexpr const char* kFakeModes = "the fake's backed mkdir makes the directory without the permission sent";
  constexpr const char* kFakeTruncate = "the fake's backed namespace answers truncate but does not apply it to the back end";
  constexpr const char* kLinks = "the local back end has no symbolic links (4001); the cache's namespace serves them";
  // Statuses in these texts carry no "perm=", as Side::modes is false under a cache set. The size
  // of 20 shown for a link is that of d/f, the file it points to. Where the result is null, the
  // code is checked and the text left open.
  runRows(world,
          cachedPlus({
              {"mkdir", 0, "", "true", kFakeModes},
              {"mkdir async", 0, "", "true", kFakeModes},
              {"mkdir with parents", 0, "", "true", kFakeModes},
              {"rename into a directory", 0, "", "true",
               "the namespace moves a file renamed onto a directory into it; the local back end refuses (4119)"},
              {"remove non-empty directory", 4109, "Directory is not empty",
               nullptr, "the namespace's code 14109; the local back end gives 4124"},
              {"file status through a link", 0, "", "status{type=2 size=20 path=<leaf>/d/l}",
               "the namespace's status follows a final link; the local back end's does not"},
              {"list directory", 0, "", nullptr, kFakeLinks},
              {"list recursive", 0, "", nullptr, kFakeLinks},
              {"list async", 0, "", nullptr, kFakeLinks},
              {"truncate", 0, "", "true", kFakeTruncate},
              {"truncate async", 0, "", "true", kFakeTruncate},
              {"create symlink", 0, "", "true then status{type=2 size=20 path=<leaf>/d/l2}", kLinks},
              {"create symlink async", 0, "", "true", kLinks},
              {"create symlink, then its target", 0, "", "true then 0 <back end leaf>/d/f", kLinks},
              // The link's target: with the link seen as a file, the answer for a path that is no link.
              {"link target", 0, "", "local:///", kFakeLinks},
              {"link target async", 0, "", "local:///", kFakeLinks},
              {"link status", 0, "", nullptr, kFakeLinks},
              {"link status async", 0, "", nullptr, kFakeLinks},
              {"link status of a file", 0, "", "status{type=2 size=20 path=<leaf>/d/f}", kLinks},
              {"link status missing", 3001, "File does not exist", "null", kLinks},
              {"open a directory", 4119, "Give path is a directory", "null",
               "the cache refuses to open a directory; the local back end opens it"},
              {"write, flush, close, finalize reply", 3005, "Cannot cast to object writer", nullptr,
               "the cache's writer has a finalize reply only over the object store; the local back end refuses (4001)"},
              {"create an existing file without overwrite", 4111, "File already exists", "null",
               "the cache creates no file over an existing one without the overwrite bit; the local back end opens it"},
          }));
}

// The same on a mount of the fake object store: no cache set, then a WRITE_THROUGH cache set.
TEST_F(ParityCapiTest, ObjectStoreMountWithoutACacheSet) {
  ParityWorld world({.backend = qvtest::CacheMountBackend::kObjectStore, .cache_set = false});
  // Without a cache the link is made by the back end, so both sides give the same target. It still
  // needs an entry, because norm() shows it as "<back end leaf>/d/f" for the product and as
  // "<leaf>/d/f" for the back end.
  runRows(world, {kListMissing, {"create symlink, then its target", 0, "", "true then 0 <back end leaf>/d/f", kTargetForm}});
}

TEST_F(ParityCapiTest, ObjectStoreMountUnderAWriteThroughCacheSet) {
  ParityWorld world({.backend = qvtest::CacheMountBackend::kObjectStore,
                     .cache_set = true,
                     .write_policy = qvtest::kCacheWriteThrough,
                     .meta_policy = qvtest::kCacheMetaOnce});
  constexpr const char* kParents = "the namespace makes no missing parents; the object store needs none";
  constexpr const char* kTruncate = "the cache refuses truncate on an object-store mount (3005); the store's own is 4001";
  constexpr const char* kPreadv = "the cache's streams offer no vectored read (4001)";
  // Two scripted rows show how the code follows the last step: "calls after close" ends with the
  // refused second close and has 1000, while the vectored read refused with 4001 is followed by a
  // good close and leaves 0. Its buffers stay untouched, hence "[...|...]".
  runRows(world,
          cachedPlus({
              {"calls after close", 1000, "Stream is closed.",
               "open: 0 stream\nclose: 0 true\nread after close: 1000 -1\nclose again: 1000 false\n",
               "the cache's closed stream refuses every call with 1000, as the local back end does; the object "
               "store's answers a read with 3005 and a second close with success"},
              {"mkdir missing parent", 3001, "Parent does not exist", "false", kParents},
              {"truncate", 3005, "Truncate not supported", "false", kTruncate},
              {"truncate async", 3005, "Truncate not supported", "false", kTruncate},
              {"truncate missing", 3005, "Truncate not supported", "false", kTruncate},
              {"create symlink", 0, "", "true then status{type=2 size=20 path=<leaf>/d/l2}", kLinksInNamespace},
              {"create symlink async", 0, "", "true", kLinksInNamespace},
              {"create symlink, then its target", 0, "", "true then 0 <back end leaf>/d/f", kLinksInNamespace},
              {"read fully, pread, preadv, seek, tell, length", 0, "",
               "open: 0 stream\nreadFully: 0 5\nbytes [01234]\npread: 0 4\nbytes [abcd]\ntell: 0 5\nseek: 0 15\n"
               "read after seek: 0 5\nbytes [fghij]\nlength: 0 20\npreadv: 4001 -1\nbytes [...|...]\n"
               "close: 0 true\n",
               kPreadv},
              {"read stream async", 0, "", nullptr, kPreadv},
          }));
}

}  // namespace cachestore_parity_capi_test
