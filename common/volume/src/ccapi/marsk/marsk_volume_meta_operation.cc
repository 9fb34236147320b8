/*
 * Answers file status and directory listing of a volume from the catalog and refuses the
 * operations listed as unsupported. Both calls take the same path: resolve finds the store context
 * and the volume path, an inner call fetches the reply, mapNotFound unifies the catalog's ways of
 * reporting a missing path, and only an OK ctx leads on to conversion. StatusConverter then fills
 * QvoFileStatus objects from the records. The records view the reply's body, so conversion has to
 * happen while the inner call still holds the reply; the results own decoded text and outlive it.
 */
#include "ccapi/marsk/marsk_volume_meta_operation.h"

#include <strings.h>
#include <cstring>
#include <new>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ccapi/marsk/marsk_volume_path.h"
#include "ccapi/marsk/marsk_volume_store_context.h"
#include "ccapi/marsk/marsk_volume_store_handle_ctx.h"
#include "ccapi/marsk/marsk_volume_utils.h"
#include "core/marsk/call/marsk_inner_calls.h"
#include "core/marsk/response/marsk_inner_responses.h"
#include "core/marsk/response/marsk_json_reader.h"
#include "core/qvcom_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_storage_blocks.h"
#include "core/vev2_glog.h"

namespace {

constexpr int32_t kCatalogNotFound = 6404;
constexpr const char* kNotFoundCode = "File Not Found";

// A plain listing uses kExactDirectory; file status and paged listing use kIgnoreCase.
enum class TypeRule { kIgnoreCase, kExactDirectory };

// The rules differ in case and in the fallback. "directory" is a file under kExactDirectory but a
// directory under kIgnoreCase, and an unknown word is a file under the first and NOT_SET under the
// second.
int32_t typeOf(std::string_view type, TypeRule rule) {
  if (rule == TypeRule::kExactDirectory) {
    if (type == "DIRECTORY") return QVO_FILE_TYPE_DIRECTORY;
    if (type == "SYMLINK") return QVO_FILE_TYPE_SYMLINK;
    return QVO_FILE_TYPE_FILE;
  }
  auto is = [type](const char* word) {
    // The view has no terminating 0, so the sizes are compared first. This also keeps "FILES" from
    // matching "FILE" and bounds the comparison to the view.
    return type.size() == std::strlen(word) && ::strncasecmp(type.data(), word, type.size()) == 0;
  };
  if (is("FILE")) return QVO_FILE_TYPE_FILE;
  if (is("DIRECTORY")) return QVO_FILE_TYPE_DIRECTORY;
  if (is("SYMLINK")) return QVO_FILE_TYPE_SYMLINK;
  return QVO_FILE_TYPE_NOT_SET;
}

// An absent member becomes a null string, which keeps it apart from a text that is present.
QvoSharedString decoded(const std::optional<std::string_view>& raw) {
  if (!raw) return nullptr;
  return QvoStrUtil::moveToPtr(MarskJsonReader::decodeText(*raw));
}

// The records of one listing mostly repeat owner, group and the permission: a text equal to the
// previous record's is handed out as the same string, and one permission serves every status.
class StatusConverter {
 public:
  explicit StatusConverter(TypeRule rule) : _rule(rule) {}

  // Fills `st` from one catalog record; `path` is the record's path, `etag` its decoded hash.
  void fill(QvoFileStatus& st, const MarskVolumeFileInfo& record, std::shared_ptr<QvoPath> path, QvoSharedString etag) {
    // Numbers the record lacks become 0, so a status cannot tell an absent length or time from a
    // real 0.
    st.type = typeOf(record.Type, _rule);
    st.path = std::move(path);
    st.length = record.Length.value_or(0);
    st.etag = std::move(etag);
    st.mtime = record.ModificationTime.value_or(0);
    st.atime = record.AccessTime.value_or(0);
    st.owner = _owner.get(record.Owner);
    st.group = _group.get(record.Group);
    // The same object goes into each status of this converter, so a change made through one status
    // shows in the others.
    st.permission = _permission;
    st.fsState = 2;
    st.storageClass = 0;
    st.objectType = 0;
  }

