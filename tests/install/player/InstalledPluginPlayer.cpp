// Plays the installed plug-ins as a host would, from the files where an install put
// them, so that the install test can check them from outside:
//
//   installed-plugin-player vst3 PATH/korvix-MD.vst3
//   installed-plugin-player clap PATH/korvix-MD.clap
//
// For the format given it loads the module, starts an instance at 48000 Hz, moves the
// first host parameter (when the instrument offers one) away from its default, holds the
// A above middle C for half a second, saves the state, restores it into a second
// instance, saves that one's state again and holds the E above the A.
// It prints "key value" lines (the values of each step) and ends with status 0 when
// every step ran; otherwise it prints the failing step on standard error and ends with 1.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClapTestHost.h"
#include "HostedPlugin.h"
#include "Vst3Module.h"
#include "ZeroCrossings.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kBlocks = 47;  // about half a second
constexpr int16_t kFirstKey = 69;
constexpr int16_t kSecondKey = 76;

// Frequency and level of the note, measured past its first tenth of a second.
void report(const char* step, const std::vector<float>& samples) {
  const size_t settled = static_cast<size_t>(kRate / 10);
  double sum = 0.0;
  for (size_t i = settled; i < samples.size(); ++i) sum += static_cast<double>(samples[i]) * samples[i];
  const double rms = samples.size() > settled ? std::sqrt(sum / static_cast<double>(samples.size() - settled)) : 0.0;
  std::printf("%s-frequency %.3f\n%s-level %.5f\n", step,
              testing_support::zeroCrossingFrequency(samples, settled, samples.size(), kRate), step, rms);
}

int fail(const std::string& step) {
  std::fprintf(stderr, "installed-plugin-player: %s\n", step.c_str());
  return 1;
}

// ---- VST 3 ----

namespace vst3 {

using namespace vst3host;

// The first parameter a host may automate (neither read-only nor bypass).
bool automatableParameter(IEditController* controller, ParameterInfo& found) {
  for (int32 i = 0; i < controller->getParameterCount(); ++i) {
    ParameterInfo info{};
    if (controller->getParameterInfo(i, info) != kResultOk) continue;
    const int32 excluded = ParameterInfo::kIsReadOnly | ParameterInfo::kIsBypass | ParameterInfo::kIsProgramChange;
    if ((info.flags & ParameterInfo::kCanAutomate) && !(info.flags & excluded)) {
      found = info;
      return true;
    }
  }
  return false;
}

bool play(HostedPlugin& plugin, int16 key, std::vector<float>& left) {
  IPtr<EventList> events = IPtr<EventList>::adopt(new EventList);
  events->addNoteOn(0, 0, key, 0.8f);
  for (uint32_t block = 0; block < kBlocks; ++block) {
    if (plugin.process(kBlock, nullptr, events.get()) != kResultOk) return false;
    events->clear();
    const std::vector<float>& out = plugin.output(0, 0);
    left.insert(left.end(), out.begin(), out.begin() + kBlock);
  }
  events->addNoteOff(0, 0, key, 0.0f);
  return plugin.process(kBlock, nullptr, events.get()) == kResultOk;
}

int run(const std::string& bundle) {
  IPtr<RunLoop> runLoop = IPtr<RunLoop>::adopt(new RunLoop);
  IPtr<HostApplication> host = IPtr<HostApplication>::adopt(new HostApplication(u"install test", runLoop.get()));
  Vst3Module module;
  std::string error;
  if (!module.load(bundle, error)) return fail("load: " + error);
  TUID processorId{};
  if (!module.findClass("Audio Module Class", processorId)) return fail("no audio module class");
  std::printf("loaded %s\n", Vst3Module::sharedObjectPath(bundle).c_str());

  std::vector<uint8> state;
  ParameterInfo parameter{};
  double setValue = 0.0;
  {
    HostedPlugin plugin(module.factory(), host->unknownCast());
    if (!plugin.create(processorId, error)) return fail("create: " + error);
    if (!automatableParameter(plugin.controller(), parameter)) return fail("no automatable parameter");
    if (!plugin.start(kRate, kBlock)) return fail("start");
    setValue = parameter.defaultNormalizedValue < 0.5 ? 1.0 : 0.0;
    IPtr<ParameterChanges> changes = IPtr<ParameterChanges>::adopt(new ParameterChanges);
    changes->add(parameter.id, 0, setValue);
    if (plugin.process(kBlock, changes.get()) != kResultOk) return fail("parameter change");
    std::vector<float> left;
    if (!play(plugin, kFirstKey, left)) return fail("play");
    report("first", left);
    plugin.stop();
    if (!plugin.saveState(state)) return fail("save state");
  }
  std::printf("state-bytes %zu\nparameter-set %.4f\n", state.size(), setValue);

  HostedPlugin restored(module.factory(), host->unknownCast());
  if (!restored.create(processorId, error)) return fail("create the second instance: " + error);
  if (!restored.loadState(state)) return fail("load state");
  std::printf("parameter-restored %.4f\n", restored.controller()->getParamNormalized(parameter.id));
  std::vector<uint8> again;
  if (!restored.saveState(again)) return fail("save the restored state");
  std::printf("state-kept %d\n", again == state ? 1 : 0);
  if (!restored.start(kRate, kBlock)) return fail("start the second instance");
  std::vector<float> left;
  if (!play(restored, kSecondKey, left)) return fail("play the second instance");
  report("second", left);
  restored.shutdown();
  return 0;
}

}  // namespace vst3

