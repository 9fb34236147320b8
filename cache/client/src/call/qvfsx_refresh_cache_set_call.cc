/*
 * Reads an XML file of cache-set definitions and sends the complete list to the service in one
 * refresh request. The file is loaded into memory and parsed, and each element becomes a cache-set
 * record whose path is converted through a callback supplied by execute. The work is all or
 * nothing up to the request: the first bad name, path or policy empties the list and nothing is
 * sent. Failures travel back in a ReadFailure, where code 0 means that the path callback has
 * already recorded the error in the call's state.
 */
#include "call/qvfsx_refresh_cache_set_call.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>

#include "common/qvfsx_cache_set_info.h"
#include "common/qvfsx_error_code_parser.h"
#include "context/qvfsx_context.h"
#include "core/qvcom_file_util.h"
#include "core/qvcom_xml_reply.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "corecall/admin/qvfsx_client_admin_calls.h"
#include "fbproto/qvfsx_fs_proto.h"
#include "fbproto/qvfsx_records_proto.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using Node = rapidxml::xml_node<char>;

constexpr char kReservedName[] = "default";
constexpr char kReservedNameRefused[] = "cant't set cacheset name to default which used by system default cacheset";
constexpr char kUnrecognized[] = "cacheset xml file is unrecognized";

// The cast matters because isspace is undefined for negative char values, which bytes above 127
// can be.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length is passed explicitly because rapidxml values need not be zero-terminated; the result
// is a copy that does not depend on the parsed buffer.
StrPtr textOf(const Node* node) { return std::make_shared<std::string>(node->value(), node->value_size()); }

// The optionally signed decimal digits at the start of the text after its blanks; 0 without
// digits, the nearest bound of int32 when the number lies beyond it.
int32_t integerOf(const Node* node) {
  const std::string text(node->value(), node->value_size());
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // One more than the int32 maximum, which is the magnitude of the int32 minimum, so that
  // -2147483648 can still be represented.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    // Capping at every digit keeps the int64 from overflowing however long the number is. For
    // 3000000000 the value stops at 2147483648 and the clamp below makes it 2147483647; with a
    // minus sign it becomes -2147483648.
    value = std::min(kLimit, value * 10 + (text[i] - '0'));
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The longest decimal number (sign, digits, fraction, exponent) at the start of the text after
// its blanks; 0 without one. Hexadecimal, infinite and NaN spellings are not numbers here.
float decimalOf(const Node* node) {
  const std::string text(node->value(), node->value_size());
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    std::size_t j = i + 1;
    std::size_t fraction = 0;
    for (; j < text.size() && isDigit(text[j]); ++j) ++fraction;
    // A point counts only with a digit on at least one side: "5." and ".5" are accepted, while a
    // lone "." leaves digits at 0 and gives 0.
    if (digits + fraction > 0) {
      digits += fraction;
      i = j;
    }
  }
  if (digits == 0) return 0.0f;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // The exponent is taken only if a digit follows it, so "2e+" is read as 2 and "1.5e3abc" as
    // 1500.
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  // Only the span checked above reaches strtof, which would otherwise also accept hexadecimal,
  // infinity and NaN spellings. "0x10" therefore gives 0, because the scan stops at the x.
  return std::strtof(text.substr(start, i - start).c_str(), nullptr);
}

bool isElement(const Node* node) { return node->type() == rapidxml::node_element; }

// The name in an optional element converted by `convert` and given to `set`; false with the
// converter's 14120 in `failure`.
template <typename Value, typename Convert, typename Set>
bool readNamed(const Node* node, Convert convert, Set set, QvfsxRefreshCacheSetCall::ReadFailure& failure) {
  // An absent element is no error; the record keeps its default.
  if (node == nullptr) return true;
  // The converter reports into a scratch context, whose code and message are then moved to
  // failure, so no caller context is touched.
  auto scratch = std::make_shared<QvoHandleCtx>();
  Value v{};
  if (!convert(textOf(node), v, scratch)) {
    failure.code = scratch->getErrCode();
    failure.message = scratch->getErrMsg();
    return false;
  }
  set(v);
  return true;
}