 private:
  struct Repeated {
    std::optional<std::string_view> raw;
    QvoSharedString text;
    QvoSharedString get(const std::optional<std::string_view>& next) {
      // Raw texts are compared, so a repeated one is not decoded again. Only the last text is
      // remembered: owners a, a, b, a are decoded three times. The test of text covers the first
      // call and absent members, where decoding just gives null again.
      if (next != raw || !text) {
        // This view points into the reply body, so a converter must not be used after the reply is
        // gone or reset.
        raw = next;
        text = decoded(next);
      }
      return text;
    }
  };

  TypeRule _rule;
  Repeated _owner;
  Repeated _group;
  // Octal 0777 is set whatever the record's Permission member holds.
  std::shared_ptr<QvoFilePermission> _permission = std::make_shared<QvoFilePermission>(static_cast<int16_t>(0777));
};

// A single record gets plain allocations of its own; the storage blocks serve listings only.
std::shared_ptr<QvoFileStatus> toFileStatus(const MarskVolumeFileInfo& record, TypeRule rule,
                                            std::shared_ptr<QvoPath> path) {
  auto st = std::make_shared<QvoFileStatus>();
  StatusConverter(rule).fill(*st, record, std::move(path), decoded(record.Md5Hash));
  return st;
}

// The statuses of one listing. Statuses, paths and texts are placed in blocks of their own kind: a
// status refers to its path and a path to its texts, never the other way, so no block keeps
// itself alive.
QvoFileStatusListPtr toFileStatusList(const std::vector<MarskVolumeFileInfo>& records, TypeRule rule) {
  // Path texts and hash sit in one entry, so a reference to either keeps both alive.
  struct EntryTexts {
    QvoPathTexts path;
    std::string etag;
  };
  QvoStorageBlocks<EntryTexts> texts;
  QvoStorageBlocks<QvoPath> paths;
  QvoStorageBlocks<QvoFileStatus> statuses;
  auto list = std::make_shared<QvoFileStatusList>();
  list->reserve(records.size());
  StatusConverter converter(rule);
  // One context serves the init of all paths; it is not the caller's, so what init reports there
  // does not reach the listing's ctx.
  const auto pathCtx = std::make_shared<QvoHandleCtx>();
  for (const MarskVolumeFileInfo& record : records) {
    std::shared_ptr<EntryTexts> t = texts.emplace();
    // Taken now because t is moved away below. The entry stays valid after that, since the path
    // then holds it.
    EntryTexts& entry = *t;
    // The text has to be in place before the path is built on it and init runs.
    entry.path.text = MarskJsonReader::decodeText(record.Path);
    QvoSharedString etag;
    if (record.Md5Hash) {
      entry.etag = MarskJsonReader::decodeText(*record.Md5Hash);
      // An aliasing pointer: it points at the hash inside the entry but shares the entry's
      // reference count, so no second string is allocated. It must be made before t is moved from.
      // Without a hash, etag stays null.
      etag = QvoSharedString(t, &entry.etag);
    }
    // The path takes over the texts' reference.
    std::shared_ptr<QvoPath> path = paths.emplace(std::shared_ptr<QvoPathTexts>(std::move(t), &entry.path));
    path->init(pathCtx);
    std::shared_ptr<QvoFileStatus> st = statuses.emplace();
    converter.fill(*st, record, std::move(path), std::move(etag));
    list->push_back(std::move(st));
  }
  return list;
}

// The common start of both calls: the store context and the resolved path, or null with the
// failure in ctx (1001 "url is not valid" for a path outside the volume grammar).
std::shared_ptr<MarskVolumePath> resolve(const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                         std::shared_ptr<MarskVolumeStoreContext>& store, const QvoSharedString& path) {
  auto volumeCtx = std::dynamic_pointer_cast<MarskVolumeStoreHandleCtx>(ctx);
  // The store is handed back through the parameter. When it is not null, the cast succeeded and
  // ctx is not null either, so ctx is used unchecked below.
  store = volumeCtx != nullptr ? volumeCtx->getMarskVolumeStoreContext() : nullptr;
  if (store == nullptr) {
    if (ctx != nullptr) ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "store context is null");
    return nullptr;
  }
  auto resolved = std::dynamic_pointer_cast<MarskVolumePath>(store->resolveUri(ctx, path));
  if (!ctx->isOk() || resolved == nullptr) {
    LOG(WARNING) << QvoStrUtil::toPrint(ctx->getErrMsg());
    return nullptr;
  }
  return resolved;
}

