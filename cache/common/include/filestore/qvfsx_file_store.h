// The backend file-store interface of the cache client, its two stream interfaces, the options
// record of every operation, and QvfsxFileStoreBase, which refuses every operation a store does
// not offer (14001 "QvfsxFileStore may not implement <op>" on a fresh handle context).
//
// Every operation takes the caller's handle-context variable by reference; an operation may store
// a new context in it, so the caller reads the outcome through that variable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/coro/lazy.h"

// Declared only: this header reaches these types through shared pointers and references, so an
// includer needs their full definitions just where it looks inside one.
class QvoHandleCtx;
class QvoStoreConfig;
class QvoObjectPartInfo;
class QvfsxPath;
class QvfsxInodeInfo;
class QvfsxInodeInfoSummary;
class QvfsxRenameOpContext;
class QvfsxBlockletGroupListProto;
class QvfsxFileStoreConf;
class QvfsxFileStoreOpContext;

using QvfsxCtxRef = std::shared_ptr<QvoHandleCtx>&;
using QvfsxPathPtr = std::shared_ptr<QvfsxPath>;
using QvfsxOpContextPtr = std::shared_ptr<QvfsxFileStoreOpContext>;
using QvfsxInodeList = std::vector<std::shared_ptr<QvfsxInodeInfo>>;

// ---- options records ----

struct MkdirOptions {
  QvfsxOpContextPtr opContext;
  // Sixteen bits hold the usual octal modes: 0755 is 493. The default is 0, no permission bits at
  // all, so a caller wanting a usable mode has to set it.
  int16_t permission = 0;
  bool createParent = false;
};

struct ExistOptions {
  QvfsxOpContextPtr opContext;
};

struct OpenOptions {
  // Under C++20 rules a declared constructor, even a defaulted one, stops this from being an
  // aggregate: the record is made empty and opContext is assigned afterwards, not given in braces.
  OpenOptions() = default;
  QvfsxOpContextPtr opContext;
};

struct CopyObjectOptions {
  QvfsxOpContextPtr opContext;
};

struct GetLinkTargetOptions {
  QvfsxOpContextPtr opContext;
};

// An aggregate whose opContext is third, unlike in most records here. Brace initialisation goes by
// position, so reordering members changes what existing initialisers mean; the two adjacent bools
// would even swap without a compile error.
struct RemoveFSOptions {
  bool recursive = false;
  bool ignoreHidden = false;
  QvfsxOpContextPtr opContext;
  bool deleteWithVersions = false;
};

struct RenameFSOptions {
  QvfsxOpContextPtr opContext;
  std::shared_ptr<QvfsxRenameOpContext> renameContext;
  bool appendName = false;
  bool ignoreHidden = false;
  int32_t batchSize = 0;
  bool prefixMove = false;
};

// Binds the caller's own inode record, which therefore has to outlive this one. The reference also
// rules out default construction and assignment, so each status query gets its own options record.
struct GetStatusOptions {
  explicit GetStatusOptions(QvfsxInodeInfo& inodeRef) : inode(inodeRef) {}
  QvfsxInodeInfo& inode;
  QvfsxOpContextPtr opContext;
  bool lsExtended = false;
  int32_t statusKind = 0;
  std::shared_ptr<std::string> crc32;
  std::shared_ptr<std::string> crc64;
  std::shared_ptr<std::string> nextPosition;
};

// The entries go into the caller's vector through result, which must stay alive as long as this
// record is used. Only the recursive flag and that vector are fixed at construction; paging and
// detail are set on the members afterwards.
struct ListDirOptions {
  ListDirOptions(bool recursiveFlag, QvfsxInodeList& resultRef) : recursive(recursiveFlag), result(resultRef) {}
  bool recursive = false;
  bool detail = false;
  int32_t maxKeys = 1000;
  // Where the listing starts; null by default, for the beginning. To page, the caller puts the
  // nextMarker of one call here for the next and stops when nextMarker is null. An empty
  // nextMarker is not the end: more entries exist, but there is no place to resume from. With
  // pages of 1000, 2500 entries take three calls.
  std::shared_ptr<std::string> marker;
  QvfsxInodeList& result;
  QvfsxOpContextPtr opContext;
  // Set by the store when it returned one page of a longer listing: where the next page starts
  // (empty when the store named no place). Null when the listing is whole.
  std::shared_ptr<std::string> nextMarker;
};

