// Credential replies as the client reads them: the token service's assume-role documents (both
// roots), the JSON key documents of the metadata service and of secret files, the namespace
// gateway's assume-role JSON, and the vendor's file-metadata header (Base64 JSON), given both
// as sent and with the input as the JSON inside it.
//
// Each reading is held to an independent reading of the same bytes: the XML documents to expat's
// (fuzz_xml_tree.h; the first child of a name under the operation's root, the document given up
// when it nests deeper than 128), the JSON ones to nlohmann/json's (fuzz_json_tree.h) under each
// reader's rules: which member of a name counts (the key documents take the first, the others
// the last), a member of another type than the reader takes is passed over, numbers taken only
// as integers within the reader's range. A reader that keeps another key, secret, token or
// field than the bytes give, or refuses what they give (or the reverse), aborts. Texts neither
// reading accepts, and JSON with a member name twice in one object (nlohmann/json keeps one), are
// not judged.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ccapi/qvfs_status.h"
#include "core/auth/qvo_auth_sts_assume_role_response.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/meta/qvfs_namespace_messages.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvcom_base64.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_permission.h"
#include "core/qvo_xattr.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "fuzz_fields.h"
#include "fuzz_input.h"
#include "fuzz_json_tree.h"
#include "fuzz_text_rules.h"
#include "fuzz_xml_tree.h"

