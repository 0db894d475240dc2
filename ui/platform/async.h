#pragma once

// Results of asynchronous UI work and a request that many may wait on. All
// of it lives on the GUI thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillon::ui {

// A failure of UI work. kState and kArgument carry one of our own English
// sentences; kPlatform is an error reply of the channel, passed on as it came
// (its message may be empty).
struct UiError {
  enum class Kind { kState, kArgument, kPlatform, kFormat, kMissingHandler };
  Kind kind = Kind::kState;
  std::string code;     // the channel's error code (kPlatform)
  std::string message;  // the sentence

  static UiError state(std::string message) { return {Kind::kState, {}, std::move(message)}; }
  static UiError argument(std::string message) { return {Kind::kArgument, {}, std::move(message)}; }
};

struct Done {};

template <class T>
struct Outcome {
  std::variant<T, UiError> data;

  Outcome(T value) : data(std::move(value)) {}
  Outcome(UiError error) : data(std::move(error)) {}

  bool ok() const { return data.index() == 0; }
  const T& value() const { return std::get<0>(data); }
  T& value() { return std::get<0>(data); }
  const UiError& error() const { return std::get<1>(data); }
};

template <class T>
using Callback = std::function<void(const Outcome<T>&)>;

// Runs `work` on the GUI thread after the current event, never inside the
// caller.
void post_to_ui(std::function<void()> work);

// One pending or finished piece of work. Every waiter gets the same outcome;
// a waiter added after it finished is answered asynchronously. Wrap is the
// outcome's type (Outcome here, Result for the repositories over AppError).
template <class T, template <class> class Wrap = Outcome>
class BasicRequest : public std::enable_shared_from_this<BasicRequest<T, Wrap>> {
 public:
  using Waiter = std::function<void(const Wrap<T>&)>;

  static std::shared_ptr<BasicRequest> create() { return std::make_shared<BasicRequest>(); }

  bool done() const { return outcome_.has_value(); }

  void then(Waiter callback) {
    if (!callback) return;
    if (outcome_) {
      post_to_ui([self = this->shared_from_this(), callback = std::move(callback)] { callback(*self->outcome_); });
    } else {
      waiters_.push_back(std::move(callback));
    }
  }

  void complete(Wrap<T> outcome) {
    if (outcome_) return;
    outcome_ = std::move(outcome);
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) waiter(*outcome_);
  }

 private:
  std::optional<Wrap<T>> outcome_;
  std::vector<Waiter> waiters_;
};

template <class T>
using Request = BasicRequest<T, Outcome>;

}  // namespace quillon::ui
