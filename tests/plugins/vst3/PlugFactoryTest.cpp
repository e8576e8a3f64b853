// The factory's information and classes, the objects it creates and the compatibility
// text, read by a real JSON parser.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "HostObjects.h"
#include "PlugIds.h"
#include "PluginCompatibility.h"
#include "vst3/IAudioProcessor.h"
#include "vst3/IComponent.h"
#include "vst3/IEditController.h"
#include "vst3/ModuleExports.h"
#include "vst3/Strings.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace zelvane;

namespace {

class Factory : public testing::Test {
 protected:
  // Each test adopts the reference that GetPluginFactory returns.
  IPtr<IPluginFactory> factory = IPtr<IPluginFactory>::adopt(GetPluginFactory());
};

TEST_F(Factory, IsCreatedOnceAndSharedWithOneMoreReference) {
  // addRef returns the new count, so subtracting one gives the count held before the call.
  const uint32 count = factory->addRef() - 1;
  factory->release();
  // Fetching the factory again returns the same object with one more reference, so a further
  // addRef gives count + 2.
  IPtr<IPluginFactory> second = IPtr<IPluginFactory>::adopt(GetPluginFactory());
  EXPECT_EQ(second.get(), factory.get());
  EXPECT_EQ(second->addRef(), count + 2);
  second->release();
}

TEST_F(Factory, DescribesTheMaker) {
  PFactoryInfo info{};
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Zelvane Audio");
  EXPECT_EQ(std::string(info.url).rfind("https://", 0), 0u);
  EXPECT_EQ(std::string(info.email).rfind("mailto:", 0), 0u);
  EXPECT_GT(std::strlen(info.email), std::strlen("mailto:"));
  // 16 is the SDK's kUnicode factory flag. The url and email are only checked for their scheme
  // prefixes.
  EXPECT_EQ(info.flags, 16);
}

TEST_F(Factory, RegistersTheThreeClassesInOrder) {
  struct Expected {
    InterfaceId cid;
    const char* idText;
    const char* category;
    const char* name;
    uint32 flags;
    const char* subCategories;
  };
  // The classes are listed in order: processor, controller, compatibility. Only the compatibility
  // class has class flags 1. Each class reports an empty vendor, and cardinality 0x7FFFFFFF, the
  // SDK's many-instances value.
  const Expected expected[] = {
      {kProcessorClassId, "5C5CA79682FC437AB6539BA224BAB346", "Audio Module Class", "korvix MD", 0, "Instrument|Synth"},
      {kControllerClassId, "3B57678B49484734A76756FCF0F5EDA7", "Component Controller Class", "korvix MDController", 0,
       ""},
      {kCompatibilityClassId, "110432BAA42342B5A4DDD983BE57D55A", "Plugin Compatibility Class", "korvix MD", 1, ""},
  };
  // getClassInfo2 lives on IPluginFactory2, which is queried from the factory and adopted.
  IPtr<IPluginFactory2> factory2 = IPtr<IPluginFactory2>::adopt(queryAs<IPluginFactory2>(factory.get()));
  ASSERT_TRUE(factory2);
  ASSERT_EQ(factory->countClasses(), 3);
  for (int32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    PClassInfo2 info{};
    ASSERT_EQ(factory2->getClassInfo2(i, &info), kResultOk);
    EXPECT_TRUE(idEqual(info.cid, expected[i].cid));
    EXPECT_EQ(idToText(info.cid), expected[i].idText);
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info.category, expected[i].category);
    EXPECT_STREQ(info.name, expected[i].name);
    EXPECT_EQ(info.classFlags, expected[i].flags);
    EXPECT_STREQ(info.subCategories, expected[i].subCategories);
    EXPECT_STREQ(info.vendor, "");
    EXPECT_STREQ(info.version, "2.1.2.3");
    EXPECT_STREQ(info.sdkVersion, "VST 3.7.9");
  }
}

