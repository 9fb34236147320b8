// Container paths of short-circuit and location replies, as the client turns them into the
// local file it opens: the container path rules (QvfsxPathRule), the data-directory lookup
// (QvfsxLocalDataDirs, the storage volume manager's disk volumes), the confined open and reads of
// a container (QvfsxDiskVolumeReader, its thumbnail check) and the local replica reader over a
// read lock's container, offset, size and thumbnail (QvfsxLocalReplicaReader), and the random
// replica reader's reads of the same (QvfsxRandomReplicaReader).
//
// The fixture is a small tree made once per process: two data directories (one listed through a
// link to it), a directory outside them whose name begins with a listed one's, and inside the
// listed ones links that lead out (to a directory, to a file, by relative and absolute targets,
// one level and two levels down), a directory and a FIFO where containers would be; every file
// begins with a tag naming it and goes on with bytes of its own.
//
// Byte 0: bits 0-1 pick the data-directory setting, bits 2-4 the reader (0 the volume manager's
// volume of the path's data directory, 1 the disk volume of a directory the input names, 2 the
// local replica reader, 3 the random replica reader, 4 and up the path rules alone). The rest: the container path, "\0", the volume's
// directory (a leading "@" in either stands for the fixture's root), "\0", then the lock's offset
// and size, the read's offset (int64 little-endian each) and length (uint16), a flag byte (bit 0:
// data verify) and the thumbnail.
//
// Aborts when a file is opened that is not the container the path names below the real path of
// a listed data directory, reached without a link; when a read or thumbnail check succeeds where
// the container does not hold the bytes (or other bytes than it holds are given), fails for a
// range the container holds, or writes outside the caller's buffer; when the path rules disagree
// with each other; when the path of a listed directory's container as the setting spells it is
// not opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/qvfsx_inode_info.h"
#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_read_cache_context.h"
#include "common/qvfsx_reading_slot.h"
#include "common/qvfsx_storage_volume.h"
#include "common/qvfsx_storage_volume_manager.h"
#include "common/qvfsx_util.h"
#include "core/qvo_handle_ctx.h"
#include "fuzz_input.h"
#include "replica/qvfsx_blocklet_location_info.h"
#include "replica/qvfsx_cache_read_request.h"
#include "replica/qvfsx_local_replica_reader.h"
#include "replica/qvfsx_random_replica_reader.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using CtxPtr = std::shared_ptr<QvoHandleCtx>;

constexpr std::size_t kTagBytes = 32;
constexpr std::size_t kFileBytes = 6000;
constexpr std::size_t kGuard = 64;

StrPtr text(std::string s) { return std::make_shared<std::string>(std::move(s)); }

std::string layout(const std::string& dir, int64_t c) {
  return dir + "/subdir" + std::to_string(c % 32) + "/subdir" + std::to_string((c / 32) % 32) + "/cntr_" +
         std::to_string(c);
}

