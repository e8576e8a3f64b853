#pragma once
// Base of a process-wide object T (class T : public Singleton<T>): created on first use,
// deleted on request, created again by the next use. One pointer and one creation flag
// per T. The flag is set before T is constructed, so a use from inside T's own
// construction gets no object instead of starting a second one. A T with an operation
// onCreated has it run once the object is complete: that is where T starts its threads.
// No lock: the owner keeps creation and deletion on its control thread.
namespace zelvane {

template <class T>
class Singleton {
 public:
  // The object, created when there is none; null while it is being created. Control thread.
  static T* getInstance() {
    if (!instance_ && !creating_) {
      creating_ = true;
      instance_ = new T();
      if constexpr (requires(T& object) { object.onCreated(); }) instance_->onCreated();
    }
    return instance_;
  }
  // The object when it exists, never creating one. Any thread.
  static T* peekInstance() { return instance_; }
  // Deletes the object (when there is one) and clears the pointer and the flag. Control thread.
  static void deleteInstance() {
    T* object = instance_;
    instance_ = nullptr;
    delete object;
    creating_ = false;
  }
  // Forgets an object that deletes itself (one that ends its own thread): clears the
  // pointer and the flag without deleting it. Control thread.
  static void releaseInstance() {
    instance_ = nullptr;
    creating_ = false;
  }

 protected:
  Singleton() = default;
  ~Singleton() = default;

 private:
  static inline T* instance_ = nullptr;
  static inline bool creating_ = false;
};

}  // namespace zelvane
