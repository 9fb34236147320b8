// Block records and their FlatBuffers wrappers: text, encoded form, in-place changes, rebuilds,
// views after re-encoding, keys, nested buffers, corrupt input; every buffer also decoded by
// flatc with the schema.
#include <gtest/gtest.h>

#include <string>

#include "core/storage/qvfs_block_info.h"
#include "core/storage/qvfs_block_proto.h"
#include "proto_test_flatc.h"

namespace {

using Bytes = std::shared_ptr<std::string>;

// Exercises block records and the wrappers around their FlatBuffers form. A record is filled
// through setters, encoded, compared with the JSON flatc prints for the bytes, and decoded again
// together with its key, which is not part of the buffer. The wrapper tests follow a decoded
// buffer through in-place writes, which keep the same bytes, and through rebuilds, which replace
// them. They also check who keeps the bytes alive when lists and child objects are handed out.
// protoLocation and protoFeatureBytes build input directly with the FlatBuffers builders,
// independently of the setters under test.
Bytes protoStr(const std::string& s) { return std::make_shared<std::string>(s); }

std::shared_ptr<QvfsBlockLocationProto> protoLocation(const char* node, const char* storage) {
  flatbuffers::FlatBufferBuilder b;
  // Both strings must be finished before the table builder is opened, since FlatBuffers does not
  // allow an object to be started inside a table under construction.
  const auto s = b.CreateString(storage);
  const auto n = b.CreateString(node);
  QvfsBlockLocationBuilder lb(b);
  lb.add_storageId(s);
  lb.add_nodeuuid(n);
  b.Finish(lb.Finish());
  return QvfsBlockLocationProto::fromData(
      protoStr(std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize())));
}

TEST(ProtoBlockInfo, NewRecordTextAndEncodedForm) {
  QvfsBlockInfo record;
  // The text shows values for fields the buffer does not hold, such as off -1 and type LOCAL. They
  // are defaults, and the encoded form below leaves them out.
  EXPECT_EQ(*record.toString(),
            "[ Block <null>, id 0 fid <null>, size 0 isComplete 1, type LOCAL, backLoc .wykedata, truncated 0, "
            "blockCrc 0, gs 0, ver 0, off -1 ]");
  const Bytes bytes = record.encode();
  EXPECT_EQ(flatcJson(*bytes, "QvfsFbBlockInfo"), "{\"backendLocation\":\".wykedata\"}");
  const QvfsFbBlockInfo* table = flatbuffers::GetRoot<QvfsFbBlockInfo>(bytes->data());
  // A FlatBuffers vtable starts with two 16-bit sizes, so field slots begin at byte 4 and advance
  // by 2. Slots 4 to 26 are the table's 12 fields, and only the backend location may be present.
  for (flatbuffers::voffset_t field = 4; field <= 26; field += 2) {
    // The generated table type inherits from flatbuffers::Table privately, so the cast is needed
    // to reach CheckField.
    EXPECT_EQ(reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(field),
              field == QvfsFbBlockInfo::VT_BACKENDLOCATION)
        << field;
  }
}

