// The wrapper convention over representative tables (request header, inode status, cache set,
// filelet status and list), against flatc: buffers flatc built from JSON are read through the
// wrappers, and the wrappers' encodings are printed by flatc.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fbproto/qvfsx_records_proto.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "wrapper_test_util.h"

namespace {

using wrappertest::Bytes;
using wrappertest::bytesOf;
using wrappertest::flatcBuild;
using wrappertest::flatcJson;

// Keeps a null apart from an empty string in expectations: empty prints as two quotes, null as
// <absent>, so a mix-up of the two fails with a readable message.
std::string str(const Bytes& b) { return b ? "\"" + *b + "\"" : "<absent>"; }

// flatc -b buffers read through the wrappers: each row's check sees the decoded wrapper.
struct FlatcBuiltCase {
  const char* name;
  const char* rootType;
  // A function rather than a string, so a row can run flatc itself while making its JSON; the
  // filelet row builds its nested inode this way.
  std::function<std::string()> json;
  // Returns void because the ASSERT macros need that. A failed ASSERT ends just this row's check,
  // and the loop goes on to the next row.
  std::function<void(const Bytes&)> check;
};

TEST(WrapperConvention, BuffersBuiltByFlatcReadThroughTheWrappers) {
  // Each row runs JSON through flatc and hands the bytes to its check, so the expected values come
  // from an encoder that shares no code with the wrappers' own encode().
  const std::vector<FlatcBuiltCase> cases = {
      {"header with every field", "QvfsxRequestHeader",
       [] {
         return std::string(R"({"username":"u","ip":"10.0.0.1","credentials":"c\u0000d","nsConnectorPtr":-9,)"
                            R"("endpoint":"e","useSLD":true,"enableHttps":true,"retryCount":0,"timeout":7,)"
                            R"("connectionTimeout":-2,"userRequestHeaders":[{"key":"k","value":""}],"version":3})");
       },
       [](const Bytes& b) {
         auto h = QvfsxRequestHeaderProto::fromData(b);
         ASSERT_TRUE(h);
         EXPECT_EQ(str(h->getUsername()), "\"u\"");
         EXPECT_EQ(str(h->getIp()), "\"10.0.0.1\"");
         // The explicit length 3 is needed: a string made from the literal alone would stop at the
         // NUL and compare as just "c".
         EXPECT_EQ(*h->getCredentialsData(), std::string("c\0d", 3));
         EXPECT_EQ(h->getNsConnectorPtr(), -9);
         EXPECT_EQ(str(h->getEndpoint()), "\"e\"");
         EXPECT_TRUE(h->getUseSLD());
         EXPECT_TRUE(h->getEnableHttps());
         EXPECT_EQ(h->getRetryCount(), 0);
         EXPECT_EQ(h->getTimeout(), 7);
         EXPECT_EQ(h->getConnectionTimeout(), -2);
         ASSERT_TRUE(h->getUserRequestHeaders());
         // Fatal, because the at(0) calls below would throw on an empty list.
         ASSERT_EQ(h->getUserRequestHeaders()->size(), 1u);
         EXPECT_EQ(str(h->getUserRequestHeaders()->at(0)->getKey()), "\"k\"");
         EXPECT_EQ(str(h->getUserRequestHeaders()->at(0)->getValue()), "\"\"");
         EXPECT_EQ(h->getVersion(), 3);
         // Decoding and reading must leave the wrapper unchanged in its own eyes; otherwise
         // encode() would rebuild for nothing.
         EXPECT_FALSE(h->isDirty());
       }},
      {"header with username only reads the defaults", "QvfsxRequestHeader", [] { return std::string(R"({"username":"u"})"); },
       [](const Bytes& b) {
         auto h = QvfsxRequestHeaderProto::fromData(b);
         ASSERT_TRUE(h);
         // The buffer holds none of these scalars, so the getters supply the schema defaults: -1
         // for the three retry and timeout values, 1 for version, 0 for the pointer.
         EXPECT_EQ(h->getRetryCount(), -1);
         EXPECT_EQ(h->getTimeout(), -1);
         EXPECT_EQ(h->getConnectionTimeout(), -1);
         EXPECT_EQ(h->getVersion(), 1);
         EXPECT_EQ(h->getNsConnectorPtr(), 0);
         EXPECT_FALSE(h->getUseSLD());
         EXPECT_FALSE(h->getEnableHttps());
         // Strings and lists have no default to fall back on, so an absent one reads as null.
         EXPECT_FALSE(h->getIp());
         EXPECT_FALSE(h->getCredentialsData());
         EXPECT_FALSE(h->getUserRequestHeaders());
       }},
      {"inode status without permission, type, storage state or write policy", "QvfsxInodeStatus",
       [] { return std::string(R"({"fileName":"f","fileSize":100,"cacheStatus":"HOT_PIN"})"); },
       [](const Bytes& b) {
         auto s = QvfsxInodeStatusProto::fromData(b);
         ASSERT_TRUE(s);
         // The default is the decimal number 775, not an octal literal; writing 0775 here would be
         // a different value.
         EXPECT_EQ(s->getPermission(), 775);
         EXPECT_EQ(s->getFileType(), QvfsxFileletType::File);
         EXPECT_EQ(s->getStorageState(), QvfsxFileStorageState::BACKED);
         EXPECT_EQ(s->getWritePolicy(), QvfsxWritePolicy::WRITE_AROUND);
         EXPECT_EQ(s->getCacheStatus(), QvfsxCacheStatus::HOT_PIN);
         EXPECT_EQ(s->getFileSize(), 100);
         EXPECT_EQ(str(s->getFileName()), "\"f\"");
         EXPECT_FALSE(s->getOwner());
       }},
      {"cache set with every field", "QvfsxCacheSet",
       [] {
         return std::string(R"({"name":"n","path":"/p","realPath":"","disabled":true,"cacheStrategy":"DHT",)"
                            R"("metaPolicy":"TTL","readPolicy":"HIT_ONLY","writePolicy":"CACHE_ONLY","metaPolicyTTL":30,)"
                            R"("readCacheReplica":2,"writeCacheReplica":3,"evictPolicy":"TTL","evictTtlSecond":60,)"
                            R"("preadPolicy":"AS_READ","preadThreshold":0.5})");
       },
       [](const Bytes& b) {
         auto c = QvfsxCacheSetProto::fromData(b);
         ASSERT_TRUE(c);
         EXPECT_EQ(str(c->getRealPath()), "\"\"");
         EXPECT_TRUE(c->getDisabled());
         EXPECT_EQ(c->getCacheStrategy(), QvfsxCacheStrategy::DHT);
         EXPECT_EQ(c->getMetaPolicy(), QvfsxMetaPolicy::TTL);
         EXPECT_EQ(c->getReadPolicy(), QvfsxReadPolicy::HIT_ONLY);
         EXPECT_EQ(c->getWritePolicy(), QvfsxWritePolicy::CACHE_ONLY);
         EXPECT_EQ(c->getMetaPolicyTTL(), 30);
         EXPECT_EQ(c->getReadCacheReplica(), 2);
         EXPECT_EQ(c->getWriteCacheReplica(), 3);
         EXPECT_EQ(c->getEvictPolicy(), QvfsxEvictPolicy::TTL);
         EXPECT_EQ(c->getEvictTtlSecond(), 60);
         EXPECT_EQ(c->getPreadPolicy(), QvfsxPreadPolicy::AS_READ);
         // 0.5 has an exact binary form, so comparing the floats for equality is reliable here.
         EXPECT_EQ(c->getPreadThreshold(), 0.5f);
       }},
      {"filelet list with nested inodes", "QvfsxFileletStatusList",
       [] {
         // The inode field holds a complete buffer of its own, so the inode is built first and its
         // bytes are escaped into the outer JSON string.
         const std::string inode = flatcBuild(R"({"fileName":"a","fileSize":5})", "QvfsxInodeStatus");
         return R"({"files":[{"inode":")" + qvo::testing::hexEscaped(inode) +
                R"(","filePath":"/x/a","locations":"h1;h2","versionId":"v1"},{"filePath":"/x/b"}]})";
       },
       [](const Bytes& b) {
         auto l = QvfsxFileletStatusListProto::fromData(b);
         ASSERT_TRUE(l);
         auto files = l->getFiles();
         ASSERT_TRUE(files);
         ASSERT_EQ(files->size(), 2u);
         EXPECT_EQ(str(files->at(0)->getFilePath()), "\"/x/a\"");
         EXPECT_EQ(str(files->at(0)->getLocationsData()), "\"h1;h2\"");
         EXPECT_EQ(str(files->at(0)->getVersionId()), "\"v1\"");
         ASSERT_TRUE(files->at(0)->getInode());
         EXPECT_EQ(files->at(0)->getInode()->getFileSize(), 5);
         EXPECT_EQ(str(files->at(0)->getInode()->getFileName()), "\"a\"");
         // The second entry has only a path, so this shows that the first entry's inode and
         // version do not carry over to its neighbour.
         EXPECT_FALSE(files->at(1)->getInode());
         EXPECT_FALSE(files->at(1)->getVersionId());
         // Compares the pointers, not the contents: a second call must return the same vector, so
         // elements a caller already holds stay the ones the wrapper knows.
         EXPECT_EQ(l->getFiles(), files) << "the list is read once and kept";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The check gets the bytes flatc made from this row's JSON. rootType has to name the table
    // that the check's wrapper decodes.
    c.check(bytesOf(flatcBuild(c.json(), c.rootType)));
  }
}

