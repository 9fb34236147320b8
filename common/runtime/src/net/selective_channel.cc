#include "runtime/net/selective_channel.h"

#include <google/protobuf/message.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <sstream>

#include "net/net_io.h"
#include "runtime/coro/io_context_pool.h"
#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "runtime/net/http_channel.h"

namespace qvrt::net {

ExcludedServers::ExcludedServers(std::size_t capacity) : capacity_(capacity) { ring_.reserve(capacity); }

void ExcludedServers::Add(std::uint64_t handle) {
  std::lock_guard<std::mutex> lock(mu_);
  if (capacity_ == 0) return;
  if (has_last_ && last_ == handle) return;
  has_last_ = true;
  last_ = handle;
  if (ring_.size() < capacity_) {
    ring_.push_back(handle);
  } else {
    ring_[next_] = handle;
    next_ = (next_ + 1) % capacity_;
  }
}

bool ExcludedServers::IsExcluded(std::uint64_t handle) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::find(ring_.begin(), ring_.end(), handle) != ring_.end();
}

std::size_t ExcludedServers::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ring_.size();
}

namespace {

struct Sub {
  SelectiveChannel::ChannelHandle handle = 0;
  std::unique_ptr<ChannelBase> channel;
  std::atomic<bool> down{false};
  bool probing = false;  // guarded by the channel's mutex
};

}  // namespace

struct SelectiveChannel::Impl : std::enable_shared_from_this<SelectiveChannel::Impl> {
  mutable std::mutex mu;
  bool initialized = false;
  SelectiveChannelOptions options;
  std::vector<std::shared_ptr<Sub>> subs;
  std::atomic<std::uint64_t> rr{0};
  std::uint64_t next_handle = 1;
  std::shared_ptr<ExcludedServers> excluded;
  std::shared_ptr<SubCallHook> hook;

  bool isDownCode(int code) const {
    if (options.down_codes.empty()) return code == EHOSTDOWN || code == ENODATA || code == ELOGOFF;
    return options.down_codes.count(code) != 0;
  }

  std::shared_ptr<Sub> find(ChannelHandle h) const {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& s : subs) {
      if (s->handle == h) return s;
    }
    return nullptr;
  }

  int select(const ExcludedServers* ex, std::shared_ptr<Sub>* out) {
    std::vector<std::shared_ptr<Sub>> copy;
    {
      std::lock_guard<std::mutex> lock(mu);
      copy = subs;
    }
    const std::size_t n = copy.size();
    if (n == 0) return ENODATA;
    const std::size_t start = static_cast<std::size_t>(rr.fetch_add(1) % n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& s = copy[(start + i) % n];
      // The last candidate of a round is taken even when excluded, if it is usable at all.
      if (i + 1 != n && ex != nullptr && ex->IsExcluded(s->handle)) continue;
      if (s->down.load() || s->channel->CheckHealth() != 0) continue;
      *out = s;
      return 0;
    }
    return EHOSTDOWN;
  }

  void markDown(const std::shared_ptr<Sub>& s) {
    s->down.store(true);
    std::lock_guard<std::mutex> lock(mu);
    if (s->probing) return;
    s->probing = true;
    scheduleProbe(s);
  }

  // Caller holds mu.
  void scheduleProbe(const std::shared_ptr<Sub>& s) {
    auto timer = std::make_shared<boost::asio::steady_timer>(
        detail::netIo(), std::chrono::milliseconds(std::max<std::int64_t>(options.health_check_interval_ms, 1)));
    std::weak_ptr<Impl> weak = weak_from_this();
    std::weak_ptr<Sub> weak_sub = s;
    timer->async_wait([weak, weak_sub, timer](const boost::system::error_code& ec) {
      if (ec) return;
      auto self = weak.lock();
      auto sub = weak_sub.lock();
      if (!self || !sub) return;
      const bool healthy = sub->channel->CheckHealth() == 0;
      std::lock_guard<std::mutex> lock(self->mu);
      if (healthy) {
        sub->down.store(false);
        sub->probing = false;
      } else {
        self->scheduleProbe(sub);
      }
    });
  }
};

SelectiveChannel::SelectiveChannel() : impl_(std::make_shared<Impl>()) {}
SelectiveChannel::~SelectiveChannel() = default;

int SelectiveChannel::Init(const char* lb_name, const SelectiveChannelOptions* options) {
  if (lb_name == nullptr || (std::strcmp(lb_name, "rr") != 0 && std::strcmp(lb_name, "la") != 0)) return -1;
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (impl_->initialized) return -1;
  if (options != nullptr) impl_->options = *options;
  impl_->initialized = true;
  return 0;
}

int SelectiveChannel::Init(const char* lb_name, const ChannelOptions* options) {
  SelectiveChannelOptions o;
  if (options != nullptr) o.timeout_ms = options->timeout_ms;
  return Init(lb_name, &o);
}

bool SelectiveChannel::initialized() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->initialized;
}

int SelectiveChannel::AddChannel(ChannelBase* sub_channel, ChannelHandle* handle) {
  if (sub_channel == nullptr) return -1;
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (!impl_->initialized) return -1;
  for (const auto& s : impl_->subs) {
    if (s->channel.get() == sub_channel) return -1;
  }
  auto s = std::make_shared<Sub>();
  s->handle = impl_->next_handle++;
  s->channel.reset(sub_channel);
  impl_->subs.push_back(s);
  if (handle != nullptr) *handle = s->handle;
  return 0;
}

void SelectiveChannel::RemoveAndDestroyChannel(ChannelHandle handle) {
  std::shared_ptr<Sub> removed;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    auto it = std::find_if(impl_->subs.begin(), impl_->subs.end(), [handle](const auto& s) { return s->handle == handle; });
    if (it == impl_->subs.end()) return;
    removed = *it;
    impl_->subs.erase(it);
  }
  // Destroyed here, or by the last call still using it.
}

