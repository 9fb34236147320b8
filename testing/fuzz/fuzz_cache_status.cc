// Inode statuses of the cache's namespace as the status calls export them into SDK file
// statuses: the first byte picks the asked path and the cache path (one of them cut from the
// inode's own name, so that the name is mapped back), the rest is the encoded inode status. Aborts
// when a status comes of no inode or none of one, when a status lacks its path or link path, when
// its type is not an SDK type, when its size differs from the inode's, or when a name asked in its
// cache form is not parsed; or when a listing's export of the inode makes another status, or the
// inode read in place in a list of one is read where the single decode refuses it or the other
// way round; or when the backend road's list writer lays out a record filled from the inode
// otherwise than the wrappers do.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "common/qvfsx_inode_info.h"
#include "context/qvfsx_export_util.h"
#include "core/qvo_file_status.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_path.h"
#include "core/qvo_permission.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbs/qvfsx_records_generated.h"
#include "fuzz_input.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;

StrPtr text(const char* s) { return s ? std::make_shared<std::string>(s) : nullptr; }

// A filelet status list of one element whose inode field holds `inode`.
StrPtr listOfOne(const std::string& inode) {
  flatbuffers::FlatBufferBuilder b(inode.size() + 64);
  const auto data = b.CreateString(inode);
  const auto element = qvfsx::fb::CreateQvfsxFileletStatus(b, data);
  b.Finish(qvfsx::fb::CreateQvfsxFileletStatusList(b, b.CreateVector(&element, 1)));
  return std::make_shared<std::string>(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 5);
  const auto inode = QvfsxInodeStatusProto::fromData(std::make_shared<std::string>(in.body));
  StrPtr asked;
  StrPtr cache;
  switch (in.pick) {
    case 0:
      asked = text("vos://a.ep:9/d");
      cache = asked;
      break;
    case 1:
      asked = text("vos://a/d");
      cache = text("vos://a.ep:9/d");
      break;
    case 2: break;  // both absent
    case 3: asked = text("vos://a/d"); break;
    default: {
      // A cache path that the name begins with.
      const StrPtr name = inode ? inode->getFileName() : nullptr;
      cache = std::make_shared<std::string>(name ? name->substr(0, name->size() / 2) : std::string());
      asked = text("hdfs://nn:8020/x");
    }
  }
  const auto status = QvfsxExportUtil::inodeToQvoFileStatus(std::make_shared<QvoHandleCtx>(), inode, asked, cache);
  QVO_FUZZ_CHECK((status == nullptr) == (inode == nullptr));
  const auto list = QvfsxFileletStatusListProto::fromData(listOfOne(in.body));
  QVO_FUZZ_CHECK(list != nullptr);
  const QvfsxListingExport::Inodes inPlace(*list);
  QvfsxListingExport::Inode read;
  QVO_FUZZ_CHECK(inPlace.size() == 1 && inPlace.read(0, read) == (inode != nullptr));
  if (!status) return 0;
  auto record = std::make_shared<QvfsxInodeInfo>();
  QVO_FUZZ_CHECK(record->decodeForBackend(std::make_shared<std::string>(in.body)));
  QvfsxFileletStatusListProto wrapped;
  using Files = std::vector<std::shared_ptr<QvfsxFileletStatusProto>>;
  wrapped.setFiles(std::make_shared<Files>(1, record->toFileletStatusProto()));
  const auto written = QvfsxInodeInfo::encodeFileletStatusList({record});
  QVO_FUZZ_CHECK(*written == *wrapped.encode());
  // Read back as built, in place: the inode the wrappers read.
  QvfsxFileletStatusListProto adopted;
  QVO_FUZZ_CHECK(adopted.adoptBuilt(written));
  const QvfsxListingExport::Inodes built(adopted, QvfsxListingExport::Inodes::Source::kEncodedHere);
  QvfsxListingExport::Inode again;
  QVO_FUZZ_CHECK(built.size() == 1 && built.read(0, again));
  QVO_FUZZ_CHECK(again.fileName == read.fileName && again.fileSize == read.fileSize && again.etag == read.etag);
  QVO_FUZZ_CHECK(status->path != nullptr && status->symlink != nullptr && status->permission != nullptr);
  QVO_FUZZ_CHECK(status->type >= QVO_FILE_TYPE_NOT_SET && status->type <= QVO_FILE_TYPE_MOUNT_POINT);
  QVO_FUZZ_CHECK(status->length == inode->getFileSize());
  if (asked == cache || (asked && cache && *asked == *cache)) QVO_FUZZ_CHECK(status->path->isParsed());
  const auto shown = status->path->toString();
  const auto link = status->symlink->toString();
  QVO_FUZZ_CHECK(shown != nullptr && link != nullptr);
  (void)status->path->getPath();
  (void)status->symlink->getParent();

  // A listing's export of the same inode, twice (the second shares the first one's parts), makes
  // the statuses the single export makes.
  QvfsxListingExport listing(asked, cache);
  const auto ctx = std::make_shared<QvoHandleCtx>();
  for (int i = 0; i < 3; ++i) {
    // The third reads the inode in place in the list.
    const auto listed = i < 2 ? listing.toQvoFileStatus(ctx, *inode) : listing.toQvoFileStatus(ctx, read);
    QVO_FUZZ_CHECK(listed != nullptr && listed->path != nullptr && listed->symlink != nullptr);
    QVO_FUZZ_CHECK(listed->type == status->type && listed->length == status->length);
    QVO_FUZZ_CHECK(listed->permission != nullptr && listed->permission->toShort() == status->permission->toShort());
    QVO_FUZZ_CHECK(listed->path->isParsed() == status->path->isParsed());
    QVO_FUZZ_CHECK(listed->path->isValid() == status->path->isValid());
    QVO_FUZZ_CHECK(*listed->path->toString() == *shown && *listed->symlink->toString() == *link);
    QVO_FUZZ_CHECK(*listed->path->getPath() == *status->path->getPath());
  }
  return 0;
}