struct GetContentSummaryOptions {
  // The summary is shared, not bound by reference as in GetStatusOptions, so it stays alive as
  // long as either the caller or this record holds it. The constructor accepts null unchecked.
  explicit GetContentSummaryOptions(std::shared_ptr<QvfsxInodeInfoSummary> s) : summary(std::move(s)) {}
  int32_t batchSize = 0;
  QvfsxOpContextPtr opContext;
  std::shared_ptr<QvfsxInodeInfoSummary> summary;
};

struct CreateFSOptions {
  // Distinct bits of flags, to be tested with & and not with ==: flags of 6 carry both, as 6 & 2
  // is 2 and 6 & 4 is 4.
  static constexpr int32_t kOverwrite = 2;
  static constexpr int32_t kAppend = 4;

  // The parameters are integers and a bool that convert into one another, so arguments in the
  // wrong order can still compile. All five are required, and the member defaults of these five
  // fields never take effect; the remaining fields start null and are set afterwards.
  CreateFSOptions(int32_t flagsValue, int16_t permissionValue, bool createParentValue, int32_t replicationValue,
                  int64_t blockSizeValue)
      : flags(flagsValue),
        permission(permissionValue),
        createParent(createParentValue),
        replication(replicationValue),
        blockSize(blockSizeValue) {}
  std::shared_ptr<std::string> checksum;
  std::shared_ptr<std::string> magicRealPath;
  std::shared_ptr<std::string> magicDestinationKey;
  std::shared_ptr<std::string> magicUri;
  int32_t flags = 0;
  int16_t permission = 0;
  bool createParent = false;
  int32_t replication = 0;
  int64_t blockSize = 0;
  QvfsxOpContextPtr opContext;
};

struct ChecksumOptions {
  // Takes a non-const reference to the caller's pointer variable, so a temporary does not compile.
  // A store that assigns checksum replaces the caller's pointer itself, and the variable must
  // outlive this record.
  explicit ChecksumOptions(std::shared_ptr<std::string>& checksumRef) : checksum(checksumRef) {}
  std::shared_ptr<std::string>& checksum;
  int32_t checksumKind = 0;
  QvfsxOpContextPtr opContext;
};

struct CreateSymlinkOptions {
  QvfsxOpContextPtr opContext;
  bool createParent = false;
};

struct PutOptions {
  // Borrowed bytes: the record neither copies nor frees them, so the caller keeps them valid until
  // the put has finished. length is unsigned here but signed in UploadPartOptions and
  // AppendOptions; mind the conversion when passing a size between them.
  const char* data = nullptr;
  uint64_t length = 0;
  QvfsxOpContextPtr opContext;
  std::shared_ptr<std::string> checksum;
  std::shared_ptr<std::string> versionId;
  std::shared_ptr<std::string> etag;
};

struct InitUploadOptions {
  // The upload id comes back through the caller's variable. The same id then goes by value into
  // UploadPartOptions for each part, and into CompleteUploadOptions or AbortUploadOptions to end
  // the upload.
  explicit InitUploadOptions(std::shared_ptr<std::string>& uploadIdRef) : uploadId(uploadIdRef) {}
  std::shared_ptr<std::string>& uploadId;
  QvfsxOpContextPtr opContext;
  std::shared_ptr<std::string> checksum;
};

struct UploadPartOptions {
  // Each part reports its etag into the variable bound here. Parts sent at the same time need one
  // variable each, or they would overwrite one another's result, and each variable must live until
  // its upload has finished.
  explicit UploadPartOptions(std::shared_ptr<std::string>& etagRef) : etag(etagRef) {}
  std::shared_ptr<std::string> uploadId;
  // Borrowed like PutOptions::data. With asyncUploadPart the bytes must stay valid until the
  // returned Lazy has completed, not merely until the call returns.
  const char* data = nullptr;
  std::shared_ptr<std::string> localFile;
  int64_t length = 0;
  int32_t partNumber = 0;
  std::shared_ptr<std::string>& etag;
  QvfsxOpContextPtr opContext;
};

// The source range is [rangeStart, rangeEnd): the end is exclusive.
struct CopyPartOptions {
  // S3 numbers parts from 1 to 10000, so for such a backend the default 0 has to be replaced.
  int32_t partNumber = 0;
  // The part holds rangeEnd - rangeStart bytes, and the next part starts at this one's rangeEnd:
  // [0, 100) and [100, 150) copy 100 and 50 bytes without gap or overlap. An HTTP byte range has
  // an inclusive end, so [0, 100) is written there as 0-99.
  int64_t rangeStart = 0;
  int64_t rangeEnd = 0;
};

