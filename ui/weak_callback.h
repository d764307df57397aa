#pragma once
// Weak callbacks: a callback bound to an object that does nothing once the object is gone.
//
//   class box : public nbase::SupportWeakCallback { void on_step(int64_t v); ... };
//   player.SetCallback(b->ToWeakCallback([b](int64_t v) { b->on_step(v); }));
//   delete b;   // the player may still call: nothing happens
//
// Every object of a class derived from SupportWeakCallback owns a flag; a weak callback holds a weak reference to
// it and checks it before each call. A callback whose object is gone returns a default value (false, 0, empty).
// The check and the call are not atomic against destruction on another thread: call weak callbacks on the thread
// that destroys the object (the UI thread).
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace nbase {

template <class F>
class WeakCallback {
 public:
  WeakCallback(std::weak_ptr<void> flag, F f) : flag_(std::move(flag)), f_(std::move(f)) {}

  template <class... Args>
  auto operator()(Args&&... args) const -> decltype(std::declval<const F&>()(std::forward<Args>(args)...)) {
    using R = decltype(std::declval<const F&>()(std::forward<Args>(args)...));
    if (flag_.expired()) {
      if constexpr (std::is_void_v<R>) {
        return;
      } else {
        return R();
      }
    }
    return f_(std::forward<Args>(args)...);
  }

  // True once the object the callback is bound to is gone (or its callbacks were cancelled).
  bool Expired() const { return flag_.expired(); }

 private:
  std::weak_ptr<void> flag_;
  F f_;
};

class SupportWeakCallback {
 public:
  SupportWeakCallback() : flag_(std::make_shared<char>(0)) {}
  // A copy is a new object: it gets a flag of its own, and callbacks bound to the original stay with it.
  SupportWeakCallback(const SupportWeakCallback&) : flag_(std::make_shared<char>(0)) {}
  SupportWeakCallback& operator=(const SupportWeakCallback&) { return *this; }
  virtual ~SupportWeakCallback() = default;

  // Wraps `f` so that it runs only while this object lives.
  template <class F>
  WeakCallback<std::decay_t<F>> ToWeakCallback(F&& f) const {
    return WeakCallback<std::decay_t<F>>(flag_, std::forward<F>(f));
  }

  // The flag that weak callbacks of this object watch.
  std::weak_ptr<void> GetWeakFlag() const { return flag_; }

 protected:
  // Cuts every callback made so far; later ones are bound to a fresh flag.
  void RenewWeakFlag() { flag_ = std::make_shared<char>(0); }

 private:
  std::shared_ptr<void> flag_;
};

// A stand-alone flag for callbacks that can be cancelled without destroying anything.
class WeakCallbackFlag final : public SupportWeakCallback {
 public:
  // Every callback made from this flag so far does nothing from now on.
  void Cancel() { RenewWeakFlag(); }
};

}  // namespace nbase
