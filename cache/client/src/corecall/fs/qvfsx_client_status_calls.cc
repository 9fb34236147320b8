/*
 * Answers two questions, the status of a path and the status of a link, with one template that the
 * two execute() methods instantiate with their own request table. The cache set's strategy and
 * metadata policy pick a road, and the backend file store, a namespace call or the hash ring then
 * yields a record that counts only if it holds an inode. The record is stored through a reference
 * into the calling object before processReply(nullptr), so the reply itself carries no bytes.
 * Refusals go through processError and end the run; no road falls over to another.
 */
#include "corecall/fs/qvfsx_client_status_calls.h"

#include <type_traits>

#include "client/qvfsx_cache_engine.h"
#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_metrics_system.h"
#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_magic_commit_paths.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "corecall/fs/qvfsx_client_fs_route.h"
#include "corecall/qvfsx_client_call_common.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "filestore/qvfsx_file_store.h"

namespace qvfsx_status {

using namespace qvfsx_fs;

// kNone is a valid outcome of the choice: run() turns it into a kNoCacheSet error that names the
// cache set.
enum class Road { kBackend, kNamespace, kHashRing, kNone };

// The road of a status question: the hash ring for a DHT set (not for a magic-commit path), the
// metadata policy for DISTRIBUTED, the unrecognised strategy 2 and a magic-commit path of any
// other strategy; no road for the rest.
inline Road roadOf(const QvfsxCacheSetInfo& set, bool magicPath) {
  const int strategy = static_cast<int>(set.getCacheStrategy());
  // The magic-commit test overrides the strategy. Such a path in a DHT set makes byPolicy true, so
  // the metadata policy decides and the hash ring is not asked.
  const bool byPolicy = strategy == kDistributed || strategy == kLocalCache || magicPath;
  if (!byPolicy) return strategy == kDht ? Road::kHashRing : Road::kNone;
  switch (set.getMetaPolicy()) {
    case QvfsxMetaPolicy::ALWAYS: return Road::kBackend;
    case QvfsxMetaPolicy::ONCE: return Road::kNamespace;
    // A set routed by policy whose policy is neither ALWAYS nor ONCE ends here and is refused,
    // even when its strategy is DISTRIBUTED.
    default: return Road::kNone;
  }
}

// A record that holds an inode status; null otherwise.
inline std::shared_ptr<QvfsxFileletStatusProto> withInode(std::shared_ptr<QvfsxFileletStatusProto> record) {
  // Dropping a record without an inode here lets the three roads test only for null.
  return record && record->getInode() ? std::move(record) : nullptr;
}

// What the two calls differ in.
struct Kind {
  // True for the link question. It switches off the magic-commit test, selects the link variants
  // of the namespace and store calls, and keeps lsExtended away from the backend.
  bool link;
  const char* what;  // of the refusals' texts
};

// lsExtended and result refer to fields of the calling object, so both are set there before
// processReply or processError runs. Table must match kind.link: the hash ring branch chooses by
// the table's type, the other branches by the flag.
template <typename Table>
void run(QvfsxClientStatusCallBase& call, bool& lsExtended, std::shared_ptr<QvfsxFileletStatusProto>& result,
         const Kind& kind) {
  auto table = readRequest<Table>(call, kind.what);
  if (!table) return;
  const Bytes& path = table->getPath();
  lsExtended = table->getLsExtended();
  // A link question is never treated as magic, so in a DHT set it goes to the hash ring whatever
  // its path looks like.
  const bool magicPath = !kind.link && QvfsxMagicCommitPaths(path).isMagicCommitPath();
  if (kind.link) {
    LOG(INFO) << "Receive get status call, path " << printable(call.getPath()) << " lsExtended " << lsExtended;
  } else {
    LOG(INFO) << "Receive get status call, path " << printable(call.getPath()) << " lsExtended " << lsExtended
              << " isMagicPath " << magicPath;
  }
  // roadOf() takes the set by reference, so a missing one has to be refused before the switch
  // dereferences it.
  if (!call.getCacheSet()) {
    call.processError(QvfsxErrorCode::kNoCacheSet, text("No cache set matched"));
    return;
  }
  // Null for a call not owned by a shared pointer: the hash ring then cannot report the node's
  // refusal into it.
  const auto self = call.weak_from_this().lock();
  switch (roadOf(*call.getCacheSet(), magicPath)) {
    case Road::kNamespace: {
      CommonTimer timer;
      const auto& request = call.getRequestObject();
      const auto inner = kind.link ? QvfsxClientCallCommon::getNssLinkStatus(request, call.getRuntime())
                                   : QvfsxClientCallCommon::getNssStatus(request, call.getRuntime());
      if (!inner->isSuccess()) {
        call.processError(inner);
        return;
      }
      // The time is recorded once the inner call has succeeded but before its reply is decoded, so
      // a corrupted reply still counts in the metric, while a failed call does not.
      if (const auto metrics = QvfsxClientMetricsSystem::getInstance()) metrics->addDistGetAttr(timer.elapsedMicro());
      // The namespace's answer is read from the inner call's request object, which holds the raw
      // reply bytes.
      const auto reply = QvfsxNssFileletStatusReplyProto::fromData(inner->getRequestObject()->getReplyBytes());
      result = withInode(reply ? reply->getStatus() : nullptr);
      if (!result) {
        call.processError(QvfsxErrorCode::kCorrupted, text(std::string(kind.what) + " reply is corrupted."));
        return;
      }
      call.processReply(nullptr);
      return;
    }
    case Road::kBackend: {
      auto ctx = std::make_shared<QvoHandleCtx>();
      const auto backend = call.getRuntime() ? call.getRuntime()->getBackendService() : nullptr;
      const auto store = backend ? backend->getFileStore(ctx, call.getPath()) : nullptr;
      // An error in the context takes precedence and is passed on with its own code. A null store
      // without an error gets kNotInitialized instead.
      if (ctx->hasErr() || !store) {
        LOG(WARNING) << "Failed to get filestore for " << printable(call.getPath());
        if (ctx->hasErr()) {
          call.processError(ctx->getErrCode(), ctx->getErrMsg());
        } else {
          call.processError(QvfsxErrorCode::kNotInitialized, text("Failed to get filestore for " + printable(call.getPath())));
        }
        return;
      }
      // The options are built on this local inode and the answer is encoded from it after the
      // store returns, so it has to outlive the store call.
      QvfsxInodeInfo inode;
      inode.setName(path);
      auto options = std::make_shared<GetStatusOptions>(inode);
      options->opContext = call.getFileStoreOpContext();
      // The link question sends false here even when the client asked for the extended form; the
      // call's own lsExtended keeps the client's value.
      options->lsExtended = kind.link ? false : lsExtended;
      if (kind.link) {
        store->getLinkStatus(ctx, call.getPath(), options);
      } else {
        store->getStatus(ctx, call.getPath(), options);
      }
      if (ctx->hasErr()) {
        call.processError(ctx->getErrCode(), ctx->getErrMsg());
        return;
      }
      // Encoding the inode and reading it back gives the backend road the same record type as the
      // other roads, and the same inode test applies.
      result = withInode(QvfsxFileletStatusProto::fromData(inode.encodeForRpc()));
      if (!result) {
        call.processError(QvfsxErrorCode::kCorrupted, text(std::string(kind.what) + " of the backend does not read back."));
        return;
      }
      call.processReply(nullptr);
      return;
    }
    case Road::kHashRing: {
      CommonTimer timer;
      Bytes record;
      // Without a runtime or a connector no node is asked and record stays unset.
      const auto engine = call.getRuntime() ? call.getRuntime()->getDistCacheConnector() : nullptr;
      if (engine) {
        // Chosen at compile time because table has a different type in each instantiation; a
        // run-time test of kind.link would need both calls to compile for both tables.
        if constexpr (std::is_same_v<Table, QvfsxCltLinkStatusRequestProto>) {
          engine->getFileLinkStatusFromSts(path, table, record, self);
        } else {
          engine->getFileStatusFromSts(path, table, record, self);
        }
      }
      LOG(INFO) << "GetObjectStatus by DHT with " << printable(path) << " cost " << timer.elapsed2();
      result = withInode(QvfsxFileletStatusProto::fromData(record));
      // The record is tested before isSuccess(), so a usable status ends the call with a reply.
      // Only without one does the code ask whether a node's refusal was already reported into the
      // call.
      if (result) {
        call.processReply(nullptr);
      } else if (!call.isSuccess()) {
        call.processError(self);  // the storage node's refusal, already in the request object
      } else {
        // No node asked, or its answer held no status: the backend serves the question.
        call.processError(QvfsxErrorCode::kNoCacheSet, text("No status from the hash ring for " + printable(path)));
      }
      return;
    }
    case Road::kNone:
      call.processError(QvfsxErrorCode::kNoCacheSet,
                        text("Cache set " + printable(call.getCacheSet()->getName()) + " serves no status"));
      return;
  }
}

}  // namespace qvfsx_status

QvfsxClientGetObjectStatusCall::QvfsxClientGetObjectStatusCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientStatusCallBase(runtime) {}

void QvfsxClientGetObjectStatusCall::execute() {
  // The false flag belongs with the plain status table and the true flag below with the link
  // table; changing one without the other would mix the two questions in run().
  qvfsx_status::run<QvfsxCltStatusRequestProto>(*this, _lsExtended, _result, {false, "Get status"});
}

QvfsxClientGetLinkStatusCall::QvfsxClientGetLinkStatusCall(const std::shared_ptr<QvfsxClientMain>& runtime)
    : QvfsxClientStatusCallBase(runtime) {}

void QvfsxClientGetLinkStatusCall::execute() {
  qvfsx_status::run<QvfsxCltLinkStatusRequestProto>(*this, _lsExtended, _result, {true, "Get link status"});
}
