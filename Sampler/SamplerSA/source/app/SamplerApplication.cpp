/*
 * Restores the audio device and MIDI inputs chosen in earlier runs from the user's preferences,
 * starts the host core's audio, and stores the choices back at the end; every host core call goes
 * through the command function given at construction. restoreDevices runs first, while messages
 * for the user are gathered into a single box; saveDevices runs last and also stops and shuts down
 * the host core. The keepStoredAudio_ and keepStoredMIDI_ flags carry from restoring to saving
 * whether this run's choices may replace the stored ones, and the store calls made from the
 * preferences dialog clear them. The device lists are cached and listed again before names are
 * looked up by id.
 */
#include "SamplerApplication.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "EngineProtocol.h"
#include "HostApiName.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/config.h"

namespace zelvane::samplerapp {

namespace {

// Marker keys: each is set before a device listing starts and deleted once it returns, so one
// still present at start means an earlier run never got past that listing.
constexpr const char* kAudioListingKey = "listingaudiodevices";
constexpr const char* kMIDIListingKey = "listingmididevices";
constexpr const char* kEngineName = "Cadenzo";

std::string productName() { return fieldText(kProductDescriptor.productName); }

// A text field of a device record, which the host core ends with a NUL.
template <size_t N>
std::string nameOf(const char (&field)[N]) {
  // Stops at the first NUL, or at the field's full length when there is none, so the copy stays
  // within the field.
  return std::string(field, std::find(field, field + N, '\0'));
}

}  // namespace

SamplerApplication::SamplerApplication(EngineCommandFn command)
    : command_(command),
      configName_(std::string(kMakerWord) + "/" + productName() + "SA"),
      prefs_(configName_, CONFIG_LEVEL_USER) {
  // Called by the preferences store when a write fails, with the file's path and the error number
  // that strerror turns into text.
  prefs_.setWriteFailureListener([this](const std::string& path, int error) { tellPreferencesNotStored(path, error); });
}

// Every choice would fail to be stored the same way: said once a run.
void SamplerApplication::tellPreferencesNotStored(const std::string& path, int error) {
  if (toldPreferencesNotStored_) return;
  toldPreferencesNotStored_ = true;
  const std::string reason = std::strerror(error);
  logError("preferences cannot be stored in " + path + ": " + reason);
  tell(productName(), "Your preferences cannot be stored (" + reason + "):\n" + path +
                          "\nWhat you choose is used until the program ends, and is not remembered.");
}

int32_t SamplerApplication::command(int32_t number, void* p, uint32_t* out, int32_t a, int32_t b, int32_t c) const {
  // Every call made through this passes 0.0f as the float argument.
  return command_(number, p, out, a, b, c, 0.0f);
}

std::string SamplerApplication::midiDeviceKey(uint32_t index) {
  // Index 3 gives "mididevice03" and index 12 gives "mididevice12": indexes up to 9 get a leading
  // 0.
  return (index <= 9 ? "mididevice0" : "mididevice") + std::to_string(index);
}

void SamplerApplication::tell(const std::string& title, const std::string& text) {
  // Outside start-up the message is shown at once.
  if (!collectingNotices_) {
    showInfoMessage(nullptr, title, text, false);
    return;
  }
  // The first gathered notice gives the single box its title.
  if (notices_.empty()) noticeTitle_ = title;
  // Gathered under another title, a notice would lose what its own title says (the
  // file an engine message is about).
  notices_.push_back(title.empty() || title == noticeTitle_ ? text : title + ":\n" + text);
}

void SamplerApplication::showStartUpNotices() {
  collectingNotices_ = false;
  if (notices_.empty()) return;
  std::string text;
  // Notices are joined with a blank line between them.
  for (const std::string& notice : notices_) text += (text.empty() ? "" : "\n\n") + notice;
  notices_.clear();
  showInfoMessage(nullptr, noticeTitle_, text, false);
}

void SamplerApplication::removeLeftovers() const {
  // The folder that holds the preferences file and the product's application data folder.
  const std::string folders[] = {getDirectoryName(getJSONPath(configName_, CONFIG_LEVEL_USER)),
                                 getAppDataDirectory(fieldText(kProductDescriptor.vendor), productName())};
  for (const std::string& folder : folders)
    for (const std::string& path : removeStaleReplacements(folder)) logInfo("removed the unfinished file " + path);
}

void SamplerApplication::setAsideDamagedPreferences() {
  const std::string path = getJSONPath(configName_, CONFIG_LEVEL_USER);
  const uint64_t size = getFileSize(path);
  const bool tooLarge = size > kMaxConfigFileBytes;
  // size >> 20 gives whole megabytes: 3,145,728 bytes shows as 3 MB.
  const std::string problem = tooLarge ? "Your preferences file is far too large (" + std::to_string(size >> 20) +
                                             " MB) to be read"
                                       : std::string("Your preferences could not be read");
  // An empty result means the file could not be moved aside; errno is read right after, so it
  // still holds that failure.
  const std::string kept = setFileAside(path);
  if (kept.empty()) {
    const std::string reason = std::strerror(errno);
    logError("preferences " + path + " cannot be read nor set aside: " + reason);
    tell(productName(), problem + ", and the file could not be set aside (" + reason + "):\n" + path +
                            "\nNo choice can be remembered until it is removed.");
    return;
  }
  logWarning("preferences " + path + (tooLarge ? " are too large to be read" : " could not be read") +
             ", set aside as " + kept);
  tell(productName(), problem + ", so the program starts from its defaults.\n" +
                          (tooLarge ? "The file was kept as:\n" : "The damaged file was kept as:\n") + kept);
}

void SamplerApplication::beginListing(const char* key, const char* warning, const char* boxText) {
  std::string ignored;
  // A marker left by an earlier run is reported; otherwise it is set now, before the listing it
  // guards.
  if (prefs_.getString(key, ignored)) {
    logWarning(warning);
    tell(productName(), boxText);
  } else {
    prefs_.setString(key, "listing");
  }
}

bool SamplerApplication::restoreDevices() {
  // From here to showStartUpNotices every message for the user is gathered, so start-up shows one
  // box at most.
  collectingNotices_ = true;
  removeLeftovers();
  // Unreadable preferences would fail every read and write of a preference for ever.
  if (!prefs_.reload()) {
    setAsideDamagedPreferences();
    // Read again after the file has been moved away.
    prefs_.reload();
  }
  // The host core is initialized before any device is listed or set.
  command(KX_ENGINE_INITIALIZE);

  beginListing(kAudioListingKey, "Last audio devices listing failed or is not finished yet!",
               "Last audio devices listing failed or is not finished yet.\n"
               "Please update your drivers or try removing some audio devices.");
  restoreAudioDevice();
  // Deleted only after restoring has returned, so a listing that never returns leaves the marker
  // for the next start.
  prefs_.deleteKey(kAudioListingKey);

  beginListing(kMIDIListingKey, "Last MIDI devices listing failed or is not finished yet!",
               "Last MIDI devices listing failed or is not finished yet.\n"
               "Please update your drivers or try removing some MIDI devices.");
  restoreMIDIDevices();
  prefs_.deleteKey(kMIDIListingKey);

  // Audio starts only after the device and the inputs are set.
  startEngine();

  int32_t firstUse = 1;
  // A missing key leaves firstUse at 1, so a new preferences file counts as a first use.
  prefs_.getInt("firstUse", firstUse);
  if (firstUse == 1) {
    tell(productName(),
         "This is the first time you are running this application. Please go to Preferences to set your "
         "Audio and MIDI devices.");
    prefs_.setInt("firstUse", 0);
  }
  showStartUpNotices();
  return true;
}

namespace {

// The count, then that many zeroed records filled; false when a command failed.
template <class Entry>
bool listDevices(EngineCommandFn command, int32_t number, std::vector<Entry>& list, uint32_t& count) {
  list.clear();
  count = 0;
  // The first call passes no buffer and asks only for the count.
  if (command(number, nullptr, &count, 0, 0, 0, 0.0f) != KX_ENGINE_RESULT_OK) return false;
  if (count == 0) return true;
  list.assign(count, Entry{});
  uint32_t filled = 0;
  // The second call gets the buffer with its capacity in `a` and reports in `filled` how many
  // records it wrote: with count 4 and filled 3, three entries stay, and a filled above count is
  // cut to count.
  if (command(number, list.data(), &filled, int32_t(count), 0, 0, 0.0f) != KX_ENGINE_RESULT_OK) {
    list.clear();
    return false;
  }
  list.resize(std::min(filled, count));
  return true;
}

}  // namespace

bool SamplerApplication::listAudioDevices(uint32_t& count) {
  return listDevices(command_, KX_ENGINE_AUDIODEVICE_LIST, audioDevices_, count);
}

bool SamplerApplication::listMIDIDevices(uint32_t& count) {
  return listDevices(command_, KX_ENGINE_MIDIDEVICE_LIST, midiDevices_, count);
}

// Whatever keeps the stored device from being used this run leaves the stored choice
// as it is at the end (see saveDevices). The stored rate and block size reach the host
// core even without a device, so that a device chosen later in the preferences starts
// from them rather than from the host core's own defaults.
void SamplerApplication::restoreAudioDevice() {
  // Used when no rate or block size is stored.
  int32_t rate = 48000;
  int32_t blockSize = 512;
  prefs_.getInt("samplerate", rate);
  prefs_.getInt("buffersize", blockSize);
  const auto keepStoredSettings = [&] { command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, rate, blockSize); };
  uint32_t count = 0;
  const bool listed = listAudioDevices(count);
  // Stays true on each of the three early returns below, so a restore that did not finish never
  // replaces the stored choice at the end.
  keepStoredAudio_ = true;
  if (count == 0 || !listed || audioDevices_.empty()) {
    // A count of 0 means no device exists, which is not logged as an error.
    if (count != 0) logError("cannot list audio devices!");
    keepStoredSettings();
    return;
  }
  // The first listed device plays when nothing is stored or the stored device is not found.
  int32_t id = audioDevices_[0].id;
  int32_t apiCode = -1;
  std::string name;
  prefs_.getInt("audiodeviceapi", apiCode);
  prefs_.getString("audiodevice", name);
  // An empty stored name means no earlier choice and counts as found; a stored device matches only
  // when both its name and its host API code match.
  const bool found = name.empty() || findAudioDeviceId(name, apiCode, id);
  if (!found) logError("Device :" + name + " is gone from this system, using default");
  if (command(KX_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, id) != KX_ENGINE_RESULT_OK) {
    keepStoredSettings();
    return;
  }
  if (!found)
    tell(productName(), "The audio device chosen last time is gone from this system: " +
                            describeDevice(name, apiCode) + ".\nNow " +
                            describeDevice(nameOf(audioDevices_[0].name), audioDevices_[0].hostApi) +
                            " plays. Your choice is kept for when it is back; choose another in Application > "
                            "Preferences.");

