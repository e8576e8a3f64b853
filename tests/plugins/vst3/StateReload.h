#pragma once
// A saved instance brought back, as a host reopens a project: the state of one instance
// loaded into a new one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostedPlugin.h"
#include "PlugIds.h"

namespace vst3_test {

// Saves the state of from, then creates into and loads the state into it.
inline testing::AssertionResult reloadState(vst3host::HostedPlugin& from, vst3host::HostedPlugin& into) {
  std::vector<Steinberg::uint8> state;
  if (!from.saveState(state)) return testing::AssertionFailure() << "the state was not saved";
  std::string error;
  if (!into.create(zelvane::kProcessorClassId.data(), error)) return testing::AssertionFailure() << error;
  if (!into.loadState(state)) return testing::AssertionFailure() << "the state was not loaded";
  return testing::AssertionSuccess();
}

}  // namespace vst3_test