// The wrappers' encodings as flatc prints them.
struct EncodeCase {
  const char* name;
  const char* rootType;
  std::function<Bytes()> encode;
  // Compared as exact text, so fields stand in the order flatc prints them, not the order of the
  // setter calls.
  const char* json;
};

TEST(WrapperConvention, EncodingsReadByFlatc) {
  const std::vector<EncodeCase> cases = {
      {"header after setUsername only", "QvfsxRequestHeader",
       [] {
         QvfsxRequestHeaderProto h;
         h.setUsername(bytesOf("u"));
         return h.encode();
       },
       R"({"username":"u"})"},
      {"header with an empty user-header list", "QvfsxRequestHeader",
       [] {
         QvfsxRequestHeaderProto h;
         // The list is empty but not null. It must be written as [], which differs from a header
         // where no list was set.
         h.setUserRequestHeaders(std::make_shared<std::vector<std::shared_ptr<QvfsxUserRequestHeaderProto>>>());
         return h.encode();
       },
       R"({"userRequestHeaders":[]})"},
      {"header scalars away from their defaults", "QvfsxRequestHeader",
       [] {
         QvfsxRequestHeaderProto h;
         // 0 is written because the default is -1.
         h.setRetryCount(0);
         // -1 equals the default, so timeout is missing from the expected JSON even though its
         // setter was called.
         h.setTimeout(-1);
         h.setVersion(2);
         h.setUseSLD(true);
         auto kv = std::make_shared<QvfsxUserRequestHeaderProto>();
         // The value is left unset, so the printed entry has a key and no value field.
         kv->setKey(bytesOf("k"));
         h.setUserRequestHeaders(std::make_shared<std::vector<std::shared_ptr<QvfsxUserRequestHeaderProto>>>(1, kv));
         return h.encode();
       },
       R"({"useSLD":true,"retryCount":0,"userRequestHeaders":[{"key":"k"}],"version":2})"},
      {"inode with permission 775 and type File writes neither", "QvfsxInodeStatus",
       [] {
         QvfsxInodeStatusProto s;
         // This and the two setters below pass the defaults. Setting a field does not force it
         // into the bytes, so the result is an empty table.
         s.setPermission(775);
         s.setFileType(QvfsxFileletType::File);
         s.setStorageState(QvfsxFileStorageState::BACKED);
         return s.encode();
       },
       R"({})"},
      {"inode with an empty and an absent string", "QvfsxInodeStatus",
       [] {
         QvfsxInodeStatusProto s;
         // An empty string is stored and prints as "", while the null owner below leaves no field
         // at all.
         s.setFileName(bytesOf(""));
         s.setOwner(nullptr);
         s.setFileType(QvfsxFileletType::Directory);
         // Unlike 775 in the row above, 509 is not the default and so is written.
         s.setPermission(509);
         return s.encode();
       },
       R"({"fileType":"Directory","fileName":"","permission":509})"},
      {"cache set with preadThreshold 0.0", "QvfsxCacheSet",
       [] {
         QvfsxCacheSetProto c;
         c.setName(bytesOf("n"));
         // Zero is the default for this field, so just the name remains; the next row shows that
         // 0.5 is stored.
         c.setPreadThreshold(0.0f);
         return c.encode();
       },
       R"({"name":"n"})"},
      {"cache set with preadThreshold 0.5", "QvfsxCacheSet",
       [] {
         QvfsxCacheSetProto c;
         c.setPreadThreshold(0.5f);
         return c.encode();
       },
       R"({"preadThreshold":0.5})"},
      {"cache-set list with an empty list", "QvfsxCacheSetList",
       [] {
         QvfsxCacheSetListProto l;
         l.setStatuses(std::make_shared<std::vector<std::shared_ptr<QvfsxCacheSetProto>>>());
         return l.encode();
       },
       R"({"statuses":[]})"},
      {"cache-set list without a list", "QvfsxCacheSetList", [] { return QvfsxCacheSetListProto().encode(); }, R"({})"},
      {"filelet status with nested inode bytes", "QvfsxFileletStatus",
       [] {
         QvfsxInodeStatusProto inode;
         inode.setFileSize(1);
         QvfsxFileletStatusProto f;
         // The setter takes encoded bytes, not a wrapper, so the inode has to be complete before
         // it is encoded here. Later changes to the local inode would need another call.
         f.setInodeData(inode.encode());
         f.setFilePath(bytesOf("/p"));
         return f.encode();
       },
       R"({"inode":"\u0000\u0000\u0000\u0000","filePath":"/p"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes b = c.encode();
    // Fatal, because the bytes are dereferenced on the next line.
    ASSERT_TRUE(b);
    const std::string json = flatcJson(*b, c.rootType);
    // Wrapped in std::string so that the text is compared; two const char pointers would compare
    // by address.
    if (std::string(c.rootType) == "QvfsxFileletStatus") {
      // The nested bytes are checked by decoding them below, not by their JSON escapes.
      EXPECT_NE(json.find(R"("filePath":"/p")"), std::string::npos) << json;
      auto f = QvfsxFileletStatusProto::fromData(b);
      // The outer test comes first, so a failed decode does not lead to a call through null.
      ASSERT_TRUE(f && f->getInode());
      EXPECT_EQ(f->getInode()->getFileSize(), 1);
      continue;
    }
    EXPECT_EQ(json, c.json);
  }
  // Read back through the wrappers: defaults seen without being stored; empty apart from absent.
  QvfsxInodeStatusProto s;
  s.setFileName(bytesOf(""));
  auto back = QvfsxInodeStatusProto::fromData(s.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getPermission(), 775);
  EXPECT_EQ(back->getFileType(), QvfsxFileletType::File);
  EXPECT_EQ(str(back->getFileName()), "\"\"");
  EXPECT_EQ(str(back->getOwner()), "<absent>");
  QvfsxCacheSetListProto empty;
  empty.setStatuses(std::make_shared<std::vector<std::shared_ptr<QvfsxCacheSetProto>>>());
  auto emptyBack = QvfsxCacheSetListProto::fromData(empty.encode());
  ASSERT_TRUE(emptyBack && emptyBack->getStatuses());
  EXPECT_TRUE(emptyBack->getStatuses()->empty());
  // No list reads back as null, while the empty list above reads back as a vector of size 0. Both
  // states survive a round trip.
  EXPECT_FALSE(QvfsxCacheSetListProto::fromData(QvfsxCacheSetListProto().encode())->getStatuses());
}

// retryCount on a header from fromData: stored or not, changed in place or rebuilt.
struct RetryCase {
  const char* name;
  // nullopt leaves the field out of the buffer altogether, which is not the same as storing the
  // default -1.
  std::optional<int> stored;
  int value;
  bool dirtyAfter;       // the setter could not change the bytes in place
  bool sameBytesObject;  // encode() returns the wrapper's bytes without rebuilding
};

TEST(WrapperConvention, RetryCountInPlaceOrRebuilt) {
  // A FlatBuffers scalar can be overwritten in place just when the table has a slot for it. With 5
  // stored, both 7 and -1 fit that slot. With nothing stored, 3 has nowhere to go and needs a
  // rebuild, while -1 is what an absent field already reads as, so there is nothing to write.
  const std::vector<RetryCase> cases = {
      {"stored field changed in place", 5, 7, false, true},
      {"stored field set to its default in place", 5, -1, false, true},
      {"absent field set marks dirty", std::nullopt, 3, true, false},
      {"absent field set to -1 in place", std::nullopt, -1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Tests whether the optional holds a value, not the number in it, so a stored 0 would still be
    // put into the JSON.
    const std::string json = c.stored ? R"({"username":"u","retryCount":)" + std::to_string(*c.stored) + "}"
                                      : std::string(R"({"username":"u"})");
    const Bytes original = bytesOf(flatcBuild(json, "QvfsxRequestHeader"));
    // A deep copy of the characters. Copying the shared pointer would compare the bytes with
    // themselves and miss a write into them.
    const std::string originalCopy = *original;
    auto h = QvfsxRequestHeaderProto::fromData(original);
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->isDirty());
    h->setRetryCount(c.value);
    EXPECT_EQ(h->isDirty(), c.dirtyAfter);
    // The new value must be visible before encode(), whether it already sits in the bytes or is
    // still waiting for a rebuild.
    EXPECT_EQ(h->getRetryCount(), c.value);
    const Bytes encoded = h->encode();
    // After encode() the wrapper and its bytes agree, so the flag is clear on both paths.
    EXPECT_FALSE(h->isDirty());
    // The caller's bytes are never written: an in-place change works on the wrapper's own copy.
    EXPECT_EQ(*original, originalCopy);
    if (c.sameBytesObject && !c.stored) {
      EXPECT_EQ(encoded, original) << "nothing changed in the bytes: the same object";
    }
    if (c.stored) {
      EXPECT_NE(encoded, original) << "the caller's bytes were copied before the change";
      // For 5 changed to -1 the size tells the paths apart: a rebuild would drop the default and
      // its slot, while an in-place write keeps both.
      EXPECT_EQ(encoded->size(), original->size()) << "changed in place, not rebuilt";
    }
    auto back = QvfsxRequestHeaderProto::fromData(encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getRetryCount(), c.value);
    EXPECT_EQ(str(back->getUsername()), "\"u\"");
    const std::string printed = flatcJson(*encoded, "QvfsxRequestHeader");
    // In place, a stored field stays stored (even at its default); a rebuild leaves a default out.
    EXPECT_EQ(printed.find("retryCount") != std::string::npos, c.stored || c.value != -1) << printed;
  }
}

// One wrapper goes through a series of changes while every earlier encoding is kept. Bytes are
// compared by pointer to see whether encode() rebuilt, and the kept encodings are decoded at the
// end to see that later changes did not reach them.
TEST(WrapperConvention, EncodeTwiceGivesTheSameBytesObject) {
  QvfsxRequestHeaderProto h;
  h.setUsername(bytesOf("u"));
  const Bytes first = h.encode();
  // Pointer equality: with no change in between, encode() hands back the object it already made.
  EXPECT_EQ(h.encode(), first);
  h.setIp(bytesOf("ip"));
  const Bytes second = h.encode();
  EXPECT_NE(second, first);
  EXPECT_EQ(h.encode(), second);
  // Bytes handed out by encode() stay as they were after a later in-place change.
  const std::string before = *second;
  h.setRetryCount(-1);  // absent and default: nothing to write
  // 1 is the default for version, so this is also no change, and the next encode() must return the
  // same object.
  h.setVersion(1);
  EXPECT_EQ(h.encode(), second);
  h.setIp(bytesOf("other"));
  auto third = h.encode();
  // Changed and then set back before encoding: what counts is the value held when encode() runs,
  // so renamed must read "u".
  h.setUsername(bytesOf("v"));
  h.setUsername(bytesOf("u"));
  auto renamed = h.encode();
  h.setRetryCount(9);  // absent: rebuilt
  auto rebuilt = h.encode();
  // The bytes in rebuilt are already in the caller's hands, so writing 4 straight into them would
  // turn the 9 checked below into a 4.
  h.setRetryCount(4);  // now stored: in place on a copy
  EXPECT_FALSE(h.isDirty());
  EXPECT_EQ(QvfsxRequestHeaderProto::fromData(rebuilt)->getRetryCount(), 9);
  EXPECT_EQ(QvfsxRequestHeaderProto::fromData(h.encode())->getRetryCount(), 4);
  EXPECT_EQ(*second, before);
  // third was encoded before retryCount was first set, so it still reads the default.
  EXPECT_EQ(QvfsxRequestHeaderProto::fromData(third)->getRetryCount(), -1);
  EXPECT_EQ(str(QvfsxRequestHeaderProto::fromData(renamed)->getUsername()), "\"u\"");
}

// Nested fields: absent, empty or failing verification read as null; a later valid value reads.
TEST(WrapperConvention, NestedFieldsAbsentEmptyOrInvalidReadAsNull) {
  QvfsxInodeStatusProto inode;
  inode.setFileName(bytesOf("n"));
  // Copied out as a plain string, since it is used twice: cut short by three bytes for the
  // truncated row, and whole as the good value set after each bad one.
  const std::string valid = *inode.encode();
  // The nested bytes here are null, present with length zero, or present but failing verification.
  // The row holding NUL bytes passes its length explicitly, as a plain literal would end at the
  // first NUL.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"absent", nullptr},
      {"empty", bytesOf("")},
      {"not a table", bytesOf("\x01\x02\x03")},
      {"root offset outside", bytesOf(std::string("\xff\x00\x00\x00\x00\x00\x00\x00", 8))},
      {"truncated", bytesOf(valid.substr(0, valid.size() - 3))},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    QvfsxFileletStatusProto f;
    f.setInodeData(data);
    auto decoded = QvfsxFileletStatusProto::fromData(f.encode());
    // Bad nested bytes do not make the outer table fail to decode; the problem shows up just when
    // getInode() is asked for.
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->getInode());
    // A failed read must give null again on a repeated call, not a half-made wrapper left from the
    // first attempt.
    EXPECT_FALSE(decoded->getInode()) << "asked again";
    // New bytes must also clear whatever was remembered from the failed read, or the getter would
    // go on returning null.
    decoded->setInodeData(bytesOf(valid));
    ASSERT_TRUE(decoded->getInode());
    EXPECT_EQ(str(decoded->getInode()->getFileName()), "\"n\"");
  }
  EXPECT_FALSE(QvfsxInodeStatusProto::fromData(nullptr));
  QvfsxInodeStatusProto w;
  EXPECT_FALSE(w.decode(bytesOf("")));
  EXPECT_FALSE(w.decode(nullptr));
  // A newly constructed wrapper starts out dirty, so the flag still being set shows that the
  // failed decodes did not mark it as in step with any bytes.
  EXPECT_TRUE(w.isDirty()) << "a refused decode leaves the wrapper as it was";
}

