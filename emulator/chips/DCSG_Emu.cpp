// The SN76489 PSG emulator: protocol, channel set-up and mixes.
#include "chips/DCSG_Emu.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "chips/ShiftRuns.h"

// Indexed by attenuation; the last entry is 0, so attenuation 15 makes a channel silent() and
// keeps it out of the runs.
const int16_t DCSG_Emu::kBuiltInVolumes[16] = {682, 542, 430, 342, 271, 215, 171, 136,
                                               108, 85,  68,  54,  43,  34,  27,  0};

namespace {

// Indexed by model; the constructor names the chip only for models 0-6.
const char* const kModelNames[7] = {"SN76489", "SegaPSG", "SegaGG", "SN94624",
                                    "NCR8496", "PSSJ",    "PS1"};

void addBuffer(int32_t* out, const int32_t* in, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) out[i] += in[i];
}

}  // namespace

DCSG_Emu::DCSG_Emu(int32_t model, uint64_t tickMultiplier)
    : DCSGDecoder(model), tickMultiplier_(tickMultiplier), tick_(TickLength::ofSamples(tickMultiplier)) {
  description_.outputCount = 1;
  description_.clockDivider = 16;
  description_.clocks = {2000000.0, 3579545.0, 4000000.0};
  description_.defaultClock = 1;
  if (model >= 0 && model < 7) std::strncpy(description_.chipName, kModelNames[model], 31);
  std::strncpy(description_.familyName, "DCSG", 31);
  const float gains[4] = {1.0f / 2049, 1.0f / 256, 1.0f / 256, 1.0f / 256};
  std::copy(gains, gains + 4, description_.outputGains);
  // Four Boolean parameters in the order of mutes_, which setParameter indexes directly.
  for (const char* name : {"TONE0", "TONE1", "TONE2", "NOISE"})
    description_.parameters.emplace_back(name, zelvane::ParameterInfo::Boolean, 0, 0, 0.0f, 1.0f,
                                         1.0f);
}

int DCSG_Emu::init(uint64_t maxSamplesPerBlock, const char*, uint32_t) {
  return init(maxSamplesPerBlock);
}

int DCSG_Emu::init(uint64_t maxSamplesPerBlock) {
  // The decoder's calls come back to this object's setVolume, setPeriod and setNoiseMode.
  setListener(this);
  // At least 1, so the slicing loops in renderStereo and renderInt16 always move on; a maxSamples_
  // of 0 would give n = 0 forever.
  maxSamples_ = std::max<uint64_t>(maxSamplesPerBlock, 1);
  try {
    for (auto& tone : tones_)
      tone = std::make_unique<DCSGTone>(model_, tickMultiplier_, kBuiltInVolumes, maxSamples_);
    // The noise keeps a pointer to tone 3 for its rate-0 mode, so the tones are built first.
    noise_ = std::make_unique<DCSGNoise>(model_, tickMultiplier_, kBuiltInVolumes, tones_[2].get(),
                                         maxSamples_);
    scratch_.assign(maxSamples_, 0);
  } catch (const std::bad_alloc&) {
    // Without the noise, ready() is false, so every render and channel call does nothing even if
    // some tones were built.
    noise_.reset();
    return 0;
  } catch (const std::length_error&) {
    noise_.reset();
    return 0;
  }
  noise_->setAttenuation(0);
  // Passes on a tick length set before init, since setTickLength stores it even when not ready.
  setTickLength(tick_);
  return 1;
}

void DCSG_Emu::setTickLength(TickLength tick) {
  tick_ = tick;
  if (!ready()) return;
  for (auto& tone : tones_) tone->setTickLength(tick);
  noise_->setTickLength(tick);
}

void DCSG_Emu::reset() {
  if (!ready()) return;
  for (auto& tone : tones_) tone->setAttenuation(15);
  noise_->setAttenuation(0);
}

void DCSG_Emu::write(uint32_t reg, uint8_t byte) {
  if (reg != 1) decode(byte);
}

void DCSG_Emu::writeRegister(uint32_t reg, uint32_t value, uint64_t) {
  write(reg, static_cast<uint8_t>(value & 0xFF));
}

