// A scriptable metadata operation group for fake back-end stores, with an optional in-memory
// namespace, and a small harness that opens a unified store over the fakes of n_fake_backend.h.
//
//   SFakeMeta meta;                           // one group, shared by every store of a kind
//   meta.useTree = true;                      // mkdir / remove / rename / getFileStatus act on a tree
//   meta.answer("truncate") = {.code = 3001}; // or script any operation's outcome
//   fakes.behavior("LocalStore").groups[1] = meta.group();
//   ... run unified calls ...
//   meta.performed()                          // every call the store ran, in order
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/qvo_meta_operation.h"
#include "core/qvo_options.h"
#include "core/qvo_store_handle_ctx.h"

class UnifiedStoreSystem;
class NFakeBackends;

// Outcome of one operation. `refuse` makes the factory set refuseCode/refuseMessage and return no
// call; otherwise the call sets code/message (when code is not 0) and takes `result` as its result
// whatever the code (a bool call without a scripted result answers code == 0).
struct SAnswer {
  bool refuse = false;
  int32_t refuseCode = 4001;
  std::string refuseMessage = "fake store not support this operation yet.";
  int32_t code = 0;
  std::string message;
  std::any result;
  // When set, the factory (atBuild) or the run calls it first: a test throws from it.
  std::function<void()> raise;
  bool atBuild = false;
};

// One call the fake built or ran.
struct SMetaRecord {
  std::string op;                                  // factory name without "Call", e.g. "mkdir"
  std::string path;                                // the record's path ("" when it has none)
  std::string storeUri;                            // URI of the fake store that ran it
  std::shared_ptr<QvoOperationOptions> options;    // the very record handed to the store
  std::shared_ptr<QvoStoreHandleCtx> ctx;          // the handle context it ran with
};

class SFakeMeta : public std::enable_shared_from_this<SFakeMeta> {
 public:
  SFakeMeta();

  // The operation group to install as family 1 of a fake store kind.
  std::shared_ptr<QvoMetaOperation> group();

  // Scripted answer for an operation (any path), or for one operation on one path text.
  SAnswer& answer(const std::string& op);
  SAnswer& answer(const std::string& op, const std::string& path);

  std::vector<SMetaRecord> built() const;      // every factory call, refused ones included
  std::vector<SMetaRecord> performed() const;  // every call that ran
  std::vector<std::string> performedOps() const;
  std::vector<SMetaRecord> performed(const std::string& op) const;
  void clear();

  // In-memory namespace keyed by the full path text ("local:///a/b"), without a trailing "/".
  // Only consulted when useTree is true and no answer is scripted for the call.
  bool useTree = false;
  void addDir(const std::string& path);
  void addFile(const std::string& path);
  bool exists(const std::string& path) const;
  bool isDir(const std::string& path) const;
  std::set<std::string> entries() const;

  // Used by the fake calls.
  bool buildCall(const std::string& op, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                 const std::shared_ptr<QvoOperationOptions>& options);
  SAnswer runCall(const std::string& op, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                  const std::shared_ptr<QvoOperationOptions>& options);

 private:
  SAnswer treeAnswer(const std::string& op, const std::shared_ptr<QvoOperationOptions>& options);
  const SAnswer* scripted(const std::string& op, const std::string& path) const;

  mutable std::mutex _mutex;
  std::map<std::string, SAnswer> _answers;
  std::map<std::string, SAnswer> _pathAnswers;
  std::vector<SMetaRecord> _built;
  std::vector<SMetaRecord> _performed;
  std::map<std::string, int32_t> _tree;  // path -> file type
  std::shared_ptr<QvoMetaOperation> _group;
};

// Path text of a record (the path of a pathed record, "" otherwise).
std::string sPathOf(const std::shared_ptr<QvoOperationOptions>& options);

// A unified store opened on `uri` with the options, initialised for user "tester".
struct SUnifiedStore {
  std::shared_ptr<UnifiedStoreSystem> store;
  std::shared_ptr<QvoStoreHandleCtx> initCtx;

  static SUnifiedStore open(const std::string& uri, const std::map<std::string, std::string>& options = {});
  std::shared_ptr<QvoStoreHandleCtx> newCtx() const;
  std::shared_ptr<QvoMetaOperation> meta() const;
};
