// File metadata in "x-vos-meta-tarvo": golden header values, round trips and decode errors.
#include <gtest/gtest.h>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_permission.h"
#include "core/qvo_xattr.h"

namespace {

// Checks how file metadata is turned into a base64 header of JSON and read back. One helper
// encodes and then undoes the base64, so that expectations can be written as readable JSON;
// another decodes a header and checks the resulting error code. The tests cover the exact output,
// input with members in a foreign order, and input that is broken or has members of the wrong
// type.
QvoSharedString filemetaStr(const std::string& text) { return std::make_shared<std::string>(text); }

std::string json(const std::shared_ptr<QvoFileMetaInfo>& meta) {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto header = QvdcVosUtils::fileMetaInfoToJsonString(ctx, meta);
  EXPECT_TRUE(ctx->isOk());
  // Base64 decodes to fewer bytes than it is long; the extra byte keeps the buffer from being
  // empty when the header is.
  std::vector<unsigned char> out(header->size() + 1);
  int n = QvdcVosUtils::base64Decode(out.data(), header->c_str(), static_cast<int>(header->size()), 0);
  EXPECT_GE(n, 0);
  // EXPECT_GE does not stop the function, so a negative result must be turned into length 0 here
  // and not into a huge size.
  return std::string(reinterpret_cast<char*>(out.data()), n > 0 ? n : 0);
}

// The result must be non-null even when an error code is expected, so callers can read fields from
// it directly.
std::shared_ptr<QvoFileMetaInfo> decode(const std::string& header, int32_t expectedCode = 0) {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  auto meta = QvdcVosUtils::fileMetaInfoFromJsonString(ctx, filemetaStr(header));
  EXPECT_EQ(ctx->getErrCode(), expectedCode) << header;
  EXPECT_NE(meta, nullptr);
  return meta;
}

std::string b64(const std::string& text) { return QvdcVosUtils::base64Encode(text); }

TEST(ObjectFileMetaTest, GoldenHeaderValues) {
  auto empty = std::make_shared<QvoFileMetaInfo>();
  // Metadata with nothing set still yields a header, while null metadata yields an empty string.
  // Both calls also show that a null context is accepted.
  EXPECT_EQ(*QvdcVosUtils::fileMetaInfoToJsonString(nullptr, empty), "e30=");
  EXPECT_EQ(*QvdcVosUtils::fileMetaInfoToJsonString(nullptr, nullptr), "");

  auto meta = std::make_shared<QvoFileMetaInfo>();
  meta->setMtime(1577934245000);
  meta->setOwner(filemetaStr("alice"));
  // The output order is fixed and does not follow the setters: mtime was set first but is written
  // after owner.
  EXPECT_EQ(json(meta), R"({"owner":"alice","mtime":1577934245000})");
  EXPECT_EQ(*QvdcVosUtils::fileMetaInfoToJsonString(nullptr, meta),
            b64(R"({"owner":"alice","mtime":1577934245000})"));

  auto sticky = std::make_shared<QvoFileMetaInfo>();
  // Octal 01751 is 512 + 448 + 40 + 1 = 1001, so the JSON holds the decimal value with the sticky
  // bit included.
  sticky->setPermission(std::make_shared<QvoFilePermission>(static_cast<int16_t>(01751)));
  EXPECT_EQ(json(sticky), R"({"permission":1001})");

  auto full = std::make_shared<QvoFileMetaInfo>();
  full->setGroup(filemetaStr("staff"));
  full->setAtime(5);
  full->setReplication(3);
  full->setBlockSize(134217728);
  full->setAclSpec(filemetaStr("user::rwx"));
  auto xattrs = std::make_shared<QvoXAttrList>();
  // Four edge cases: an empty name drops the entry, an empty value is kept, a value with a NUL
  // byte is written up to that byte, and quotes are escaped while UTF-8 bytes pass unchanged. The
  // explicit length 3 is needed because a string built from the bare literal would end at the NUL.
  for (auto [name, value] : {std::pair<std::string, std::string>{"", "skipped"}, {"user.a", ""},
                             {"user.b", std::string("v\0w", 3)}, {"user.\"q\"", "caf\xC3\xA9"}}) {
    auto x = std::make_shared<QvoXAttr>();
    x->setName(filemetaStr(name));
    x->setValue(filemetaStr(value));
    x->setNameSpace(1);
    xattrs->push_back(x);
  }
  full->setXAttrs(xattrs);
  EXPECT_EQ(json(full),
            "{\"group\":\"staff\",\"atime\":5,\"replication\":3,\"blockSize\":134217728,\"acls\":\"user::rwx\","
            "\"xattrs\":[{\"xattrname\":\"user.a\",\"xattrns\":1,\"xattrvalue\":\"\"},"
            "{\"xattrname\":\"user.b\",\"xattrns\":1,\"xattrvalue\":\"v\"},"
            "{\"xattrname\":\"user.\\\"q\\\"\",\"xattrns\":1,\"xattrvalue\":\"caf\xC3\xA9\"}]}");
}

TEST(ObjectFileMetaTest, RoundTripAndForeignMemberOrder) {
  // An unknown member is ignored, and of two "owner" members the later one wins, hence "carol".
  auto meta = decode(b64(R"({"mtime":7,"unknown":1,"owner":"bob","permission":1001,"replication":3,"owner":"carol"})"));
  EXPECT_EQ(*meta->getOwner(), "carol");
  EXPECT_EQ(meta->getMtime(), 7);
  EXPECT_EQ(meta->getAtime(), -1);
  EXPECT_EQ(meta->getReplication(), 3);
  ASSERT_NE(meta->getPermission(), nullptr);
  EXPECT_EQ(meta->getPermission()->toShort(), 1001);
  EXPECT_EQ(meta->getGroup(), nullptr);
  // Defaults differ by field: missing times read as -1, a missing block size as 0, and missing
  // strings as null.
  EXPECT_EQ(meta->getBlockSize(), 0);

  auto defaults = decode("e30=");
  EXPECT_EQ(defaults->getOwner(), nullptr);
  EXPECT_EQ(defaults->getXAttrs(), nullptr);
  EXPECT_EQ(defaults->getMtime(), -1);

  // An entry without a name is kept on decoding, with a null name, although encoding drops an
  // entry whose name is empty.
  auto attrs = decode(b64(R"({"xattrs":[{"xattrns":2,"other":1},{"xattrname":"n","xattrvalue":"v"}]})"));
  ASSERT_NE(attrs->getXAttrs(), nullptr);
  ASSERT_EQ(attrs->getXAttrs()->size(), 2u);
  EXPECT_EQ(attrs->getXAttrs()->at(0)->getName(), nullptr);
  EXPECT_EQ(attrs->getXAttrs()->at(0)->getNameSpace(), 2);
  EXPECT_EQ(*attrs->getXAttrs()->at(1)->getValue(), "v");
  // An empty array gives an empty list, which stays distinct from the null of a missing member.
  EXPECT_TRUE(decode(b64(R"({"xattrs":[]})"))->getXAttrs()->empty());
}

// Text that is not base64 gives 4120. Once the base64 is readable, anything but a JSON object
// gives 4001, including an empty header and a valid JSON array.
TEST(ObjectFileMetaTest, DecodeErrorsAndMistypedMembers) {
  decode("not base64!", 4120);
  decode(b64("not json"), 4001);
  decode("", 4001);
  decode(b64("[1,2]"), 4001);
  // Members of another type are skipped.
  auto meta = decode(b64(R"({"owner":5,"mtime":"x","xattrs":{},"permission":[1],"group":"g"})"));
  // A mistyped member leaves its field at the default and raises no error; the members after it
  // are still read, as "group" shows.
  EXPECT_EQ(meta->getOwner(), nullptr);
  EXPECT_EQ(meta->getMtime(), -1);
  EXPECT_EQ(meta->getXAttrs(), nullptr);
  EXPECT_EQ(meta->getPermission(), nullptr);
  EXPECT_EQ(*meta->getGroup(), "g");
}

}  // namespace
