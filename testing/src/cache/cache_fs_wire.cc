// The namespace's file-system requests as the fake checks and reads them, with its own schema.
#include "cache_fs_wire.h"

#include <flatbuffers/flatbuffers.h>

#include "cache_tables.h"
#include "cache_wire.h"
#include "fbs/cache_fs_wire_generated.h"

namespace qvtest::cachewire {

namespace w = qvtest::fsw;

namespace {

using cachetables::verifies;

// Tells a field that was written from one left out of the table. The generated accessors can't:
// for a missing scalar they return the schema's default.
bool present(const void* table, flatbuffers::voffset_t vt) {
  return static_cast<const flatbuffers::Table*>(table)->CheckField(vt);
}

// The table of each method the fake checks.
template <typename F>
bool dispatch(int id, F&& f) {
  // The null pointers carry nothing but a type. The callback takes T from decltype(tag) and must
  // not dereference the pointer. The callback runs once for a listed id and not at all for
  // another, where the result is false. Ids 3007, 3040 and 3046 share the append table.
  switch (id) {
    case 3001: f(static_cast<const w::QvfsxNssFileletCreateRequest*>(nullptr)); return true;
    case 3002: f(static_cast<const w::QvfsxCltDeleteRequest*>(nullptr)); return true;
    case 3038: f(static_cast<const w::QvfsxNssFileletCompleteRequest*>(nullptr)); return true;
    case 3040:
    case 3046: f(static_cast<const w::QvfsxNssFileletAppendRequest*>(nullptr)); return true;
    case 3041: f(static_cast<const w::QvfsxNssFileletFsyncRequest*>(nullptr)); return true;
    case 3044: f(static_cast<const w::QvfsxNssFileletCreateSymlinkRequest*>(nullptr)); return true;
    case 4300: f(static_cast<const w::QvfsxNssRefreshCacheSetRequest*>(nullptr)); return true;
    case 3007: f(static_cast<const w::QvfsxNssFileletAppendRequest*>(nullptr)); return true;
    case 3010: f(static_cast<const w::QvfsxNssFileletListRequest*>(nullptr)); return true;
    case 3027: f(static_cast<const w::QvfsxCltTruncateRequest*>(nullptr)); return true;
    case 3039: f(static_cast<const w::QvfsxNssFileletMkdirsRequest*>(nullptr)); return true;
    // The link-status table has the status table's layout.
    case 3009:
    case 3045: f(static_cast<const w::QvfsxCltStatusRequest*>(nullptr)); return true;
    default: return false;
  }
}

// An absent string leaves no key in the map, while an empty one that is present is kept as an
// empty value, so the two stay distinct.
void putText(CacheFsRequest& r, const char* name, const flatbuffers::String* s) {
  if (s != nullptr) r.fields[name] = s->str();
}

// The accessor's value is evaluated before the call even when the field is missing, so the
// presence check on vt is what keeps schema defaults out of the map. Values are kept as decimal
// text: a bool that is true becomes "1".
template <typename T, typename V>
void putScalar(CacheFsRequest& r, const char* name, const T* t, flatbuffers::voffset_t vt, V value) {
  if (present(t, vt)) r.fields[name] = std::to_string(value);
}

// One of the overloads readFsRequest picks from by the table type dispatch chose. A new method
// needs both a case there and a read overload here, or the generic lambda doesn't compile.
void read(CacheFsRequest& r, const w::QvfsxNssFileletCreateRequest* t) {
  using T = w::QvfsxNssFileletCreateRequest;
  putText(r, "path", t->path());
  putScalar(r, "perm", t, T::VT_PERM, t->perm());
  putScalar(r, "overWrite", t, T::VT_OVERWRITE, t->overWrite());
  putScalar(r, "createParent", t, T::VT_CREATEPARENT, t->createParent());
  putScalar(r, "flag", t, T::VT_FLAG, t->flag());
}

void read(CacheFsRequest& r, const w::QvfsxCltDeleteRequest* t) {
  using T = w::QvfsxCltDeleteRequest;
  putText(r, "path", t->path());
  putScalar(r, "recursive", t, T::VT_RECURSIVE, t->recursive());
  putScalar(r, "ignoreHidden", t, T::VT_IGNOREHIDDEN, t->ignoreHidden());
  putScalar(r, "deleteWithVersions", t, T::VT_DELETEWITHVERSIONS, t->deleteWithVersions());
  putScalar(r, "reserveRemoteStore", t, T::VT_RESERVEREMOTESTORE, t->reserveRemoteStore());
}

// This table names its file by src, not path, as the fsync table does. The key stays "src", and
// readFsRequest copies the value to r.path.
void read(CacheFsRequest& r, const w::QvfsxNssFileletCompleteRequest* t) {
  using T = w::QvfsxNssFileletCompleteRequest;
  putText(r, "src", t->src());
  putText(r, "fileId", t->fileId());
  putScalar(r, "length", t, T::VT_LENGTH, t->length());
  putText(r, "uploadId", t->uploadId());
}

// Serves all three ids that dispatch maps to this table and records just the path.
void read(CacheFsRequest& r, const w::QvfsxNssFileletAppendRequest* t) { putText(r, "path", t->path()); }

void read(CacheFsRequest& r, const w::QvfsxNssFileletFsyncRequest* t) {
  using T = w::QvfsxNssFileletFsyncRequest;
  putText(r, "src", t->src());
  putText(r, "fileId", t->fileId());
  putScalar(r, "length", t, T::VT_LENGTH, t->length());
}

void read(CacheFsRequest& r, const w::QvfsxNssFileletCreateSymlinkRequest* t) {
  using T = w::QvfsxNssFileletCreateSymlinkRequest;
  putText(r, "path", t->path());
  putText(r, "target", t->target());
  putScalar(r, "createParent", t, T::VT_CREATEPARENT, t->createParent());
}

void read(CacheFsRequest& r, const w::QvfsxCltStatusRequest* t) {
  using T = w::QvfsxCltStatusRequest;
  putText(r, "path", t->path());
  putScalar(r, "lsExtended", t, T::VT_LSEXTENDED, t->lsExtended());
}

void read(CacheFsRequest& r, const w::QvfsxNssRefreshCacheSetRequest* t) {
  if (t->cacheSets() != nullptr) r.fields["cacheSets"] = t->cacheSets()->str();
}

void read(CacheFsRequest& r, const w::QvfsxNssFileletListRequest* t) {
  using T = w::QvfsxNssFileletListRequest;
  putText(r, "path", t->path());
  putScalar(r, "recursive", t, T::VT_RECURSIVE, t->recursive());
  putScalar(r, "located", t, T::VT_LOCATED, t->located());
  putScalar(r, "reCacheLocation", t, T::VT_RECACHELOCATION, t->reCacheLocation());
  putScalar(r, "cmd", t, T::VT_CMD, t->cmd());
}

void read(CacheFsRequest& r, const w::QvfsxCltTruncateRequest* t) {
  using T = w::QvfsxCltTruncateRequest;
  putText(r, "path", t->path());
  putScalar(r, "size", t, T::VT_SIZE, t->size());
}

void read(CacheFsRequest& r, const w::QvfsxNssFileletMkdirsRequest* t) {
  using T = w::QvfsxNssFileletMkdirsRequest;
  putText(r, "path", t->path());
  putScalar(r, "perm", t, T::VT_PERM, t->perm());
  putScalar(r, "createParent", t, T::VT_CREATEPARENT, t->createParent());
}

}  // namespace

// The returns inside the lambda leave only the lambda. ok starts false and changes at the last
// step alone, so each early exit makes the whole check fail with the reason already in error.
bool verifyFsRequest(int id, std::string_view bytes, std::string* user, std::string* error) {
  bool ok = false;
  dispatch(id, [&](auto tag) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
    if (bytes.empty()) {
      *error = "request of method " + std::to_string(id) + " has no attachment";
      return;
    }
    // This must come before rootOf, which follows the offsets in the bytes without bounds checks.
    // Malformed input would otherwise be read out of range.
    if (!verifies<T>(bytes)) {
      *error = "attachment of method " + std::to_string(id) + " is not a valid request table";
      return;
    }
    const auto* header = cachetables::rootOf<T>(bytes)->requestHeader();
    if (header == nullptr) {
      *error = "request has no request header";
      return;
    }
    // The header is an encoded table of its own inside a string field. str() copies it out before
    // headerUser reads it and fills in user or error.
    ok = headerUser(header->str(), user, error);
  });
  return ok;
}

