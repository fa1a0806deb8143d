#pragma once
// An object of each thread, made on the thread's first use of it and destroyed when the
// thread ends: what a `thread_local` with a destructor is meant to be. On Windows the
// toolchain's thread_local destructors run after the C runtime has given the thread's
// storage back, so each thread that ends runs them on freed memory: a std::string among
// them frees whatever the allocator has written into its place, and the heap is
// corrupted at random. Here the object lives on the heap and the system's per-thread
// key destroys it (a fiber-local slot's callback on Windows, a pthread key elsewhere).
// A trivially destructible thread_local (a flag, a counter) has no such problem and
// stays a thread_local.
//
// Lifetime: for objects of static storage duration only. The key is never given back
// and the destructor is trivial, so nothing is registered to run at exit, and a thread
// that still runs while the process ends finds its object. A thread's object is
// destroyed on that thread, after its thread_locals and before it is gone; one made
// again by a destructor that runs later is not destroyed.

#include <cstdint>
#include <new>

namespace graph::os {

// A per-thread pointer slot, null on every thread to begin with. `destroy` receives a
// thread's non-null value when that thread ends. Made during static initialisation or
// later; a system out of slots is a fault that stops the program (it throws).
class ThreadKey {
 public:
  explicit ThreadKey(void (*destroy)(void*));
  ThreadKey(const ThreadKey&) = delete;
  ThreadKey& operator=(const ThreadKey&) = delete;

  // The calling thread's value.
  void* get() const noexcept;
  // Sets the calling thread's value; false when the system has no room for it.
  bool set(void* value) noexcept;

 private:
  std::uintptr_t key_;
};

template <class T>
class PerThread {
 public:
  PerThread() : key_(&destroy) {}

  // The calling thread's object, value-initialised on its first call there. Throws what
  // making it throws (std::bad_alloc among them).
  T& get() {
    if (void* mine = key_.get()) return *static_cast<T*>(mine);
    T* made = new T();
    if (!key_.set(made)) {
      delete made;
      throw std::bad_alloc();
    }
    return *made;
  }

  // The calling thread's object if it has been made, otherwise null. Never allocates:
  // for code that may run while the thread is failing (a fatal-stop report).
  T* find() const noexcept { return static_cast<T*>(key_.get()); }

 private:
  static void destroy(void* object) noexcept { delete static_cast<T*>(object); }

  ThreadKey key_;
};

}  // namespace graph::os