TEST(ProtoBlockInfo, RoundTripOfEveryField) {
  // The nested ucFeature is the one field left out here; NestedBuffersAndCompleteness covers it.
  QvfsBlockInfo record;
  record.setBlockId(-77);
  record.setGenerationStamp(1001);
  auto locations = std::make_shared<QvfsBlockInfo::Locations>();
  locations->push_back(protoLocation("node-a", "DS-1"));
  locations->push_back(protoLocation("node-b", "DS-2"));
  record.setLocations(locations);
  // The largest unsigned 64-bit value: a signed conversion anywhere on the way would turn it into
  // -1 in the JSON or the text.
  record.setNumBytes(18446744073709551615ull);
  record.setReplication(3);
  record.setBackendType(QvfsBackendType_CLOUD);
  record.setBackendLocation(protoStr("loc/x"));
  record.setTruncated(true);
  record.setBlockCrc64(0x1122334455667788ull);
  record.setVersion(9);
  record.setOffset(4096);
  const Bytes bytes = record.encode();
  EXPECT_EQ(flatcJson(*bytes, "QvfsFbBlockInfo"),
            "{\"blockId\":-77,\"generationStamp\":1001,\"locations\":[{\"nodeuuid\":\"node-a\",\"storageId\":\"DS-1\"},"
            "{\"nodeuuid\":\"node-b\",\"storageId\":\"DS-2\"}],\"numBytes\":18446744073709551615,\"replication\":3,"
            "\"backendType\":1,\"backendLocation\":\"loc/x\",\"truncated\":true,\"blockCrc64\":1234605616436508552,"
            "\"version\":9,\"offset\":4096}");
  // The key is handed in beside the bytes. From "12-3" the record takes its file id 12, while the
  // block id -77 comes from the buffer, so the two need not agree.
  auto decoded = QvfsBlockInfo::decodeFromBackend(protoStr("12-3"), bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded->toString(),
            "[ Block 12-3, id -77 fid 12, size 18446744073709551615 isComplete 1, type CLOUD, backLoc loc/x, "
            "truncated 1, blockCrc 1234605616436508552, gs 1001, ver 9, off 4096 ]");
  ASSERT_TRUE(decoded->getLocations());
  ASSERT_EQ(decoded->getLocations()->size(), 2u);
  EXPECT_EQ(*decoded->getLocations()->at(1)->getNodeuuid(), "node-b");
  EXPECT_EQ(*decoded->getLocations()->at(1)->getStorageId(), "DS-2");
  EXPECT_EQ(decoded->getReplication(), 3);
  // Encoding the decoded record again gives the same bytes.
  EXPECT_EQ(*decoded->encode(), *bytes);
}

TEST(ProtoBlockInfo, EmptyAndAbsentLocations) {
  QvfsBlockInfo record;
  // An empty list and no list are different states. The empty one is written as a vector of length
  // 0 and decodes to a list object, while a record that never had one decodes to a null pointer.
  record.setLocations(std::make_shared<QvfsBlockInfo::Locations>());
  const Bytes bytes = record.encode();
  EXPECT_EQ(flatcJson(*bytes, "QvfsFbBlockInfo"), "{\"locations\":[],\"backendLocation\":\".wykedata\"}");
  auto decoded = QvfsBlockInfo::decodeFromBackend(protoStr("1"), bytes);
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(decoded->getLocations());
  EXPECT_TRUE(decoded->getLocations()->empty());
  auto none = QvfsBlockInfo::decodeFromBackend(protoStr("1"), QvfsBlockInfo().encode());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->getLocations());
}

TEST(ProtoBlockInfo, InodeBlockKeys) {
  // The file id is the first non-empty part of the key between dashes, with blanks trimmed. " 7 -
  // 8" gives "7", and "-9" gives "9" because the empty part before the dash is skipped. Keys with
  // no such part give no file id.
  const std::pair<const char*, const char*> rows[] = {
      {"123-45", "123"}, {"123", "123"}, {" 7 - 8", "7"}, {"-9", "9"}, {"", nullptr}, {"-", nullptr}, {" ", nullptr},
  };
  for (const auto& [key, fileId] : rows) {
    QvfsBlockInfo record;
    record.setInodeBlockKey(protoStr(key));
    if (fileId == nullptr) {
      EXPECT_FALSE(record.getFileId()) << "[" << key << "]";
    } else {
      ASSERT_TRUE(record.getFileId()) << "[" << key << "]";
      EXPECT_EQ(*record.getFileId(), fileId);
    }
  }
  QvfsBlockInfo record;
  // A null key is accepted and leaves the record without a file id.
  record.setInodeBlockKey(nullptr);
  EXPECT_FALSE(record.getFileId());
}