  if (command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, rate, blockSize) != KX_ENGINE_RESULT_OK) {
    logError("cannot set this device to those settings");
    return;
  }
  // When the first device plays in place of a missing one, the stored choice is kept for when that
  // device is back.
  keepStoredAudio_ = !found;
  int32_t pair = 0;
  prefs_.getInt("audiodevicestereopair", pair);
  // A missing key gives stereo pair 0.
  command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, nullptr, nullptr, pair);
}

void SamplerApplication::restoreMIDIDevices() {
  int32_t stored = 0;
  // haveStored tells a missing key apart from a stored 0.
  const bool haveStored = prefs_.getInt("nbmididevice", stored);
  // Without a list there is nothing to choose from: what is stored (or that nothing is)
  // stays as it is.
  keepStoredMIDI_ = true;
  uint32_t count = 0;
  const bool listed = listMIDIDevices(count);
  if (count == 0) {
    // No MIDI input exists; saveMIDIDevices logs this case on its own.
    noMIDIInput_ = true;
    return;
  }
  if (!listed || midiDevices_.empty()) {
    logError("cannot list MIDI devices!");
    return;
  }
  keepStoredMIDI_ = false;
  // With a stored count of 0 or less, nothing is enabled here, and keepStoredMIDI_ stays false, so
  // the end of the run stores what is then in use.
  if (!haveStored) {
    enableMIDIDevicesByProductName();
  } else if (stored > 0) {
    // A count above kMaxStoredMIDIInputs is cut to it, and the keys beyond it are not read.
    if (stored > kMaxStoredMIDIInputs)
      logWarning("nbmididevice " + std::to_string(stored) + " is more than can be stored, reading " +
                 std::to_string(kMaxStoredMIDIInputs));
    enableStoredMIDIDevices(std::min(stored, kMaxStoredMIDIInputs));
  }
}

