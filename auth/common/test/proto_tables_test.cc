// Request header, envelopes and security-token messages: bytes as flatc reads them with the
// schemas, lazy reads of adopted buffers, in-place changes, and verification of every damaged
// buffer before any read.
#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include "auth/common/qvauth_request_protos.h"
#include "auth/common/qvox_auth_token_protos.h"
#include "fbs/qvauth_request_generated.h"
#include "fbs/qvox_auth_token_generated.h"
#include "testing/flatc_json.h"

namespace {

using Bytes = std::shared_ptr<std::string>;

// Copies `s` into a buffer of its own. A plain literal ends at its first zero byte on the way to
// `std::string`, so binary content has to come as a string built with an explicit length.
Bytes tableBytes(const std::string& s) { return std::make_shared<std::string>(s); }

// `root` is the full name of the table to read, since the schema holds the header and its
// envelopes alike. A field absent from the buffer has no key in the JSON, so the expected text
// also tells an absent field from one written at its default.
std::string requestJson(const std::string& bytes, const char* root) {
  return qvtest::flatcJson(QVAUTH_FLATC, std::string(QVAUTH_FBS_DIR) + "/qvauth_request.fbs", bytes, root);
}

std::string tokenJson(const std::string& bytes, const char* root) {
  return qvtest::flatcJson(QVAUTH_FLATC, std::string(QVAUTH_FBS_DIR) + "/qvox_auth_token.fbs", bytes, root);
}

TEST(ProtoHeader, FreshHeaderCarriesTheSixScalarsAtTheirDefaults) {
  QvauthRequestHeaderProto header;
  const Bytes bytes = header.encode();
  // FlatBuffers normally leaves out a scalar equal to its default, so the six keys show that the
  // encoder writes them regardless. The strings were not set and leave no key.
  EXPECT_EQ(requestJson(*bytes, "qvauth.fb.QvauthRequestHeader"),
            "{\"nsConnectorPtr\":0,\"enableHttps\":false,\"retryCount\":-1,\"timeout\":-1,"
            "\"connectionTimeout\":-1,\"actionType\":0}");
  // Unchanged: the same bytes, not rebuilt.
  EXPECT_EQ(header.encode(), bytes);
  EXPECT_FALSE(header.isChanged());
}

TEST(ProtoHeader, FieldsTheClientSetsAndAnEmptyPath) {
  QvauthRequestHeaderProto header;
  header.setUsername(tableBytes("alice"));
  // An empty string is a value: it is written as a present field and shows up as "". Only a null
  // pointer, as set on the path further down, leaves the field out.
  header.setIp(tableBytes(""));
  header.setAuthMethod(tableBytes("SIMPLE"));
  header.setActionPath(tableBytes(""));
  header.setActionType(7);
  EXPECT_EQ(requestJson(*header.encode(), "qvauth.fb.QvauthRequestHeader"),
            "{\"username\":\"alice\",\"ip\":\"\",\"nsConnectorPtr\":0,\"enableHttps\":false,\"retryCount\":-1,"
            "\"timeout\":-1,\"connectionTimeout\":-1,\"authMethod\":\"SIMPLE\",\"actionPath\":\"\",\"actionType\":7}");
  header.setActionPath(nullptr);
  // The setter has to flag the change, or the next `encode()` would hand back the earlier bytes
  // with the old path in them.
  EXPECT_TRUE(header.isChanged());
  EXPECT_EQ(requestJson(*header.encode(), "qvauth.fb.QvauthRequestHeader").find("actionPath"), std::string::npos);
}

TEST(ProtoHeader, DecodedHeaderReadsLazilyAndMutatesInPlace) {
  QvauthRequestHeaderProto built;
  built.setUsername(tableBytes("bob"));
  built.setActionPath(tableBytes("vos://b/k"));
  built.setActionType(3);
  // Copied because `encode()` returns the buffer that `built` itself keeps, and the change below
  // writes into the adopted bytes.
  const Bytes bytes = tableBytes(*built.encode());

  auto header = QvauthRequestHeaderProto::fromData(bytes);
  ASSERT_NE(header, nullptr);
  EXPECT_FALSE(header->isChanged());
  EXPECT_EQ(*header->getUsername(), "bob");
  EXPECT_EQ(*header->getActionPath(), "vos://b/k");
  EXPECT_EQ(header->getIp(), nullptr);
  EXPECT_EQ(header->getRetryCount(), -1);
  EXPECT_FALSE(header->getEnableHttps());
  EXPECT_EQ(header->getUserRequestHeaders(), nullptr);

  // The encoder wrote `actionType` as a real field, so its bytes can be overwritten from 3 to 9
  // without moving anything. Size and offsets stay as they were, and no rebuild is due.
  header->setActionType(9);
  EXPECT_FALSE(header->isChanged());
  const Bytes again = header->encode();
  // Compares the pointers, not the contents: whoever shares the adopted buffer sees the new value
  // too.
  EXPECT_EQ(again, bytes);  // the adopted bytes, changed in place
  EXPECT_EQ(flatbuffers::GetRoot<qvauth::fb::QvauthRequestHeader>(again->data())->actionType(), 9);
}

TEST(ProtoHeader, MutationOfAnAbsentField) {
  // A header written by another builder, without actionType and retryCount, with an empty list of
  // user request headers and one entry-less vector.
  flatbuffers::FlatBufferBuilder b;
  // The vector has to be finished before the table builder starts, as FlatBuffers does not allow
  // one object to be built inside another.
  const auto list = b.CreateVector(std::vector<flatbuffers::Offset<qvauth::fb::QvauthUserRequestHeader>>{});
  qvauth::fb::QvauthRequestHeaderBuilder hb(b);
  hb.add_userRequestHeaders(list);
  b.Finish(hb.Finish());
  const Bytes bytes = tableBytes(std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize()));