TEST(ProtoBlockInfo, DefaultLocationAndRefusedBytes) {
  // An absent location and an empty one both decode to the default, so code reading a decoded
  // record does not see an empty location.
  QvfsFbBlockInfoProto proto;
  proto.setBlockId(4);
  auto noLocation = QvfsBlockInfo::decodeFromBackend(protoStr("k"), proto.encode());
  ASSERT_TRUE(noLocation);
  EXPECT_EQ(*noLocation->getBackendLocation(), ".wykedata");
  QvfsFbBlockInfoProto emptyLocation;
  emptyLocation.setBackendLocation(protoStr(""));
  auto empty = QvfsBlockInfo::decodeFromBackend(protoStr("k"), emptyLocation.encode());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty->getBackendLocation(), ".wykedata");

  EXPECT_FALSE(QvfsBlockInfo::decodeFromBackend(protoStr("k"), nullptr));
  EXPECT_FALSE(QvfsBlockInfo::decodeFromBackend(protoStr("k"), protoStr("")));
  // Every cut of a valid buffer gives no record, or (a cut of trailing padding only) the record
  // itself; buffers whose offsets point outside themselves give none.
  QvfsBlockInfo full;
  full.setLocations(std::make_shared<QvfsBlockInfo::Locations>(1, protoLocation("n", "s")));
  full.setBlockId(5);
  const std::string good = *full.encode();
  const std::string goodText = *QvfsBlockInfo::decodeFromBackend(protoStr("k"), protoStr(good))->toString();
  size_t accepted = 0;
  // FlatBuffers fills a buffer from its end, so the string created first comes last, followed by
  // its terminator and up to three padding bytes for 4-byte alignment. Only cuts within that
  // padding can still verify, which is where the limits on n and on accepted come from.
  for (size_t n = 0; n < good.size(); ++n) {
    auto cut = QvfsBlockInfo::decodeFromBackend(protoStr("k"), protoStr(good.substr(0, n)));
    if (cut) {
      ++accepted;
      EXPECT_EQ(*cut->toString(), goodText) << n;
      EXPECT_GE(n + 4, good.size()) << n;
    }
  }
  EXPECT_LE(accepted, 3u);
  std::string badRoot = good;
  // The first four bytes are the little-endian offset of the root table. A low byte of 0xF0 moves
  // it to position 240 or beyond, away from the real table.
  badRoot[0] = static_cast<char>(0xF0);
  EXPECT_FALSE(QvfsBlockInfo::decodeFromBackend(protoStr("k"), protoStr(badRoot)));
  EXPECT_FALSE(QvfsBlockInfo::decodeFromBackend(protoStr("k"), protoStr(std::string(64, '\xFF'))));
  EXPECT_FALSE(QvfsFbBlockInfoProto::fromData(nullptr));
}

// A decoded buffer takes scalar changes in place; a field it lacks makes the wrapper rebuild.
TEST(ProtoBlockWrapper, InPlaceChangeAndRebuild) {
  QvfsFbBlockInfoProto source;
  source.setBlockId(5);
  source.setNumBytes(100);
  // The wrapper writes into the bytes it decodes, so it is given its own copy and the buffer of
  // the source stays as it was.
  const Bytes bytes = std::make_shared<std::string>(*source.encode());
  QvfsFbBlockInfoProto proto;
  ASSERT_TRUE(proto.decode(bytes));
  EXPECT_FALSE(proto.isModified());

  // The block id is present in the buffer, so the new value fits in its place. Such a change does
  // not count as modified, and encode() returns the very same string object.
  proto.setBlockId(9);
  EXPECT_FALSE(proto.isModified());
  const Bytes& same = proto.encode();
  EXPECT_EQ(same.get(), bytes.get());
  EXPECT_EQ(flatbuffers::GetRoot<QvfsFbBlockInfo>(bytes->data())->blockId(), 9);

  // A scalar set to its default on a buffer holding another value is overwritten in place.
  proto.setNumBytes(0);
  EXPECT_FALSE(proto.isModified());
  EXPECT_EQ(proto.getNumBytes(), 0u);
  EXPECT_EQ(flatbuffers::GetRoot<QvfsFbBlockInfo>(bytes->data())->numBytes(), 0u);

  proto.setVersion(0);  // absent field, default value: nothing to write
  EXPECT_FALSE(proto.isModified());
  // A table has no room for a field it was built without, so a value other than the default can
  // only be stored by building a new buffer. The wrapper notes that as modified.
  proto.setVersion(3);
  EXPECT_TRUE(proto.isModified());
  // encode() returns a reference, so the pointer is copied here to keep hold of this buffer for
  // the later comparison.
  const Bytes rebuilt = proto.encode();
  EXPECT_NE(rebuilt.get(), bytes.get());
  EXPECT_FALSE(proto.isModified());
  // The number of bytes is missing from the JSON: it was set to 0 before, and a rebuild leaves out
  // fields equal to their default.
  EXPECT_EQ(flatcJson(*rebuilt, "QvfsFbBlockInfo"), "{\"blockId\":9,\"version\":3}");
  // Encoding again without a change builds nothing.
  EXPECT_EQ(proto.encode().get(), rebuilt.get());
}