// No earlier choice: every input named after the product (with "-" and "_" read as
// blanks) is enabled and remembered; without one, the first input serves this run only.
void SamplerApplication::enableMIDIDevicesByProductName() {
  const std::string product = productName();
  bool matched = false;
  for (const MIDIDeviceListEntry& entry : midiDevices_) {
    std::string name = nameOf(entry.name);
    // A device named "A-B_C" reads as "A B C"; the product name only has to appear somewhere in
    // it.
    std::replace(name.begin(), name.end(), '-', ' ');
    std::replace(name.begin(), name.end(), '_', ' ');
    if (name.find(product) == std::string::npos) continue;
    matched = true;
    // The last argument is the remember flag: 1 here, 0 for the fallback below, and
    // saveMIDIDevices stores by name only inputs with a flag that is not 0.
    if (command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, entry.id, 1, 1) != KX_ENGINE_RESULT_OK)
      logError("cannot set midi device:" + std::to_string(entry.id));
    logInfo(std::string("found a driver whose name matches the ") + kEngineName + " product: " + nameOf(entry.name));
  }
  if (matched) return;
  // midiDevices_ is not empty here, since restoreMIDIDevices returns earlier on an empty list.
  const int32_t first = midiDevices_[0].id;
  const int32_t result = command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, first, 1, 0);
  logInfo(std::string("did not find a driver whose name matches the ") + kEngineName + " product: " + product +
          " reverting to first available");
  if (result != KX_ENGINE_RESULT_OK) logError("cannot set MIDI device: " + std::to_string(first));
}

