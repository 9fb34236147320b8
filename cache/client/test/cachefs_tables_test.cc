// The file-system request and reply tables as the wrappers write and read them, checked with code
// that flatc generated from the fake's own schema: which fields a buffer carries, absent against
// empty strings, nested records carried untouched, and the namespace requests rebuilt from the
// client's list and rename requests.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <memory>
#include <set>
#include <string>

#include "corecall/fs/qvfsx_fs_request_converter.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "fbs/cache_fs_wire_generated.h"

namespace {

namespace w = qvtest::fsw;
using Bytes = std::shared_ptr<std::string>;

// Copies the whole string by its length, so encoded buffers with zero bytes inside survive.
Bytes bytesOf(const std::string& s) { return std::make_shared<std::string>(s); }

// Gives a header in encoded form, which is how the request wrappers take it: as bytes to nest, not
// as an object.
Bytes headerBytes(const std::string& user) {
  QvfsxRequestHeaderProto h;
  h.setUsername(bytesOf(user));
  return h.encode();
}

// GetRoot checks nothing, so the buffer is verified first and a bad one gives null. The result
// points into the bytes, which must outlive it.
template <typename T>
const T* verifiedRoot(const Bytes& bytes) {
  flatbuffers::Verifier v(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), 64, 1000000, true);
  if (!v.VerifyBuffer<T>(nullptr)) return nullptr;
  return flatbuffers::GetRoot<T>(bytes->data());
}

// The slots a buffer's root table carries.
std::set<int> slotsOf(const void* table, int slots) {
  // The second argument limits the search: only slots below it are looked at, so a field beyond it
  // would go unnoticed.
  std::set<int> out;
  for (int n = 0; n < slots; ++n) {
    // A vtable starts with two 16-bit sizes, so the entry of slot n lies at 4 + 2n; slot 5 is at
    // 14. An offset of 0 means that the field is absent.
    if (static_cast<const flatbuffers::Table*>(table)->GetOptionalFieldOffset(static_cast<flatbuffers::voffset_t>(4 + 2 * n)) != 0) {
      out.insert(n);
    }
  }
  return out;
}

