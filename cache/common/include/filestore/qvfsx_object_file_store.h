// The object-store file stores' common base and their two streams.
//
// QvfsxObjectFileStore holds the SDK object-store client a concrete store builds in its init, and
// runs every operation as one SDK options record and call on a fresh SDK handle context, whose
// status is then carried into the caller's context with the code raised by 10000. The operations
// that both object stores offer are written here once; each store chooses where a call runs
// (runCall) and the few points where the two stores differ (Flavour).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filestore/qvfsx_file_store.h"

class QvoStore;
class QvoStoreHandleCtx;
class QvoOperationCall;
class QvoOperationOptions;
class QvoIOContext;
class QvoObjectOperation;
class QvoMetaOperation;
class QvoIOOperation;
class QvdcStoreConfig;
class QvoGetFinalizeReplyResult;

class QvfsxObjectFileStore : public QvfsxFileStoreBase, public std::enable_shared_from_this<QvfsxObjectFileStore> {
 public:
  using SdkCtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

  explicit QvfsxObjectFileStore(std::shared_ptr<std::string> rootUri);
  ~QvfsxObjectFileStore() override;

  void cleanup(QvfsxCtxRef ctx) override;
  void isObject(QvfsxCtxRef ctx, bool& out) override;
  // The SDK store's answer; the caller's context is not touched.
  bool hasCapOf(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int32_t capability) override;
  // Opens an SDK object writer; flags bit 4 makes the stream an appending one.
  void create(QvfsxCtxRef ctx, const QvfsxPathPtr& path, OutputStreamPtr& out,
              std::shared_ptr<CreateFSOptions> options) override;
  // Appends one group located on "localhost" to the list.
  void getFileBlockLocations(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int64_t a, int64_t b, int64_t c,
                             std::shared_ptr<QvfsxBlockletGroupListProto>& list) override;
  // True for a null inode and for a file without an ETag.
  bool isIncomplete(const std::shared_ptr<QvfsxInodeInfo>& inode) override;

  // The operations both stores offer; where they differ the flavour decides (the S3 store: no
  // version id written, getMeta by HEAD, the ETag as checksum, its own copy of a part list, a
  // listed link shown as a file, the caller's name kept by getStatus).
  void mkdirs(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<MkdirOptions> options) override;
  // The bucket root exists without a request.
  void exists(QvfsxCtxRef ctx, const QvfsxPathPtr& path, bool& out, std::shared_ptr<ExistOptions> options) override;
  void remove(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<RemoveFSOptions> options) override;
  void rename(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
              std::shared_ptr<RenameFSOptions> options) override;
  // One object, across buckets too.
  void copy(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
            std::shared_ptr<CopyObjectOptions> options) override;
  // statusKind 1: getMeta; 2: getHeadObject; otherwise the file status. The bucket root is
  // answered without a request.
  void getStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options) override;
  // Appends one record per entry to the caller's list, in the SDK's order.
  void listDirectory(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ListDirOptions> options) override;
  void put(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<PutOptions> options) override;
  void initUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<InitUploadOptions> options) override;
  // Waits for the store's own asyncUploadPart.
  void uploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<UploadPartOptions> options) override;
  // Sends nothing until awaited.
  qvrt::coro::Lazy<void> asyncUploadPart(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                         std::shared_ptr<UploadPartOptions> options) override;
  void copyPart(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                std::shared_ptr<CopyPartOptions> options) override;
  void completeUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                      std::shared_ptr<CompleteUploadOptions> options) override;
  void abortUpload(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<AbortUploadOptions> options) override;
  // Waits for the store's own asyncRead.
  void read(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ReadOptions> options) override;
  // One ranged GET into the caller's buffer; the count that arrived goes to bytesRead.
  qvrt::coro::Lazy<void> asyncRead(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                   std::shared_ptr<ReadOptions> options) override;
  // A new object input stream; no request.
  void open(QvfsxCtxRef ctx, const QvfsxPathPtr& path, InputStreamPtr& out,
            std::shared_ptr<OpenOptions> options) override;
  // Adds the counts to the record's summary; on the calling thread, without a time-out.
  void getContentSummary(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                         std::shared_ptr<GetContentSummaryOptions> options) override;
  // Kind 1: the CRC-32 (as getFileChecksum2); otherwise the CRC-64 (vendor store) or the ETag (S3).
  void getFileChecksum(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ChecksumOptions> options) override;

  virtual void getMeta(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options);
  // crc32, crc64 and nextPosition from a HEAD of the object.
  virtual void getHeadObject(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options);
  // The CRC-32.
  virtual void getFileChecksum2(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ChecksumOptions> options);
  virtual void append(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<AppendOptions> options) = 0;

  // A new handle context of the SDK store, bound to no stream.
  SdkCtxPtr createObjHandleCtx();
  // Carries an SDK context's status into the caller's (created when null): 0 stays 0, any other
  // code is raised by 10000; the message is shared.
  static void toHandleCtx(QvfsxCtxRef ctx, const SdkCtxPtr& sdkCtx);

  const std::shared_ptr<std::string>& getRootUri() const { return _rootUri; }
  // The text of a cache path as the object-store client reads it: unchanged where the client
  // splits an endpoint off the host (the services' own domains) or there is none, else
  // "<scheme>://<bucket><path>" (the endpoint then comes from the store's settings).
  static std::shared_ptr<std::string> clientText(const QvfsxPathPtr& path);

 protected:
  static constexpr int32_t kMetaTimeoutMs = 10000;
  static constexpr int32_t kDataTimeoutMs = 30000;

  // What sets the S3-compatible store's operations apart from the vendor store's.
  struct Flavour {
    const char* word;  // "vos" or "s3", in log lines
    bool s3;           // S3-compatible store
  };

  // Runs one SDK call to its end (nothing for a null call: its factory reported into sdkCtx).
  virtual void runCall(const SdkCtxPtr& sdkCtx, const std::shared_ptr<QvoOperationCall>& call, int32_t timeoutMs) = 0;
  // Builds the SDK client from the settings under the scheme word; the caller's context becomes
  // a fresh one holding the outcome.
  void initStoreSystem(QvfsxCtxRef ctx, const std::shared_ptr<QvfsxFileStoreConf>& conf, const StrPtr& schemeWord);

  // A HEAD of the object; its CRC-32 or (otherwise) the store's checksum to the record.
  void headChecksum(QvfsxCtxRef ctx, const QvfsxPathPtr& path, const std::shared_ptr<ChecksumOptions>& options,
                    bool crc32);

  // Hands the per-operation credential to the SDK options record, when there is one.
  static void setCredential(QvoOperationOptions& sdkOptions, const QvfsxOpContextPtr& opContext);
  // The bucket root ("/") as a directory record, and a fresh context for the caller.
  static void answerRoot(QvfsxCtxRef ctx, const QvfsxPathPtr& path, QvfsxInodeInfo& inode);
  static bool isRoot(const QvfsxPathPtr& path);

  Flavour _flavour{"vos", false};
  std::shared_ptr<QvdcStoreConfig> _storeConfig;
  std::shared_ptr<QvoStore> _storeSystem;
  std::shared_ptr<QvoObjectOperation> _objectOperation;
  std::shared_ptr<QvoMetaOperation> _metaOperation;
  std::shared_ptr<QvoIOOperation> _ioOperation;
  std::shared_ptr<std::string> _rootUri;
};