// A missing path as the catalog reports it (404, or the error name in Code) becomes 3001.
void mapNotFound(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const MarskHttpResponse& reply) {
  // getCode gives "" for an absent member and not null, so it can be dereferenced directly.
  const bool namedMissing = *reply.getCode() == kNotFoundCode;
  // An existing failure keeps its message and only changes its code: 6404 becomes 3001. Failures
  // with another code and another name stay as they are.
  if (ctx->getErrCode() == kCatalogNotFound || (namedMissing && !ctx->isOk())) {
    ctx->setError(QvoStatusCode::NOT_FOUND, ctx->getErrMsg());
  } else if (namedMissing) {
    // Here the call itself succeeded and only Code names the missing path, so the message has to
    // come from the reply.
    ctx->setError(QvoStatusCode::NOT_FOUND, reply.getMessage());
  }
}

// Reads code and message from ctx, so it has to follow mapNotFound to log the mapped code.
void logFailure(const char* what, const QvoSharedString& path, const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  VLOG(2) << "Failed to " << what << " " << QvoStrUtil::toPrint(path) << ", errorCode: " << ctx->getErrCode()
          << ", errorMessage: " << QvoStrUtil::toPrint(ctx->getErrMsg());
}

}  // namespace

std::shared_ptr<QvoGetFileStatusCall> MarskVolumeMetaOperation::getFileStatusCall(
    std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoGetFileStatusOptions> options) {
  return std::make_shared<MarskVolumeGetFileStatusCall>(std::move(options));
}

std::shared_ptr<QvoListDirCall> MarskVolumeMetaOperation::listDirCall(std::shared_ptr<QvoStoreHandleCtx>,
                                                                      std::shared_ptr<QvoListDirOptions> options) {
  return std::make_shared<MarskVolumeListDirCall>(std::move(options));
}

// text must be a string literal, because it is joined with its neighbours at compile time. The
// caller gets a null call, with the reason in ctx if there is one.
#define MARSK_META_DEFINE_REFUSED(lower, Upper, text)                                                   \
  std::shared_ptr<Qvo##Upper##Call> MarskVolumeMetaOperation::lower##Call(                              \
      std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<Qvo##Upper##Options>) {                   \
    if (ctx != nullptr) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "marsk volume not support " text " yet"); \
    return nullptr;                                                                                     \
  }
MARSK_META_REFUSED(MARSK_META_DEFINE_REFUSED)
#undef MARSK_META_DEFINE_REFUSED

void MarskVolumeGetFileStatusCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  if (ctx == nullptr) return;
  std::shared_ptr<MarskVolumeStoreContext> store;
  const QvoSharedString path = _options != nullptr ? _options->getPath() : nullptr;
  auto resolved = resolve(ctx, store, path);
  if (resolved == nullptr) return;
  VLOG(3) << "GetFileStatus " << QvoStrUtil::toPrint(path);
  CommonTimer timer;
  MarskGetVolumeFileInfoInnerCall call(store->getMarskHttpOptions(_options, false));
  // Both ids come from the resolved path, not from the store context, while the file path goes to
  // the catalog as the caller wrote it.
  call.setCatalogId(resolved->getMarskCatalogId());
  call.setVolumeId(resolved->getMarskVolumeId());
  call.setFilePath(path);
  call.execute(ctx);
  const auto& reply = call.getResponse();
  // Has to run before the status is checked: a reply that succeeded but names "File Not Found" in
  // Code becomes a failure only here.
  mapNotFound(ctx, *reply);
  if (ctx->isOk() && !reply->hasFileStatus()) {
    // Success without a record says nothing about the path; it is no proof that it exists.
    ctx->setError(QvoStatusCode::NOT_FOUND, "file not found: " + std::string(QvoStrUtil::toPrint(path)));
  }
  if (!ctx->isOk()) {
    logFailure("GetFileStatus", path, ctx);
    return;
  }
  // getFileStatus copies only views into the reply body; toFileStatus decodes them into strings of
  // their own, so the result may outlive call.
  _result = toFileStatus(reply->getFileStatus(), TypeRule::kIgnoreCase, resolved);
  VLOG(3) << "Successfully getFileStatus " << QvoStrUtil::toPrint(path) << " modifyTime " << _result->mtime << " size "
          << _result->length << " type " << _result->type << " dur " << timer.elapsed2();
}

void MarskVolumeListDirCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  if (ctx == nullptr) return;
  std::shared_ptr<MarskVolumeStoreContext> store;
  const QvoSharedString path = _options != nullptr ? _options->getPath() : nullptr;
  auto resolved = resolve(ctx, store, path);
  if (resolved == nullptr) return;
  const bool recursive = _options->isRecursive();
  QvoSharedString marker = _options->getMarker();
  bool paged = _options->isIterative();
  QvoSharedString token = _options->getContinuationToken();
  VLOG(3) << "ListDir " << QvoStrUtil::toPrint(path) << " recursive " << (recursive ? 1 : 0);
  // The typed getters above give the starting values, and a key present in the option map
  // overrides them: with isIterative() false and the iterative key set to true, the listing is
  // paged.
  for (const auto& [key, value] : _options->getAll()) {
    if (key == "QVO_LIST_OPTS_IS_ITERATIVE") {
      paged = _options->getBool(key, false);
    } else if (key == "QVO_LIST_OPTS_MARKER") {
      // An empty text overrides the typed marker too, and the paged call then sends no marker.
      marker = QvoStrUtil::toPtr(_options->getString(key, ""));
    } else if (key == "QVO_LIST_OPTS_CONTINUATION_TOKEN") {
      token = QvoStrUtil::toPtr(_options->getString(key, ""));
    } else {
      MarskVolumeUtils::traceUnknownOption(key, value);
    }
  }
  CommonTimer timer;
  auto http = store->getMarskHttpOptions(_options, false);
  if (paged) {
    MarskListVolumeFilesBatchInnerCall call(http);
    call.setCatalogId(resolved->getMarskCatalogId());
    call.setVolumeId(resolved->getMarskVolumeId());
    call.setFilePath(path);
    // Marker and token are independent and are sent only when not empty, so a first page without
    // either starts from the catalog's own beginning.
    if (!QvoStrUtil::isEmpty(marker)) call.setStartAfter(marker);
    if (!QvoStrUtil::isEmpty(token)) call.setContinuationToken(token);
    call.execute(ctx);
    mapNotFound(ctx, *call.getResponse());
    // Converted inside the branch because call, which holds the reply and the text behind its
    // records, ends with it.
    if (ctx->isOk()) convertToListBatchResult(ctx, call.getResponse());
  } else {
    // This call takes no marker and no token; those given have no effect on it.
    MarskListVolumeFilesInnerCall call(http);
    call.setCatalogId(resolved->getMarskCatalogId());
    call.setVolumeId(resolved->getMarskVolumeId());
    call.setFilePath(path);
    call.execute(ctx);
    mapNotFound(ctx, *call.getResponse());
    if (ctx->isOk()) convertToListResult(ctx, call.getResponse());
  }
  if (!ctx->isOk()) {
    logFailure("ListDir", path, ctx);
    return;
  }
  VLOG(3) << "Successfully listDir " << QvoStrUtil::toPrint(path) << " recursive " << (recursive ? 1 : 0) << " dur "
          << timer.elapsed2();
}

void MarskVolumeListDirCall::convertToListResult(const std::shared_ptr<QvoStoreHandleCtx>&,
                                                 const std::shared_ptr<MarskListVolumeFilesInnerResponse>& reply) {
  _result = std::make_shared<QvoListDirResult>();
  // An absent file list converts to an empty one, so a successful listing does not leave the
  // statuses null.
  _result->setQvoFileStatuss(toFileStatusList(reply->getFileStatuses(), TypeRule::kExactDirectory));
}

void MarskVolumeListDirCall::convertToListBatchResult(
    const std::shared_ptr<QvoStoreHandleCtx>&, const std::shared_ptr<MarskListVolumeFilesBatchInnerResponse>& reply) {
  _result = std::make_shared<QvoListDirResult>();
  _result->setQvoFileStatuss(toFileStatusList(reply->getFileStatuses(), TypeRule::kIgnoreCase));
  _result->setNextContinuationToken(reply->getNextContinuationToken());
  // Truncation follows the remaining count, not the token: 12 remaining entries give true, while
  // 0, which is also the value when the reply has none, gives false even beside a token.
  _result->setTruncated(reply->getRemainingEntries() > 0);
}
