#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <vector>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_constants.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_permission.h"
#include "core/qvo_xattr.h"

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Text up to its first zero byte.
void writeString(Writer& writer, const QvoSharedString& value) {
  const char* text = value ? value->c_str() : "";
  writer.String(text, static_cast<rapidjson::SizeType>(std::strlen(text)));
}

void writeKey(Writer& writer, const QvoSharedString& name) { writer.Key(name->c_str()); }

QvoSharedString stringOf(const rapidjson::Value& value) {
  return QvoStrUtil::toPtr(std::string(value.GetString(), value.GetStringLength()));
}

bool named(const rapidjson::Value& name, const QvoSharedString& constant) {
  return name.GetStringLength() == constant->size() &&
         std::memcmp(name.GetString(), constant->data(), constant->size()) == 0;
}

std::shared_ptr<QvoXAttr> readXAttr(const rapidjson::Value& element) {
  auto xattr = std::make_shared<QvoXAttr>();
  if (!element.IsObject()) return xattr;
  for (const auto& member : element.GetObject()) {
    const auto& value = member.value;
    if (named(member.name, META_XATTR_NAME_KEY) && value.IsString()) {
      xattr->setName(stringOf(value));
    } else if (named(member.name, META_XATTR_NS_KEY) && value.IsInt()) {
      xattr->setNameSpace(value.GetInt());
    } else if (named(member.name, META_XATTR_VALUE_KEY) && value.IsString()) {
      xattr->setValue(stringOf(value));
    }
  }
  return xattr;
}

}  // namespace

QvoSharedString QvdcVosUtils::fileMetaInfoToJsonString(const std::shared_ptr<QvdcStoreHandleCtx>&,
                                                       const std::shared_ptr<QvoFileMetaInfo>& meta) {
  if (meta == nullptr) return QvoStrUtil::toPtr();
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  if (!QvoStrUtil::isEmpty(meta->getOwner())) {
    writeKey(writer, META_OWNER_KEY);
    writeString(writer, meta->getOwner());
  }
  if (!QvoStrUtil::isEmpty(meta->getGroup())) {
    writeKey(writer, META_GROUP_KEY);
    writeString(writer, meta->getGroup());
  }
  if (meta->getPermission() != nullptr) {
    writeKey(writer, META_PERMISSION_KEY);
    writer.Int(meta->getPermission()->toShort());
  }
  if (meta->getAtime() != -1) {
    writeKey(writer, META_ATIME_KEY);
    writer.Int64(meta->getAtime());
  }
  if (meta->getMtime() != -1) {
    writeKey(writer, META_MTIME_KEY);
    writer.Int64(meta->getMtime());
  }
  if (meta->getReplication() != 0) {
    writeKey(writer, META_REPLICATION_KEY);
    writer.Int(meta->getReplication());
  }
  if (meta->getBlockSize() != 0) {
    writeKey(writer, META_BLOCKSIZE_KEY);
    writer.Int64(meta->getBlockSize());
  }
  if (!QvoStrUtil::isEmpty(meta->getAclSpec())) {
    writeKey(writer, META_ACL_ENTRIES_KEY);
    writeString(writer, meta->getAclSpec());
  }
  const auto& xattrs = meta->getXAttrs();
  if (xattrs != nullptr && !xattrs->empty()) {
    writeKey(writer, META_XATTRS_KEY_KEY);
    writer.StartArray();
    for (const auto& xattr : *xattrs) {
      if (xattr == nullptr || QvoStrUtil::isEmpty(xattr->getName())) continue;
      writer.StartObject();
      writeKey(writer, META_XATTR_NAME_KEY);
      writeString(writer, xattr->getName());
      writeKey(writer, META_XATTR_NS_KEY);
      writer.Int(xattr->getNameSpace());
      writeKey(writer, META_XATTR_VALUE_KEY);
      writeString(writer, xattr->getValue());
      writer.EndObject();
    }
    writer.EndArray();
  }
  writer.EndObject();
  return QvoStrUtil::moveToPtr(base64Encode(std::string_view(buffer.GetString(), buffer.GetSize())));
}

std::shared_ptr<QvoFileMetaInfo> QvdcVosUtils::fileMetaInfoFromJsonString(
    const std::shared_ptr<QvdcStoreHandleCtx>& ctx, const QvoSharedString& text) {
  auto meta = std::make_shared<QvoFileMetaInfo>();
  const std::string& encoded = text ? *text : std::string();
  std::vector<unsigned char> decoded(encoded.size() + 1, 0);
  int n = base64Decode(decoded.data(), encoded.c_str(), static_cast<int>(encoded.size()),
                       static_cast<int>(decoded.size()));
  if (n < 0) {
    if (ctx) ctx->setError(QvoStatusCode::INVALID_VALUE, "Failed to decode meta info.");
    return meta;
  }
  rapidjson::Document document;
  // Iterative: a header nested deep cannot run the stack out.
  document.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(decoded.data()));
  if (document.HasParseError() || !document.IsObject()) {
    if (ctx) ctx->setError(QvoStatusCode::NOT_SUPPORTED, "failed to parse the json QvoString");
    return meta;
  }
  for (const auto& member : document.GetObject()) {
    const auto& name = member.name;
    const auto& value = member.value;
    if (named(name, META_OWNER_KEY) && value.IsString()) {
      meta->setOwner(stringOf(value));
    } else if (named(name, META_GROUP_KEY) && value.IsString()) {
      meta->setGroup(stringOf(value));
    } else if (named(name, META_PERMISSION_KEY) && value.IsInt()) {
      meta->setPermission(std::make_shared<QvoFilePermission>(static_cast<int16_t>(value.GetInt())));
    } else if (named(name, META_ATIME_KEY) && value.IsInt64()) {
      meta->setAtime(value.GetInt64());
    } else if (named(name, META_MTIME_KEY) && value.IsInt64()) {
      meta->setMtime(value.GetInt64());
    } else if (named(name, META_BLOCKSIZE_KEY) && value.IsInt64()) {
      meta->setBlockSize(value.GetInt64());
    } else if (named(name, META_REPLICATION_KEY) && value.IsInt()) {
      meta->setReplication(static_cast<int16_t>(value.GetInt()));
    } else if (named(name, META_ACL_ENTRIES_KEY) && value.IsString()) {
      meta->setAclSpec(stringOf(value));
    } else if (named(name, META_XATTRS_KEY_KEY) && value.IsArray()) {
      auto list = std::make_shared<QvoXAttrList>();
      for (const auto& element : value.GetArray()) list->push_back(readXAttr(element));
      meta->setXAttrs(list);
    }
  }
  return meta;
}
