#pragma once
// The module's class factory: classes in registration order, instance creation by
// class id, and the host context that gives the module its timer run loop.
#include <vector>

#include "FObject.h"
#include "IPluginFactory.h"

namespace Steinberg {

class CPluginFactory : public IPluginFactory3 {
 public:
  // Creates an object with count 1 and returns any of its interfaces, or null.
  using CreateFunction = FUnknown* (*)(void* context);

  explicit CPluginFactory(const PFactoryInfo& info);
  virtual ~CPluginFactory();
  CPluginFactory(const CPluginFactory&) = delete;
  CPluginFactory& operator=(const CPluginFactory&) = delete;

  // The module's factory: created and filled by registerClasses on the first call,
  // afterwards the same factory with one more reference. The caller owns one reference.
  static IPluginFactory* shared(const PFactoryInfo& info, void (*registerClasses)(CPluginFactory&));

  // Control thread. Keeps the 8-bit record and a UTF-16 copy of its texts.
  void registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);

  tresult queryInterface(const TUID queried, void** obj) override;
  uint32 addRef() override;
  uint32 release() override;

  // Control thread (all of IPluginFactory3).
  tresult getFactoryInfo(PFactoryInfo* info) override;
  int32 countClasses() override;
  tresult getClassInfo(int32 index, PClassInfo* info) override;
  tresult createInstance(FIDString cid, FIDString queriedId, void** obj) override;
  tresult getClassInfo2(int32 index, PClassInfo2* info) override;
  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
  // Keeps the context's Linux::IRunLoop for timers (or forgets it); always kResultTrue.
  tresult setHostContext(FUnknown* context) override;

 private:
  struct ClassEntry {
    PClassInfo2 info;
    PClassInfoW infoW;
    CreateFunction create;
    void* context;
  };
  const ClassEntry* entry(int32 index) const;

  PFactoryInfo factoryInfo_;
  std::vector<ClassEntry> classes_;
  std::atomic<uint32> refCount_{1};
};

}  // namespace Steinberg