std::string realPathOf(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// The fixture: files by their real path (tag and bytes), and which of them are containers of a
// data directory reached without a link.
struct Tree {
  std::string root;
  std::map<std::string, std::string> files;  // real path -> content
  std::map<std::string, bool> containers;     // real path of a data directory's container -> reached without a link

  Tree() {
    char dir[] = "/tmp/qvo-fuzz-paths-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    root = realPathOf(dir);
    namespace fs = std::filesystem;
    const auto file = [&](const std::string& rel) {
      const std::string path = root + "/" + rel;
      fs::create_directories(fs::path(path).parent_path());
      std::string content(kFileBytes, '\0');
      std::string tag = "T:" + rel;
      tag.resize(kTagBytes, '.');
      content.replace(0, kTagBytes, tag);
      uint32_t h = 2166136261u;
      for (char ch : rel) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
      for (std::size_t i = kTagBytes; i < content.size(); ++i) {
        h = h * 1103515245u + 12345u;
        content[i] = static_cast<char>(h >> 16);
      }
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) std::abort();
      ::close(fd);
      files[path] = content;
    };
    const auto link = [&](const std::string& target, const std::string& rel) {
      const std::string path = root + "/" + rel;
      fs::create_directories(fs::path(path).parent_path());
      fs::create_symlink(target, path);
    };
    for (int64_t c : {0, 1, 3, 33, 1025}) file(layout("d1", c));
    for (int64_t c : {0, 9}) file(layout("d2real", c));
    link("d2real", "d2");
    file("d1x/subdir0/subdir0/cntr_0");
    file("out/secret");
    file("out/subdir0/subdir0/cntr_0");
    file("out/sub2/subdir0/cntr_2");
    link("../out/sub2", "d1/subdir2");
    link("../../../out/secret", "d1/subdir4/subdir0/cntr_4");
    link(root + "/out/secret", "d1/subdir5/subdir0/cntr_5");
    file("out/sub6/cntr_6");
    link(root + "/out/sub6", "d1/subdir6/subdir0");
    fs::create_directories(root + "/" + layout("d1", 7));
    fs::create_directories(root + "/d1/subdir8/subdir0");
    if (::mkfifo((root + "/" + layout("d1", 8)).c_str(), 0600) != 0) std::abort();
    link("..", "d1/subdir10");
    file("subdir0/cntr_10");
    for (const auto& [path, content] : files) {
      const bool inD1 = path.rfind(root + "/d1/", 0) == 0;
      const bool inD2 = path.rfind(root + "/d2real/", 0) == 0;
      if (inD1 || inD2) containers[path] = true;
    }
  }
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::string expand(std::string s) const {
    if (!s.empty() && s[0] == '@') s.replace(0, 1, root);
    return s;
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

// The data-directory settings the first byte picks; the directories each lists, as spelled.
struct Setting {
  const char* value;
  std::vector<const char*> listed;
};
const Setting kSettings[] = {{"@/d1", {"d1"}},
                             {"@/d1,@/d2", {"d1", "d2"}},
                             {" @/d2/ , @/d1// ", {"d2", "d1"}},
                             {"@/d2real,@/nonexistent", {"d2real", "nonexistent"}}};

std::string settingText(const Setting& s) {
  std::string out = s.value;
  for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at + 1)) {
    out.replace(at, 1, tree().root);
  }
  return out;
}

// The container that path names by the layout: its data directory as spelled and its id.
struct Named {
  std::string dir;
  int64_t id;
};
std::optional<Named> named(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.compare(slash + 1, 5, "cntr_") != 0) return std::nullopt;
  const char* first = path.data() + slash + 6;
  const char* last = path.data() + path.size();
  int64_t c = 0;
  const auto [end, ec] = std::from_chars(first, last, c);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  const std::string suffix = layout("", c);
  if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  return Named{path.substr(0, path.size() - suffix.size()), c};
}

// The only file a container path may open under the setting: the named container below the real
// path of the listed directory the path's data directory resolves to, when it was reached
// without a link. Its content, or null.
const std::string* allowedFile(const std::string& path, const Setting& setting) {
  const auto n = named(path);
  if (!n || n->dir.empty()) return nullptr;
  const std::string real = realPathOf(n->dir);
  if (real.empty()) return nullptr;
  bool listed = false;
  for (const char* l : setting.listed) listed = listed || realPathOf(tree().root + "/" + l) == real;
  if (!listed) return nullptr;
  const std::string file = layout(real, n->id);
  const auto found = tree().containers.find(file);
  if (found == tree().containers.end() || !found->second) return nullptr;
  return &tree().files.at(file);
}

// The container path a listed directory's container has as the setting spells the directory.
bool spelledAsListed(const std::string& path, const Setting& setting) {
  const auto n = named(path);
  if (!n) return false;
  for (const char* l : setting.listed) {
    if (n->dir == tree().root + "/" + l) return true;
  }
  return false;
}

struct Params {
  int64_t slotOffset = 0;
  int64_t slotSize = 0;
  int64_t readOffset = 0;
  uint16_t readLength = 0;
  bool dataVerify = false;
  std::string thumbnail;
};

int64_t readInt64(const std::string& s, std::size_t at) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < 8 && at + i < s.size(); ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return static_cast<int64_t>(v);
}

