// The close, complete-file and flush calls against the fake cache cluster: what the namespace
// receives (the complete with the converted path, file id and length; the fsync with the write
// context's path as it stands), the refusals by connection and cache set, and the flush's own
// refusals before anything is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cachewrite_open_fixture.h"
#include "call/qvfsx_close_call.h"
#include "call/qvfsx_complete_file_call.h"
#include "call/qvfsx_flush_call.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"

namespace opencall_close_test {

using opencall_fixture::OpenCallWorld;
using opencall_fixture::str;
using opencall_fixture::StrPtr;

// A write stream as an open leaves it: the file known to the namespace under the converted path,
// the writer facade over a writer that holds the write context, the I/O context filled.
struct Stream {
  std::shared_ptr<QvfsxIOContext> io;
  std::shared_ptr<QvfsxWriter> writer;
  std::string converted;
  std::string fileId;
};

// A writer of another kind than the cache client's.
class ForeignWriter : public QvoWriter {
 public:
  void write(std::shared_ptr<QvoStoreHandleCtx>, const char*, int64_t) override {}
  void seek(std::shared_ptr<QvoStoreHandleCtx>, int64_t) override {}
  void write(std::shared_ptr<QvoStoreHandleCtx>, int64_t, const char*, int64_t) override {}
  void directUpload(std::shared_ptr<QvoStoreHandleCtx>, const char*, int64_t) override {}
  void flush(std::shared_ptr<QvoStoreHandleCtx>) override { ++flushes; }
  void close(std::shared_ptr<QvoStoreHandleCtx>, bool) override {}
  void cleanUp() override {}
  int64_t tell(std::shared_ptr<QvoStoreHandleCtx>) override { return 0; }
  int flushes = 0;
};

class OpenCallCloseTest : public opencall_fixture::OpenCallSuite {
 protected:
  static Stream stream(const std::string& path, QvfsxWritePolicy policy = QvfsxWritePolicy::WRITE_AROUND) {
    Stream s;
    auto ctx = _world->handle();
    StrPtr converted;
    QvfsxCallCommon2::checkAndConvertPath(ctx, str(path), converted);
    EXPECT_TRUE(ctx->isOk()) << *ctx->getErrMsg();
    s.converted = *converted;
    _world->fake.ns.putFile(s.converted);
    s.fileId = _world->fake.ns.filelet(s.converted)->id;
    auto inode = std::make_shared<QvfsxInodeInfo>();
    inode->setName(converted);
    inode->setId(str(s.fileId));
    auto wc = std::make_shared<QvfsxWriteContext>(converted, inode, nullptr, ctx->getHeader(), 1, 0644, true, 3,
                                                  QvfsxOpenCall::kBlockSize, str(s.fileId), policy, 1);
    auto impl = std::make_shared<QvfsxWriterImpl>(_world->store->getInternalSystem());
    impl->init(wc, std::make_shared<QvoHandleCtx>());
    s.writer = std::make_shared<QvfsxWriter>(ctx->getQvfsxStoreContext());
    s.writer->setWriterImpl(impl);
    s.io = std::make_shared<QvfsxIOContext>();
    s.io->setWriter(s.writer);
    s.io->setPath(str(path));
    s.io->setFsxPath(ctx->getFsxPath());
    s.io->setFileStoreOpContext(ctx->getFileStoreOpContext());
    s.io->setCacheSet(ctx->getCacheSet());
    s.io->setRequestHeader(ctx->getHeader());
    _world->fake.ns.clearRequests();
    return s;
  }

  // The close as the store's close runs it: a handle context of the stream, writer and size given.
  static std::shared_ptr<QvfsxStoreHandleCtx> close(const Stream& s, int64_t size,
                                                    std::shared_ptr<QvfsxStoreSystem> store = nullptr) {
    auto ctx = _world->handle(s.io, store);
    QvfsxCloseCall call;
    call.setWriter(s.writer);
    call.setFileSize(size);
    call.execute(ctx);
    return ctx;
  }
};

// The complete names the file by its converted path (the endpoint completed), its inode id and the
// length the caller gives; nothing else.
TEST_F(OpenCallCloseTest, CloseCompletesWithTheConvertedPathFileIdAndLength) {
  const auto path = _world->vos(0, 0, fresh("closed"));
  auto s = stream(path);
  ASSERT_NE(s.converted, path);
  auto ctx = close(s, 12345);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  const auto completes = _world->fake.ns.requests(3038);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0].path, s.converted);
  EXPECT_EQ(completes[0].fields.at("fileId"), s.fileId);
  EXPECT_EQ(completes[0].fields.at("length"), "12345");
  EXPECT_EQ(completes[0].fields.count("uploadId"), 0u);
  EXPECT_EQ(_world->fake.ns.filelet(s.converted)->size, 12345);
}