// The finished buffer belongs to the builder, so it is copied out and can be used after the
// builder is gone.
template <typename T>
std::string finished(flatbuffers::FlatBufferBuilder& b, flatbuffers::Offset<T> root) {
  b.Finish(root);
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// Writes with the wrappers and reads with the generated code. Comparing the exact set of slots
// catches a field too many as well as one missing.
TEST(CacheFsTablesTest, RequestsCarryExactlyTheFieldsSet) {
  const Bytes header = headerBytes("alice");
  struct Case {
    const char* name;
    std::function<Bytes()> build;
    std::function<const void*(const Bytes&)> root;
    std::set<int> slots;
  };
  // The argument is a null pointer used only for its type and never dereferenced. The returned
  // function hides that type, so rows with different tables fit in one array.
  const auto rootAs = [](auto tag) {
    return [](const Bytes& b) -> const void* { return verifiedRoot<std::remove_pointer_t<decltype(tag)>>(b); };
  };
  const Case cases[] = {
      {"create: empty path present, defaults omitted, overWrite never set",
       [&] {
         // Perm 0 and createParent false equal their defaults and are not written. The header, the
         // empty path and flag 5 remain, hence slots 0, 1 and 5.
         QvfsxNssFileletCreateRequestProto t;
         t.setRequestHeaderData(header);
         t.setPath(bytesOf(""));
         t.setPerm(0);
         t.setCreateParent(false);
         t.setFlag(5);
         return t.encode();
       },
       rootAs(static_cast<const w::QvfsxNssFileletCreateRequest*>(nullptr)), {0, 1, 5}},
      {"complete with length -1 and an upload id, no file id",
       [&] {
         QvfsxNssFileletCompleteRequestProto t;
         t.setRequestHeaderData(header);
         t.setSrc(bytesOf("vos://bkt/f"));
         // A length of -1 differs from the default and is carried in slot 3, whereas the 0 of the
         // next row is not, so a reader cannot tell 0 from a length never set.
         t.setLength(-1);
         t.setUploadId(bytesOf("up-1"));
         return t.encode();
       },
       rootAs(static_cast<const w::QvfsxNssFileletCompleteRequest*>(nullptr)), {0, 1, 3, 4}},
      {"complete with length 0", [&] {
         QvfsxNssFileletCompleteRequestProto t;
         t.setRequestHeaderData(header);
         t.setSrc(bytesOf("vos://bkt/f"));
         t.setFileId(bytesOf("id"));
         t.setLength(0);
         return t.encode();
       },
       rootAs(static_cast<const w::QvfsxNssFileletCompleteRequest*>(nullptr)), {0, 1, 2}},
      {"delete with two of four flags", [&] {
         QvfsxCltDeleteRequestProto t;
         t.setRequestHeaderData(header);
         t.setPath(bytesOf("vos://bkt/d"));
         t.setRecursive(true);
         // Setting a flag to false leaves no trace: only recursive in slot 2 and
         // reserveRemoteStore in slot 5 join the header and path.
         t.setIgnoreHidden(false);
         t.setReserveRemoteStore(true);
         return t.encode();
       },
       rootAs(static_cast<const w::QvfsxCltDeleteRequest*>(nullptr)), {0, 1, 2, 5}},
      {"inode id: the request header alone", [&] {
         // This request is read through the append request's table, which is enough here because
         // only the presence of slot 0 is compared.
         QvfsxNssCacheGetInodeIdRequestProto t;
         t.setRequestHeaderData(header);
         return t.encode();
       },
       rootAs(static_cast<const w::QvfsxNssFileletAppendRequest*>(nullptr)), {0}},
      {"status without lsExtended", [&] {
         QvfsxCltStatusRequestProto t;
         t.setRequestHeaderData(header);
         t.setPath(bytesOf("vos://bkt/f"));
         return t.encode();
       },
       rootAs(static_cast<const w::QvfsxCltStatusRequest*>(nullptr)), {0, 1}},
      {"no request header", [&] {
         // Encoding does not insist on a header: slot 0 is simply absent, and the buffer still
         // verifies.
         QvfsxNssFileletFsyncRequestProto t;
         t.setSrc(bytesOf("vos://bkt/f"));
         t.setLength(7);
         return t.encode();
       },
       rootAs(static_cast<const w::QvfsxNssFileletFsyncRequest*>(nullptr)), {1, 3}},
  };
  for (const auto& c : cases) {
    // The bytes are kept in a local because root points into them.
    const Bytes bytes = c.build();
    const void* root = c.root(bytes);
    ASSERT_NE(root, nullptr) << c.name << ": the independent schema verifies the buffer";
    EXPECT_EQ(slotsOf(root, 10), c.slots) << c.name;
  }

  // Values as written, read by the independent code.
  QvfsxNssFileletCreateRequestProto create;
  create.setRequestHeaderData(header);
  create.setPath(bytesOf(""));
  create.setFlag(5);
  // The returned pointer is not kept here, so r relies on the wrapper holding its encoded bytes
  // while the fields are read.
  const auto* r = verifiedRoot<w::QvfsxNssFileletCreateRequest>(create.encode());
  ASSERT_NE(r->path(), nullptr);
  EXPECT_EQ(r->path()->str(), "") << "an empty string is present";
  EXPECT_FALSE(r->overWrite());
  EXPECT_EQ(r->flag(), 5);
  EXPECT_EQ(r->requestHeader()->str(), *header) << "the nested header is carried byte for byte";
}

// The opposite direction: generated code writes the replies and the wrappers read them.
TEST(CacheFsTablesTest, RepliesReadAbsentFieldsAsDefaults) {
  flatbuffers::FlatBufferBuilder b1;
  // The builder finishes without adding a field, so the table is valid but empty and the code
  // reads as 0.
  const auto noRet = bytesOf(finished(b1, w::QvfsxNssCacheRegisterUploadIdReplyBuilder(b1).Finish()));
  auto ret = QvfsxNssCacheRegisterUploadIdReplyProto::fromData(noRet);
  ASSERT_NE(ret, nullptr);
  EXPECT_EQ(ret->getRetCode(), 0) << "not registered";

  flatbuffers::FlatBufferBuilder b2;
  const auto noResult = bytesOf(finished(b2, w::QvfsxNssFileletTruncateReplyBuilder(b2).Finish()));
  ASSERT_NE(QvfsxNssFileletTruncateReplyProto::fromData(noResult), nullptr);
  EXPECT_FALSE(QvfsxNssFileletTruncateReplyProto::fromData(noResult)->getResult());

  flatbuffers::FlatBufferBuilder b3;
  const auto noId = bytesOf(finished(b3, w::CreateQvfsxNssCacheGetInodeIdReply(b3)));
  ASSERT_NE(QvfsxNssCacheGetInodeIdReplyProto::fromData(noId), nullptr);
  // An absent string reads as null, not as an empty string, unlike the scalars above, which have a
  // default.
  EXPECT_EQ(QvfsxNssCacheGetInodeIdReplyProto::fromData(noId)->getInodeId(), nullptr);

  // auxValue present or not: read alike; a status that does not verify leaves the outer table.
  QvfsxFileletStatusProto status;
  status.setFilePath(bytesOf("vos://bkt/f"));
  const std::string statusBytes = *status.encode();
  for (bool aux : {false, true}) {
    flatbuffers::FlatBufferBuilder b;
    // The string is created before the reply builder starts, since FlatBuffers does not allow
    // other objects to be built while a table is open.
    auto s = b.CreateString(statusBytes);
    w::QvfsxNssFileletStatusReplyBuilder rb(b);
    rb.add_status(s);
    if (aux) rb.add_auxValue(77);
    // Written as a status reply but read as an open reply, so the two must agree on the slot of
    // the status.
    auto reply = QvfsxNssCacheFileletOpenReplyProto::fromData(bytesOf(finished(b, rb.Finish())));
    ASSERT_NE(reply, nullptr) << aux;
    // The nested status is available both as raw bytes and decoded, and the raw form must equal
    // what was put in.
    EXPECT_EQ(*reply->getStatusData(), statusBytes) << aux;
    ASSERT_NE(reply->getStatus(), nullptr);
    EXPECT_EQ(*reply->getStatus()->getFilePath(), "vos://bkt/f");
  }
  flatbuffers::FlatBufferBuilder b4;
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end.
  auto junk = b4.CreateString(std::string("\x04\x00\x00\x00junk", 8));
  w::QvfsxNssFileletStatusReplyBuilder jb(b4);
  jb.add_status(junk);
  auto summary = QvfsxNssFileletSummaryReplyProto::fromData(bytesOf(finished(b4, jb.Finish())));
  ASSERT_NE(summary, nullptr) << "the outer table stays readable";
  EXPECT_EQ(summary->getSummary(), nullptr);
  // Here the outer buffer itself cannot be read, so there is no wrapper at all, and callers must
  // check for null.
  EXPECT_EQ(QvfsxNssFileletStatusReplyProto::fromData(bytesOf("junk")), nullptr);
  EXPECT_EQ(QvfsxNssFileletStatusReplyProto::fromData(bytesOf("")), nullptr);
}

TEST(CacheFsTablesTest, NestedRecordsAndEncodedBytesStayAsTheyAre) {
  QvfsxCltRenameRequestProto rename;
  rename.setRequestHeaderData(headerBytes("alice"));
  rename.setSrcPath(bytesOf("vos://bkt/a"));
  const Bytes first = rename.encode();
  // This compares the shared pointers, so encoding twice without a change must return the very
  // same object. The check on the decoded wrapper compares contents.
  EXPECT_EQ(rename.encode(), first) << "a clean wrapper hands out its kept bytes";
  auto decoded = QvfsxCltRenameRequestProto::fromData(first);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->getAtomicRenameInfo(), nullptr) << "no atomic-rename info";
  EXPECT_EQ(*decoded->encode(), *first) << "a decoded wrapper passed on is its bytes";
  // The setter takes the bytes unchecked. Only reading them as a table fails, with null, and the
  // other fields stay readable.
  decoded->setAtomicRenameInfoData(bytesOf("not a table"));
  EXPECT_EQ(decoded->getAtomicRenameInfo(), nullptr);
  EXPECT_EQ(*decoded->getSrcPath(), "vos://bkt/a");
}

