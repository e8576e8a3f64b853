/*
 * Checks the factory a plugin module exports. A shared CPluginFactory is filled once by a
 * registration callback and answers the IPluginFactory chain through one pointer. It reports class
 * records in three encodings and creates instances. CountedEffect counts constructions and
 * destructions in two globals, which the fixture resets before each test, so tests can confirm
 * that objects made by createInstance are freed on success and on failure. The fixture holds one
 * reference to the factory and releases it after each test.
 */
#include "vst3/PluginFactory.h"

#include <gtest/gtest.h>

#include "QueryExpectations.h"
#include "vst3/AudioEffect.h"
#include "vst3/Strings.h"

namespace {

using namespace vst3test;

const InterfaceId kEffectCid = makeId(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const InterfaceId kOtherCid = makeId(0x55555555, 0x66666666, 0x77777777, 0x88888888);

int created = 0;
int destroyed = 0;

class CountedEffect : public AudioEffect {
 public:
  CountedEffect() { ++created; }
  ~CountedEffect() override { ++destroyed; }
  // Hands the new object to the factory as the pointer seen through IAudioProcessor;
  // createInstance then queries it for the requested interface.
  static FUnknown* create(void*) { return static_cast<IAudioProcessor*>(new CountedEffect); }
};

// Builds a class record with the subcategories, versions and many-instance cardinality that the
// getClassInfo2 and getClassInfoUnicode checks read back.
PClassInfo2 makeInfo(const InterfaceId& cid, const char* category, const char* name) {
  PClassInfo2 info{};
  std::memcpy(info.cid, cid.data(), 16);
  info.cardinality = PClassInfo::kManyInstances;
  fillString8(info.category, sizeof info.category, category);
  fillString8(info.name, sizeof info.name, name);
  fillString8(info.subCategories, sizeof info.subCategories, "Instrument|Synth");
  fillString8(info.version, sizeof info.version, "2.1.2.3");
  fillString8(info.sdkVersion, sizeof info.sdkVersion, "VST 3.7.9");
  return info;
}

// Registers two classes in order; the second has no create function, so createInstance for it must
// fail.
void registerTwo(CPluginFactory& f) {
  f.registerClass(makeInfo(kEffectCid, "Audio Module Class", "Synth \xE9"), &CountedEffect::create);
  f.registerClass(makeInfo(kOtherCid, "Component Controller Class", "Other"), nullptr);
}

class PluginFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    created = destroyed = 0;
    PFactoryInfo info{};
    fillString8(info.vendor, sizeof info.vendor, "vendor");
    info.flags = PFactoryInfo::kUnicode;
    factory = CPluginFactory::shared(info, &registerTwo);
  }
  void TearDown() override {
    if (factory) factory->release();
  }
  IPluginFactory* factory = nullptr;
};

TEST_F(PluginFactoryTest, AnswersTheFactoryChainWithOnePointer) {
  // All four ids resolve to the same pointer, and the count of 1 is the fixture's single
  // reference.
  expectAnswers(factory,
                {{"FUnknown", FUnknown::iid, factory},
                 {"IPluginFactory", IPluginFactory::iid, factory},
                 {"IPluginFactory2", IPluginFactory2::iid, factory},
                 {"IPluginFactory3", IPluginFactory3::iid, factory}},
                1);
}

TEST_F(PluginFactoryTest, SharedFactoryIsCreatedOnceUntilReleased) {
  // While the first factory lives, shared returns it with one more reference and does not run the
  // registration callback again.
  IPluginFactory* again = CPluginFactory::shared(PFactoryInfo{}, &registerTwo);
  EXPECT_EQ(again, factory);
  EXPECT_EQ(again->countClasses(), 2);  // not registered twice
  EXPECT_EQ(again->release(), 1u);
  // Dropping the last reference destroys the factory, so the next shared call builds a fresh one,
  // here with no classes since no callback is given.
  factory->release();
  factory = CPluginFactory::shared(PFactoryInfo{}, nullptr);  // the old one is gone: a new one
  EXPECT_EQ(factory->countClasses(), 0);
}

TEST_F(PluginFactoryTest, ClassRecordsInRegistrationOrder) {
  PFactoryInfo fi{};
  EXPECT_EQ(factory->getFactoryInfo(&fi), kResultOk);
  EXPECT_STREQ(fi.vendor, "vendor");
  EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
  EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);

  ASSERT_EQ(factory->countClasses(), 2);
  PClassInfo info{};
  ASSERT_EQ(factory->getClassInfo(1, &info), kResultOk);
  EXPECT_TRUE(idEqual(info.cid, kOtherCid));
  EXPECT_STREQ(info.category, "Component Controller Class");

  auto* f3 = static_cast<IPluginFactory3*>(factory);
  PClassInfo2 info2{};
  ASSERT_EQ(f3->getClassInfo2(0, &info2), kResultOk);
  EXPECT_STREQ(info2.subCategories, "Instrument|Synth");
  EXPECT_STREQ(info2.sdkVersion, "VST 3.7.9");
  EXPECT_EQ(info2.cardinality, PClassInfo::kManyInstances);

  PClassInfoW w{};
  ASSERT_EQ(f3->getClassInfoUnicode(0, &w), kResultOk);
  EXPECT_EQ(std::u16string(w.name).substr(0, 6), u"Synth ");
  EXPECT_EQ(w.name[6], 0xFFE9);  // bytes >= 0x80 are widened as signed chars
  EXPECT_EQ(std::u16string(w.version), u"2.1.2.3");
  EXPECT_STREQ(w.subCategories, "Instrument|Synth");
  EXPECT_TRUE(idEqual(w.cid, kEffectCid));

  // Indexes are valid only in 0..countClasses()-1, so -1 and 2 are both rejected by each of the
  // three info calls.
  for (int32 bad : {-1, 2}) {
    EXPECT_EQ(factory->getClassInfo(bad, &info), kInvalidArgument);
    EXPECT_EQ(f3->getClassInfo2(bad, &info2), kInvalidArgument);
    EXPECT_EQ(f3->getClassInfoUnicode(bad, &w), kInvalidArgument);
  }
  EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
}

TEST_F(PluginFactoryTest, CreateInstanceHandsOverOneReference) {
  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(kEffectCid.data(), IComponent::iid.data(), &obj), kResultOk);
  auto* component = static_cast<IComponent*>(obj);
  // addRef returning 2 shows createInstance left exactly one reference to the caller.
  EXPECT_EQ(component->addRef(), 2u);
  EXPECT_EQ(component->release(), 1u);
  EXPECT_EQ(component->getBusCount(kAudio, kOutput), 0);  // reached through the right slot
  // Releasing that reference destroys the object, which the counters confirm.
  component->release();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(PluginFactoryTest, CreateInstanceFailuresLeaveNothingBehind) {
  // A non-null sentinel shows that a failing call writes null into the output.
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->createInstance(kEffectCid.data(), IEditController::iid.data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(destroyed, 1);  // the object that could not answer is released
  obj = reinterpret_cast<void*>(0x1);
  const InterfaceId unknown = makeId(1, 2, 3, 4);
  EXPECT_EQ(factory->createInstance(unknown.data(), IComponent::iid.data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // A registered class without a create function also answers kNoInterface.
  EXPECT_EQ(factory->createInstance(kOtherCid.data(), FUnknown::iid.data(), &obj), kNoInterface);
  // A null output pointer is rejected as an invalid argument.
  EXPECT_EQ(factory->createInstance(kEffectCid.data(), IComponent::iid.data(), nullptr), kInvalidArgument);
}

}  // namespace