void DCSG_Emu::setParameter(uint64_t index, float value) {
  // Indices past 3 are ignored; any value above 0 mutes, and 0 or below unmutes.
  if (index < mutes_.size()) mutes_[index] = value > 0.0f;
}

void DCSG_Emu::loadVolumeTable(const int16_t* levels) {
  // Each level is the truncated mean of column i of the four 16-entry rows: 100, 101, 101 and 101
  // sum to 403 and give 100.
  for (int i = 0; i < 16; ++i) {
    int32_t sum = levels[i] + levels[16 + i] + levels[32 + i] + levels[48 + i];
    volumeTable_[i] = static_cast<int16_t>(sum / 4);
  }
  // Before init the table is only stored; init gives the new channels the built-in table, so it
  // takes effect only when loaded again after init.
  if (!ready()) return;
  for (auto& tone : tones_) tone->setVolumes(volumeTable_);
  noise_->setVolumes(volumeTable_);
}

void DCSG_Emu::setVolume(int channel, int attenuation) {
  if (!ready()) return;
  // A channel whose low two bits are 3 is the noise; the others pick a tone by those bits.
  if ((channel & 3) == 3)
    noise_->setAttenuation(attenuation);
  else
    tones_[channel & 3]->setAttenuation(attenuation);
}

void DCSG_Emu::setPeriod(int channel, int value) {
  if (!ready()) return;
  // Only channel 3 itself reaches the noise; other values go to a tone by their low two bits.
  if (channel == 3)
    noise_->setPeriod(static_cast<uint32_t>(value));
  else
    tones_[channel & 3]->setPeriod(static_cast<uint32_t>(value));
}

void DCSG_Emu::setNoiseMode(int, int, int white) {
  if (ready()) noise_->setMode(white != 0);
}

void DCSG_Emu::addMono(int32_t* first, int32_t* second, uint64_t count) {
  // Whole ticks put every change on a sample: nothing is shared, nothing owed.
  if (tick_.whole())
    addMonoRuns<false>(first, second, count);
  else
    addMonoRuns<true>(first, second, count);
}

template <bool kShares>
void DCSG_Emu::addMonoRuns(int32_t* first, int32_t* second, uint64_t count) {
  // Every channel holds its output for runs of samples: the mix is added run by run.
  // Silent tones stay out of the runs (they only advance); muted channels stand still.
  DCSGTone* heard[3];
  // Collects the tones heard in this render; a muted tone is skipped entirely and so keeps its
  // counter and phase.
  int heardCount = 0;
  for (int t = 0; t < 3; ++t) {
    if (mutes_[static_cast<size_t>(t)]) continue;
    if (tones_[t]->silent())
      tones_[t]->advanceSilently(count);
    else
      heard[heardCount++] = tones_[t].get();
  }
  const bool noiseHeard = !mutes_[3];
  // Noise that follows tone 3 must take its period before any samplesToChange below.
  if (noiseHeard) noise_->followTone3();
  // The first sample takes what changes at the end of the last render owe it; a render
  // of none leaves it owed.
  int32_t owed = 0;
  if constexpr (kShares) {
    // Owed values of muted channels stay in them for a later unmuted render.
    if (count > 0) {
      if (noiseHeard) owed = noise_->takeOwed();
      for (int t = 0; t < 3; ++t) {
        if (!mutes_[static_cast<size_t>(t)]) owed += tones_[t]->takeOwed();
      }
    }
  }
  // Each pass takes the shortest run until a heard channel changes: with changes 3 and 5 samples
  // away and 10 left, n is 3, then 2, then up to the next change.
  for (uint64_t done = 0; done < count;) {
    uint64_t n = count - done;
    int32_t sum = 0;
    for (int h = 0; h < heardCount; ++h) {
      n = std::min(n, heard[h]->samplesToChange());
      sum += heard[h]->output();
    }
    if (noiseHeard) {
      n = std::min(n, noise_->samplesToChange());
      sum += noise_->output();
    }
    // A run that sums to 0 needs no writing, since outputs are only added to.
    if (sum != 0) {
      addRun(first + done, n, sum);
      if (second) addRun(second + done, n, sum);
    }
    if constexpr (kShares) {
      if (owed != 0) {
        // The shared change from the previous run falls in this run's first sample.
        first[done] += owed;
        if (second) second[done] += owed;
      }
      // A change at the end of the render is owed by the next one's first sample.
      const bool last = done + n == count;
      // Parts from this run's changes are owed by the next run's first sample.
      owed = 0;
      for (int h = 0; h < heardCount; ++h) {
        const int32_t part = heard[h]->advanceSharing(n);
        if (last)
          heard[h]->owe(part);
        else
          owed += part;
      }
      if (noiseHeard) {
        const int32_t part = noise_->advanceSharing(n);
        if (last)
          noise_->owe(part);
        else
          owed += part;
      }
    } else {
      for (int h = 0; h < heardCount; ++h) heard[h]->advance(n);
      if (noiseHeard) noise_->advance(n);
    }
    done += n;
  }
}