// ---- CLAP ----

namespace clap {

using namespace clap_test;

bool play(PluginUnderTest& plug, int16_t key, std::vector<float>& left) {
  InputEvents events;
  events.add(note(CLAP_EVENT_NOTE_ON, -1, key, 0, 0, 0, 0.8));
  for (uint32_t block = 0; block < kBlocks; ++block) {
    if (plug.process(events, kBlock) == CLAP_PROCESS_ERROR) return false;
    events.clear();
    left.insert(left.end(), plug.left.begin(), plug.left.begin() + kBlock);
  }
  events.add(note(CLAP_EVENT_NOTE_OFF, -1, key, 0, 0, 0, 0.0));
  return plug.process(events, kBlock) != CLAP_PROCESS_ERROR;
}

bool saveState(PluginUnderTest& plug, std::vector<uint8_t>& bytes) {
  OutStream out(4096);
  const auto* state = plug.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  if (!state || !state->save(plug.plugin(), out.stream())) return false;
  bytes = out.bytes;
  return true;
}

int run(const std::string& path) {
  LoadedModule module(path);
  if (!module.handle() || !module.entry()) return fail("load: " + module.error);
  std::printf("loaded %s\n", path.c_str());
  TestHost host;

  std::vector<uint8_t> state;
  clap_param_info_t parameter{};
  bool hasParameter = false;
  {
    PluginUnderTest plug(*module.entry(), host, path.c_str());
    if (!plug.plugin()) return fail("create");
    if (!plug.start(kRate)) return fail("start");
    const auto* params = plug.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params) return fail("no parameter extension");
    hasParameter = params->count(plug.plugin()) > 0 && params->get_info(plug.plugin(), 0, &parameter);
    if (hasParameter) {
      // The far end of the range from the default, as the plain value CLAP reads back.
      const bool toMaximum = parameter.default_value != parameter.max_value;
      const double setValue = toMaximum ? parameter.max_value : parameter.min_value;
      InputEvents change;
      change.add(paramValue(parameter.id, setValue));
      if (plug.process(change, kBlock) == CLAP_PROCESS_ERROR) return fail("parameter change");
      std::printf("parameter-set %.4f\n", setValue);
    }
    std::vector<float> left;
    if (!play(plug, kFirstKey, left)) return fail("play");
    report("first", left);
    if (!saveState(plug, state)) return fail("save state");
  }
  std::printf("state-bytes %zu\n", state.size());

  PluginUnderTest restored(*module.entry(), host, path.c_str());
  if (!restored.plugin() || !restored.init()) return fail("create the second instance");
  InStream in(state, 4096);
  const auto* stateExtension = restored.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  if (!stateExtension || !stateExtension->load(restored.plugin(), in.stream())) return fail("load state");
  if (hasParameter) {
    double value = 0.0;
    const auto* params = restored.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params->get_value(restored.plugin(), parameter.id, &value)) return fail("read the restored parameter");
    std::printf("parameter-restored %.4f\n", value);
  }
  std::vector<uint8_t> again;
  if (!saveState(restored, again)) return fail("save the restored state");
  std::printf("state-kept %d\n", again == state ? 1 : 0);
  if (!restored.activate(kRate) || !restored.startProcessing()) return fail("start the second instance");
  std::vector<float> left;
  if (!play(restored, kSecondKey, left)) return fail("play the second instance");
  report("second", left);
  return 0;
}

}  // namespace clap

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: installed-plugin-player vst3|clap PATH");
  const std::string format = argv[1];
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (format == "vst3") return vst3::run(argv[2]);
  if (format == "clap") return clap::run(argv[2]);
  return fail("unknown format " + format);
}
