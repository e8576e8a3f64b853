#include "ZVK/Singleton.h"

#include <gtest/gtest.h>

using zelvane::Singleton;

namespace {

class Registry : public Singleton<Registry> {
 public:
  Registry() {
    ++constructed;
    seenDuringConstruction = getInstance();  // must not recurse into a second object
  }
  ~Registry() { ++destroyed; }
  static inline int constructed = 0;
  static inline int destroyed = 0;
  static inline Registry* seenDuringConstruction = reinterpret_cast<Registry*>(1);
};

class Other : public Singleton<Other> {};

TEST(Singleton, CreatedOnFirstUseDeletedOnRequestAndCreatedAgain) {
  EXPECT_EQ(Registry::peekInstance(), nullptr);
  Registry* first = Registry::getInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Registry::constructed, 1);
  EXPECT_EQ(Registry::seenDuringConstruction, nullptr);
  EXPECT_EQ(Registry::getInstance(), first);
  EXPECT_EQ(Registry::constructed, 1);
  EXPECT_EQ(Other::peekInstance(), nullptr);  // one pointer per class

  Registry::deleteInstance();
  EXPECT_EQ(Registry::destroyed, 1);
  EXPECT_EQ(Registry::peekInstance(), nullptr);
  Registry::deleteInstance();  // nothing there: nothing happens
  EXPECT_EQ(Registry::destroyed, 1);

  Registry* second = Registry::getInstance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Registry::constructed, 2);

  // An object that deletes itself is only forgotten.
  Registry::releaseInstance();
  EXPECT_EQ(Registry::peekInstance(), nullptr);
  EXPECT_EQ(Registry::destroyed, 1);
  delete second;
  Other::deleteInstance();
}

}  // namespace