TEST(ProtoBlockWrapper, AbsentStringKeepsTheDecodedValue) {
  QvfsFbBlockInfoProto source;
  source.setBackendLocation(protoStr("loc1"));
  auto proto = QvfsFbBlockInfoProto::fromData(std::make_shared<std::string>(*source.encode()));
  ASSERT_TRUE(proto);
  // Null does not clear a decoded string. The wrapper becomes modified, but the getter and the
  // rebuild both fall back to the value in the decoded buffer.
  proto->setBackendLocation(nullptr);
  EXPECT_TRUE(proto->isModified());
  ASSERT_TRUE(proto->getBackendLocation());
  EXPECT_EQ(*proto->getBackendLocation(), "loc1");
  EXPECT_EQ(flatcJson(*proto->encode(), "QvfsFbBlockInfo"), "{\"backendLocation\":\"loc1\"}");
}

TEST(ProtoBlockWrapper, ListGetterSharesOneListSeenByLaterEncodings) {
  QvfsBlockInfo record;
  record.setLocations(std::make_shared<QvfsBlockInfo::Locations>(1, protoLocation("n1", "s1")));
  auto proto = QvfsFbBlockInfoProto::fromData(std::make_shared<std::string>(*record.encode()));
  ASSERT_TRUE(proto);
  const auto list = proto->getLocations();
  // The getter builds its list once and hands out the same object afterwards, not a copy.
  EXPECT_EQ(proto->getLocations().get(), list.get());
  // The element is added behind the wrapper's back, without a setter. The encoding below still
  // contains it, so changing a list taken from a getter changes what is written.
  list->push_back(protoLocation("n2", "s2"));
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(proto->toOffset(builder));
  const std::string bytes(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
  EXPECT_EQ(flatcJson(bytes, "QvfsFbBlockInfo"),
            "{\"locations\":[{\"nodeuuid\":\"n1\",\"storageId\":\"s1\"},{\"nodeuuid\":\"n2\",\"storageId\":\"s2\"}],"
            "\"backendLocation\":\".wykedata\"}");
}

// After a rebuild the wrapper and the children it handed out read valid memory, although the
// decoded bytes are gone (a sanitizer build checks every read).
TEST(ProtoBlockWrapper, ViewsStayValidAfterReEncoding) {
  QvfsFbBlockInfoProto source;
  source.setBlockId(5);
  source.setNumBytes(4096);
  auto proto = std::make_shared<QvfsFbBlockInfoProto>();
  {
    // The pointer lives only in this scope, so from here on the wrapper alone keeps the decoded
    // bytes alive.
    auto bytes = std::make_shared<std::string>(*source.encode());
    ASSERT_TRUE(proto->decode(bytes));
  }
  // After the rebuild the wrapper has to read and write through the new buffer. If it kept its old
  // table pointer, the setters below would miss the rebuilt bytes.
  proto->setVersion(8);  // absent field: rebuild
  const auto rebuilt = proto->encode();  // the decoded bytes are released here
  // In-place writes go to the rebuilt buffer (a stale view would write freed memory).
  proto->setBlockId(9);
  EXPECT_FALSE(proto->isModified());
  EXPECT_EQ(proto->encode().get(), rebuilt.get());
  EXPECT_EQ(flatbuffers::GetRoot<QvfsFbBlockInfo>(rebuilt->data())->blockId(), 9);
  proto->setNumBytes(0);  // present field set to its default: in place as well
  EXPECT_EQ(flatbuffers::GetRoot<QvfsFbBlockInfo>(rebuilt->data())->numBytes(), 0u);
  // Here "numBytes":0 does appear, unlike after the rebuild in InPlaceChangeAndRebuild: the field
  // was already in the buffer and was overwritten, so flatc still finds it.
  EXPECT_EQ(flatcJson(*rebuilt, "QvfsFbBlockInfo"), "{\"blockId\":9,\"numBytes\":0,\"version\":8}");
}

// Children of a decoded vector share its bytes and outlive both the parent and a rebuild.
TEST(ProtoBlockWrapper, ChildrenKeepTheirBytes) {
  QvfsBlockInfo record;
  record.setLocations(std::make_shared<QvfsBlockInfo::Locations>(1, protoLocation("node", "storage")));
  auto proto = QvfsFbBlockInfoProto::fromData(std::make_shared<std::string>(*record.encode()));
  ASSERT_TRUE(proto);
  // The list is taken before the rebuild, so its elements refer to the first buffer. They must
  // hold a share of it themselves, because the wrapper drops that buffer in encode() and is then
  // destroyed.
  auto children = proto->getLocations();
  proto->setVersion(8);
  proto->encode();
  proto.reset();
  EXPECT_EQ(*children->at(0)->getStorageId(), "storage");
}

std::string protoFeatureBytes(int8_t state, bool withReplicas) {
  flatbuffers::FlatBufferBuilder b;
  // The length is given explicitly because the data starts with a zero byte, which would otherwise
  // end it at once. The 8 bytes are 0x00, 0x01, the five letters and 0xFF.
  const std::string truncate("\x00\x01trunc\xFF", 8);
  const auto truncateOffset = b.CreateString(truncate.data(), truncate.size());
  flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<QvfsReplicaUCFeature>>> replicas;
  if (withReplicas) {
    // The expected location is a complete FlatBuffers buffer of its own, stored as a string inside
    // the replica table. It is therefore decoded and verified separately from the buffer around
    // it.
    const std::string expected = *protoLocation("node-x", "DS-9")->encode();
    const auto e = b.CreateString(expected.data(), expected.size());
    // The replica table has to be finished before the vector is created, and the vector before the
    // feature table is opened, because FlatBuffers objects may not overlap while being built.
    QvfsReplicaUCFeatureBuilder rb(b);
    rb.add_chosenAsPrimary(true);
    rb.add_generationStamp(55);
    rb.add_replicaState(2);
    rb.add_expectedLocation(e);
    const auto r = rb.Finish();
    replicas = b.CreateVector(std::vector<flatbuffers::Offset<QvfsReplicaUCFeature>>{r});
  }
  QvfsBlockUCFeatureBuilder fb(b);
  fb.add_blockRecoveryId(12);
  // Index 0 is not the default, which is -1, so it is written and can be told apart from an unset
  // index.
  fb.add_primaryNodeIndex(0);
  fb.add_truncateBlock(truncateOffset);
  if (withReplicas) fb.add_replicas(replicas);
  fb.add_blockUCState(state);
  b.Finish(fb.Finish());
  return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

TEST(ProtoBlockFeature, NestedBuffersAndCompleteness) {
  QvfsBlockInfo record;
  EXPECT_TRUE(record.isCompleteBlock());
  // Having a feature does not by itself make a block incomplete. With state 0 the block still
  // counts as complete, and with state 3 further down it does not.
  record.setUcFeature(QvfsBlockUCFeatureProto::fromData(protoStr(protoFeatureBytes(0, false))));
  ASSERT_TRUE(record.getUcFeature());
  EXPECT_TRUE(record.isCompleteBlock());

  record.setUcFeature(QvfsBlockUCFeatureProto::fromData(protoStr(protoFeatureBytes(3, true))));
  EXPECT_FALSE(record.isCompleteBlock());
  const Bytes bytes = record.encode();
  // Decoding passes through three buffers: the block, the feature stored in it as a string, and
  // the expected location stored in the replica. The checks below read one or more values from
  // each level.
  auto decoded = QvfsBlockInfo::decodeFromBackend(protoStr("5-1"), bytes);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->isCompleteBlock());
  auto feature = decoded->getUcFeature();
  ASSERT_TRUE(feature);
  EXPECT_EQ(feature->getBlockUCState(), 3);
  EXPECT_EQ(feature->getPrimaryNodeIndex(), 0);
  EXPECT_EQ(feature->getBlockRecoveryId(), 12);
  // The expected string is built with its length too, so the comparison covers the bytes after the
  // leading zero.
  EXPECT_EQ(*feature->getTruncateBlockData(), std::string("\x00\x01trunc\xFF", 8));
  ASSERT_TRUE(feature->getReplicas());
  ASSERT_EQ(feature->getReplicas()->size(), 1u);
  auto replica = feature->getReplicas()->at(0);
  EXPECT_EQ(replica->getReplicaState(), 2);
  EXPECT_EQ(replica->getGenerationStamp(), 55);
  EXPECT_TRUE(replica->getChosenAsPrimary());
  ASSERT_TRUE(replica->getExpectedLocation());
  EXPECT_EQ(*replica->getExpectedLocation()->getNodeuuid(), "node-x");
  // flatc reads the nested buffer as the string it is stored as.
  EXPECT_NE(flatcJson(*bytes, "QvfsFbBlockInfo").find("\"ucFeature\":\""), std::string::npos);
  // rfind with position 0 can match only at the start, which makes this a prefix test. It leaves
  // out the rest of the output, where the binary truncate data would appear.
  EXPECT_EQ(flatcJson(protoFeatureBytes(3, false), "QvfsBlockUCFeature").rfind("{\"blockUCState\":3,", 0), 0u);

  // Nested bytes that do not verify: no feature, so the block counts as complete.
  QvfsFbBlockInfoProto proto;
  // The raw setter takes any bytes, so the buffer around them is valid and the record decodes.
  // Only the nested feature is dropped.
  proto.setUcFeatureData(protoStr("not a buffer"));
  auto broken = QvfsBlockInfo::decodeFromBackend(protoStr("5-1"), proto.encode());
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->getUcFeature());
  EXPECT_TRUE(broken->isCompleteBlock());
}

TEST(ProtoBlockFeature, DefaultsOfFeatureTables) {
  QvfsReplicaUCFeatureProto replica;
  // The defaults 4 and -1 are not zero, so a reader must take them from the getters and not assume
  // 0 for an absent field. Neither is written, which is why both tables encode to an empty object.
  EXPECT_EQ(replica.getReplicaState(), 4);
  EXPECT_EQ(flatcJson(*replica.encode(), "QvfsReplicaUCFeature"), "{}");
  QvfsBlockUCFeatureProto feature;
  EXPECT_EQ(feature.getPrimaryNodeIndex(), -1);
  EXPECT_EQ(flatcJson(*feature.encode(), "QvfsBlockUCFeature"), "{}");
  EXPECT_STREQ(EnumNameQvfsBackendType(1), "CLOUD");
  // A value outside the enum gives an empty string, not null, while the array of names ends with a
  // null pointer after its two entries.
  EXPECT_STREQ(EnumNameQvfsBackendType(7), "");
  EXPECT_EQ(EnumNamesQvfsBackendType()[2], nullptr);
}

}  // namespace