TEST_F(Factory, CreatesEachClassBehindItsInterface) {
  const struct {
    InterfaceId cid;
    InterfaceId iid;
  } cases[] = {{kProcessorClassId, IAudioProcessor::iid},
               {kProcessorClassId, IComponent::iid},
               {kControllerClassId, IEditController::iid},
               {kCompatibilityClassId, IPluginCompatibility::iid}};
  for (const auto& c : cases) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(c.cid.data(), c.iid.data(), &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    // Each created object arrives holding one reference, which is released here.
    static_cast<FUnknown*>(obj)->release();
  }
  void* obj = nullptr;
  // The processor class does not offer the compatibility interface, so creation fails and the out
  // pointer stays null.
  EXPECT_NE(factory->createInstance(kProcessorClassId.data(), IPluginCompatibility::iid.data(), &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(Factory, CompatibilityObjectAnswersItsInterfacesAndCountsReferences) {
  FUnknown* created = PluginCompatibility::createInstance(nullptr);
  auto* compatibility = static_cast<IPluginCompatibility*>(created);
  void* obj = nullptr;
  // Each successful queryInterface adds a reference. After the first is released, the second
  // returns the same pointer, leaving two references for the releases below to count down.
  ASSERT_EQ(compatibility->queryInterface(FUnknown::iid.data(), &obj), kResultOk);
  static_cast<FUnknown*>(obj)->release();
  ASSERT_EQ(compatibility->queryInterface(IPluginCompatibility::iid.data(), &obj), kResultOk);
  EXPECT_EQ(obj, compatibility);
  EXPECT_EQ(compatibility->release(), 1u) << "created with one reference";
  EXPECT_EQ(compatibility->release(), 0u);
}

TEST(CompatibilityText, OldClassIdEncodesTheOlderPlugIn) {
  const std::string old = PluginCompatibility::oldClassId();
  // The id is 32 hex digits made of three pieces, each checked separately.
  ASSERT_EQ(old.size(), 32u);
  EXPECT_EQ(old.substr(0, 6), "565354");          // "VST"
  EXPECT_EQ(old.substr(6, 8), "5A4B5137");        // the plug-in code ZKQ7
  EXPECT_EQ(old.substr(14), "6B6F72766978204D44");  // "korvix MD"
}

TEST(CompatibilityText, ParsesAsStrictJson) {
  const std::string text = PluginCompatibility::compatibilityJSON();
  ASSERT_GE(text.size(), 2u);
  // The exact layout is pinned: the text ends in "]\n" and spans nine newlines. Parsing with
  // nlohmann::json rejects a stray trailing comma.
  EXPECT_EQ(text.substr(text.size() - 2), "]\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
  const nlohmann::json parsed = nlohmann::json::parse(text);  // throws on trailing commas
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), 1u);
  // There is one entry, mapping the processor's class id to two identical older ids.
  EXPECT_EQ(parsed[0]["New"], "5C5CA79682FC437AB6539BA224BAB346");
  const nlohmann::json& old = parsed[0]["Old"];
  ASSERT_TRUE(old.is_array());
  ASSERT_EQ(old.size(), 2u);
  EXPECT_EQ(old[0], PluginCompatibility::oldClassId());
  EXPECT_EQ(old[1], old[0]);
}

TEST(CompatibilityText, IsWrittenToTheHostStreamInOneWrite) {
  IPtr<IPluginCompatibility> compatibility =
      IPtr<IPluginCompatibility>::adopt(static_cast<IPluginCompatibility*>(PluginCompatibility::createInstance(nullptr)));
  IPtr<vst3host::MemoryStream> stream = IPtr<vst3host::MemoryStream>::adopt(new vst3host::MemoryStream);
  // The stream must end up holding exactly the text that compatibilityJSON returns; a null stream
  // is rejected with kInvalidArgument.
  ASSERT_EQ(compatibility->getCompatibilityJSON(stream.get()), kResultOk);
  const std::string expected = PluginCompatibility::compatibilityJSON();
  EXPECT_EQ(std::string(stream->bytes().begin(), stream->bytes().end()), expected);
  EXPECT_EQ(compatibility->getCompatibilityJSON(nullptr), kInvalidArgument);
}

}  // namespace
