#include "core/kyt/coreimpl/kyt_client_impl.h"

#include <google/protobuf/message.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/kyt/coreimpl/kyt_api_names.h"
#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_helper.h"
#include "core/kyt/coreimpl/kyt_protocol_builder.h"
#include "core/vev2_glog.h"

namespace corvane::columba {

namespace {

const std::string kKYTContentMD5 = "x-kyt-contentmd5";
const std::string kKYTDate = "x-kyt-date";
const std::string kKYTAPIVersion = "x-kyt-apiversion";
const std::string kAPIVersion = "2015-12-31";
const std::string kKYTAccessKeyId = "x-kyt-accesskeyid";
const std::string kKYTStsToken = "x-kyt-ststoken";
const std::string kKYTInstanceName = "x-kyt-instancename";
const std::string kKYTTraceId = "x-kyt-sdk-traceid";
const std::string kUserAgent = "UserAgent";
const std::string kSDKUserAgent = "PYX TarvoFS";
const std::string kKYTSignature = "x-kyt-signature";
const std::string kKYTHeaderPrefix = "x-kyt-";
const std::string kKYTRequestId = "x-kyt-requestid";
const std::string kKYTTraceInfo = "x-kyt-traceinfo";
const std::string kErrorCode_CorruptedResponse = "KYTCorruptedResponse";
const std::string kProfPreProcess = "PRE_PROCESS";
const std::string kProfSendRequest = "SEND_REQUEST";
const std::string kProfPostProcess = "POST_PROCESS";
const std::string kProfFinishProcess = "FINISH_PROCESS";
// Stands in for a security token in verbose records.
const std::string kTokenMask = "******";

constexpr int32_t kDebugLevel = 99;

std::mutex& sleepMutex() {
  static std::mutex mutex;
  return mutex;
}

KytSleepFunction& sleepFunction() {
  static KytSleepFunction function;
  return function;
}

bool verbose() { return VLOG_IS_ON(kDebugLevel); }

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]";
}

struct InnerError {
  enum ErrorLevel { kNoError = 0, kCorruptedResponse = 1, kMissingHeader = 2 };
  InnerError() = default;
  InnerError(ErrorLevel level, std::string message) : Level(level), Message(std::move(message)) {}
  ErrorLevel Level = kNoError;
  std::string Message;
};

// Gives the borrowed connection back to the pool when the call ends, whichever way.
class ScopedConnection {
 public:
  ScopedConnection(HttpClient* pool, HttpConnection* connection) : mPool(pool), mConnection(connection) {}
  ~ScopedConnection() {
    try {
      mPool->AddConnection(mConnection);
    } catch (...) {
    }
  }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;

 private:
  HttpClient* mPool;
  HttpConnection* mConnection;
};

bool IsBatchOperation(const std::string& action) { return action == kAPIBatchGetRow || action == kAPIBatchWriteRow; }

bool IsSuccessfulResponse(int64_t status) { return status >= 200 && status < 300; }

std::string base64Of(const std::string& bytes) {
  std::string text;
  KYTHelper::Base64Encode(bytes, &text);
  return text;
}

template <typename Context>
void logCheckFailure(const Context& context, const std::string& message) {
  LOG(WARNING) << "Response Info ## [Action]: " << context.Action << " [Status]: " << context.Response.HttpStatus
               << " [RetryCount]: " << context.RetryCount << " [RequestId]: " << context.Response.RequestId
               << " [TraceId]: " << context.Response.TraceId << " [ErrorMessage]: " << message;
}

template <typename Context>
InnerError ParseRequestId(Context& context, const std::map<std::string, std::string>& headers) {
  static const std::string kErrMsg = "No x-kyt-requestid in response header.";
  const auto it = headers.find(kKYTRequestId);
  if (it == headers.end()) {
    logCheckFailure(context, kErrMsg);
    return InnerError(InnerError::kMissingHeader, kErrMsg);
  }
  context.Response.RequestId = it->second;
  return InnerError();
}