Params paramsOf(const std::string& s) {
  Params p;
  p.slotOffset = readInt64(s, 0);
  p.slotSize = readInt64(s, 8);
  p.readOffset = readInt64(s, 16);
  p.readLength = static_cast<uint16_t>(readInt64(s, 24) & 0xffff);
  p.dataVerify = s.size() > 26 && (s[26] & 1);
  if (s.size() > 27) p.thumbnail = s.substr(27);
  return p;
}

// The bytes [offset, offset + length) of content, when it holds them.
// No bytes at all are held at any offset from 0 on.
std::optional<std::string> rangeOf(const std::string& content, int64_t offset, int64_t length) {
  if (offset >= 0 && length == 0) return std::string();
  if (offset < 0 || length < 0 || static_cast<__int128>(offset) + length > static_cast<__int128>(content.size())) {
    return std::nullopt;
  }
  return content.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// A caller's buffer of `length` bytes between guard bytes.
struct Guarded {
  explicit Guarded(std::size_t length) : bytes(kGuard + length + kGuard, '\xA5'), length(length) {}
  char* data() { return bytes.data() + kGuard; }
  std::string inside() const { return bytes.substr(kGuard, length); }
  bool guardsKept() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (bytes[i] != '\xA5' || bytes[kGuard + length + i] != '\xA5') return false;
    }
    return true;
  }
  std::string bytes;
  std::size_t length;
};

// A volume reader opened: the file it reads is the one allowed, and reads and the thumbnail
// check answer as that file's bytes do. False when it does not open.
bool checkOpened(QvfsxVolumeReader& reader, const std::string* allowed, const Params& p) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  reader.open(ctx, false);
  if (!ctx->isOk()) return false;
  QVO_FUZZ_CHECK(allowed != nullptr);
  Guarded tag(kTagBytes);
  reader.read(ctx, tag.data(), 0, kTagBytes);
  QVO_FUZZ_CHECK(ctx->isOk() && tag.guardsKept() && tag.inside() == allowed->substr(0, kTagBytes));

  ctx->clear();
  const int64_t offset = p.slotOffset;
  Guarded buf(p.readLength);
  reader.read(ctx, buf.data(), offset, p.readLength);
  QVO_FUZZ_CHECK(buf.guardsKept());
  const auto expected = rangeOf(*allowed, offset, p.readLength);
  QVO_FUZZ_CHECK(ctx->isOk() == expected.has_value());
  if (expected) QVO_FUZZ_CHECK(buf.inside() == *expected);

  ctx->clear();
  reader.checkThumbnail(ctx, text(p.thumbnail), offset);
  const auto held = rangeOf(*allowed, offset, static_cast<int64_t>(p.thumbnail.size()));
  QVO_FUZZ_CHECK(ctx->isOk() == (!p.thumbnail.empty() && held && *held == p.thumbnail));
  ctx->clear();
  reader.close(ctx);
  return true;
}

void viaManager(const std::string& path, const Setting& setting, const Params& p) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  const auto dir = QvfsxPathRule::getDataDirByContainerPath(text(path));
  const auto volume = QvfsxStorageVolumeManager::getOrCreate(ctx, dir, text("disk"));
  std::shared_ptr<QvfsxVolumeReader> reader;
  if (volume && ctx->isOk()) volume->open(ctx, text(path), reader);
  const std::string* allowed = allowedFile(path, setting);
  const bool opened = reader && ctx->isOk() && checkOpened(*reader, allowed, p);
  QVO_FUZZ_CHECK(opened || !(allowed && spelledAsListed(path, setting)));
}

void viaVolume(const std::string& path, const std::string& dir, const Setting& setting, const Params& p) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  QvfsxDiskStorageVolume volume(text(dir));
  std::shared_ptr<QvfsxVolumeReader> reader;
  volume.open(ctx, text(path), reader);
  if (!reader || !ctx->isOk()) return;
  // The volume's own directory is the one the path's layout names.
  const auto n = named(path);
  QVO_FUZZ_CHECK(n && *QvfsxUtil::stripSlashDeep(text(dir)) == n->dir);
  (void)checkOpened(*reader, allowedFile(path, setting), p);
}

