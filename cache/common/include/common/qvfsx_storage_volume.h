// Storage volumes: one data directory of a cache storage node seen as a small file system, with
// readers and writers of its files. Every operation that can fail sets a status (the cache
// client's internal codes) on the caller's handle context and returns nothing further.
//
// The disk implementation works on the local file system. Its path operations take complete
// paths. Its `open` hands out a reader only for a container at the container layout's path under
// the volume's data directory, and only when that directory is one of the local storage node's
// data directories (QvfsxLocalDataDirs); the reader opens it read-only, never creating it and
// following no link below the data directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvoHandleCtx;
class QvfsxBlockletWriter;
namespace qvrt::net {
class IOBuf;
}

class QvfsxVolumeReader {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using CtxPtr = std::shared_ptr<QvoHandleCtx>;

  explicit QvfsxVolumeReader(StrPtr path) : _path(std::move(path)) {}
  virtual ~QvfsxVolumeReader() = default;

  const StrPtr& getPath() const { return _path; }

  virtual void open(CtxPtr& ctx, bool writable) = 0;
  virtual void read(CtxPtr& ctx, char* buffer, int64_t offset, int64_t length) = 0;
  // The thumbnail must equal the bytes at the start of the blocklet's slot.
  virtual void checkThumbnail(CtxPtr& ctx, const StrPtr& thumbnail, int64_t slotOffset) = 0;
  virtual void close(CtxPtr& ctx) = 0;
  // The path still names the open file (same device and inode, not a link to it, not removed);
  // false when the reader is not open or cannot tell.
  virtual bool namesOpenFile() const { return false; }

 protected:
  StrPtr _path;
};

class QvfsxVolumeWriter {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using CtxPtr = std::shared_ptr<QvoHandleCtx>;

  explicit QvfsxVolumeWriter(StrPtr path) : _path(std::move(path)) {}
  virtual ~QvfsxVolumeWriter() = default;

  virtual void open(CtxPtr& ctx) = 0;
  virtual void write(CtxPtr& ctx, const char* data, int64_t offset, int64_t length) = 0;
  virtual void write(CtxPtr& ctx, const qvrt::net::IOBuf* buf) = 0;
  virtual int64_t getCurrentSize() = 0;
  virtual void flush(CtxPtr& ctx) = 0;
  virtual void close(CtxPtr& ctx) = 0;
  virtual void closeDelete(CtxPtr& ctx) = 0;
  // Frees the slot of class slotClass (0, 1 or 2) that starts at offset.
  virtual void deallocate(CtxPtr& ctx, int64_t offset, int32_t slotClass) = 0;

 protected:
  StrPtr _path;
};

class QvfsxStorageVolume {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using CtxPtr = std::shared_ptr<QvoHandleCtx>;

  explicit QvfsxStorageVolume(StrPtr dataDir) : _dataDir(std::move(dataDir)) {}
  virtual ~QvfsxStorageVolume() = default;

  const StrPtr& getDataDir() const { return _dataDir; }

  virtual void init(CtxPtr& ctx) = 0;
  virtual void create(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeWriter>& writer) = 0;
  virtual void open(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeReader>& reader) = 0;
  virtual void rename(CtxPtr& ctx, const StrPtr& src, const StrPtr& dst) = 0;
  virtual void remove(CtxPtr& ctx, const StrPtr& path, bool recursive) = 0;
  virtual void mkdir(CtxPtr& ctx, const StrPtr& path) = 0;
  virtual void checkIsDir(CtxPtr& ctx, const StrPtr& path, bool& isDir) = 0;
  virtual void directorySize(CtxPtr& ctx, const StrPtr& path, int64_t& size) = 0;
  virtual void directoryFileCount(CtxPtr& ctx, const StrPtr& path, int64_t& count) = 0;
  virtual StrPtr getType() = 0;

 protected:
  StrPtr _dataDir;
};