template <typename Context>
InnerError ValidateContent(Context& context, const std::map<std::string, std::string>& headers) {
  static const std::string kErrNoContentMd5 = "No x-kyt-contentmd5 in response header.";
  static const std::string kErrContentCorruption = "Response content MD5 mismatch.";
  const auto it = headers.find(kKYTContentMD5);
  if (it == headers.end()) {
    logCheckFailure(context, kErrNoContentMd5);
    return InnerError(InnerError::kMissingHeader, kErrNoContentMd5);
  }
  std::string digest;
  KYTHelper::MD5String(context.Connection->GetResponseBody(), &digest);
  std::string actual;
  KYTHelper::Base64Encode(digest, &actual);
  if (actual == it->second) return InnerError();
  logCheckFailure(context, kErrContentCorruption + "[ExpectDigest]: " + it->second + "[ActualDigest]: " + actual);
  return InnerError(InnerError::kCorruptedResponse, kErrContentCorruption);
}

template <typename Context>
void LogTraceInfo(Context& context, const std::map<std::string, std::string>& headers) {
  const auto it = headers.find(kKYTTraceInfo);
  if (it == headers.end()) return;
  context.Response.TraceInfo = it->second;
  LOG(INFO) << "Trace Info ## [Action]: " << context.Action << " [RequestId]: " << context.Response.RequestId
            << " [TraceId]: " << context.Response.TraceId << " [TraceInfo]: " << context.Response.TraceInfo;
}

// The request id, digest and trace-info steps shared by both kinds of reply.
template <typename Context>
InnerError CheckHeaders(Context& context, const std::map<std::string, std::string>& headers, bool checkDigest) {
  context.Response.ErrorCode.clear();
  context.Response.ErrorMessage.clear();
  context.Response.RequestId.clear();
  InnerError error = ParseRequestId(context, headers);
  if (error.Level != InnerError::kNoError) return error;
  if (checkDigest) {
    error = ValidateContent(context, headers);
    if (error.Level != InnerError::kNoError) return error;
  }
  LogTraceInfo(context, headers);
  return InnerError();
}

template <typename Context>
InnerError ParseSuccessfulResponse(Context& context, const std::map<std::string, std::string>& headers,
                                   bool checkDigest) {
  InnerError error = CheckHeaders(context, headers, checkDigest);
  if (error.Level != InnerError::kNoError) return error;
  KYTProtocolBuilder::ParseProtobufResponse(context.Connection->GetResponseBody(), &context.Result,
                                            &context.ProtoResponse);
  if (context.ProtoResponse && verbose()) {
    LOG(INFO) << "[DEBUG] Response Info ## [Action]: " << context.Action
              << " [RequestId]: " << context.Response.RequestId << " [TraceId]: " << context.Response.TraceId;
  }
  return InnerError();
}

template <typename Context>
InnerError ParseErroneousResponse(Context& context, const std::map<std::string, std::string>& headers,
                                  bool checkDigest) {
  InnerError error = CheckHeaders(context, headers, checkDigest);
  if (error.Level != InnerError::kNoError) return error;
  Error reply;
  KYTProtocolBuilder::ParseErrorResponse(context.Connection->GetResponseBody(), &reply, &context.ProtoResponse);
  context.Response.ErrorCode = reply.GetCode();
  context.Response.ErrorMessage = reply.GetMessage();
  LOG(WARNING) << "Response Info ## [Action]: " << context.Action << " [Status]: " << context.Response.HttpStatus
               << " [RetryCount]: " << context.RetryCount << " [RequestId]: " << context.Response.RequestId
               << " [TraceId]: " << context.Response.TraceId << " [ErrorCode]: " << context.Response.ErrorCode
               << " [ErrorMessage]: " << context.Response.ErrorMessage;
  return InnerError();
}

}  // namespace