namespace {

using qvo::fuzz::Fields;
using qvo::fuzz::got;
using qvo::fuzz::putText;
using qvo::fuzz::sameFields;
using JValue = qvo::fuzz::json::Value;
using Text = std::optional<std::string>;


// Object members of the name, in order.
std::vector<const JValue*> members(const JValue& object, std::string_view name) {
  std::vector<const JValue*> out;
  if (object.type != JValue::kObject) return out;
  for (std::size_t i = 0; i < object.items.size(); ++i) {
    if (object.keys[i] == name) out.push_back(&object.items[i]);
  }
  return out;
}

// Whether some object holds a member name twice.
bool repeatsAName(const JValue& v) {
  if (v.type == JValue::kObject) {
    for (std::size_t i = 0; i < v.keys.size(); ++i) {
      for (std::size_t k = i + 1; k < v.keys.size(); ++k) {
        if (v.keys[i] == v.keys[k]) return true;
      }
    }
  }
  for (const JValue& item : v.items) {
    if (repeatsAName(item)) return true;
  }
  return false;
}

// The text read as JSON for judging; false when it is not judged.
bool judgedJson(std::string_view text, JValue& out, bool& accepted, bool bom) {
  const auto reading = qvo::fuzz::json::read(text, out, bom);
  accepted = reading == qvo::fuzz::json::Reading::kRead;
  return reading != qvo::fuzz::json::Reading::kUnjudged && (!accepted || !repeatsAName(out));
}

// ---- The token service's assume-role documents (XML)

template <class Response>
void readStsReply(const std::string& body, const char* root) {
  Response response;
  response.parseXml(body);
  const auto d = qvo::fuzz::xml::read(body);
  if (!d.wellFormed || (d.doctype && !d.doctypeAsRapidXml)) return;
  // The root must carry the operation's name; a document nesting deeper than 128 is given up.
  const auto* r = d.depth <= 128 && d.root()->name == root ? d.root() : nullptr;
  Fields w, g;
  if (r != nullptr) {
    const auto* id = d.child(r, "RequestId");
    putText(w, "requestId", id ? Text(id->value) : std::nullopt);
    const auto* user = d.child(r, "AssumedRoleUser");
    w.flag("assumedRole", user != nullptr);
    if (user) {
      w.text("arn", d.valueOf(user, "Arn"));
      w.text("assumedRoleId", d.valueOf(user, "AssumedRoleId"));
    }
    const auto* credentials = d.child(r, "Credentials");
    w.flag("credentials", credentials != nullptr);
    if (credentials) {
      for (const char* name : {"AccessKeyId", "AccessKeySecret", "SecurityToken", "Expiration"}) {
        w.text(name, d.valueOf(credentials, name));
      }
    }
  } else {
    putText(w, "requestId", std::nullopt);
    w.flag("assumedRole", false);
    w.flag("credentials", false);
  }
  putText(g, "requestId", got(response.getRequestId()));
  g.flag("assumedRole", response.getAssumedRole() != nullptr);
  if (const auto& user = response.getAssumedRole()) {
    g.text("arn", user->getArn());
    g.text("assumedRoleId", user->getAssumedRoleId());
  }
  g.flag("credentials", response.getCredentials() != nullptr);
  if (const auto& c = response.getCredentials()) {
    g.text("AccessKeyId", c->getAccessKeyId());
    g.text("AccessKeySecret", c->getAccessKeySecret());
    g.text("SecurityToken", c->getSecurityToken());
    g.text("Expiration", c->getExpiration());
  }
  sameFields(w, g, root);
}

// ---- The JSON key documents: the first member of each name, when it is a string

void readJsonKeys(const std::string& text) {
  const auto keys = QvoCorvaneMetaClient::readJsonKeys(text);
  JValue doc;
  bool accepted = false;
  if (!judgedJson(text, doc, accepted, true)) return;
  Fields w, g;
  for (const char* name : {"AccessKeyId", "AccessKeySecret", "SecurityToken"}) {
    const auto found = members(doc, name);
    putText(w, name, accepted && !found.empty() && found[0]->type == JValue::kString ? Text(found[0]->text) : std::nullopt);
  }
  putText(g, "AccessKeyId", got(keys.accessKeyId));
  putText(g, "AccessKeySecret", got(keys.accessKeySecret));
  putText(g, "SecurityToken", got(keys.securityToken));
  sameFields(w, g, "readJsonKeys");
}

// ---- The gateway's assume-role JSON

void readGatewayReply(const std::string& body) {
  QvfsGatewayGetAssumeRoleTokenResponse response;
  response.setBody(std::make_shared<std::string>(body));
  response.parseResponse();
  JValue doc;
  bool accepted = false;
  if (!judgedJson(body, doc, accepted, true)) return;

  // Members in order, the last of a name counting; a value of another type is passed over. In
  // an object, the first string member of a name counts.
  auto firstString = [](const JValue& object, std::string_view name) -> const JValue* {
    for (const JValue* v : members(object, name)) {
      if (v->type == JValue::kString) return v;
    }
    return nullptr;
  };
  // The record starts with empty texts.
  Text requestId = std::string(), roleId = std::string(), arn = std::string(), keyId, secret, token, expiration;
  bool credentials = false;
  if (accepted && doc.type == JValue::kObject) {
    for (std::size_t i = 0; i < doc.items.size(); ++i) {
      const std::string& name = doc.keys[i];
      const JValue& value = doc.items[i];
      if (name == "RequestId" && value.type == JValue::kString) requestId = value.text;
      if (name == "AssumedRoleUser" && value.type == JValue::kObject) {
        if (const JValue* v = firstString(value, "AssumedRoleId")) roleId = v->text;
        if (const JValue* v = firstString(value, "Arn")) arn = v->text;
      }
      if (name == "Credentials" && value.type == JValue::kObject && firstString(value, "AccessKeyId")) {
        credentials = true;
        keyId = firstString(value, "AccessKeyId")->text;
        const JValue* s = firstString(value, "AccessKeySecret");
        const JValue* t = firstString(value, "SecurityToken");
        const JValue* e = firstString(value, "Expiration");
        secret = s ? s->text : std::string();
        token = t ? t->text : std::string();
        expiration = e ? e->text : std::string();
      }
    }
  }
  Fields w, g;
  const auto status = response.getQvfsStatus();
  w.number("code", !accepted ? QVFS_NOT_SUPPORTED : credentials ? QVFS_OK : QVFS_CORRUPTION);
  g.number("code", status->code());
  if (credentials) {
    putText(w, "requestId", requestId);
    putText(w, "assumedRoleId", roleId);
    putText(w, "arn", arn);
    putText(w, "AccessKeyId", keyId);
    putText(w, "AccessKeySecret", secret);
    putText(w, "SecurityToken", token);
    w.number("expiration", qvo::fuzz::isoMillis(*expiration));
  }
  if (status->isOk()) {
    putText(g, "requestId", got(response.getRequestId()));
    putText(g, "assumedRoleId", got(response.getAssumeRoleId()));
    putText(g, "arn", got(response.getAssumeRoleArn()));
    const auto& c = response.getCredentialInfo();
    putText(g, "AccessKeyId", got(c->getAccessKeyId()));
    putText(g, "AccessKeySecret", got(c->getAccessKeySecret()));
    putText(g, "SecurityToken", got(c->getSecurityToken()));
    g.number("expiration", response.getExpiration());
  }
  sameFields(w, g, "the gateway reply");
}

// ---- The vendor's file-metadata record: Base64 of a JSON object

void putMeta(Fields& f, const Text& owner, const Text& group, int64_t permission, int64_t atime, int64_t mtime,
             int64_t blockSize, int64_t replication, const Text& acl) {
  putText(f, "owner", owner);
  putText(f, "group", group);
  f.number("permission", permission);
  f.number("atime", atime);
  f.number("mtime", mtime);
  f.number("blockSize", blockSize);
  f.number("replication", replication);
  putText(f, "acls", acl);
}

void readFileMeta(const std::string& encoded) {
  auto ctx = std::make_shared<QvdcStoreHandleCtx>();
  const auto meta = QvdcVosUtils::fileMetaInfoFromJsonString(ctx, std::make_shared<std::string>(encoded));

  // The JSON is the decoded text up to its first NUL.
  const auto decoded = qvo::fuzz::vendorBase64(encoded);
  JValue doc;
  bool accepted = false;
  if (decoded && !judgedJson(qvo::fuzz::cText(*decoded), doc, accepted, false)) return;
  const QvoFileMetaInfo empty;
  Text owner = got(empty.getOwner()), group = got(empty.getGroup()), acl = got(empty.getAclSpec());
  int64_t permission = -1, atime = empty.getAtime(), mtime = empty.getMtime(), blockSize = empty.getBlockSize();
  int64_t replication = empty.getReplication();
  int64_t code = 0;
  Fields xattrs;
  bool hasXattrs = false;
  if (!decoded) {
    code = QvoStatusCode::INVALID_VALUE;
  } else if (!accepted || doc.type != JValue::kObject) {
    code = QvoStatusCode::NOT_SUPPORTED;
  } else {
    for (std::size_t i = 0; i < doc.items.size(); ++i) {
      const std::string& name = doc.keys[i];
      const JValue& v = doc.items[i];
      if (name == "owner" && v.type == JValue::kString) owner = v.text;
      if (name == "group" && v.type == JValue::kString) group = v.text;
      if (name == "permission" && v.isInt32()) permission = QvoFilePermission(static_cast<int16_t>(v.asInt64())).toShort();
      if (name == "atime" && v.isInt64()) atime = v.asInt64();
      if (name == "mtime" && v.isInt64()) mtime = v.asInt64();
      if (name == "blockSize" && v.isInt64()) blockSize = v.asInt64();
      if (name == "replication" && v.isInt32()) replication = static_cast<int16_t>(v.asInt64());
      if (name == "acls" && v.type == JValue::kString) acl = v.text;
      if (name == "xattrs" && v.type == JValue::kArray) {
        // Each element: its members in order, the last of a name counting.
        hasXattrs = true;
        xattrs = Fields();
        xattrs.number("xattrs.count", static_cast<int64_t>(v.items.size()));
        for (std::size_t k = 0; k < v.items.size(); ++k) {
          const JValue& e = v.items[k];
          Text xname, xvalue;
          int64_t ns = 0;
          for (std::size_t m = 0; e.type == JValue::kObject && m < e.items.size(); ++m) {
            if (e.keys[m] == "xattrname" && e.items[m].type == JValue::kString) xname = e.items[m].text;
            if (e.keys[m] == "xattrns" && e.items[m].isInt32()) ns = e.items[m].asInt64();
            if (e.keys[m] == "xattrvalue" && e.items[m].type == JValue::kString) xvalue = e.items[m].text;
          }
          const std::string at = "xattrs[" + std::to_string(k) + "]";
          putText(xattrs, at + ".name", xname);
          xattrs.number(at + ".ns", ns);
          putText(xattrs, at + ".value", xvalue);
        }
      }
    }
  }
  Fields w, g;
  w.number("code", code);
  g.number("code", ctx->getStatus() ? ctx->getStatus()->code() : -1);
  putMeta(w, owner, group, permission, atime, mtime, blockSize, replication, acl);
  putMeta(g, got(meta->getOwner()), got(meta->getGroup()), meta->getPermission() ? meta->getPermission()->toShort() : -1,
          meta->getAtime(), meta->getMtime(), meta->getBlockSize(), meta->getReplication(), got(meta->getAclSpec()));
  w.flag("xattrs", hasXattrs);
  g.flag("xattrs", meta->getXAttrs() != nullptr);
  for (const auto& line : xattrs.lines()) w.put(line.first, line.second);
  if (const auto& list = meta->getXAttrs()) {
    g.number("xattrs.count", static_cast<int64_t>(list->size()));
    for (std::size_t k = 0; k < list->size(); ++k) {
      const std::string at = "xattrs[" + std::to_string(k) + "]";
      putText(g, at + ".name", got((*list)[k]->getName()));
      g.number(at + ".ns", (*list)[k]->getNameSpace());
      putText(g, at + ".value", got((*list)[k]->getValue()));
    }
  }
  sameFields(w, g, "the file-metadata record");
}

std::string base64Of(const std::string& text) {
  std::string encoded(QvcomBase64Util::base64EncodeMaxLength(text.size()), '\0');
  encoded.resize(QvcomBase64Util::base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                               encoded.data()));
  return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 6);
  const std::string& b = in.body;
  switch (in.pick) {
    case 0: readStsReply<QvoAuthStsAssumeRoleResponse>(b, "AssumeRoleResponse"); break;
    case 1: readStsReply<QvoAuthStsAssumeRoleWithServiceIdentityResponse>(b, "AssumeRoleWithServiceIdentityResponse"); break;
    case 2: readJsonKeys(b); break;
    case 3: readGatewayReply(b); break;
    case 4: readFileMeta(b); break;
    case 5: readFileMeta(base64Of(b)); break;
  }
  return 0;
}