// Whether the complete is sent follows the connection and the cache set; a refusal leaves the
// exported code and nothing reaches the namespace.
TEST_F(OpenCallCloseTest, CloseRefusalsByConnectionAndCacheSet) {
  auto disconnected = _world->fake.store({}, "alice", false);
  struct Case {
    const char* name;
    std::string path;
    bool unknownFile;
    bool offline;
    bool sent;
    int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"DHT with WRITE_AROUND", _world->vos(1, 0, fresh("c")), false, false, true, 0, ""},
      {"DHT with WRITE_THROUGH", _world->vos(1, 1, fresh("c")), false, false, false, 3005,
       "Cache set unsupport: DHT policy only support WRITE_AROUND currently"},
      {"local cache", "vos://bkt/vos-local/" + fresh("c"), false, false, false, 1007, "Local cache"},
      {"a file the namespace does not know", _world->local(0, 0, fresh("c")), true, false, true, 3001,
       "File does not exist"},
      {"namespace not connected", _world->local(0, 0, fresh("c")), false, true, false, 1007, "server not connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _world->reset();
    auto s = stream(c.path);
    if (c.unknownFile) _world->fake.ns.failPath(s.converted, 13001, "File does not exist: " + s.converted);
    auto ctx = close(s, 7, c.offline ? disconnected : nullptr);
    _world->fake.ns.failPath(s.converted, 0);
    EXPECT_EQ(ctx->getErrCode(), c.code);
    EXPECT_NE(message(ctx).find(c.message), std::string::npos) << message(ctx);
    EXPECT_EQ(_world->fake.ns.requests(3038).size(), c.sent ? 1u : 0u);
  }
}

// A close handed no cache writer, or run without the stream's I/O context, sends nothing.
TEST_F(OpenCallCloseTest, CloseWithoutTheStreamsWriterSendsNothing) {
  auto s = stream(_world->local(0, 0, fresh("nowriter")));
  auto ctx = _world->handle(s.io);
  QvfsxCloseCall call;
  call.setWriter(std::make_shared<ForeignWriter>());
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(message(ctx), "Writer is not initialized.");

  auto bare = _world->handle();
  QvfsxCloseCall noIo;
  noIo.setWriter(s.writer);
  noIo.execute(bare);
  EXPECT_EQ(bare->getErrCode(), 4120);
  EXPECT_EQ(message(bare), "qvfsxIOContext is not initialized.");
  EXPECT_TRUE(_world->fake.ns.requests().empty());
}

// The complete-file call completes by path alone: length -1, no file id, and the upload id only
// when one was given.
TEST_F(OpenCallCloseTest, CompleteFileSendsLengthMinusOneAndNoFileId) {
  for (const char* uploadId : {static_cast<const char*>(nullptr), "upload-3"}) {
    SCOPED_TRACE(uploadId ? uploadId : "no upload id");
    _world->reset();
    const auto path = _world->vos(0, 0, fresh("mknod"));
    auto s = stream(path);
    auto ctx = _world->handle();
    QvfsxCompleteFileCall call;
    call.setPath(str(path));
    if (uploadId) call.setUploadId(str(uploadId));
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << message(ctx);
    const auto completes = _world->fake.ns.requests(3038);
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_EQ(completes[0].path, s.converted);
    EXPECT_EQ(completes[0].fields.at("length"), "-1");
    EXPECT_EQ(completes[0].fields.count("fileId"), 0u);
    EXPECT_EQ(completes[0].fields.count("uploadId"), uploadId ? 1u : 0u);
    if (uploadId) {
      EXPECT_EQ(_world->fake.ns.filelet(s.converted)->upload_id, uploadId);
    }
  }
}

// The flush refuses a stream without the cache client's writer before anything is sent, and a
// writer that does not flush makes it a success with nothing sent.
TEST_F(OpenCallCloseTest, FlushRefusalsAndWritersThatDoNotFlush) {
  auto s = stream(_world->vos(0, 0, fresh("flush")));
  auto readOnly = std::make_shared<QvfsxIOContext>();
  auto foreign = std::make_shared<QvfsxIOContext>();
  auto foreignWriter = std::make_shared<ForeignWriter>();
  foreign->setWriter(foreignWriter);
  struct Case {
    const char* name;
    std::shared_ptr<QvfsxIOContext> io;
    int32_t code;
    const char* message;
  };
  const Case cases[] = {
      {"no I/O context", nullptr, 4120, "qvfsxIOContext is not initialized."},
      {"opened for reading", readOnly, 4120, "Writer is not initialized."},
      {"another store's writer", foreign, 4120, "Writer is not initialized."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = _world->handle(c.io);
    QvfsxFlushCall().execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), c.code);
    EXPECT_EQ(message(ctx), c.message);
  }
  EXPECT_EQ(foreignWriter->flushes, 0);

  if (!s.writer->isFlushEnabled()) {
    auto ctx = _world->handle(s.io);
    QvfsxFlushCall().execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << message(ctx);
  }
  EXPECT_TRUE(_world->fake.ns.requests().empty());
}