void DCSG_Emu::renderStereoSlice(int32_t* left, int32_t* right, uint8_t mask, uint64_t count) {
  for (int t = 0; t < 3; ++t) {
    // A silent tone that owes nothing would add only zeros, so its buffer is left alone.
    if (tones_[t]->silent() && !tones_[t]->owes()) {  // only its counter and phase move
      if (!mutes_[static_cast<size_t>(t)]) tones_[t]->advanceSilently(count);
      continue;
    }
    int32_t* buffer = tones_[t]->buffer();
    std::fill(buffer, buffer + count, 0);
    // A muted tone leaves its buffer zeroed and does not advance.
    if (!mutes_[static_cast<size_t>(t)]) tones_[t]->addInto(buffer, count);
    if (mask & (0x10 << t)) addBuffer(left, buffer, count);
    if (mask & (0x01 << t)) addBuffer(right, buffer, count);
  }
  noise_->render(count);  // the noise keeps running while muted here
  if (mutes_[3]) return;
  if (mask & 0x80) addBuffer(left, noise_->buffer(), count);
  if (mask & 0x08) addBuffer(right, noise_->buffer(), count);
}

bool DCSG_Emu::atRest() const { return atRestUnder(0xFF); }

// Tone t counts when bit t or 4 + t is set (0x11 << t), and the noise counts on bit 3 or 7 (0x88);
// atRest's 0xFF counts every channel.
bool DCSG_Emu::atRestUnder(uint8_t mask) const {
  if (!ready()) return true;
  for (int t = 0; t < 3; ++t) {
    const bool heard = !mutes_[static_cast<size_t>(t)] && (mask & (0x11 << t)) != 0;
    if (heard && (!tones_[t]->silent() || tones_[t]->owes())) return false;
  }
  return mutes_[3] || (mask & 0x88) == 0 || (noise_->silent() && !noise_->owes());
}

int DCSG_Emu::render(int32_t** outputs, uint64_t count) {
  if (ready()) addMono(outputs[0], nullptr, count);
  return 0;
}

void DCSG_Emu::renderMonoToBoth(int32_t* left, int32_t* right, uint64_t count) {
  if (ready()) addMono(left, right, count);
}

// The stereo and 16-bit mixes work in slices no longer than the buffers sized at init.

void DCSG_Emu::renderStereo(int32_t* left, int32_t* right, uint8_t mask, uint64_t count) {
  if (!ready()) return;
  for (uint64_t done = 0; done < count;) {
    // Slices are at most maxSamples_, the size of the channel buffers and scratch_.
    uint64_t n = std::min(count - done, maxSamples_);
    renderStereoSlice(left + done, right + done, mask, n);
    done += n;
  }
}

void DCSG_Emu::renderInt16(int16_t* out, void*, uint64_t count) {
  if (!ready()) return;
  for (uint64_t done = 0; done < count;) {
    uint64_t n = std::min(count - done, maxSamples_);
    // scratch_ is zeroed for each slice because addMono adds into it.
    std::fill(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n), 0);
    addMono(scratch_.data(), nullptr, n);
    for (uint64_t i = 0; i < n; ++i) out[done + i] = static_cast<int16_t>(scratch_[i]);
    done += n;
  }
}