  auto header = QvauthRequestHeaderProto::fromData(bytes);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->getRetryCount(), -1);
  ASSERT_NE(header->getUserRequestHeaders(), nullptr);
  // A list that is present but empty comes back as an empty list, while an absent one comes back
  // as null.
  EXPECT_TRUE(header->getUserRequestHeaders()->empty());
  header->setActionType(0);  // the default: nothing to write
  EXPECT_FALSE(header->isChanged());
  header->setActionType(4);  // no field to rewrite
  // A value other than the default needs room that this buffer lacks, so it waits for the next
  // `encode()` to build new bytes.
  EXPECT_TRUE(header->isChanged());
}

TEST(ProtoHeader, UserRequestHeaderEntriesOutliveTheirHeader) {
  flatbuffers::FlatBufferBuilder b;
  const auto v = b.CreateString("v1");
  const auto k = b.CreateString("k1");
  const auto entry = qvauth::fb::CreateQvauthUserRequestHeader(b, k, v);
  const auto list = b.CreateVector(&entry, 1);
  qvauth::fb::QvauthRequestHeaderBuilder hb(b);
  hb.add_userRequestHeaders(list);
  b.Finish(hb.Finish());
  std::shared_ptr<QvauthUserRequestHeaderProto> kept;
  {
    // The test keeps no reference to these bytes. Once the block ends the header is gone, and the
    // entry alone must keep its key and value readable.
    auto header = QvauthRequestHeaderProto::fromData(
        tableBytes(std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize())));
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->getUserRequestHeaders()->size(), 1u);
    kept = header->getUserRequestHeaders()->at(0);
  }
  EXPECT_EQ(*kept->getKey(), "k1");
  EXPECT_EQ(*kept->getValue(), "v1");
}

TEST(ProtoHeader, BadBytesDoNotDecode) {
  QvauthRequestHeaderProto header;
  EXPECT_FALSE(header.decode(nullptr));
  EXPECT_FALSE(header.decode(tableBytes("")));
  // The first four bytes, "not ", read as a little-endian root offset give 544501614, far outside
  // a buffer of 16 bytes.
  EXPECT_FALSE(header.decode(tableBytes("not a flatbuffer")));
  EXPECT_TRUE(header.isChanged());
  EXPECT_EQ(QvauthRequestHeaderProto::fromData(nullptr), nullptr);
  EXPECT_EQ(QvauthRequestHeaderProto::fromData(tableBytes("\x04\x00\x00\x00")), nullptr);
}