struct CompleteUploadOptions {
  std::shared_ptr<std::string> uploadId;
  // One entry for each uploaded part. S3 wants the list in ascending part number, so parts that
  // finish out of order have to be sorted before the upload is completed.
  std::shared_ptr<std::vector<std::shared_ptr<QvoObjectPartInfo>>> parts;
  std::shared_ptr<std::string> versionId;
  std::shared_ptr<std::string> etag;
  QvfsxOpContextPtr opContext;
};

struct AbortUploadOptions {
  std::shared_ptr<std::string> uploadId;
  QvfsxOpContextPtr opContext;
};

struct ReadOptions {
  // The buffer is the caller's and must have room for length bytes; its size is not carried
  // separately, so nothing here can check it.
  ReadOptions(uint64_t offsetValue, uint64_t lengthValue, char* bufferPtr)
      : offset(offsetValue), length(lengthValue), buffer(bufferPtr) {}
  uint64_t offset = 0;
  uint64_t length = 0;
  char* buffer = nullptr;
  // A result kept in the record itself. The caller holds on to its shared pointer and reads the
  // count after the call; being separate from length, it can show a read that delivered less than
  // was asked for.
  uint64_t bytesRead = 0;
  QvfsxOpContextPtr opContext;
};

struct AppendOptions {
  const char* data = nullptr;
  int64_t length = 0;
  // Signed like length, while ReadOptions uses unsigned offsets; a negative value is representable
  // here and would turn into a huge one if converted.
  int64_t position = 0;
  std::shared_ptr<std::string> checksum;
  std::shared_ptr<std::string> crc64;
  QvfsxOpContextPtr opContext;
};

// ---- streams ----

class QvfsxFileStoreInputStream {
 public:
  virtual ~QvfsxFileStoreInputStream() = default;
  // QvfsxCtxRef already contains the &, so ctx is a reference to the caller's variable although
  // the parameter looks like a value. This holds for each method below that takes one.
  virtual void init(QvfsxCtxRef ctx) = 0;
  // Returns no count, so the outcome has to be read from ctx. This overload has no position
  // argument; the one below takes an explicit position.
  virtual void readFully(QvfsxCtxRef ctx, char* buffer, int64_t length) = 0;
  // The Lazy may still be using ctx and buffer after this call has returned, so both must live
  // until it has completed.
  virtual qvrt::coro::Lazy<void> asyncReadFully(QvfsxCtxRef ctx, char* buffer, int64_t length) = 0;
  virtual void seek(QvfsxCtxRef ctx, int64_t position) = 0;
  virtual void readFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) = 0;
  virtual qvrt::coro::Lazy<void> asyncReadFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) = 0;
  // The defaulted destructor of this interface closes nothing and has no context to report
  // through, so callers close explicitly and then check ctx.
  virtual void close(QvfsxCtxRef ctx) = 0;
};

class QvfsxFileStoreOutputStream {
 public:
  virtual ~QvfsxFileStoreOutputStream() = default;
  virtual void init(QvfsxCtxRef ctx) = 0;
  virtual bool isFlushEnabled(QvfsxCtxRef ctx) = 0;
  virtual void flush(QvfsxCtxRef ctx) = 0;
  // The return value carries no error of its own; check ctx before relying on the position.
  virtual int64_t tell(QvfsxCtxRef ctx) = 0;
  virtual void write(QvfsxCtxRef ctx, const char* data, int64_t length) = 0;
  virtual void seek(QvfsxCtxRef ctx, int64_t position) = 0;
  virtual void write(QvfsxCtxRef ctx, int64_t position, const char* data, int64_t length) = 0;
  // Data may still be pending until here, so a failure to store it can first show in ctx after
  // close; a writer that skips this check can take a lost write for a finished one.
  virtual void close(QvfsxCtxRef ctx) = 0;
};

// ---- the store ----

class QvfsxFileStore {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using InputStreamPtr = std::shared_ptr<QvfsxFileStoreInputStream>;
  using OutputStreamPtr = std::shared_ptr<QvfsxFileStoreOutputStream>;

  virtual ~QvfsxFileStore() = default;

