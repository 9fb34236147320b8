// The writer of appendable objects on the vendor store: every write is one AppendObject at the
// writer's position; nothing is staged. A new path is created at init by an empty append. An
// existing object that is not appendable is converted by its first write: its bytes are read back,
// kept under a backup key (a server-side copy) while the object is replaced by one append of the
// old bytes followed by the new ones, and restored from the backup when that append fails, so
// the old content is never only in memory. A process that ends between the removal and that
// append leaves the content only under the backup key: the next open that finds the key missing
// restores it (restoreFromBackup).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/io/qvdc_abstract_writer.h"

class QvdcObjectHttpOptions;
class QvdcStoreConfig;

class QvdcAppendableWriter : public QvdcAbstractWriter {
 public:
  QvdcAppendableWriter(std::shared_ptr<QvdcObjectHttpOptions> options, std::shared_ptr<QvdcStoreConfig> config,
                       int64_t existingLength, uint64_t existingCrc64, bool objectIsAppendable);
  ~QvdcAppendableWriter() override;

  void init(const CtxPtr& ctx, StrPtr path, StrPtr storageClass, StrPtr checksum2, bool createParent,
            StrPtr uuid) override;
  void write(const CtxPtr& ctx, const char* data, int64_t length) override;
  void flush(const CtxPtr& ctx) override {}
  // Refused (4001): the bytes would otherwise be dropped.
  void directUpload(const CtxPtr& ctx, const char* data, int64_t length) override;
  void close(const CtxPtr& ctx, bool completeFile) override {}
  void cleanUp() override {}
  std::shared_ptr<QvoGetFinalizeReplyResult> getFinalizeReply() override { return nullptr; }

  // For a key found missing: copies the newest conversion backup of it (if any) back to the key
  // and removes the backups. True when the key was restored; a failure is logged and gives false.
  static bool restoreFromBackup(const std::shared_ptr<QvdcObjectHttpOptions>& options, const StrPtr& bucket,
                                const StrPtr& key);
  // The keys of the backups of `key` begin with this text, followed by a uuid.
  static std::string backupPrefixOf(const std::string& key);

  int64_t getPosition() const { return _position; }
  uint64_t getCrc64() const { return _crc64; }

 private:
  void append(const CtxPtr& ctx, const char* data, int64_t length, bool converting);
  void convert(const CtxPtr& ctx, const char* data, int64_t length);

  std::shared_ptr<QvdcObjectHttpOptions> _options;
  StrPtr _path;
  StrPtr _bucket;
  StrPtr _objectKey;
  StrPtr _storageClass;
  StrPtr _checksum2;
  uint64_t _crc64 = 0;
  int64_t _position = 0;
  bool _firstAppendPending = true;
  bool _objectIsAppendable = true;
  StrPtr _uuid;
};
