// The entry, the factory and the descriptor, reached through the linked entry object.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ClapEntry.h"
#include "ClapTestHost.h"

using namespace clap_test;

namespace {

// Each test of this fixture runs between one init and one deinit of the shared entry object, so
// the factory it holds is only used while the entry is initialised.
class Entry : public testing::Test {
 protected:
  Entry() {
    EXPECT_TRUE(clap_entry.init("/any/where/korvix-MD.clap"));
    // Stays null if the entry offers no factory for this id; the factory tests assert it is set
    // before using it.
    factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  }
  ~Entry() override { clap_entry.deinit(); }

  const clap_plugin_factory_t* factory = nullptr;
};

}  // namespace

// Needs no fixture: the version fields are read from the entry object without calling init.
TEST(EntryObject, CarriesTheBuildVersion) {
  EXPECT_EQ(clap_entry.clap_version.major, 1u);
  EXPECT_EQ(clap_entry.clap_version.minor, 1u);
  EXPECT_EQ(clap_entry.clap_version.revision, 8u);
}

TEST_F(Entry, GivesThePluginFactoryForItsIdOnly) {
  ASSERT_NE(factory, nullptr);
  // The lookup matches the id exactly: a draft id, another factory's id, an upper-case spelling,
  // the empty string and null all give no factory.
  for (const char* id : std::vector<const char*>{"clap.plugin-factory.draft", "clap.preset-discovery-factory", "CLAP.PLUGIN-FACTORY", "", nullptr})
    EXPECT_EQ(clap_entry.get_factory(id), nullptr) << (id ? id : "(null)");
}

// Any index, even an out-of-range one such as 3 or UINT32_MAX, yields the same single descriptor
// pointer as index 0.
TEST_F(Entry, FactoryOffersOneDescriptorAtEveryIndex) {
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->get_plugin_count(factory), 1u);
  const clap_plugin_descriptor_t* first = factory->get_plugin_descriptor(factory, 0);
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 3), first);
  EXPECT_EQ(factory->get_plugin_descriptor(factory, UINT32_MAX), first);
}

TEST_F(Entry, DescriptorNamesTheInstrument) {
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->clap_version.major, 1u);
  EXPECT_EQ(d->clap_version.minor, 1u);
  EXPECT_EQ(d->clap_version.revision, 8u);
  EXPECT_STREQ(d->id, "com.Zelvane Audio.korvix MD");
  EXPECT_STREQ(d->name, "korvix MD");
  EXPECT_STREQ(d->vendor, "Zelvane Audio");
  EXPECT_STREQ(d->version, "2.1.2.4");
  EXPECT_STREQ(d->description, "16-bit four operator FM synthesizer");
  EXPECT_GT(std::strlen(d->url), 0u);
  EXPECT_GT(std::strlen(d->manual_url), 0u);
  // The support link is expected to be the same text as the main url.
  EXPECT_STREQ(d->support_url, d->url);
  ASSERT_NE(d->features, nullptr);
  EXPECT_STREQ(d->features[0], "instrument");
  // The features list is null-terminated and holds exactly one entry.
  EXPECT_EQ(d->features[1], nullptr);
}

// One table row: the CLAP version the host reports, the id passed to create_plugin, and whether an
// instance must come back.
struct CreateCase {
  const char* name;
  clap_version_t hostVersion;
  const char* id;
  bool created;
};

class CreatePlugin : public Entry, public testing::WithParamInterface<CreateCase> {};

TEST_P(CreatePlugin, NeedsTheExactIdAndACompatibleHost) {
  const CreateCase& c = GetParam();
  TestHost host(c.hostVersion);
  const clap_plugin_t* plugin = factory->create_plugin(factory, host.host(), c.id);
  EXPECT_EQ(plugin != nullptr, c.created);
  if (!plugin) return;
  EXPECT_EQ(plugin->desc, factory->get_plugin_descriptor(factory, 0));
  EXPECT_NE(plugin->plugin_data, nullptr);
  // The TestHost logs every call it receives, so an empty log proves creation never called back
  // into the host.
  EXPECT_TRUE(host.calls.empty()) << "no host call during creation";
  plugin->destroy(plugin);
}

// A 0.9.9 host is refused while 1.0.0 and 2.0.0 are accepted; ids must match byte for byte. The
// lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, CreatePlugin,
    testing::Values(CreateCase{"ExactId", {1, 1, 8}, "com.Zelvane Audio.korvix MD", true},
                    CreateCase{"OlderHost", {1, 0, 0}, "com.Zelvane Audio.korvix MD", true},
                    CreateCase{"NewerHost", {2, 0, 0}, "com.Zelvane Audio.korvix MD", true},
                    CreateCase{"DevelopmentHost", {0, 9, 9}, "com.Zelvane Audio.korvix MD", false},
                    CreateCase{"OtherCase", {1, 1, 8}, "com.Zelvane Audio.korvix md", false},
                    CreateCase{"TrailingBlank", {1, 1, 8}, "com.Zelvane Audio.korvix MD ", false},
                    CreateCase{"Prefix", {1, 1, 8}, "com.Zelvane Audio.korvix", false},
                    CreateCase{"Empty", {1, 1, 8}, "", false},
                    CreateCase{"NoId", {1, 1, 8}, nullptr, false}),
    [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

// A null host pointer is refused even with the exact id.
TEST_F(Entry, RefusesToCreateWithoutAHost) {
  EXPECT_EQ(factory->create_plugin(factory, nullptr, "com.Zelvane Audio.korvix MD"), nullptr);
}