// A stored input that is gone falls back to the device before it, for this run only; a
// key that is missing keeps the name read before it.
void SamplerApplication::enableStoredMIDIDevices(int32_t count) {
  // Starts at the first input, so a first key that is empty or names a missing device enables that
  // input.
  int32_t device = midiDevices_[0].id;
  std::string name;
  for (int32_t i = 0; i < count; ++i) {
    // A missing key leaves name as the key before it left it, so the same device is asked for
    // again.
    prefs_.getString(midiDeviceKey(uint32_t(i)), name);
    int32_t remember = 1;
    if (!name.empty()) {
      const auto found = std::find_if(midiDevices_.begin(), midiDevices_.end(),
                                      [&](const MIDIDeviceListEntry& e) { return nameOf(e.name) == name; });
      if (found != midiDevices_.end()) {
        device = found->id;
      } else {
        logError("Device :" + name + " is gone from this system, using default");
        // Enabled for this run only, and keepStoredMIDI_ makes the end of the run leave every
        // stored input as it is.
        remember = 0;
        keepStoredMIDI_ = true;
      }
    }
    if (command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, device, 1, remember) != KX_ENGINE_RESULT_OK)
      logError("cannot set midi device:" + std::to_string(device) + "  it is probably already in use.");
  }
}

bool SamplerApplication::startEngine() {
  // Later calls change nothing, so the instrument is added only once.
  if (engineStarted_) {
    logInfo("already init");
    return true;
  }
  // A failed start is told to the user, but the instrument is still added and its GUI shown.
  if (command(KX_ENGINE_AUDIO_START) != KX_ENGINE_RESULT_OK) tell("init: Audio Engine Start Error", audioStartProblem());
  command(KX_ENGINE_INSTRUMENT_ADD);
  command(KX_ENGINE_INSTRUMENT_GUI_SHOW, nullptr, nullptr, 0);
  engineStarted_ = true;
  return true;
}

