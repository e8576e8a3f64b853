#pragma once
// One FM operator: its register fields, phase generator and envelope generator with
// key-on delay and SSG-EG. Envelope attenuation runs 0 (loudest) to 1023 (silent).
// Operators belong to their emulator: they are changed by register writes (control
// side) and by rendering (audio thread), which the emulator's owner serialises.
#include <cstdint>

#include "chips/OPNXTables.h"

enum OPNXEnvelopeState : int32_t {
  kEgKeyOnDelay = 1,
  kEgAttack = 2,
  kEgDecay = 3,
  kEgSustainRelease = 5,  // second decay while the key is held, release once it is off
};

struct OPNXOperator {
  uint8_t dt = 0;
  uint8_t mul = 0;
  uint8_t tl = 0;
  uint8_t ks = 0;
  uint8_t ar = 0;
  uint8_t amOn = 0;
  uint8_t d1r = 0;
  uint8_t d2r = 0;
  uint8_t sl = 0;
  uint8_t rr = 0;
  uint8_t keyCode = 0;
  uint8_t keyReg = 0;  // key written through register 0x28
  uint8_t keyCsm = 0;  // key forced by timer A's CSM mode
  uint32_t phase = 0;  // 21-bit accumulator
  uint32_t phaseInc = 0;
  uint8_t phaseResetOnKey = 1;
  uint8_t phaseResetDeferred = 0;
  uint8_t phaseKeyLast = 0;
  uint8_t phaseResetPending = 0;
  int32_t egState = kEgSustainRelease;
  uint8_t egSlot = 0;  // which sample of an envelope tick this operator steps in
  int16_t egOffset = 0;
  uint8_t keyDelayInstant = 0;  // set per model by the emulator
  uint8_t keyDelay = 0;
  uint8_t keyOn = 0;
  uint8_t ssgInverted = 0;
  uint8_t tlFolded = 0;
  uint8_t ssgOutInvert = 0;
  uint8_t arEff = 0;
  uint8_t d1rEff = 0;
  uint8_t d2rEff = 0;
  uint16_t slAtt = 0;
  uint8_t rrEff = 0;
  uint8_t ssgMode = 0;  // SSG-EG is on above 7
  int32_t attenuation = 1023;
  int32_t keyDelayCount = 0;

  bool operator==(const OPNXOperator&) const = default;

  bool ssgOn() const { return ssgMode > 7; }
  // Effective rate 0-62 of register rate r at this operator's key code and key scale.
  uint8_t effectiveRate(int r) const {
    const int v = r ? (keyCode >> (3 - (ks & 3))) + 2 * r : 0;
    return static_cast<uint8_t>(v > 62 ? 62 : v);
  }
  uint8_t effectiveReleaseRate() const {
    const int v = (keyCode >> (3 - (ks & 3))) + 4 * rr + 2;
    return static_cast<uint8_t>(v > 62 ? 62 : v);
  }
  uint16_t sustainAttenuation() const { return static_cast<uint16_t>(sl == 15 ? 992 : sl * 32); }
  // Released, with nothing that can raise the level before the next key-on: the release
  // only attenuates further. With the key off SSG-EG's cycles stop (a level past a cycle's
  // end goes straight to full attenuation) and the key-off drops its inversion; one still
  // held (the mode switched on after a plain key-off) would sound, as would an inverted
  // output the mode left behind.
  bool released() const {
    // Written so that the usual case, key off and no inversion, tests the two neighbouring
    // flags at once: the render asks this of every operator before every block.
    return egState == kEgSustainRelease && !ssgOutInvert &&
           ((!keyOn && !ssgInverted) || (!keyOn && !ssgOn()));
  }
  // Released to full attenuation: only the phase moves until the next key-on.
  bool idle() const { return attenuation == 1023 && released(); }
  // Released past the level at which any phase sounds (the level and AM only add to it):
  // silent until the next key-on, though the release may still be stepping. A wave that
  // stands still (F-number 0) can fall silent sooner, but that rests on its phase and its
  // modulators: not looked at.
  bool silentUntilKeyed() const {
    return released() && attenuation + (tlFolded ? 0 : 8 * tl) >= kSilentAttenuation;
  }

  // One envelope step at envelope counter value counter (tick plus egOffset, 16 bits).
  void stepEnvelope(uint32_t counter);
  // The envelope side of a key change to key (non-zero on); tl is the operator's level.
  void keyEnvelope(uint8_t key, uint8_t tl);
  // The phase side of a key change; called before keyEnvelope.
  void keyPhase(uint8_t key);
  // One sample spent in the key-on delay (state 1).
  void runKeyOnDelay();

  // Total attenuation (before AM) and 10-bit phase of this operator for one sample at
  // envelope sub-sample sub and tick tick; advances envelope and phase.
  template <bool kDeferredReset>
  inline int32_t sample(uint32_t sub, uint32_t tick, int32_t& phase10);

 private:
  int32_t ssgAttenuation(uint32_t sub, uint32_t tick, bool& phaseRestart);
};

// Rate patterns of the envelope generator, by rate & 3.
inline constexpr uint8_t kEgLowRatePattern[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr uint8_t kEgHighRatePattern[4][4] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

template <bool kDeferredReset>
inline int32_t OPNXOperator::sample(uint32_t sub, uint32_t tick, int32_t& phase10) {
  int32_t t;
  bool phaseRestart = false;
  if (!ssgOn()) {
    if (egState == kEgKeyOnDelay)
      runKeyOnDelay();
    else if (egSlot == sub)
      stepEnvelope((tick + static_cast<uint32_t>(egOffset)) & 0xFFFF);
    t = attenuation;
  } else {
    t = ssgAttenuation(sub, tick, phaseRestart);
  }
  if (!tlFolded) t += 8 * tl;
  if (ssgOutInvert) t = (1024 - t) & 4095;
  if (phaseRestart) {
    phase10 = 0;
    phase = phaseInc & 0x1FFFFF;
  } else {
    phase10 = static_cast<int32_t>(phase >> 11);
    phase = (phase + phaseInc) & 0x1FFFFF;
  }
  if constexpr (kDeferredReset) {
    if (phaseResetPending && phaseResetOnKey) {
      phase = 0;
      phaseResetPending = 0;
    }
  }
  return t;
}
