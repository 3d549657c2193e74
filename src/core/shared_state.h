#pragma once
// Building blocks for the process-wide values.
//
// Lazy<T>: created on first use from any thread, exactly once (other threads
// wait for the initialiser), then the same value for the life of the process.
// It is never destroyed: detached tasks may still use it while the process ends.
//
// Guarded<T, Rank>: a value behind its own plain mutex. The locks never record
// poisoning: a task that fails while holding one unwinds and releases it, and
// the next user simply proceeds.
//
// Lock order. At most three locks are ever held together, always in this order:
// the history database (DbState), then the discovered-device table, then the
// connection map. Every other value is locked alone: nothing else is taken while
// its lock is held, and it is not taken while another lock is held. Guarded
// checks this on every lock: a violation aborts a debug build and is logged in a
// release build.

#include <cstdint>
#include <mutex>
#include <utility>

namespace quillet::core {

template <class T>
class Lazy {
 public:
  using Init = T (*)();
  constexpr explicit Lazy(Init init) : init_(init) {}
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;

  T& get() {
    std::call_once(once_, [this] { value_ = new T(init_()); });
    return *value_;
  }
  T& operator*() { return get(); }
  T* operator->() { return &get(); }

 private:
  Init init_;
  std::once_flag once_;
  T* value_ = nullptr;
};

enum class LockRank : uint8_t {
  Alone = 0,        // every value outside the chain below
  Database = 1,     // DbState
  DeviceTable = 2,  // DISCOVERED_DEVICES
  Connections = 3,  // CONNECTIONS
};

namespace lock_order {
// Records that this thread takes / released a lock of this rank; reports a
// violation of the order above.
void acquire(LockRank rank, const char* name);
void release(LockRank rank);
// Replaces what happens on a violation (tests); null restores the default.
using ViolationHandler = void (*)(const char* message);
void set_violation_handler(ViolationHandler handler);
}  // namespace lock_order

template <class T, LockRank Rank = LockRank::Alone>
class Guarded {
 public:
  class Locked {
   public:
    Locked(Locked&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Locked& operator=(Locked&&) = delete;
    ~Locked() { unlock(); }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    // Releases early; the handle is empty afterwards.
    void unlock() {
      if (!owner_) return;
      lock_order::release(Rank);
      owner_->mutex_.unlock();
      owner_ = nullptr;
    }

   private:
    friend class Guarded;
    explicit Locked(Guarded* owner) : owner_(owner) {}
    Guarded* owner_;
  };

  template <class... Args>
  explicit Guarded(const char* name, Args&&... args)
      : name_(name), value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() {
    lock_order::acquire(Rank, name_);
    mutex_.lock();
    return Locked(this);
  }

  // Runs fn with the value under the lock and returns what fn returns.
  template <class Fn>
  decltype(auto) with(Fn&& fn) {
    Locked held = lock();
    return std::forward<Fn>(fn)(*held);
  }

 private:
  const char* name_;
  std::mutex mutex_;
  T value_;
};

}  // namespace quillet::core