void SamplerApplication::tellIfAudioIsOff() {
  uint8_t playing = 0;
  // Nothing is said when the playing state cannot be read or when audio plays.
  if (command(KX_ENGINE_AUDIO_ISPLAYING, &playing) != KX_ENGINE_RESULT_OK || playing) return;
  uint32_t count = 0;
  listAudioDevices(count);  // the preferences dialog may have listed them anew, under new ids
  logError("audio is off after the preferences were closed");
  tell("Audio Engine Start Error", audioStartProblem());
}

std::string SamplerApplication::describeDevice(const std::string& name, int32_t apiCode) {
  const std::string api = hostApiName(apiCode);
  // Code 22 with name "X" gives the JACK device "X"; a code that hostApiName does not name gives
  // the device "X".
  return (api.empty() ? std::string("the device") : "the " + api + " device") + " \"" + name + "\"";
}

std::string SamplerApplication::audioStartProblem() const {
  int32_t id = -1;
  command(KX_ENGINE_AUDIODEVICE_GET, &id);
  // A negative id means that no device is set; a list that is not empty tells "none chosen" apart
  // from "none found".
  if (id < 0 && !audioDevices_.empty())
    return "No audio device could be opened: none is chosen.\nChoose one in Application > Preferences.";
  if (id < 0)
    return "No audio device could be opened: none was found.\nStart your sound server (such as JACK) or "
           "connect a device, then choose it in Application > Preferences.";
  std::string name;
  std::string device = "the audio device";
  // The name is looked up by id in the cached list.
  if (getAudioDeviceName(id, name)) device = describeDevice(name, getAudioDeviceAPI(id));
  int32_t rate = 0;
  uint32_t blockSize = 0;
  command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &blockSize);
  return "No audio device could be opened: " + device + " did not start at " + std::to_string(rate) +
         " Hz with blocks of " + std::to_string(blockSize) +
         " frames.\nChoose another device, sample rate or buffer size in Application > Preferences.";
}

void SamplerApplication::storeAudioChoice() {
  // A choice made in the preferences replaces the stored one, even where restoring had kept it.
  keepStoredAudio_ = false;
  saveAudioDevice();
}

void SamplerApplication::storeAudioSettingChoice(bool sampleRate) {
  // Without a kept choice the whole device record is written.
  if (!keepStoredAudio_) {
    saveAudioDevice();
    return;
  }
  int32_t rate = 0;
  uint32_t blockSize = 0;
  if (command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &blockSize) != KX_ENGINE_RESULT_OK) return;
  // With a kept device only the changed setting is written, so the stored device and the other
  // setting stay as they were.
  if (sampleRate)
    prefs_.setInt("samplerate", rate);
  else
    prefs_.setInt("buffersize", int32_t(blockSize));
}

void SamplerApplication::storeMIDIChoice() {
  keepStoredMIDI_ = false;
  saveMIDIDevices();
}