// A read of a blocklet through a replica reader: the local one, or the random one.
void viaReplicaReader(const std::string& path, const Setting& setting, const Params& p, bool random) {
  auto file = std::make_shared<QvfsxInodeInfo>();
  file->setSize(8 << 20);
  auto context = std::make_shared<QvfsxReadCacheContext>(file, nullptr, p.dataVerify, 0, nullptr, true);
  auto location = std::make_shared<QvfsxBlockletLocationInfo>();
  location->setReadingSlot(std::make_shared<QvfsxReadingSlot>(7, 1700000000000, 0, text(path), 1, p.slotOffset,
                                                              p.slotSize));
  location->setIsLocal(true);
  if (!p.thumbnail.empty()) location->setThumbnail(text(p.thumbnail));
  Guarded buf(p.readLength);
  int rc;
  if (random) {
    QvfsxRandomReplicaReader reader(nullptr, context);
    auto request = std::make_shared<QvfsxCacheReadRequest>();
    request->blockletId = text("b-0");
    request->offset = p.readOffset;
    request->length = p.readLength;
    request->buffer = buf.data();
    rc = reader.read(location, request);
    reader.close();
  } else {
    QvfsxLocalReplicaReader reader(nullptr, context);
    rc = reader.read(text("b-0"), location, p.readOffset, p.readLength, buf.data());
    reader.close();
  }
  QVO_FUZZ_CHECK(buf.guardsKept());
  if (rc != 0) return;
  const std::string* allowed = allowedFile(path, setting);
  QVO_FUZZ_CHECK(allowed != nullptr);
  // The range lies in the blocklet's slot and in the container, and reads as the container holds it.
  QVO_FUZZ_CHECK(p.readOffset >= 0 && static_cast<__int128>(p.readOffset) + p.readLength <= p.slotSize);
  const auto expected = rangeOf(*allowed, static_cast<int64_t>(static_cast<__int128>(p.slotOffset) + p.readOffset),
                                p.readLength);
  QVO_FUZZ_CHECK(p.slotOffset >= 0 && expected && buf.inside() == *expected);
  if (p.dataVerify && !p.thumbnail.empty()) {
    const auto held = rangeOf(*allowed, p.slotOffset, static_cast<int64_t>(p.thumbnail.size()));
    QVO_FUZZ_CHECK(held && *held == p.thumbnail);
  }
}

void pathRules(const std::string& path, const std::string& dir) {
  const auto parent = QvfsxPathRule::getDataDirByContainerPath(text(path));
  int64_t c = -1;
  if (parent && QvfsxPathRule::isContainerPathOf(*parent, path, &c)) {
    QVO_FUZZ_CHECK(*QvfsxPathRule::getContainerPath(parent, c) == path);
  }
  if (QvfsxPathRule::isContainerPathOf(dir, path, &c)) {
    const auto n = named(path);
    QVO_FUZZ_CHECK(n && n->dir == dir && n->id == c && *QvfsxPathRule::getContainerPath(text(dir), c) == path);
    if (!dir.empty() && dir.back() != '/') QVO_FUZZ_CHECK(parent && *parent == *QvfsxUtil::stripSlashDeep(text(dir)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 32);
  const Setting& setting = kSettings[in.pick & 3];
  static int current = -1;
  if (current != static_cast<int>(in.pick & 3)) {
    QvfsxLocalDataDirs::set(settingText(setting));
    current = static_cast<int>(in.pick & 3);
  }
  const std::size_t cut1 = in.body.find('\0');
  const std::string path = tree().expand(in.body.substr(0, cut1));
  const std::size_t cut2 = cut1 == std::string::npos ? std::string::npos : in.body.find('\0', cut1 + 1);
  const std::string dir = cut1 == std::string::npos ? std::string() : tree().expand(in.body.substr(cut1 + 1, cut2 - cut1 - 1));
  const Params p = paramsOf(cut2 == std::string::npos ? std::string() : in.body.substr(cut2 + 1));
  switch (in.pick >> 2) {
    case 0:
      viaManager(path, setting, p);
      break;
    case 1:
      viaVolume(path, dir, setting, p);
      break;
    case 2:
      viaReplicaReader(path, setting, p, false);
      break;
    case 3:
      viaReplicaReader(path, setting, p, true);
      break;
    default:
      pathRules(path, dir);
  }
  return 0;
}