// Every truncation of a valid buffer fails verification, except one that only drops the zero
// padding after the last string's terminator (the content is intact); every single-byte change
// either fails or reads without touching memory outside the buffer (run under ASan).
template <typename Decode>
void damageEveryByte(const std::string& valid, Decode decode) {
  // Counts the zeros at the end except the first of the run, which is the string's terminator. A
  // buffer ending in '1', 0, 0, 0 gives 2, so cuts by one or two bytes must still decode and any
  // shorter one must fail.
  size_t padding = 0;
  while (padding + 1 < valid.size() && valid[valid.size() - 1 - padding] == '\0' &&
         valid[valid.size() - 2 - padding] == '\0') {
    ++padding;
  }
  // Strings are padded to four bytes, so at most three zeros can follow the terminator. More would
  // mean that the buffer does not end in a string and the count is no guide.
  ASSERT_LT(padding, 4u);
  for (size_t n = 0; n < valid.size(); ++n) {
    auto cut = std::make_shared<std::string>(valid.substr(0, n));
    // Spare capacity behind the cut would hide a read past the end from ASan.
    cut->shrink_to_fit();
    EXPECT_EQ(decode(cut), n >= valid.size() - padding) << "truncated to " << n;
  }
  for (size_t i = 0; i < valid.size(); ++i) {
    // The masks flip the lowest bit, the highest bit and all bits: 0x04 becomes 0x05, 0x84 and
    // 0xfb.
    for (unsigned char x : {0x01, 0x80, 0xff}) {
      auto changed = std::make_shared<std::string>(valid);
      (*changed)[i] = static_cast<char>((*changed)[i] ^ x);
      // The result is ignored, since a changed letter inside a string still leaves a valid buffer.
      decode(changed);
    }
  }
}

TEST(ProtoHeader, DamagedHeadersFailWithoutACrash) {
  QvauthRequestHeaderProto built;
  built.setUsername(tableBytes("carol"));
  built.setIp(tableBytes("10.0.0.1"));
  built.setAuthMethod(tableBytes("SIMPLE"));
  built.setActionPath(tableBytes("vos://b/k"));
  damageEveryByte(*built.encode(), [](const Bytes& b) {
    auto h = QvauthRequestHeaderProto::fromData(b);
    if (!h) return false;
    // Fields are read lazily, so each getter has to be called for a bad offset to be followed at
    // all.
    h->getUsername();
    h->getIp();
    h->getAuthMethod();
    h->getActionPath();
    h->getActionType();
    h->getTimeout();
    h->getUserRequestHeaders();
    return true;
  });
}

TEST(ProtoEnvelope, CarriesHeaderAndPayloadBytes) {
  QvauthRequestHeaderProto header;
  header.setUsername(tableBytes("dave"));
  const Bytes headerBytes = header.encode();
  // The length is explicit because the literal starts with a zero byte, which would otherwise end
  // it at once.
  const Bytes payload = tableBytes(std::string("\x00\x01\xfe payload", 10));

  QvauthCheckPermissionRequestProto envelope;
  envelope.setRequestHeaderData(headerBytes);
  envelope.setMessage(payload);
  const Bytes bytes = envelope.encode();
  EXPECT_EQ(envelope.encode(), bytes);
  auto* root = flatbuffers::GetRoot<qvauth::fb::QvauthCheckPermissionRequest>(bytes->data());
  // Allows tables nested 64 deep and a million tables in all, and checks alignment. `GetRoot`
  // above only computes a pointer, so this has to pass before the fields are read.
  flatbuffers::Verifier verifier(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), 64, 1000000, true);
  ASSERT_TRUE(verifier.VerifyBuffer<qvauth::fb::QvauthCheckPermissionRequest>(nullptr));
  EXPECT_EQ(root->requestHeader()->str(), *headerBytes);
  EXPECT_EQ(root->message()->str(), *payload);

  auto back = envelope.getRequestHeader();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back->getUsername(), "dave");

  QvauthInitAuthRequestProto empty;
  EXPECT_EQ(empty.getRequestHeader(), nullptr);
  empty.setRequestHeaderData(tableBytes("garbage"));
  // Bytes that fail to decode give the same null as no bytes at all. The envelope still carries
  // them unchanged, as the JSON below shows.
  EXPECT_EQ(empty.getRequestHeader(), nullptr);
  EXPECT_EQ(requestJson(*empty.encode(), "qvauth.fb.QvauthInitAuthRequest"), "{\"requestHeader\":\"garbage\"}");
}