// Both choices are stored before the host core stops, while it can still report what is in use.
bool SamplerApplication::saveDevices() {
  saveAudioDevice();
  saveMIDIDevices();
  command(KX_ENGINE_AUDIO_STOP);
  command(KX_ENGINE_SHUTDOWN);
  return true;
}

void SamplerApplication::saveAudioDevice() {
  int32_t id = -1;
  command(KX_ENGINE_AUDIODEVICE_GET, &id);
  // Kept when restoring left the choice kept, or when no device is set now.
  if (keepStoredAudio_ || id < 0) {
    logInfo("the stored audio device choice is kept: no device was chosen this run");
    return;
  }
  int32_t rate = 0;
  uint32_t blockSize = 0;
  int32_t pair = 0;
  command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &blockSize);
  command(KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET, &pair);

  // Listed again: the preferences dialog may have listed the devices anew, under new ids.
  uint32_t count = 0;
  if (!listAudioDevices(count)) logError("cannot list audio devices!");
  std::string name;
  // When the id is not in the list, the name stays empty and is stored that way, with host API -1.
  if (!getAudioDeviceName(id, name)) logError("Cannot find audio device name:" + std::to_string(id));
  prefs_.setString("audiodevice", name);
  prefs_.setInt("audiodeviceapi", getAudioDeviceAPI(id));
  prefs_.setInt("audiodevicestereopair", pair);
  prefs_.setInt("samplerate", rate);
  prefs_.setInt("buffersize", int32_t(blockSize));
}

void SamplerApplication::saveMIDIDevices() {
  if (keepStoredMIDI_) {
    logInfo(noMIDIInput_ ? "the stored MIDI inputs are kept: no MIDI input was available this run"
                         : "the stored MIDI inputs are kept: they could not all be used this run");
    return;
  }
  uint32_t midiCount = 0;
  if (!listMIDIDevices(midiCount)) logError("error trying to get the MIDI Devices list before saving Preferences");
  std::vector<UsedMIDIDeviceEntry> used;
  // Passes the vector's address for the host core to fill with the inputs now in use.
  command(KX_ENGINE_MIDIDEVICE_GETUSED, &used, nullptr, 0);
  // The count includes inputs that are not remembered or have no name; their keys keep what was
  // stored before.
  prefs_.setInt("nbmididevice", int32_t(used.size()));
  for (size_t i = 0; i < used.size(); ++i) {
    std::string midiName;
    if (!getMIDIDeviceName(used[i].id, midiName)) {
      logError("Cannot find midi device name:" + std::to_string(used[i].id));
      continue;  // nothing to remember it by
    }
    if (used[i].remember != 0) prefs_.setString(midiDeviceKey(uint32_t(i)), midiName);
  }
}

bool SamplerApplication::findAudioDeviceId(const std::string& name, int32_t apiCode, int32_t& id) const {
  for (const AudioDeviceListEntry& entry : audioDevices_) {
    // Both host API and name must match, so the same name under another API is a different device.
    if (entry.hostApi != apiCode || nameOf(entry.name) != name) continue;
    id = entry.id;
    return true;
  }
  return false;
}

bool SamplerApplication::getAudioDeviceName(int32_t id, std::string& name) const {
  for (const AudioDeviceListEntry& entry : audioDevices_) {
    if (entry.id != id) continue;
    name = nameOf(entry.name);
    return true;
  }
  return false;
}

int32_t SamplerApplication::getAudioDeviceAPI(int32_t id) const {
  for (const AudioDeviceListEntry& entry : audioDevices_)
    if (entry.id == id) return entry.hostApi;
  // -1 when the id is not in the cached list; hostApiName gives no name for it.
  return -1;
}

bool SamplerApplication::getMIDIDeviceName(int32_t id, std::string& name) const {
  for (const MIDIDeviceListEntry& entry : midiDevices_) {
    if (entry.id != id) continue;
    name = nameOf(entry.name);
    return true;
  }
  return false;
}

}  // namespace zelvane::samplerapp
