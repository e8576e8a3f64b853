/*
 * Tests the Singleton base template: getInstance builds the object on first use and returns the
 * same one afterwards, deleteInstance destroys it, and releaseInstance only forgets it. Each
 * derived class keeps its own pointer, so Registry and Other never share one. Registry calls
 * getInstance from its own constructor to show that a call made during construction gets nullptr
 * rather than building a second object. Started shows that onCreated runs once, after
 * construction, when getInstance already returns the new object. The static counters live for the
 * whole process, so the expected counts hold only because each class is used by one test.
 */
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
  // Starts as a non-null marker, so a later nullptr proves the constructor really called
  // getInstance and got nothing back.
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
  // The pointer is cleared but the object still lives, so destroyed stays at 1 and the test must
  // delete it itself.
  EXPECT_EQ(Registry::peekInstance(), nullptr);
  EXPECT_EQ(Registry::destroyed, 1);
  delete second;
  // Other never had an instance, so this calls deleteInstance on an empty slot of a second class.
  Other::deleteInstance();
}

// Starts its work only once it is complete, as an object with a thread does.
class Started : public Singleton<Started> {
 public:
  void onCreated() {
    ++onCreatedRuns;
    // ready has a member initialiser, so reading true here shows the object is fully built before
    // onCreated runs.
    completeWhenStarted = ready;
    seenFromOnCreated = getInstance();
  }
  bool ready = true;
  static inline int onCreatedRuns = 0;
  static inline bool completeWhenStarted = false;
  static inline Started* seenFromOnCreated = nullptr;
};

TEST(Singleton, OnCreatedRunsOnceTheObjectIsComplete) {
  Started* object = Started::getInstance();
  EXPECT_EQ(Started::onCreatedRuns, 1);
  EXPECT_TRUE(Started::completeWhenStarted);
  EXPECT_EQ(Started::seenFromOnCreated, object) << "the object is already the instance";
  Started::getInstance();
  EXPECT_EQ(Started::onCreatedRuns, 1) << "only on creation";
  Started::deleteInstance();
}

}  // namespace
