#pragma once
// nbase::Singleton: the process-wide object of a class, created on first use and destroyed at process exit.
//
//   class configure : public nbase::Singleton<configure> {
//     NBASE_SINGLETON_FRIEND(configure);   // when the constructor is private
//    public:
//     ...
//   };
//   configure::GetInstance()->...
//
// The first GetInstance() runs the creation through the system's one-time initialisation (safe from any thread;
// concurrent callers wait until the object exists); later calls return the same object. The object is deleted by
// a handler registered for process exit.
#include <windows.h>

#include <cstdlib>

namespace nbase {

template <class T>
class Singleton {
 public:
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

  // The one object; never null (the creation cannot fail short of running out of memory).
  static T* GetInstance() {
    ::InitOnceExecuteOnce(&once_, &Singleton::Create, nullptr, nullptr);
    return instance_;
  }

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;

 private:
  static BOOL CALLBACK Create(PINIT_ONCE, PVOID, PVOID*) {
    T* previous = instance_;
    instance_ = new T();
    delete previous;
    std::atexit(&Singleton::Destroy);
    return TRUE;
  }
  static void Destroy() {
    T* object = instance_;
    instance_ = nullptr;
    delete object;
  }

  static inline INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
  static inline T* instance_ = nullptr;
};

}  // namespace nbase

// Lets the singleton holder construct and destroy a class whose constructor and destructor are private.
#define NBASE_SINGLETON_FRIEND(cls) friend class ::nbase::Singleton<cls>