// The converter copies over only what the namespace requests have a place for, so the slot sets
// matter as much as the values.
TEST(CacheFsTablesTest, ListAndRenameAreRebuiltForTheNamespace) {
  const Bytes header = headerBytes("bob");
  QvfsxCltListRequestProto list;
  list.setRequestHeaderData(header);
  list.setPath(bytesOf("vos://bkt/dir"));
  list.setRecursive(true);
  list.setIsSummary(true);
  auto ns = QvfsxFsRequestConverter::toNamespace(list);
  const Bytes listBytes = ns->encode();
  const auto* l = verifiedRoot<w::QvfsxNssFileletListRequest>(listBytes);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->requestHeader()->str(), *header);
  EXPECT_EQ(l->path()->str(), "vos://bkt/dir");
  EXPECT_TRUE(l->recursive());
  // The client request has only recursive and isSummary switched on, so the summary flag arrives
  // as cmd in slot 5.
  EXPECT_TRUE(l->cmd());
  EXPECT_EQ(slotsOf(l, 8), (std::set<int>{0, 1, 2, 5})) << "located and reCacheLocation not set";

  QvfsxAtomicRenameInfoProto atomic;
  atomic.setAtomicRename(true);
  QvfsxCltRenameRequestProto rename;
  rename.setRequestHeaderData(header);
  rename.setSrcPath(bytesOf("vos://bkt/a"));
  rename.setDstPath(bytesOf("vos://bkt/b"));
  // Copy size, atomic info, prefix move and batch size all get values that would be written, so
  // their absence later shows that they were dropped and not merely left at a default.
  rename.setCopyPartSize(8);
  rename.setAtomicRenameInfoData(atomic.encode());
  rename.setAppendName(true);
  rename.setIgnoreHidden(true);
  rename.setPrefixMove(true);
  rename.setBatchSize(100);
  const Bytes renameBytes = QvfsxFsRequestConverter::toNamespace(rename)->encode();
  const auto* r = verifiedRoot<w::QvfsxNssFileletRenameRequest>(renameBytes);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->requestHeader()->str(), *header);
  EXPECT_EQ(r->srcPath()->str(), "vos://bkt/a");
  EXPECT_EQ(r->dstPath()->str(), "vos://bkt/b");
  EXPECT_TRUE(r->appendName());
  EXPECT_TRUE(r->ignoreHidden());
  // Slots 0 to 2 are the header and the two paths; 3 and 4 are the two flags that are kept.
  EXPECT_EQ(slotsOf(r, 9), (std::set<int>{0, 1, 2, 3, 4})) << "atomic, prefix move, batch and copy size dropped";

  // Flags left false are not carried either.
  QvfsxCltRenameRequestProto plain;
  plain.setRequestHeaderData(header);
  plain.setSrcPath(bytesOf("vos://bkt/a"));
  plain.setDstPath(bytesOf("vos://bkt/b"));
  const Bytes plainBytes = QvfsxFsRequestConverter::toNamespace(plain)->encode();
  const auto* p = verifiedRoot<w::QvfsxNssFileletRenameRequest>(plainBytes);
  ASSERT_NE(p, nullptr);
  // Against the request above, only slots 3 and 4 are gone, which are the flags.
  EXPECT_EQ(slotsOf(p, 9), (std::set<int>{0, 1, 2}));
}

}  // namespace