// Reads of an exact count through the owning store's asyncRead: one ranged read per call, no
// buffer. Sequential reads and seek are serialised by a coroutine mutex held across the await
// (the read may complete on another thread); positional reads take no lock.
class QvfsxObjectInputStream : public QvfsxFileStoreInputStream {
 public:
  QvfsxObjectInputStream(const QvfsxPathPtr& path, QvfsxOpContextPtr opContext, std::shared_ptr<QvfsxFileStore> store);
  ~QvfsxObjectInputStream() override;

  void init(QvfsxCtxRef ctx) override;
  void readFully(QvfsxCtxRef ctx, char* buffer, int64_t length) override;
  qvrt::coro::Lazy<void> asyncReadFully(QvfsxCtxRef ctx, char* buffer, int64_t length) override;
  void seek(QvfsxCtxRef ctx, int64_t position) override;
  // Fails with 13005 when the store delivers another count than asked.
  void readFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) override;
  qvrt::coro::Lazy<void> asyncReadFully(QvfsxCtxRef ctx, int64_t position, char* buffer, int64_t length) override;
  void close(QvfsxCtxRef ctx) override;

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

// One SDK object writer driven through the SDK's stream calls; seek and positional writes are
// refused (14001). No lock: the owner issues one operation at a time.
class QvfsxObjectOutputStream : public QvfsxFileStoreOutputStream {
 public:
  QvfsxObjectOutputStream(const QvfsxPathPtr& path, std::shared_ptr<QvoStore> store,
                          std::shared_ptr<QvoIOContext> ioContext);
  QvfsxObjectOutputStream(const QvfsxPathPtr& path, std::shared_ptr<QvoStore> store,
                          std::shared_ptr<QvoIOContext> ioContext, bool appendMode);
  ~QvfsxObjectOutputStream() override;

  void init(QvfsxCtxRef ctx) override;
  // Only an appending stream on a store that offers flushing for the path.
  bool isFlushEnabled(QvfsxCtxRef ctx) override;
  void flush(QvfsxCtxRef ctx) override;
  int64_t tell(QvfsxCtxRef ctx) override;
  void write(QvfsxCtxRef ctx, const char* data, int64_t length) override;
  void seek(QvfsxCtxRef ctx, int64_t position) override;
  void write(QvfsxCtxRef ctx, int64_t position, const char* data, int64_t length) override;
  // Completes the file.
  void close(QvfsxCtxRef ctx) override;
  // Without completing, a multipart writer uploads its parts and leaves the upload open.
  void close(QvfsxCtxRef ctx, bool completeFile);
  // The writer's finalize reply (stored even when the call failed).
  void getFinalizeReply(QvfsxCtxRef ctx, std::shared_ptr<QvoGetFinalizeReplyResult>& result);

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