// An element's change reaches its parent, whose next encode() carries it; the bytes the parent
// was decoded from are not written.
TEST(WrapperConvention, ElementChangesMarkTheParentChanged) {
  const Bytes original = bytesOf(flatcBuild(
      R"({"statuses":[{"name":"a","metaPolicyTTL":30,"readCacheReplica":2},{"name":"b","evictTtlSecond":5}]})",
      "QvfsxCacheSetList"));
  const std::string originalCopy = *original;
  auto list = QvfsxCacheSetListProto::fromData(original);
  ASSERT_TRUE(list);
  // These are the list's own elements, not copies, so a setter called on one of them has to be
  // noticed by the list.
  auto sets = list->getStatuses();
  ASSERT_TRUE(sets && sets->size() == 2);
  EXPECT_FALSE(list->isDirty());
  // A stored scalar changed, one set back to its default, one absent field set, a string set.
  sets->at(0)->setMetaPolicyTTL(31);
  // The stored value is 2 and 0 is the default, so the rebuilt list leaves this field out.
  sets->at(0)->setReadCacheReplica(0);
  sets->at(1)->setWriteCacheReplica(4);
  sets->at(1)->setName(bytesOf("b2"));
  EXPECT_TRUE(list->isDirty());
  // The old bytes still hold 2. A getter that took 0 to mean "not set" would go back to them and
  // return 2.
  EXPECT_EQ(sets->at(0)->getReadCacheReplica(), 0) << "a value set to its default is not read again";
  const Bytes encoded = list->encode();
  EXPECT_FALSE(list->isDirty());
  EXPECT_EQ(*original, originalCopy);
  // Set b keeps its evictTtlSecond of 5, which nobody touched: a rebuild must carry over the
  // stored fields as well as the changed ones.
  EXPECT_EQ(flatcJson(*encoded, "QvfsxCacheSetList"),
            R"({"statuses":[{"name":"a","metaPolicyTTL":31},{"name":"b2","writeCacheReplica":4,"evictTtlSecond":5}]})");
  // After the rebuild, a further element change marks the parent again.
  sets->at(1)->setEvictTtlSecond(6);
  EXPECT_TRUE(list->isDirty());
  EXPECT_NE(flatcJson(*list->encode(), "QvfsxCacheSetList").find(R"("evictTtlSecond":6)"), std::string::npos);
  // A list element's nested table reads through its own wrapper.
  const std::string inner = flatcBuild(R"({"strings":["h1"]})", "QvfsxStringList");
  QvfsxBlockletGroupProto group;
  group.setLocationsData(bytesOf(inner));
  QvfsxBlockletGroupListProto groups;
  // The list receives a copy of the group, so the copy has to carry the nested bytes along.
  // addBlock also starts the list, as none was set before.
  groups.addBlock(std::make_shared<QvfsxBlockletGroupProto>(group));
  auto decodedGroups = QvfsxBlockletGroupListProto::fromData(groups.encode());
  ASSERT_TRUE(decodedGroups && decodedGroups->getBlocks());
  auto locations = decodedGroups->getBlocks()->at(0)->getLocations();
  ASSERT_TRUE(locations && locations->getStrings());
  EXPECT_EQ(*locations->getStrings()->at(0), "h1");
}

