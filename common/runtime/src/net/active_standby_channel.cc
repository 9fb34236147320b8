/*
 * Steers calls away from sub-channels that have failed, on top of a SelectiveChannel that does the
 * actual selection. Init() installs a hook that sees the outcome of each sub-call and adds the
 * handle to an exclusion ring when the error code qualifies. AddChannel() replaces the ring as the
 * number of sub-channels grows. Init() must succeed before channels are added or calls are made.
 */
#include "runtime/net/active_standby_channel.h"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>

#include "runtime/net/channel.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "runtime/net/selective_channel.h"

namespace qvrt::net {

// Held by shared_ptr so that the hook can refer to it weakly. The mutex guards both the flag and
// the ring pointer.
struct ActiveStandbyChannel::State {
  std::mutex mu;
  bool initialized = false;
  std::shared_ptr<ExcludedServers> excluded;

  // Returns a copy of the pointer, so the caller can use the ring after the lock is released, even
  // if AddChannel() swaps in another.
  std::shared_ptr<ExcludedServers> ring() {
    std::lock_guard<std::mutex> lock(mu);
    return excluded;
  }
};

ActiveStandbyChannel::ActiveStandbyChannel()
    : inner_(std::make_unique<SelectiveChannel>()), state_(std::make_shared<State>()) {}

ActiveStandbyChannel::~ActiveStandbyChannel() = default;

// Codes below 4000 and from 27000 to 27099 exclude: 3999 and 27050 do, 4000 and 27100 do not. The
// hook tests for failure first, so a success code does not get here.
bool ActiveStandbyChannel::excludesSubChannel(int code) { return code < 4000 || (code >= 27000 && code <= 27099); }

int ActiveStandbyChannel::Init(const ChannelOptions* options) {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->initialized) return -1;
  SelectiveChannelOptions o;
  if (options != nullptr) o.timeout_ms = options->timeout_ms;
  // The flag is in seconds and is raised to at least 1, so 0 gives 1000 ms. Widening to 64 bits
  // before multiplying avoids integer overflow.
  o.health_check_interval_ms = std::int64_t{std::max(flags::ha_channel_check_interval.load(), 1)} * 1000;
  // Only a stopping server takes a sub-channel out of selection; other failures steer through the
  // exclusion ring, and a sub-channel whose server is unreachable fails its own health check.
  o.down_codes = {ELOGOFF};
  if (inner_->Init("rr", &o) != 0) return -1;
  std::weak_ptr<State> weak = state_;
  inner_->set_sub_call_hook([weak](ChannelHandle handle, const Controller& sub) {
    if (!sub.Failed() || !excludesSubChannel(sub.ErrorCode())) return;
    // If a sub-call finishes after this channel is gone, the weak pointer yields null and the
    // result is ignored.
    if (auto state = weak.lock()) {
      if (auto ring = state->ring()) ring->Add(handle);
    }
  });
  state_->excluded = std::make_shared<ExcludedServers>(1);
  inner_->set_excluded_servers(state_->excluded);
  // Set last, so an Init() that fails earlier leaves the channel uninitialized; a second Init()
  // after success is refused.
  state_->initialized = true;
  return 0;
}

bool ActiveStandbyChannel::initialized() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->initialized;
}

int ActiveStandbyChannel::AddChannel(ChannelBase* sub_channel, ChannelHandle* handle) {
  if (!initialized()) {
    // Ownership has already passed to this method, so the sub-channel is deleted even though it
    // was not added.
    delete sub_channel;
    return -1;
  }
  const int rc = inner_->AddChannel(sub_channel, handle);
  const std::size_t n = inner_->size();
  if (n >= 2) {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Sized one below the number of sub-channels, so three give 2. The new ring starts empty,
    // which forgets the exclusions recorded so far.
    state_->excluded = std::make_shared<ExcludedServers>(n - 1);
    inner_->set_excluded_servers(state_->excluded);
  }
  return rc;
}

void ActiveStandbyChannel::RemoveAndDestroyChannel(ChannelHandle handle) {
  if (!initialized()) return;
  inner_->RemoveAndDestroyChannel(handle);
}

void ActiveStandbyChannel::CallMethod(const google::protobuf::MethodDescriptor* method,
                                      google::protobuf::RpcController* controller,
                                      const google::protobuf::Message* request, google::protobuf::Message* response,
                                      google::protobuf::Closure* done) {
  // The controller must be a Controller, as the cast is unchecked. Running done on this path too
  // keeps an asynchronous caller from waiting forever; without done, the caller finds the error in
  // the controller.
  if (!initialized()) {
    std::ostringstream text;
    text << "ActiveStandbyChannel=" << static_cast<const void*>(this) << " is not initialized yet";
    static_cast<Controller*>(controller)->SetFailed(EINVAL, text.str());
    if (done != nullptr) done->Run();
    return;
  }
  inner_->CallMethod(method, controller, request, response, done);
}

int ActiveStandbyChannel::CheckHealth() { return initialized() ? inner_->CheckHealth() : -1; }

void ActiveStandbyChannel::Describe(std::ostream& os, bool verbose) const {
  os << "ActiveStandbyChannel[";
  if (!initialized()) {
    os << "uninitialized";
  } else {
    // The inner channel writes "SelectiveChannel[...]": keep what is inside the brackets.
    std::ostringstream inner;
    inner_->Describe(inner, verbose);
    std::string text = inner.str();
    const auto open = text.find('[');
    if (open != std::string::npos && !text.empty() && text.back() == ']') {
      // Removes the name, the opening bracket and the final one: "SelectiveChannel[a b]" has 21
      // characters with the bracket at 16, so 21 - 16 - 2 = 3 remain, "a b". Text of another shape
      // is kept whole.
      text = text.substr(open + 1, text.size() - open - 2);
    }
    os << text;
  }
  os << ']';
}

int ActiveStandbyChannel::getTotalChannel() const { return static_cast<int>(inner_->size()); }

// Null until Init() has succeeded. A later AddChannel() may install a new ring, so a pointer kept
// from here can go out of date.
std::shared_ptr<ExcludedServers> ActiveStandbyChannel::excludedServers() const { return state_->ring(); }

bool ActiveStandbyChannel::isOutOfSelection(ChannelHandle handle) const { return inner_->IsDown(handle); }

}  // namespace qvrt::net
