// A storage volume without a disk: a table in memory records which paths exist (a size for a
// file, -1 for a directory), and a break probability makes each operation fail at random. Its
// mock readers and writers work on the table alone; its broken ones fail in every operation; with
// the use-disk flag it hands out disk readers and writers while the table still decides which
// files exist.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "common/qvfsx_storage_volume.h"
#include "core/qvcom_safe_map.h"

using QvfsxSimulatedFileTable = QvcomSafeHashMap<std::string, int64_t>;

class QvfsxSimulatedStorageVolume : public QvfsxStorageVolume {
 public:
  static constexpr int64_t SIMULATED_VOLUME_DIRECTORY_SIZE = -1;
  static constexpr int64_t SIMULATED_VOLUME_INVALID_SIZE = -2;

  explicit QvfsxSimulatedStorageVolume(StrPtr dataDir);

  void init(CtxPtr& ctx) override;
  void create(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeWriter>& writer) override;
  void open(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeReader>& reader) override;
  void rename(CtxPtr& ctx, const StrPtr& src, const StrPtr& dst) override;
  void remove(CtxPtr& ctx, const StrPtr& path, bool recursive) override;
  void mkdir(CtxPtr& ctx, const StrPtr& path) override;
  void checkIsDir(CtxPtr& ctx, const StrPtr& path, bool& isDir) override;
  void directorySize(CtxPtr& ctx, const StrPtr& path, int64_t& size) override;
  void directoryFileCount(CtxPtr& ctx, const StrPtr& path, int64_t& count) override;
  StrPtr getType() override;

  // One decision per call: never at probability 0, always at 1, else a uniform draw below it.
  bool isBroken();
  bool isUseDisk() const { return _useDisk.load(); }
  // Clamped to [0, 1].
  void setBrokenRandom(double probability);
  void setUseDisk(bool useDisk) { _useDisk.store(useDisk); }

  const std::shared_ptr<QvfsxSimulatedFileTable>& fileTable() const { return _files; }

 protected:
  // A uniform draw from [0, 1).
  virtual double drawUniform();

 private:
  int64_t sizeOf(const std::string& path) const;

  std::shared_ptr<QvfsxSimulatedFileTable> _files;
  mutable std::shared_mutex _probabilityLock;
  double _brokenProbability = 0.0;
  std::atomic<bool> _useDisk{false};
};

class QvfsxMockVolumeReader : public QvfsxVolumeReader {
 public:
  QvfsxMockVolumeReader(StrPtr path, std::shared_ptr<QvfsxSimulatedFileTable> files)
      : QvfsxVolumeReader(std::move(path)), _files(std::move(files)) {}

  void open(CtxPtr& ctx, bool writable) override;
  // Checks the range against the recorded size; on success writes 'a' into the first byte only.
  void read(CtxPtr& ctx, char* buffer, int64_t offset, int64_t length) override;
  void checkThumbnail(CtxPtr& ctx, const StrPtr& thumbnail, int64_t slotOffset) override;
  void close(CtxPtr& ctx) override;

  static void fillWithRandom(char* buffer, int64_t count);

 private:
  std::shared_ptr<QvfsxSimulatedFileTable> _files;
};

class QvfsxMockVolumeWriter : public QvfsxVolumeWriter {
 public:
  QvfsxMockVolumeWriter(StrPtr path, std::shared_ptr<QvfsxSimulatedFileTable> files)
      : QvfsxVolumeWriter(std::move(path)), _files(std::move(files)) {}

  // Records size 0 for the path (an existing file or directory becomes an empty file).
  void open(CtxPtr& ctx) override;
  // The size becomes offset + length; the bytes are not kept.
  void write(CtxPtr& ctx, const char* data, int64_t offset, int64_t length) override;
  // The size grows by the buffer's length.
  void write(CtxPtr& ctx, const qvrt::net::IOBuf* buf) override;
  int64_t getCurrentSize() override;
  void flush(CtxPtr& ctx) override;
  void close(CtxPtr& ctx) override;
  void closeDelete(CtxPtr& ctx) override;
  void deallocate(CtxPtr& ctx, int64_t offset, int32_t slotClass) override;

 private:
  bool checkTarget(CtxPtr& ctx, int64_t recorded);

  std::shared_ptr<QvfsxSimulatedFileTable> _files;
};

class QvfsxBrokenVolumeReader : public QvfsxVolumeReader {
 public:
  explicit QvfsxBrokenVolumeReader(StrPtr path) : QvfsxVolumeReader(std::move(path)) {}

  void open(CtxPtr& ctx, bool writable) override;
  void read(CtxPtr& ctx, char* buffer, int64_t offset, int64_t length) override;
  void checkThumbnail(CtxPtr& ctx, const StrPtr& thumbnail, int64_t slotOffset) override;
  void close(CtxPtr& ctx) override;
};

class QvfsxBrokenVolumeWriter : public QvfsxVolumeWriter {
 public:
  explicit QvfsxBrokenVolumeWriter(StrPtr path) : QvfsxVolumeWriter(std::move(path)) {}

  void open(CtxPtr& ctx) override;
  void write(CtxPtr& ctx, const char* data, int64_t offset, int64_t length) override;
  void write(CtxPtr& ctx, const qvrt::net::IOBuf* buf) override;
  int64_t getCurrentSize() override { return -1; }
  void flush(CtxPtr& ctx) override;
  void close(CtxPtr& ctx) override;
  void closeDelete(CtxPtr& ctx) override;
  void deallocate(CtxPtr& ctx, int64_t offset, int32_t slotClass) override;
};