void SetKytSleepFunction(KytSleepFunction sleep) {
  std::lock_guard<std::mutex> lock(sleepMutex());
  sleepFunction() = std::move(sleep);
}

void KytSleep(std::chrono::microseconds duration) {
  KytSleepFunction sleep;
  {
    std::lock_guard<std::mutex> lock(sleepMutex());
    sleep = sleepFunction();
  }
  if (sleep) {
    sleep(duration);
  } else if (duration.count() > 0) {
    std::this_thread::sleep_for(duration);
  }
}

std::string ClientConfiguration::ToString() const {
  std::ostringstream out;
  out << "MaxConnections: " << MaxConnections << "\n"
      << "ConnectTimeoutInMS: " << ConnectTimeoutInMS << "\n"
      << "RequestTimeoutInMS: " << RequestTimeoutInMS << "\n"
      << "ClientTracerThresholdInMS: " << ClientTracerThresholdInMS << "\n"
      << "EnableCheckResponseMD5: " << (EnableCheckResponseMD5 ? 1 : 0) << "\n"
      << "EnableKeepAlive: " << (EnableKeepAlive ? 1 : 0) << "\n"
      << "RetryMaxTimes: " << RetryMaxTimes << "\n"
      << "RetryIntervalInMS: " << RetryIntervalInMS << "\n"
      << "QuorleAddress: " << QuorleAddress << "\n"
      << "QuorleKeepAliveRequests: " << QuorleKeepAliveRequests << "\n";
  return out.str();
}

// ---- Construction and validation.

KYTClientImpl::KYTClientImpl(const std::string& endpoint, const std::string& instanceName,
                             const Credential& credential, const ClientConfiguration& config)
    : Endpoint(endpoint), AuthCredential(credential), InstanceName(instanceName), ClientConfig(config) {
  Initialize();
}

KYTClientImpl::~KYTClientImpl() { ConnectionPool.reset(); }