// A stream opened, written and closed through the writer facade: the complete the close call
// sends carries the position the writer had before it closed, and the backend holds the bytes.
TEST_F(OpenCallCloseTest, ClosedStreamCompletesWithTheWritersPosition) {
  const auto path = _world->local(0, 0, fresh("stream"));
  auto o = _world->open(path, 1);
  ASSERT_EQ(o.code(), 0) << o.message();
  auto writer = o.writer();
  ASSERT_NE(writer, nullptr);
  auto ctx = _world->handle(o.call->getResult());
  const std::string bytes = "written through the cache client";
  writer->write(ctx, bytes.data(), static_cast<int64_t>(bytes.size()));
  writer->write(ctx, bytes.data(), 7);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  const int64_t position = writer->tell(ctx);
  EXPECT_EQ(position, static_cast<int64_t>(bytes.size()) + 7);
  writer->close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  _world->fake.ns.clearRequests();

  QvfsxCloseCall call;
  call.setWriter(writer);
  call.setFileSize(position);
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  const auto completes = _world->fake.ns.requests(3038);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0].path, path);
  EXPECT_EQ(completes[0].fields.at("fileId"), _world->fake.ns.filelet(path)->id);
  EXPECT_EQ(completes[0].fields.at("length"), std::to_string(position));
  EXPECT_EQ(_world->fake.ns.filelet(path)->size, position);
  std::ifstream in(_world->localFile(0, 0, path.substr(path.rfind('/') + 1)), std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, bytes + bytes.substr(0, 7));
}

// The fsync names the file as the write context does (the namespace's name for it, not converted
// again), while the close names the stream's own path converted. A namespace that calls the file
// by another name than the one opened shows the two apart.
TEST_F(OpenCallCloseTest, FlushSendsTheWriteContextsPathAndCloseTheConvertedOne) {
  const auto path = _world->local(0, 0, fresh("opened"));
  const auto named = _world->local(0, 0, fresh("named"));
  _world->fake.ns.putFile(named);
  const auto id = _world->fake.ns.filelet(named)->id;
  _world->fake.cluster.addFault(
      qvtest::CacheService::kNamespace, 3001,
      OpenCallWorld::replyWith(OpenCallWorld::statusReply(named, *_world->fake.ns.filelet(named)), "another name"));

  auto o = _world->open(path, 1);
  ASSERT_EQ(o.code(), 0) << o.message();
  ASSERT_EQ(*o.writeContext()->getPath(), named);
  auto writer = o.writer();
  ASSERT_TRUE(writer->isFlushEnabled());
  auto ctx = _world->handle(o.call->getResult());
  writer->write(ctx, "0123456789", 10);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  _world->fake.ns.clearRequests();

  QvfsxFlushCall().execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  const auto fsyncs = _world->fake.ns.requests(3041);
  ASSERT_EQ(fsyncs.size(), 1u);
  EXPECT_EQ(fsyncs[0].path, named);
  EXPECT_EQ(fsyncs[0].fields.at("fileId"), id);
  EXPECT_EQ(fsyncs[0].fields.at("length"), "10");
  EXPECT_EQ(_world->fake.ns.filelet(named)->size, 10);

  _world->fake.ns.putFile(path);
  writer->close(ctx, true);
  QvfsxCloseCall call;
  call.setWriter(writer);
  call.setFileSize(10);
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << message(ctx);
  const auto completes = _world->fake.ns.requests(3038);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0].path, path);
  EXPECT_EQ(completes[0].fields.at("fileId"), id);
}

// A failed fsync leaves the namespace's code; the flushed bytes stay flushed.
TEST_F(OpenCallCloseTest, FlushReportsTheNamespacesRefusal) {
  const auto path = _world->local(0, 0, fresh("refused"));
  auto o = _world->open(path, 1);
  ASSERT_EQ(o.code(), 0) << o.message();
  auto ctx = _world->handle(o.call->getResult());
  o.writer()->write(ctx, "abc", 3);
  _world->fake.ns.failPath(path, 14107, "quota exceeded");
  QvfsxFlushCall().execute(ctx);
  _world->fake.ns.failPath(path, 0);
  EXPECT_EQ(ctx->getErrCode(), 4107);
  EXPECT_NE(message(ctx).find("quota exceeded"), std::string::npos) << message(ctx);
  std::ifstream in(_world->localFile(0, 0, path.substr(path.rfind('/') + 1)), std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, "abc");
}

class MendOpenCallFlushTest : public OpenCallCloseTest {};

// A writer that refuses the flush (its back-end stream never opened: the file's parent is a file)
// leaves its refusal in place, and the namespace is told no length.
TEST_F(MendOpenCallFlushTest, AFlushTheWriterRefusesSendsNoFsync) {
  const std::string blocker = fresh("blocker");
  const std::string file = _world->localFile(0, 1, blocker);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file) << "a file, not a directory";
  // Write-through: the position is the writer's own, so nothing after the flush fails by itself.
  auto s = stream(_world->local(0, 1, blocker + "/f"), QvfsxWritePolicy::WRITE_THROUGH);
  ASSERT_TRUE(s.writer->isFlushEnabled());
  auto ctx = _world->handle(s.io);
  QvfsxFlushCall().execute(ctx);
  EXPECT_NE(ctx->getErrCode(), 0);
  EXPECT_FALSE(message(ctx).empty());
  EXPECT_TRUE(_world->fake.ns.requests(3041).empty());
}

}  // namespace opencall_close_test