  // conf is a non-const reference to a shared pointer, so a store is able to replace the caller's
  // configuration pointer, not just read through it.
  virtual void init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>& conf) = 0;
  virtual void cleanup(QvfsxCtxRef ctx) = 0;
  // As in the other operations with an out parameter, the answer and the outcome travel
  // separately: look at ctx first, then at out.
  virtual void isObject(QvfsxCtxRef ctx, bool& out) = 0;
  virtual bool hasCapOf(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int32_t capability) = 0;
  virtual void getSpace(QvfsxCtxRef ctx, int32_t selector, int64_t& out) = 0;
  // Options are passed as a shared pointer by value. Where a record also carries results, such as
  // bytesRead or nextMarker, the caller must keep its own copy of the pointer, since moving it
  // into the call leaves no way to read them.
  virtual void mkdirs(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<MkdirOptions> options) = 0;
  virtual void exists(QvfsxCtxRef ctx, const QvfsxPathPtr& path, bool& out, std::shared_ptr<ExistOptions> options) = 0;
  virtual void remove(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<RemoveFSOptions> options) = 0;
  // Source first, then destination, as in copy and copyPart. Both have the same type, so swapped
  // arguments compile.
  virtual void rename(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                      std::shared_ptr<RenameFSOptions> options) = 0;
  virtual void copy(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                    std::shared_ptr<CopyObjectOptions> options) = 0;
  virtual void getStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options) = 0;
  virtual void listDirectory(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ListDirOptions> options) = 0;
  virtual void create(QvfsxCtxRef ctx, const QvfsxPathPtr& path, OutputStreamPtr& out,
                      std::shared_ptr<CreateFSOptions> options) = 0;
  virtual void put(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<PutOptions> options) = 0;
  virtual void initUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<InitUploadOptions> options) = 0;
  virtual void uploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<UploadPartOptions> options) = 0;
  // options is held by value, but ctx and path are references, and a coroutine keeps references as
  // they are. Both must outlive the Lazy: awaiting it in the calling expression is fine even with
  // a temporary path, storing it to await later is not.
  virtual qvrt::coro::Lazy<void> asyncUploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                                 std::shared_ptr<UploadPartOptions> options) = 0;
  virtual void copyPart(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                        std::shared_ptr<CopyPartOptions> options) = 0;
  virtual void completeUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                              std::shared_ptr<CompleteUploadOptions> options) = 0;
  virtual void abortUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<AbortUploadOptions> options) = 0;
  virtual void read(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ReadOptions> options) = 0;
  virtual qvrt::coro::Lazy<void> asyncRead(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                           std::shared_ptr<ReadOptions> options) = 0;
  virtual void open(QvfsxCtxRef ctx, const QvfsxPathPtr& path, InputStreamPtr& out,
                    std::shared_ptr<OpenOptions> options) = 0;
  // A store that offers this should answer true from supportTruncate as well, since callers can
  // ask there first.
  virtual void truncate(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int64_t length, bool& done) = 0;
  // The three numbers here, checkPermission's arguments and getSpace's selector carry no meaning
  // any store assigns.
  virtual void getFileBlockLocations(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int64_t a, int64_t b, int64_t c,
                                     std::shared_ptr<QvfsxBlockletGroupListProto>& list) = 0;
  virtual void getContentSummary(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                 std::shared_ptr<GetContentSummaryOptions> options) = 0;
  virtual void getFileChecksum(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ChecksumOptions> options) = 0;
  virtual void checkPermission(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int16_t a, bool b, int16_t c,
                               const StrPtr& d) = 0;
  virtual void setPermission(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int16_t mode) = 0;
  virtual void setOwner(QvfsxCtxRef ctx, const QvfsxPathPtr& path, const StrPtr& owner, const StrPtr& group) = 0;
  // The existing target comes first and the new link second, as in the POSIX symlink call;
  // getLinkTarget takes the link first and gives the target back.
  virtual void createSymlink(QvfsxCtxRef ctx, const QvfsxPathPtr& target, const QvfsxPathPtr& link,
                             std::shared_ptr<CreateSymlinkOptions> options) = 0;
  virtual void getLinkTarget(QvfsxCtxRef ctx, const QvfsxPathPtr& link, QvfsxPathPtr& target,
                             std::shared_ptr<GetLinkTargetOptions> options) = 0;
  // Uses the same options as getStatus, so its answer also lands in the caller's bound inode
  // record.
  virtual void getLinkStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options) = 0;
  // Takes no context and returns nothing, so a caller cannot learn of a failure from this call.
  virtual void forceSync(const QvfsxPathPtr& path) = 0;
  virtual bool isIncomplete(const std::shared_ptr<QvfsxInodeInfo>& inode) = 0;
  virtual bool supportTruncate() = 0;
};