// A policy element with its children `type` (a name) and `interval` (an integer), each optional;
// nothing without the element.
template <typename Policy, typename Convert, typename SetPolicy, typename SetInterval>
bool readTimedPolicy(const Node* policy, Convert convert, SetPolicy setPolicy, SetInterval setInterval,
                     QvfsxRefreshCacheSetCall::ReadFailure& failure) {
  if (policy == nullptr) return true;
  if (!readNamed<Policy>(policy->first_node("type"), convert, setPolicy, failure)) return false;
  // The interval is applied even when the type element is absent, in which case the policy keeps
  // its default.
  if (const Node* n = policy->first_node("interval")) setInterval(integerOf(n));
  return true;
}

// One cache-set element onto a record with the defaults; false with the failure.
bool readCacheSet(const Node* root, const Node* element, const QvfsxRefreshCacheSetCall::PathResolver& resolve,
                  QvfsxCacheSetInfo& set, QvfsxRefreshCacheSetCall::ReadFailure& failure) {
  if (const Node* name = element->first_node("name")) {
    auto text = textOf(name);
    // The match is exact and case-sensitive, and a set without a name element is not refused here.
    if (*text == kReservedName) {
      failure.code = QvfsxErrorCode::kNotSupported;
      failure.message = std::make_shared<std::string>(kReservedNameRefused);
      return false;
    }
    set.setName(std::move(text));
  }
  if (const Node* path = element->first_node("path")) {
    auto text = textOf(path);
    StrPtr realPath;
    // The callback has stored its own error, so code 0 tells the caller to leave that status
    // alone.
    if (!resolve(text, realPath)) {
      failure.code = 0;
      failure.message.reset();
      return false;
    }
    set.setPath(std::move(text));
    set.setRealPath(std::move(realPath));
  }
  using Info = QvfsxCacheSetInfo;
  // The && chain stops at the first name that does not convert, so failure describes that one.
  // Values set before it stay in the record, which the caller then drops.
  const bool named =
      readNamed<QvfsxCacheStrategy>(element->first_node("cacheStrategy"), Info::convertCacheStrategy,
                                    [&](QvfsxCacheStrategy v) { set.setCacheStrategy(v); }, failure) &&
      readTimedPolicy<QvfsxMetaPolicy>(
          element->first_node("metaPolicy"), Info::convertMetaPolicy, [&](QvfsxMetaPolicy v) { set.setMetaPolicy(v); },
          [&](int32_t v) { set.setMetaPolicyTTL(v); }, failure) &&
      readTimedPolicy<QvfsxEvictPolicy>(
          element->first_node("evictPolicy"), Info::convertEvictPolicy,
          [&](QvfsxEvictPolicy v) { set.setEvictPolicy(v); }, [&](int32_t v) { set.setEvictTtlSecond(v); }, failure) &&
      readNamed<QvfsxReadPolicy>(element->first_node("readPolicy"), Info::convertReadPolicy,
                                 [&](QvfsxReadPolicy v) { set.setReadPolicy(v); }, failure) &&
      readNamed<QvfsxWritePolicy>(element->first_node("writePolicy"), Info::convertWritePolicy,
                                  [&](QvfsxWritePolicy v) { set.setWritePolicy(v); }, failure) &&
      readNamed<QvfsxPreadPolicy>(root->first_node("preadPolicy"), Info::convertPreadPolicy,
                                  [&](QvfsxPreadPolicy v) { set.setPreadPolicy(v); }, failure);
  if (!named) return false;
  // Like preadPolicy above, this is looked up under the root and not in the set's own element, so
  // each set of the file gets the same value.
  if (const Node* n = root->first_node("preadThreshold")) set.setPreadThreshold(decimalOf(n));
  if (const Node* n = element->first_node("readCacheReplica")) set.setReadCacheReplica(integerOf(n));
  if (const Node* n = element->first_node("writeCacheReplica")) set.setWriteCacheReplica(integerOf(n));
  return true;
}

