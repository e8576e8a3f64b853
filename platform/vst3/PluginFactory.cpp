/*
 * Implements the module's single class factory. shared() builds it on first use and lets a
 * registration callback fill it, and registerClass stores each class record together with a UTF-16
 * copy. The getters copy those records out by index, and createInstance looks up a class by id and
 * hands back the requested interface. moduleFactory points at the live factory without holding a
 * reference of its own; the destructor clears it, so a later shared() call builds and registers a
 * new factory.
 */
#include "PluginFactory.h"

#include <cstring>

#include "IPlugView.h"
#include "Timer.h"

namespace Steinberg {

namespace {

CPluginFactory* moduleFactory = nullptr;

// Widens an 8-bit field unit by unit; char is signed, so bytes >= 0x80 sign-extend.
template <size_t N, size_t M>
void widenField(char16 (&dest)[N], const char8 (&src)[M]) {
  static_assert(N == M);
  for (size_t i = 0; i < N; ++i) dest[i] = static_cast<char16>(static_cast<int16>(src[i]));
  // The last unit is forced to zero even when the source field has no terminator.
  dest[N - 1] = 0;
}

}  // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo_(info) {}

CPluginFactory::~CPluginFactory() {
  if (moduleFactory == this) {
    moduleFactory = nullptr;
    TimerRunLoop::set(nullptr);  // nothing of the host outlives the factory
  }
}

IPluginFactory* CPluginFactory::shared(const PFactoryInfo& info,
                                       void (*registerClasses)(CPluginFactory&)) {
  if (moduleFactory) {
    // The reference added here belongs to the caller, just as the count of 1 a new factory starts
    // with does below.
    moduleFactory->addRef();
    return moduleFactory;
  }
  moduleFactory = new CPluginFactory(info);
  if (registerClasses) registerClasses(*moduleFactory);
  return moduleFactory;
}

void CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context) {
  // infoW starts zeroed and is filled from info below; the entry is stored first so that w refers
  // to the element inside the vector.
  ClassEntry& e = classes_.emplace_back(ClassEntry{info, {}, create, context});
  PClassInfoW& w = e.infoW;
  std::memcpy(w.cid, info.cid, sizeof w.cid);
  w.cardinality = info.cardinality;
  std::memcpy(w.category, info.category, sizeof w.category);
  widenField(w.name, info.name);
  w.classFlags = info.classFlags;
  std::memcpy(w.subCategories, info.subCategories, sizeof w.subCategories);
  widenField(w.vendor, info.vendor);
  widenField(w.version, info.version);
  widenField(w.sdkVersion, info.sdkVersion);
}

tresult CPluginFactory::queryInterface(const TUID queried, void** obj) {
  if (answerInterface<IPluginFactory, IPluginFactory2, IPluginFactory3, FUnknown>(this, queried, obj))
    return kResultOk;
  if (obj) *obj = nullptr;
  return kNoInterface;
}

// fetch_add returns the old count, so the new count is computed and returned: going from 1 to 2
// returns 2.
uint32 CPluginFactory::addRef() { return refCount_.fetch_add(1) + 1; }

uint32 CPluginFactory::release() {
  const uint32 count = refCount_.fetch_sub(1) - 1;
  // The last release deletes the factory, and its destructor clears moduleFactory.
  if (count == 0) delete this;
  return count;
}

const CPluginFactory::ClassEntry* CPluginFactory::entry(int32 index) const {
  // Negative or past-the-end indexes give null, which each getter turns into kInvalidArgument.
  if (index < 0 || index >= static_cast<int32>(classes_.size())) return nullptr;
  return &classes_[index];
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  *info = factoryInfo_;
  return kResultOk;
}

int32 CPluginFactory::countClasses() { return static_cast<int32>(classes_.size()); }

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
  const ClassEntry* e = entry(index);
  if (!e || !info) return kInvalidArgument;
  // By the static_asserts, PClassInfo is 116 bytes, exactly the cid, cardinality, category and
  // name that open PClassInfo2.
  std::memcpy(info, &e->info, sizeof *info);  // PClassInfo is the start of PClassInfo2
  return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
  const ClassEntry* e = entry(index);
  if (!e || !info) return kInvalidArgument;
  *info = e->info;
  return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
  const ClassEntry* e = entry(index);
  if (!e || !info) return kInvalidArgument;
  *info = e->infoW;
  return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString queriedId, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // The first class registered with a matching id is used.
  for (const ClassEntry& e : classes_) {
    if (!idEqual(cid, e.info.cid)) continue;
    FUnknown* instance = e.create ? e.create(e.context) : nullptr;
    // A class with no create function, or one whose create returns null, reports kNoInterface.
    if (!instance) return kNoInterface;
    const tresult result = instance->queryInterface(queriedId, obj);
    instance->release();  // the creation reference; the query's reference stays
    // When the query fails, the release above has dropped the only reference, and *obj is cleared
    // in case the query wrote to it.
    if (result != kResultOk) {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }
  // No registered class has this id.
  return kNoInterface;
}

tresult CPluginFactory::setHostContext(FUnknown* context) {
  // The run loop is adopted rather than shared, so runLoop's hold ends when this returns;
  // TimerRunLoop::set receives the pointer, null included.
  IPtr<Linux::IRunLoop> runLoop = IPtr<Linux::IRunLoop>::adopt(queryAs<Linux::IRunLoop>(context));
  TimerRunLoop::set(runLoop.get());
  return kResultTrue;
}

}  // namespace Steinberg