// A concrete store derives from this and overrides just the operations it offers. Each pure
// virtual of QvfsxFileStore has an override here; an operation added there needs one here too, or
// every store that does not define it becomes abstract and can no longer be created.
class QvfsxFileStoreBase : public QvfsxFileStore {
 public:
  ~QvfsxFileStoreBase() override = default;

  void init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>& conf) override;
  void cleanup(QvfsxCtxRef ctx) override;
  void isObject(QvfsxCtxRef ctx, bool& out) override;
  bool hasCapOf(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int32_t capability) override;
  void getSpace(QvfsxCtxRef ctx, int32_t selector, int64_t& out) override;
  void mkdirs(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<MkdirOptions> options) override;
  void exists(QvfsxCtxRef ctx, const QvfsxPathPtr& path, bool& out, std::shared_ptr<ExistOptions> options) override;
  void remove(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<RemoveFSOptions> options) override;
  void rename(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
              std::shared_ptr<RenameFSOptions> options) override;
  void copy(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
            std::shared_ptr<CopyObjectOptions> options) override;
  void getStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options) override;
  void listDirectory(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ListDirOptions> options) override;
  void create(QvfsxCtxRef ctx, const QvfsxPathPtr& path, OutputStreamPtr& out,
              std::shared_ptr<CreateFSOptions> options) override;
  void put(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<PutOptions> options) override;
  void initUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<InitUploadOptions> options) override;
  void uploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<UploadPartOptions> options) override;
  // A virtual of its own: overriding uploadPart does not change it, so a store offering both forms
  // overrides both. The same goes for read and asyncRead.
  qvrt::coro::Lazy<void> asyncUploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                         std::shared_ptr<UploadPartOptions> options) override;
  void copyPart(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                std::shared_ptr<CopyPartOptions> options) override;
  void completeUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                      std::shared_ptr<CompleteUploadOptions> options) override;
  void abortUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<AbortUploadOptions> options) override;
  void read(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ReadOptions> options) override;
  qvrt::coro::Lazy<void> asyncRead(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                   std::shared_ptr<ReadOptions> options) override;
  void open(QvfsxCtxRef ctx, const QvfsxPathPtr& path, InputStreamPtr& out,
            std::shared_ptr<OpenOptions> options) override;
  void truncate(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int64_t length, bool& done) override;
  void getFileBlockLocations(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int64_t a, int64_t b, int64_t c,
                             std::shared_ptr<QvfsxBlockletGroupListProto>& list) override;
  void getContentSummary(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                         std::shared_ptr<GetContentSummaryOptions> options) override;
  void getFileChecksum(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ChecksumOptions> options) override;
  void checkPermission(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int16_t a, bool b, int16_t c,
                       const StrPtr& d) override;
  void setPermission(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int16_t mode) override;
  void setOwner(QvfsxCtxRef ctx, const QvfsxPathPtr& path, const StrPtr& owner, const StrPtr& group) override;
  void createSymlink(QvfsxCtxRef ctx, const QvfsxPathPtr& target, const QvfsxPathPtr& link,
                     std::shared_ptr<CreateSymlinkOptions> options) override;
  void getLinkTarget(QvfsxCtxRef ctx, const QvfsxPathPtr& link, QvfsxPathPtr& target,
                     std::shared_ptr<GetLinkTargetOptions> options) override;
  void getLinkStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options) override;
  // Does nothing instead of refusing, because there is no context to put a refusal in. A store
  // with data to push out overrides it.
  void forceSync(const QvfsxPathPtr& path) override {}
  // Only a null inode counts as incomplete; a present one is accepted without looking at its
  // fields. A store that can return partly filled records overrides this.
  bool isIncomplete(const std::shared_ptr<QvfsxInodeInfo>& inode) override { return inode == nullptr; }
  // Matches the base truncate, which refuses. Override the two together, or a caller that asks
  // here first never reaches the store's truncate.
  bool supportTruncate() override { return false; }

  // The SDK option map of a store: "vozedevo."/"zidarizivi." + scheme keys and the shared
  // "vozedevo.qvo."/"zidarizivi.qvo." keys, their family word replaced by "fs". A null scheme
  // carries every key of both families.
  static std::shared_ptr<QvoStoreConfig> getQvoOptionsFromFileStoreConf(const std::shared_ptr<QvfsxFileStoreConf>& conf,
                                                                        const StrPtr& scheme);

 protected:
  // Replaces the caller's context with a new one holding 14001 and "<prefix><op>".
  static void refuse(QvfsxCtxRef ctx, const char* op, const char* prefix = "QvfsxFileStore may not implement ");
};