std::size_t SelectiveChannel::size() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->subs.size();
}

void SelectiveChannel::set_excluded_servers(std::shared_ptr<ExcludedServers> ring) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->excluded = std::move(ring);
}

std::shared_ptr<ExcludedServers> SelectiveChannel::excluded_servers() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->excluded;
}

void SelectiveChannel::set_sub_call_hook(SubCallHook hook) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->hook = hook ? std::make_shared<SubCallHook>(std::move(hook)) : nullptr;
}

void SelectiveChannel::MarkDown(ChannelHandle handle) {
  if (auto s = impl_->find(handle)) impl_->markDown(s);
}

bool SelectiveChannel::IsDown(ChannelHandle handle) const {
  auto s = impl_->find(handle);
  return s && s->down.load();
}

int SelectiveChannel::Select(const ExcludedServers* excluded, ChannelHandle* handle) {
  std::shared_ptr<Sub> s;
  const int rc = impl_->select(excluded, &s);
  if (rc == 0 && handle != nullptr) *handle = s->handle;
  return rc;
}

int SelectiveChannel::CheckHealth() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (!impl_->initialized) return -1;
  }
  std::shared_ptr<Sub> s;
  return impl_->select(nullptr, &s) == 0 ? 0 : -1;
}

void SelectiveChannel::Describe(std::ostream& os, bool verbose) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  os << "SelectiveChannel[";
  if (!verbose) {
    os << impl_->subs.size();
  } else {
    for (std::size_t i = 0; i < impl_->subs.size(); ++i) {
      if (i != 0) os << ' ';
      impl_->subs[i]->channel->Describe(os, false);
    }
  }
  os << ']';
}

namespace {

// Completion of the sub-call: hands its outcome to the main call.
struct SubDone : google::protobuf::Closure {
  std::shared_ptr<SelectiveChannel::Impl> impl;
  std::shared_ptr<Sub> sub;
  std::shared_ptr<Controller> sub_cntl;
  std::shared_ptr<SelectiveChannel::SubCallHook> hook;
  Controller* main = nullptr;
  google::protobuf::Closure* done = nullptr;

  void Run() override;
};

}  // namespace

void SubDone::Run() {
  Controller& s = *sub_cntl;
  if (s.Failed()) {
    main->SetFailed(s.ErrorCode(), s.ErrorText());
    if (impl->isDownCode(s.ErrorCode())) impl->markDown(sub);
  }
  // The bytes move to the main controller; the sub-controller's attachment is left empty.
  main->response_attachment().swap(s.response_attachment());
  main->http_response() = s.http_response();
  main->set_remote_side(s.remote_side());
  main->set_request_sent(s.request_sent());
  main->set_latency_us(s.latency_us());
  if (hook && *hook) (*hook)(sub->handle, s);
  google::protobuf::Closure* d = done;
  delete this;
  d->Run();
}

void SelectiveChannel::CallMethod(const google::protobuf::MethodDescriptor* method,
                                  google::protobuf::RpcController* controller, const google::protobuf::Message* request,
                                  google::protobuf::Message* response, google::protobuf::Closure* done) {
  auto* cntl = static_cast<Controller*>(controller);
  std::shared_ptr<ExcludedServers> excluded;
  std::shared_ptr<SubCallHook> hook;
  std::int64_t timeout = 0;
  bool initialized = false;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    initialized = impl_->initialized;
    excluded = impl_->excluded;
    hook = impl_->hook;
    timeout = impl_->options.timeout_ms;
  }
  if (!initialized) {
    std::ostringstream text;
    text << "SelectiveChannel=" << static_cast<const void*>(this) << " is not initialized yet";
    cntl->SetFailed(EINVAL, text.str());
    if (done != nullptr) done->Run();
    return;
  }
  std::shared_ptr<Sub> sub;
  const int rc = impl_->select(excluded.get(), &sub);
  if (rc != 0) {
    cntl->SetFailed(rc, "Failed to select channel: " + errorText(rc));
    if (done != nullptr) done->Run();
    return;
  }
  // Sub-calls complete on the RPC I/O thread, HTTP ones on an I/O context's thread: a synchronous
  // call made on such a thread would wait for itself.
  if (done == nullptr &&
      (detail::onNetIoThread() || (dynamic_cast<HttpChannel*>(sub->channel.get()) != nullptr &&
                                   coro::globalIoContextPool().currentExecutor() != nullptr))) {
    cntl->SetFailed(EINVAL, "A synchronous call on an I/O thread would wait for itself");
    return;
  }
  auto sub_cntl = std::make_shared<Controller>();
  sub_cntl->set_timeout_ms(cntl->timeout_ms() >= 0 ? cntl->timeout_ms() : timeout);
  if (cntl->has_log_id()) sub_cntl->set_log_id(cntl->log_id());
  sub_cntl->request_attachment() = cntl->request_attachment();
  sub_cntl->lend_request_attachment_front(cntl->lent_request());
  sub_cntl->http_request() = cntl->http_request();
  sub_cntl->set_shared_auth_context(cntl->shared_auth_context());
  sub_cntl->set_auth_context(cntl->auth_context());
  cntl->set_sub(sub_cntl);

  detail::SyncDone sync;
  auto* sd = new SubDone();
  sd->impl = impl_;
  sd->sub = sub;
  sd->sub_cntl = sub_cntl;
  sd->hook = hook;
  sd->main = cntl;
  sd->done = done != nullptr ? done : &sync;
  sub->channel->CallMethod(method, sub_cntl.get(), request, response, sd);
  if (done == nullptr) sync.wait();
}

}  // namespace qvrt::net