// The whole file as a zero-terminated text; false when it cannot be opened or read.
bool loadFile(const std::string& path, std::string& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[64 * 1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) out.append(buffer, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells the two apart and
  // must be asked before fclose.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

}  // namespace

bool QvfsxRefreshCacheSetCall::readCacheSets(char* text, const PathResolver& resolve, SetList& out,
                                             ReadFailure& failure) {
  // Cleared first and again on failure, so the caller sees either the full list or an empty one.
  out.clear();
  rapidxml::xml_document<char> doc;
  try {
    QvcomXmlReply::parse(doc, text);
  } catch (const std::exception& e) {
    // The parser's own error ("expected <", "unexpected end of data", ...), or its pool's.
    failure.code = QvfsxErrorCode::kInvalidArgument;
    failure.message = std::make_shared<std::string>(e.what());
    return false;
  }
  const Node* root = doc.first_node("cachesets");
  if (root == nullptr) {
    failure.code = QvfsxErrorCode::kCacheSetFileUnrecognized;
    failure.message = std::make_shared<std::string>(kUnrecognized);
    return false;
  }
  // The first set is found by name, but next_sibling() then takes siblings of whatever name, and
  // isElement drops comments and other non-element nodes. A root without a cacheset element
  // succeeds with an empty list.
  const Node* element = root->first_node("cacheset");
  for (; element != nullptr; element = element->next_sibling()) {
    if (!isElement(element)) continue;
    auto set = std::make_shared<QvfsxCacheSetInfo>();
    if (!readCacheSet(root, element, resolve, *set, failure)) {
      out.clear();
      return false;
    }
    out.push_back(std::move(set));
  }
  return true;
}

void QvfsxRefreshCacheSetCall::execute(Ctx ctx) {
  // Result and state are reset so that a repeated execute does not show the outcome of the run
  // before.
  _result = false;
  _state.clear();
  const std::string path = _filePath ? *_filePath : std::string();
  // This only prints a notice; the refusal comes from loadFile further down.
  if (!QvcomFileUtil::checkFile(path.c_str())) std::cerr << path << " Not Exist" << std::endl;
  auto runtime = ctx ? ctx->getClientMain() : nullptr;
  if (!runtime) {
    setStatus(QvfsxErrorCode::kInvalidArgument, std::make_shared<std::string>("Store context is not a cache store context."));
    return;
  }

  std::string text;
  if (!loadFile(path, text)) {
    setStatus(QvfsxErrorCode::kInvalidArgument, std::make_shared<std::string>("cannot open file " + path));
    return;
  }
  SetList sets;
  ReadFailure failure;
  // Converts a set's path and reports success by the call's own state, where the conversion leaves
  // its error. It relies on the state having been cleared above.
  const PathResolver resolve = [&](const StrPtr& setPath, StrPtr& realPath) {
    checkAndConvertPath4Cacheset(ctx, setPath, realPath);
    return _state.isOk();
  };
  // The parser gets the string's own mutable buffer, so text has to outlive this call.
  if (!readCacheSets(text.data(), resolve, sets, failure)) {
    if (failure.code == QvfsxErrorCode::kCacheSetFileUnrecognized) {
      // Kept as the internal code, as the refresh has always reported it.
      _state.errCode = failure.code;
      _state.errMsg = failure.message;
    } else if (failure.code != 0) {
      // Reached for errors found while parsing or converting names; with code 0 the state already
      // holds the path error and is not overwritten.
      setStatus(failure.code, failure.message);
    }
    LOG(WARNING) << "Cache set file " << path << " refused: " << (_state.errMsg ? *_state.errMsg : std::string());
    return;
  }

  auto statuses = std::make_shared<std::vector<std::shared_ptr<QvfsxCacheSetProto>>>();
  statuses->reserve(sets.size());
  for (const auto& set : sets) statuses->push_back(set->toProto());
  auto list = std::make_shared<QvfsxCacheSetListProto>();
  list->setStatuses(std::move(statuses));
  auto table = std::make_shared<QvfsxNssRefreshCacheSetRequestProto>();
  // The sets travel as one encoded list inside the request, so the list must be complete before it
  // is encoded.
  table->setCacheSetsData(list->encode());
  table->setRequestHeaderData(makeHeaderData(ctx));

  auto call = std::make_shared<QvfsxClientRefreshCacheSetCall>(runtime);
  auto request = std::make_shared<QvfsxSimpleRequest>(table);
  call->setRequestObject(request);
  call->execute();
  call->waitFinish();
  _result = call->isSuccess();
  // Set on success as well as on failure, so the state always reflects the service's answer once
  // the request has been made.
  setStatus(request->getErrorCode(), request->getErrorMessage());
}