// Verifies the bytes again rather than relying on an earlier verifyFsRequest. For bytes that fail,
// or an id dispatch doesn't list, the result still holds the id and the raw attachment, with
// fields and path left as constructed.
CacheFsRequest readFsRequest(int id, const std::string& bytes) {
  CacheFsRequest r;
  r.method_id = id;
  r.attachment = bytes;
  dispatch(id, [&](auto tag) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(tag)>>;
    if (!verifies<T>(bytes)) return;
    const T* t = cachetables::rootOf<T>(bytes);
    read(r, t);
  });
  // Gives callers one path whatever the table calls it. A complete request (3038) with src "x"
  // gets r.path "x", and a cache-set refresh (4300), which has neither key, leaves r.path alone.
  auto path = r.fields.find("path");
  if (path == r.fields.end()) path = r.fields.find("src");
  if (path != r.fields.end()) r.path = path->second;
  return r;
}

std::string fileletStatusReply(const std::string& status, std::optional<std::int32_t> auxValue) {
  flatbuffers::FlatBufferBuilder b(1024);
  // The string has to be written before the table builder opens, since FlatBuffers doesn't allow a
  // string to be started inside an unfinished table. It is written by length, so zero bytes in an
  // encoded status survive.
  auto s = b.CreateString(status);
  w::QvfsxNssFileletStatusReplyBuilder rb(b);
  rb.add_status(s);
  if (auxValue) rb.add_auxValue(*auxValue);
  b.Finish(rb.Finish());
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

std::string inodeIdReply(const std::optional<std::string>& inodeId) {
  flatbuffers::FlatBufferBuilder b(1024);
  flatbuffers::Offset<flatbuffers::String> id;
  // A null offset makes the generated Create function omit the field. An id that is present but
  // empty is still written as an empty string.
  if (inodeId) id = b.CreateString(*inodeId);
  b.Finish(w::CreateQvfsxNssCacheGetInodeIdReply(b, id));
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

}  // namespace qvtest::cachewire