class QvfsxDiskStorageVolume : public QvfsxStorageVolume {
 public:
  explicit QvfsxDiskStorageVolume(StrPtr dataDir) : QvfsxStorageVolume(std::move(dataDir)) {}

  void init(CtxPtr& ctx) override {}
  void create(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeWriter>& writer) override;
  void open(CtxPtr& ctx, const StrPtr& path, std::shared_ptr<QvfsxVolumeReader>& reader) override;
  void rename(CtxPtr& ctx, const StrPtr& src, const StrPtr& dst) override;
  void remove(CtxPtr& ctx, const StrPtr& path, bool recursive) override;
  void mkdir(CtxPtr& ctx, const StrPtr& path) override;
  void checkIsDir(CtxPtr& ctx, const StrPtr& path, bool& isDir) override;
  void directorySize(CtxPtr& ctx, const StrPtr& path, int64_t& size) override;
  void directoryFileCount(CtxPtr& ctx, const StrPtr& path, int64_t& count) override;
  StrPtr getType() override;
};

class QvfsxDiskVolumeReader : public QvfsxVolumeReader {
 public:
  // A file named by a local path of the caller's own: opened read-only, not through a link.
  explicit QvfsxDiskVolumeReader(StrPtr path);
  // A container below a resolved data directory: the path of the elements of `below` is looked up
  // from that directory following no link and never leaving it.
  QvfsxDiskVolumeReader(StrPtr path, std::string resolvedDataDir, std::vector<std::string> below);
  ~QvfsxDiskVolumeReader() override;

  // Opens read-only whatever the flag (which is only recorded); a second open changes nothing.
  void open(CtxPtr& ctx, bool writable) override;
  // Exactly length bytes at offset, else 13005 "Failed to read volume file.".
  void read(CtxPtr& ctx, char* buffer, int64_t offset, int64_t length) override;
  void checkThumbnail(CtxPtr& ctx, const StrPtr& thumbnail, int64_t slotOffset) override;
  void close(CtxPtr& ctx) override;
  bool namesOpenFile() const override;

 private:
  int openConfined() const;

  StrPtr _containerPath;
  int32_t _fd = -1;
  bool _closed = true;
  bool _writable = false;
  std::string _resolvedDataDir;
  std::vector<std::string> _below;
};

class QvfsxDiskVolumeWriter : public QvfsxVolumeWriter {
 public:
  explicit QvfsxDiskVolumeWriter(StrPtr path);
  ~QvfsxDiskVolumeWriter() override;

  void open(CtxPtr& ctx) override;
  void write(CtxPtr& ctx, const char* data, int64_t offset, int64_t length) override;
  void write(CtxPtr& ctx, const qvrt::net::IOBuf* buf) override;
  int64_t getCurrentSize() override;
  void flush(CtxPtr& ctx) override;
  void close(CtxPtr& ctx) override;
  void closeDelete(CtxPtr& ctx) override;
  void deallocate(CtxPtr& ctx, int64_t offset, int32_t slotClass) override;

 private:
  bool requireWriter(CtxPtr& ctx);

  std::shared_ptr<QvfsxBlockletWriter> _writer;
};

// The data directories of the local storage node in which short-circuit reads may open
// containers, from the client setting kSettingKey: directories separated by ",". Unset or empty,
// none is allowed and no container is opened.
class QvfsxLocalDataDirs {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  static constexpr const char* kSettingKey = "vozedevo.client.shortcircuit.data.dirs";

  QvfsxLocalDataDirs() = delete;

  // Replaces the list by the setting's value.
  static void set(const std::string& settingValue);
  // A number that changes whenever the list is set: what was opened under an older one was
  // allowed by a list that may no longer hold.
  static uint64_t generation();
  // dir with its links resolved when that names a listed directory (also resolved); else empty.
  // dir must be absolute without empty, "." or ".." elements. The listed directories are resolved
  // at the first lookup after `set`, and again when a lookup finds none of them; a dir given as
  // listed is answered from that without a system call.
  static std::string resolveAllowed(const std::string& dir);
};
