// The envelope generator of one operator: rates and patterns, key-on delay, SSG-EG.
#include "chips/OPNXOperator.h"

// Picks a rate for the current state, switching from attack to decay and from decay to sustain as
// levels are reached. It then steps only if the counter selects that rate now: attack cuts
// attenuation by a share of itself, and every other phase adds a fixed amount.
void OPNXOperator::stepEnvelope(uint32_t counter) {
  int rate;
  const bool ssg = ssgOn();
  auto decayCheck = [&] {
    // Under SSG-EG decay also continues above the sustain level, so only an exact match moves it
    // on; without SSG-EG, reaching or passing the level does.
    if (attenuation < slAtt || (attenuation > slAtt && ssg)) return static_cast<int>(d1rEff);
    egState = kEgSustainRelease;
    return static_cast<int>(d2rEff);
  };
  auto releaseChoice = [&] {
    egState = kEgSustainRelease;
    return static_cast<int>(rrEff);
  };
  if (egState == kEgAttack) {
    if (attenuation == 0) {
      egState = kEgDecay;
      rate = keyOn ? decayCheck() : releaseChoice();
    } else {
      rate = keyOn ? arEff : releaseChoice();
    }
  } else if (!keyOn) {
    rate = releaseChoice();
  } else if (egState == kEgDecay) {
    rate = decayCheck();
  } else if (egState == kEgSustainRelease) {
    rate = d2rEff;
  } else {
    // Any other state, such as a key-on delay reached through an SSG-EG restart, runs at the
    // release rate.
    rate = rrEff;
  }
  if (rate == 0) return;

  const bool attack = egState == kEgAttack;
  int increase = 0;
  if (rate < 48) {
    const int s = rate >> 2;
    // Below rate 48 only counts whose low 11 - rate/4 bits are all zero can step. For example,
    // rate 20 gives s 5 and mask 0x3F, so there is one chance every 64 counts, and the row for
    // rate & 3 picks which chances act.
    if ((counter & (0x7FFu >> s)) != 0) return;
    if (!kEgLowRatePattern[rate & 3][(counter >> (11 - s)) & 7]) return;
    if (attack) {
      // Attack closes in exponentially: from 1000 it takes off 1000 >> 4 plus 1, which is 63.
      attenuation -= (attenuation >> 4) + 1;
    } else {
      increase = ssg ? 4 : 1;
    }
  } else {
    const int b = kEgHighRatePattern[rate & 3][counter & 3];
    if (attack) {
      // Rates 62 and up get no attack steps here, because the key-on delay sets such an attack to
      // 0 at once.
      if (rate > 61) return;
      int n;
      if (rate < 52)
        n = 4 - b;
      else if (rate < 56)
        n = 3 - b;
      else if (rate < 60)
        n = 2 - b;
      else
        n = 1;
      attenuation -= (attenuation >> n) + 1;
    } else {
      // Decay adds 1, 2, 4 or 8 for each band of four rates from 48, doubled when the pattern bit
      // is 1. For example, rate 57 with b 1 adds 4 << 1 = 8.
      increase = rate < 60 ? (1 << ((rate - 48) >> 2)) << b : 8;
      if (ssg) increase *= 4;
    }
  }
  if (attack) {
    if (attenuation <= 0) {
      attenuation = 0;
      egState = kEgDecay;
    }
    return;
  }
  if (ssg && keyOn && (ssgMode == 11 || ssgMode == 13) && attenuation > 511) return;  // hold
  attenuation += increase;
  if (attenuation > 1023) attenuation = 1023;
}

// Counts samples since key-on. For an attack rate above 61, attenuation goes to 0 (only on the
// first sample under SSG-EG) and attack starts after keyDelayInstant samples; for any other rate
// it starts after keyDelay samples.
void OPNXOperator::runKeyOnDelay() {
  if (arEff > 61) {
    if (!ssgOn() || keyDelayCount == 0) attenuation = 0;
    if (keyDelayCount >= keyDelayInstant) egState = kEgAttack;
  } else if (keyDelayCount >= keyDelay) {
    egState = kEgAttack;
  }
  ++keyDelayCount;
}

void OPNXOperator::keyPhase(uint8_t key) {
  if (key && !phaseKeyLast && phaseResetOnKey) {
    if (phaseResetDeferred)
      phaseResetPending = 1;
    else
      phase = 0;
  }
  phaseKeyLast = key;
}

void OPNXOperator::keyEnvelope(uint8_t key, uint8_t level) {
  if (key && !keyOn) {
    egState = kEgKeyOnDelay;
    ssgInverted = 0;
    tlFolded = 0;
    keyDelayCount = 0;
  } else if (!key && keyOn && ssgOn()) {
    // An inverted SSG-EG level is turned into the plain level it sounds at, so the
    // release starts from what is heard.
    if (ssgInverted != (ssgMode > 11 ? 1 : 0) && attenuation != 1023) {
      // Mirrors the level around 512: 100 becomes 412, and 600 wraps to 936.
      attenuation = (512 - attenuation) & 1023;
      if (ssgOutInvert) {
        // The level is folded in here, so sample stops adding it; a result below 0 goes silent.
        tlFolded = 1;
        attenuation -= 8 * level;
        if (attenuation < 0) attenuation = 1023;
      }
    }
    ssgInverted = 0;
  }
  keyOn = key;
}

int32_t OPNXOperator::ssgAttenuation(uint32_t sub, uint32_t tick, bool& phaseRestart) {
  const bool inDelayOrAttack = egState == kEgKeyOnDelay || egState == kEgAttack;
  // This is set only on the first key-on delay sample of a mode above 11 and cleared on every
  // other call.
  ssgOutInvert = (ssgMode > 11 && egState == kEgKeyOnDelay && keyDelayCount == 0) ? 1 : 0;
  bool restart = false;
  if (attenuation > 511) {  // the end of an SSG-EG cycle
    if (!keyOn) {
      if (!inDelayOrAttack) attenuation = 1023;
    } else if (!(egState == kEgKeyOnDelay && keyDelayCount == 0)) {
      switch (ssgMode) {
        case 8:
        case 12:
          restart = !inDelayOrAttack;
          phaseRestart = true;
          break;
        case 9:
          if (!inDelayOrAttack) attenuation = 1023;
          break;
        case 10:
        case 14:
          ssgInverted ^= 1;
          restart = !inDelayOrAttack;
          break;
        case 11:
          ssgInverted = 1;
          break;
        case 15:
          ssgInverted = 1;
          if (!inDelayOrAttack) attenuation = 1023;
          break;
        default:  // 13: the step's hold rule keeps the level
          break;
      }
    }
  }
  const uint32_t counter = (tick + static_cast<uint32_t>(egOffset)) & 0xFFFF;
  if (restart) {
    egState = kEgKeyOnDelay;
    if (arEff > 61) attenuation = 0;
    runKeyOnDelay();
    if (egSlot == sub) stepEnvelope(counter);
  } else if (egState == kEgKeyOnDelay) {
    runKeyOnDelay();
  } else if (egSlot == sub) {
    stepEnvelope(counter);
  }
  // An inverted 0 reads as 512.
  const uint8_t e = (keyOn && ssgMode >= 12) ? 1 : 0;
  return e == ssgInverted ? attenuation : (512 - attenuation) & 1023;
}