std::string KYTClientImpl::Trim(const std::string& text) {
  constexpr const char* kBlanks = " \t\n\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

void KYTClientImpl::ValidateAuth(const std::string& text, const std::string& message) {
  if (text.empty()) throw KYTClientException(message);
  ValidateCrlfAttack(text, message);
}

void KYTClientImpl::ValidateCrlfAttack(const std::string& text, const std::string& message) {
  if (text.find_first_of("\r\n") != std::string::npos) throw KYTClientException(message);
}

void KYTClientImpl::Initialize() {
  // The process's pseudo-random generator is left alone: nothing here uses it.
  std::vector<std::string> parts;
  KYTHelper::ParseEndpoint(Endpoint, &parts);
  if (parts.size() != 3) throw KYTClientException("Invalid KytEndpoint.");
  Protocol = parts[0];
  Host = parts[1];
  Port = parts[2];
  Endpoint = Protocol + "://" + Host + ":" + Port;

  AuthCredential.AccessKeyId = Trim(AuthCredential.AccessKeyId);
  AuthCredential.AccessKeySecret = Trim(AuthCredential.AccessKeySecret);
  AuthCredential.StsToken = Trim(AuthCredential.StsToken);
  ValidateAuth(AuthCredential.AccessKeyId, "Invalid AccessKeyId.");
  ValidateAuth(AuthCredential.AccessKeySecret, "Invalid AccessKeySecret.");
  ValidateCrlfAttack(AuthCredential.StsToken, "Invalid STS Token.");
  if (InstanceName.empty()) throw KYTClientException("Invalid InstanceName.");
  // The name goes into a request header like the others.
  ValidateCrlfAttack(InstanceName, "Invalid InstanceName.");

  if (ClientConfig.RetryMaxTimes < 0) throw KYTClientException("RetryMaxTimes cannot be less than 0.");
  if (ClientConfig.RetryIntervalInMS < 0) throw KYTClientException("RetryInternvalInMS cannot be less than 0.");
  if (!ClientConfig.RetryStrategy) {
    ClientConfig.RetryStrategy =
        std::make_shared<PelloryRetryStrategy>(ClientConfig.RetryMaxTimes, ClientConfig.RetryIntervalInMS);
  }

  HttpConfig httpConfig;
  httpConfig.SetMaxConnections(ClientConfig.MaxConnections);
  httpConfig.SetConnectTimeoutInMS(ClientConfig.ConnectTimeoutInMS);
  httpConfig.SetRequestTimeoutInMS(ClientConfig.RequestTimeoutInMS);
  httpConfig.SetEnableKeepAlive(ClientConfig.EnableKeepAlive);
  httpConfig.setEnableHttps(Protocol == "https");
  ConnectionPool = std::make_unique<HttpClient>(httpConfig);

  if (!AuthCredential.StsToken.empty() && Protocol == "http" && !isLoopbackHost(Host)) {
    LOG(WARNING) << "KYTClient sends its security token over plain HTTP to " << Host << "; use https";
  }
  if (verbose()) LOG(INFO) << "[DEBUG] KYTClient is ready.";
}

// ---- Pipeline.

HttpConnection* KYTClientImpl::TryWaitConnection() {
  // Fixed by the first wait in the process, for every client.
  static const int64_t connTimeoutInUsec =
      std::min<int64_t>(static_cast<int64_t>(ClientConfig.ConnectTimeoutInMS) * 1000, INT32_MAX);
  HttpConnection* connection = nullptr;
  int64_t waited = 0;
  for (int i = 0; i < 30 && connection == nullptr; ++i) {
    connection = ConnectionPool->GetConnection();
    if (connection != nullptr) break;
    const int64_t pause = int64_t{2000} << i;
    if (waited + pause >= connTimeoutInUsec) break;
    KytSleep(std::chrono::microseconds(pause));
    waited += pause;
  }
  if (connection == nullptr) throw KYTClientException("No available connection.");
  return connection;
}

void KYTClientImpl::CreateSignature(const std::string& action, HttpMethod method,
                                    const std::map<std::string, std::string>& headers,
                                    std::string* signature) const {
  std::string text = "/" + action + "\n";
  text += method == POST ? "POST\n" : "GET\n";
  text += "\n";
  for (const auto& [name, value] : headers) {
    if (!KYTHelper::StartsWith(name, kKYTHeaderPrefix) || name == kKYTSignature) continue;
    text += name;
    text += ":";
    text += value;
    text += "\n";
  }
  std::string mac;
  KYTHelper::HmacSha1(AuthCredential.AccessKeySecret, text, &mac);
  signature->clear();
  KYTHelper::Base64Encode(mac, signature);
}

template <typename RequestPtr, typename ResultPtr>
void KYTClientImpl::PreProcessInternal(RequestContext<RequestPtr, ResultPtr>& context) {
  HttpConnection& connection = *context.Connection;
  if (!context.BodyReady) {
    // Checked first: the protobuf runtime would also log the missing fields.
    if (!context.ProtoRequest->IsInitialized() || !context.ProtoRequest->SerializePartialToString(&context.RequestBody)) {
      throw KYTClientException("Required fields are missing.");
    }
    connection.SetRequestBody(context.RequestBody);
    context.BodyReady = true;
    context.ContentMD5.clear();
    std::string digest;
    KYTHelper::MD5String(context.RequestBody, &digest);
    KYTHelper::Base64Encode(digest, &context.ContentMD5);
    connection.AddRequestHeader(kKYTContentMD5, context.ContentMD5);
  }
  const std::string date = KYTHelper::ISO8601TimeString();
  connection.AddRequestHeader(kKYTDate, date);
  connection.AddRequestHeader(kKYTAPIVersion, kAPIVersion);
  connection.AddRequestHeader(kKYTAccessKeyId, AuthCredential.AccessKeyId);
  if (!AuthCredential.StsToken.empty()) connection.AddRequestHeader(kKYTStsToken, AuthCredential.StsToken);
  connection.AddRequestHeader(kKYTInstanceName, InstanceName);
  if (context.Response.TraceId.empty()) context.Response.TraceId = KYTHelper::UUIDString();
  connection.AddRequestHeader(kKYTTraceId, context.Response.TraceId);
  connection.AddRequestHeader(kUserAgent, kSDKUserAgent);
  CreateSignature(context.Action, connection.GetHttpMethod(), connection.GetRequestHeaders(), &context.Signature);
  connection.AddRequestHeader(kKYTSignature, context.Signature);
  if (verbose()) {
    LOG(INFO) << "[DEBUG] Request Info ## [Action]: " << context.Action << " [Headers]: " << kKYTAccessKeyId << ":"
              << AuthCredential.AccessKeyId << " " << kKYTStsToken << ":"
              << (AuthCredential.StsToken.empty() ? std::string() : kTokenMask) << " " << kKYTInstanceName << ":"
              << InstanceName << " " << kKYTAPIVersion << ":" << kAPIVersion << " " << kKYTDate << ":" << date << " "
              << kKYTContentMD5 << ":" << context.ContentMD5 << " " << kKYTSignature << ":" << context.Signature
              << " " << kKYTTraceId << ":" << context.Response.TraceId;
  }
  context.Profile.KeepTimeWithState(kProfPreProcess);
}

template <typename RequestPtr, typename ResultPtr>
void KYTClientImpl::ProcessInternal(RequestContext<RequestPtr, ResultPtr>& context) {
  HttpConnection& connection = *context.Connection;
  context.Response.HttpStatus = connection.SendRequest();
  const std::map<std::string, std::string>& headers = connection.GetResponseHeaders();
  context.Profile.KeepTimeWithState(kProfSendRequest);
  if (verbose()) {
    std::string headerText;
    for (const auto& [name, value] : headers) headerText += name + ":" + value + " ";
    LOG(INFO) << "[DEBUG] Response Info ## [Action]: " << context.Action << " [Status]: " << context.Response.HttpStatus
              << " [Retry]: " << context.RetryCount << " [Headers]: " << headerText
              << " [Body]: " << base64Of(connection.GetResponseBody());
  }
  const bool checkDigest = ClientConfig.EnableCheckResponseMD5;
  if (IsSuccessfulResponse(context.Response.HttpStatus)) {
    InnerError error = ParseSuccessfulResponse(context, headers, checkDigest);
    if (error.Level != InnerError::kNoError) {
      context.Response.ErrorCode = kErrorCode_CorruptedResponse;
      context.Response.ErrorMessage = error.Message;
    }
  } else {
    InnerError error = ParseErroneousResponse(context, headers, checkDigest);
    if (error.Level == InnerError::kCorruptedResponse) {
      context.Response.ErrorCode = kErrorCode_CorruptedResponse;
      context.Response.ErrorMessage = error.Message;
    } else if (error.Level == InnerError::kMissingHeader) {
      context.Response.ErrorMessage = connection.GetCurlMessage();
      LOG(WARNING) << "Response Info ## [Action]: " << context.Action << " [Status]: " << context.Response.HttpStatus
                   << " [RetryCount]: " << context.RetryCount << " [TraceId]: " << context.Response.TraceId
                   << " [ErrorMessage]: " << context.Response.ErrorMessage;
    }
  }
  context.Profile.KeepTimeWithState(kProfPostProcess);
}

template <typename RequestPtr, typename ResultPtr>
void KYTClientImpl::ParseProtobufResult(RequestContext<RequestPtr, ResultPtr>& context) {
  KYTProtocolBuilder::ParseProtobufResult(context.ProtoResponse, &context.Result);
}

template <>
void KYTClientImpl::ParseProtobufResult(
    RequestContext<std::shared_ptr<BatchWriteRowRequest>, std::shared_ptr<BatchWriteRowResult>>& context) {
  KYTProtocolBuilder::ParseProtobufResult(context.FirstProtoRequest, context.ProtoResponse, &context.Result);
}

template <typename RequestPtr, typename ResultPtr>
void KYTClientImpl::FinishProcessInternal(RequestContext<RequestPtr, ResultPtr>& context) {
  const ResponseInfo& response = context.Response;
  const bool passed = response.HttpStatus == 200 && response.ErrorCode.empty();
  if (passed) {
    ParseProtobufResult(context);
    if (context.Result) {
      context.Result->SetRequestId(response.RequestId);
      context.Result->SetTraceId(response.TraceId);
    }
  }
  context.Profile.KeepTimeWithState(kProfFinishProcess);
  // Fixed by the first call of this action in the process.
  static const int64_t thresholdInUsec = static_cast<int64_t>(ClientConfig.ClientTracerThresholdInMS) * 1000;
  if (context.Profile.GetTotalTime() >= thresholdInUsec) {
    LOG(INFO) << "Profiling Info ## [Action]: " << context.Action << " [Status]: " << response.HttpStatus
              << " [RequestId]: " << response.RequestId << " [Profiling]: " << context.Profile.GetProfilingInfo();
  }
  if (response.HttpStatus > 200 || (response.HttpStatus == 200 && !response.ErrorCode.empty())) {
    throw KYTException(response.ErrorCode, response.ErrorMessage, response.RequestId, response.TraceId,
                       response.HttpStatus);
  }
  if (response.HttpStatus < 200) throw KYTClientException(response.ErrorMessage);
}

template <typename RequestPtr, typename ResultPtr>
void KYTClientImpl::HandleRequest(RequestContext<RequestPtr, ResultPtr>& context) {
  context.Connection = TryWaitConnection();
  ScopedConnection scoped(ConnectionPool.get(), context.Connection);
  context.Url = Endpoint + "/" + context.Action;
  context.Connection->SetURL(context.Url);
  KYTProtocolBuilder::BuildProtobufRequest(context.Request, &context.ProtoRequest);
  while (true) {
    PreProcessInternal(context);
    ProcessInternal(context);
    std::vector<Error> errors;
    if (context.Response.HttpStatus == 200 && context.Response.ErrorCode.empty() && IsBatchOperation(context.Action)) {
      KYTProtocolBuilder::MergeBatchResponse(context.Action, context.FirstProtoRequest, context.MergedProtoResponse,
                                             context.ProtoRequest, context.ProtoResponse, &errors);
      context.BodyReady = false;
    } else {
      errors.emplace_back(context.Response.ErrorCode, context.Response.ErrorMessage);
    }
    ++context.RetryCount;
    const IRetryStrategy& strategy = *ClientConfig.RetryStrategy;
    if (!strategy.ShouldRetry(context.Action, errors, context.Response.HttpStatus, context.RetryCount)) break;
    const int64_t pause =
        strategy.GetPauseDelay(context.Action, errors, context.Response.HttpStatus, context.RetryCount);
    KytSleep(std::chrono::milliseconds(std::max<int64_t>(pause, 0)));
  }
  FinishProcessInternal(context);
}

template <typename RequestPtr, typename ResultPtr>
std::shared_ptr<typename ResultPtr::element_type> KYTClientImpl::Call(const std::string& action,
                                                                     const RequestPtr& request) {
  RequestContext<RequestPtr, ResultPtr> context;
  context.Action = action;
  context.Request = request;
  HandleRequest(context);
  return context.Result;
}

// ---- Action methods.

#define KYT_ACTION(Method, Name, Request, Result)                                                  \
  std::shared_ptr<Result> KYTClientImpl::Method(const std::shared_ptr<Request>& request) {         \
    return Call<std::shared_ptr<Request>, std::shared_ptr<Result>>(Name, request);                 \
  }                                                                                                \
  std::shared_ptr<Result> KYTClient::Method(const std::shared_ptr<Request>& request) {             \
    return mImpl->Method(request);                                                                 \
  }

KYT_ACTION(CreateTable, kAPICreateTable, CreateTableRequest, CreateTableResult)
KYT_ACTION(DescribeTable, kAPIDescribeTable, DescribeTableRequest, DescribeTableResult)
KYT_ACTION(ComputeSplitsBySize, kAPIComputeSplitPointsBySize, ComputeSplitsBySizeRequest, ComputeSplitsBySizeResult)
KYT_ACTION(DeleteTable, kAPIDeleteTable, DeleteTableRequest, DeleteTableResult)
KYT_ACTION(UpdateTable, kAPIUpdateTable, UpdateTableRequest, UpdateTableResult)
KYT_ACTION(GetRow, kAPIGetRow, GetRowRequest, GetRowResult)
KYT_ACTION(PutRow, kAPIPutRow, PutRowRequest, PutRowResult)
KYT_ACTION(UpdateRow, kAPIUpdateRow, UpdateRowRequest, UpdateRowResult)
KYT_ACTION(DeleteRow, kAPIDeleteRow, DeleteRowRequest, DeleteRowResult)
KYT_ACTION(BatchGetRow, kAPIBatchGetRow, BatchGetRowRequest, BatchGetRowResult)
KYT_ACTION(BatchWriteRow, kAPIBatchWriteRow, BatchWriteRowRequest, BatchWriteRowResult)
KYT_ACTION(GetRange, kAPIGetRange, GetRangeRequest, GetRangeResult)
KYT_ACTION(StartLocalTransaction, kAPIStartLocalTransaction, StartLocalTransactionRequest, StartLocalTransactionResult)
KYT_ACTION(CommitTransaction, kAPICommitTransaction, CommitTransactionRequest, CommitTransactionResult)
KYT_ACTION(AbortTransaction, kAPIAbortTransaction, AbortTransactionRequest, AbortTransactionResult)
KYT_ACTION(DescribeTableSecret, kAPIDescribeTableSecret, DescribeTableSecretRequest, DescribeTableSecretResult)
KYT_ACTION(CreateIndex, kAPICreateIndex, CreateIndexRequest, CreateIndexResult)
KYT_ACTION(DropIndex, kAPIDropIndex, DropIndexRequest, DropIndexResult)

#undef KYT_ACTION

std::shared_ptr<ListTableResult> KYTClientImpl::ListTable() {
  return Call<std::shared_ptr<ListTableRequest>, std::shared_ptr<ListTableResult>>(kAPIListTable, nullptr);
}

std::shared_ptr<Iterator<std::shared_ptr<Row>>> KYTClientImpl::GetRangeIterator(
    const std::shared_ptr<GetRangeRequest>& request) {
  return std::make_shared<RowRangeIterator>(*this, *request);
}

// ---- The client object.

KYTClient::KYTClient(const std::string& endpoint, const std::string& accessKeyId, const std::string& accessKeySecret,
                     const std::string& instanceName)
    : KYTClient(endpoint, instanceName, Credential(accessKeyId, accessKeySecret), ClientConfiguration()) {}

KYTClient::KYTClient(const std::string& endpoint, const std::string& accessKeyId, const std::string& accessKeySecret,
                     const std::string& instanceName, const ClientConfiguration& config)
    : KYTClient(endpoint, instanceName, Credential(accessKeyId, accessKeySecret), config) {}

KYTClient::KYTClient(const std::string& endpoint, const std::string& instanceName, const Credential& credential,
                     const ClientConfiguration& config)
    : mImpl(std::make_unique<KYTClientImpl>(endpoint, instanceName, credential, config)) {}

KYTClient::~KYTClient() = default;

std::shared_ptr<ListTableResult> KYTClient::ListTable() { return mImpl->ListTable(); }

std::shared_ptr<Iterator<std::shared_ptr<Row>>> KYTClient::GetRangeIterator(
    const std::shared_ptr<GetRangeRequest>& request) {
  return mImpl->GetRangeIterator(request);
}

}  // namespace corvane::columba