// The returned pointer keeps the encoded bytes alive after `old` is gone.
Bytes credentialBytes(const char* id, const char* secret, const char* token) {
  QvoxCloudCredentialTokenProto old;
  old.setAccessKeyId(tableBytes(id));
  old.setAccessKeySecret(tableBytes(secret));
  old.setAccessKeyToken(tableBytes(token));
  return old.encode();
}

// A request of action type 0 without force carries both scalars (written at their defaults).
TEST(ProtoToken, RequestWithoutPreviousCredentials) {
  QvoxGetAuthTokenRequestProto request;
  request.setUsername(tableBytes("erin"));
  request.setAuthMethod(tableBytes("SIMPLE"));
  request.setActionPath(tableBytes("vos://b/k"));
  request.setClientIp(tableBytes("10.1.2.3"));
  const Bytes bytes = request.encode();
  EXPECT_EQ(request.encode(), bytes);
  EXPECT_EQ(tokenJson(*bytes, "qvauth.fb.QvoxGetAuthTokenRequest"),
            "{\"username\":\"erin\",\"authMethod\":\"SIMPLE\",\"actionPath\":\"vos://b/k\",\"actionType\":0,"
            "\"forceUpdate\":false,\"clientIp\":\"10.1.2.3\"}");
}

TEST(ProtoToken, PreviousCredentialsTravelAsANestedBuffer) {
  QvoxGetAuthTokenRequestProto request;
  request.setUsername(tableBytes("erin"));
  request.setActionType(2);
  request.setForceUpdate(true);
  request.setOldTokenData(credentialBytes("AK-1", "SK-1", "TOKEN-1"));
  const Bytes bytes = request.encode();
  const auto* root = flatbuffers::GetRoot<qvauth::fb::QvoxGetAuthTokenRequest>(bytes->data());
  ASSERT_NE(root->oldToken(), nullptr);
  EXPECT_EQ(root->sessionId(), nullptr);
  // The nested bytes are a complete buffer with a root of their own, so flatc can read them alone,
  // given the credential table as root.
  EXPECT_EQ(tokenJson(root->oldToken()->str(), "qvauth.fb.QvoxCloudCredentialToken"),
            "{\"accessKeyId\":\"AK-1\",\"accessKeySecret\":\"SK-1\",\"accessKeyToken\":\"TOKEN-1\"}");
  EXPECT_EQ(root->actionType(), 2);
  EXPECT_TRUE(root->forceUpdate());
}

TEST(ProtoToken, RepliesAreVerifiedBeforeAnyRead) {
  flatbuffers::FlatBufferBuilder b;
  // The builder fills its buffer from the back, so the string created first ends it. "SK-R" and
  // its terminator take five bytes, padded to eight, which `damageEveryByte` counts as a padding
  // of 3.
  const auto secret = b.CreateString("SK-R");
  const auto id = b.CreateString("AK-R");
  qvauth::fb::QvoxGetAuthTokenReplyBuilder rb(b);
  rb.add_accessKeySecret(secret);
  rb.add_accessKeyId(id);
  b.Finish(rb.Finish());
  const std::string valid(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());

  auto reply = QvoxGetAuthTokenReplyProto::fromData(tableBytes(valid));
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(*reply->getAccessKeyId(), "AK-R");
  EXPECT_EQ(*reply->getAccessKeySecret(), "SK-R");
  EXPECT_EQ(reply->getSecurityToken(), nullptr);

  EXPECT_EQ(QvoxGetAuthTokenReplyProto::fromData(nullptr), nullptr);
  EXPECT_EQ(QvoxGetAuthTokenReplyProto::fromData(tableBytes("")), nullptr);
  EXPECT_EQ(QvoxGetAuthTokenReplyProto::fromData(tableBytes("no reply here")), nullptr);
  damageEveryByte(valid, [](const Bytes& bytes) {
    auto r = QvoxGetAuthTokenReplyProto::fromData(bytes);
    if (!r) return false;
    r->getAccessKeyId();
    r->getAccessKeySecret();
    r->getSecurityToken();
    return true;
  });
}

}  // namespace