TEST(WrapperConvention, AddOperationsKeepTheDecodedElements) {
  QvfsxStringListProto l;
  l.addString(bytesOf("a"));
  auto decoded = QvfsxStringListProto::fromData(l.encode());
  ASSERT_TRUE(decoded);
  // The decoded list must be read from the bytes before anything is appended. Appending to a fresh
  // list would lose "a" and encode just "b".
  decoded->addString(bytesOf("b"));
  EXPECT_TRUE(decoded->isDirty());
  EXPECT_EQ(flatcJson(*decoded->encode(), "QvfsxStringList"), R"({"strings":["a","b"]})");
}

TEST(WrapperConvention, EnumerationNames) {
  EXPECT_STREQ(EnumNameQvfsxCacheStatus(static_cast<QvfsxCacheStatus>(9)), "HOT_PIN");
  EXPECT_STREQ(EnumNameQvfsxFileletType(static_cast<QvfsxFileletType>(4)), "MountPoint");
  EXPECT_STREQ(EnumNameQvfsxCacheStatus(QvfsxCacheStatus::ToWarm), "ToWarm");
  EXPECT_STREQ(EnumNameQvfsxFileState(QvfsxFileState::FINALIZED), "FINALIZED");
  EXPECT_STREQ(EnumNameQvfsxFileStorageState(QvfsxFileStorageState::LOCAL), "LOCAL");
  EXPECT_STREQ(EnumNameQvfsxWritePolicy(QvfsxWritePolicy::WRITE_ASYNC), "WRITE_ASYNC");
  // A value without a name gives an empty string rather than null, also for a negative value as
  // below, so callers can print the result without a check.
  EXPECT_STREQ(EnumNameQvfsxCacheStatus(static_cast<QvfsxCacheStatus>(11)), "");
  EXPECT_STREQ(EnumNameQvfsxFileletType(static_cast<QvfsxFileletType>(-1)), "");
  const char* const* names = EnumNamesQvfsxFileletType();
  std::vector<std::string> all;
  // The array carries no length; its end is marked by a null pointer, which the loop depends on.
  for (; *names != nullptr; ++names) {
    all.emplace_back(*names);
  }
  // The position in the array matches the enumeration value: MountPoint is at index 4, the value
  // looked up above.
  EXPECT_EQ(all, (std::vector<std::string>{"Unknown", "Directory", "File", "Symlink", "MountPoint"}));
}

}  // namespace
