/*
 * Checks ImplementsInterfaces through Counted, a stub that answers IBStream and IEventList with
 * fixed results and bumps the file-wide destroyed counter in its destructor. The tests cover one
 * reference count shared by all sub-objects, deletion when the count reaches zero, each interface
 * answered with its own sub-object, a single FUnknown identity, and refusal of a null output
 * pointer.
 */
#include "vst3/FObject.h"

#include <gtest/gtest.h>

#include "QueryExpectations.h"

namespace {

using namespace vst3test;

// Every Counted destroyed by any test here bumps this counter, so the test that reads it resets it
// first.
int destroyed = 0;

class Counted : public ImplementsInterfaces<IBStream, IEventList> {
 public:
  ~Counted() override { ++destroyed; }
  tresult read(void*, int32, int32*) override { return kResultOk; }
  tresult write(void*, int32, int32*) override { return kResultOk; }
  tresult seek(int64, int32, int64*) override { return kResultOk; }
  tresult tell(int64*) override { return kResultOk; }
  // The value 42 shows that a call landed in the IEventList slot and not in an IBStream one.
  int32 getEventCount() override { return 42; }
  tresult getEvent(int32, Event&) override { return kResultOk; }
  tresult addEvent(Event&) override { return kResultOk; }
};

TEST(FObjectTest, CountStartsAtOneAndReleaseToZeroDestroys) {
  destroyed = 0;
  // A new object starts at a count of 1 without any addRef.
  auto* object = new Counted;
  EXPECT_EQ(object->getRefCount(), 1u);
  EXPECT_EQ(object->addRef(), 2u);
  EXPECT_EQ(static_cast<IEventList*>(object)->addRef(), 3u);  // every sub-object shares the count
  EXPECT_EQ(static_cast<IBStream*>(object)->release(), 2u);
  EXPECT_EQ(object->release(), 1u);
  EXPECT_EQ(destroyed, 0);
  // Only the final release runs the destructor, and it may come through either sub-object.
  EXPECT_EQ(static_cast<IEventList*>(object)->release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(FObjectTest, AnswersEachInterfaceWithItsOwnSubObject) {
  IPtr<Counted> object = IPtr<Counted>::adopt(new Counted);
  Counted* o = object.get();
  expectAnswers(static_cast<IEventList*>(o),
                {{"FUnknown", FUnknown::iid, o->unknownCast()},
                 {"IDependent", IDependent::iid, static_cast<IDependent*>(o)},
                 {"IBStream", IBStream::iid, static_cast<IBStream*>(o)},
                 {"IEventList", IEventList::iid, static_cast<IEventList*>(o)}},
                1);
  // The sub-objects differ, and a call through the answer reaches the right slot.
  EXPECT_NE(static_cast<void*>(static_cast<IBStream*>(o)), static_cast<void*>(static_cast<IEventList*>(o)));
  // Asking the IBStream sub-object for IEventList must give the other sub-object; adopt takes the
  // reference the query added.
  IPtr<IEventList> list = IPtr<IEventList>::adopt(queryAs<IEventList>(static_cast<IBStream*>(o)));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->getEventCount(), 42);
}

TEST(FObjectTest, IdentityIsTheSameFromEverySubObject) {
  IPtr<Counted> object = IPtr<Counted>::adopt(new Counted);
  // FUnknown must come back as the same pointer from both sub-objects, so that comparing pointers
  // tells object identity.
  IPtr<FUnknown> a = IPtr<FUnknown>::adopt(queryAs<FUnknown>(static_cast<IBStream*>(object.get())));
  IPtr<FUnknown> b = IPtr<FUnknown>::adopt(queryAs<FUnknown>(static_cast<IEventList*>(object.get())));
  EXPECT_EQ(a.get(), b.get());
}

TEST(FObjectTest, NullOutputPointerIsRefused) {
  IPtr<Counted> object = IPtr<Counted>::adopt(new Counted);
  // The query refuses a null output pointer without taking a reference, so the count stays at 1.
  EXPECT_EQ(object->queryInterface(IBStream::iid.data(), nullptr), kInvalidArgument);
  EXPECT_EQ(object->getRefCount(), 1u);
}

}  // namespace
