// The console's render: the selected PSG, the held direct output, then one of the four
// FM paths, all added into the caller's left and right buffers.
#include <algorithm>

#include "chips/MD_Emu.h"

bool MD_Emu::atRest() const {
  // Only a write or a change wakes a console at rest: asked again, it answers at once.
  if (!ready_ || restSeen_) return true;
  return lookAtRest();
}

// Out of line, so that the kept answer, asked before every render, costs no more than
// its branch.
[[gnu::noinline]] bool MD_Emu::lookAtRest() const {
  restSeen_ = membersAtRest();
  return restSeen_;
}

bool MD_Emu::membersAtRest() const {
  if (directOutputOn_ && (directLeft_ != 0 || directRight_ != 0)) return false;
  bool psgAtRest = true;
  switch (psgType_) {
    case 0:
    case 2: psgAtRest = dcsg_->atRest(); break;
    case 1: psgAtRest = dcsg_->atRestUnder(ggStereoMask_); break;
    case 3:
    case 4: psgAtRest = ay_->atRest(); break;
    default: break;
  }
  return psgAtRest && (useOPNA_ ? opna_->atRest() : opn2_->atRestOnConsole(dacCurve(), dacMode_));
}

int MD_Emu::render(int32_t** outputs, uint64_t count) {
  // A console whose init did not complete has no buffers to render with.
  if (!ready_ || count == 0) return 0;
  int32_t* left = outputs[0];
  int32_t* right = outputs[1];
  renderPsg(left, right, count);
  if (directOutputOn_) addDirectOutput(left, right, count);
  renderFm(outputs, count);
  return 0;
}

// A mono PSG is mixed in the first scratch buffer and added to both sides, in slices no
// longer than the buffers sized at init.
template <class RenderMono>
void MD_Emu::addMonoPsg(int32_t* left, int32_t* right, uint64_t count, RenderMono renderMono) {
  int32_t* mono = psgScratch_[0];
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min(count - done, maxSamples_);
    std::fill_n(mono, n, 0);
    renderMono(psgScratch_, n);
    int32_t* l = left + done;
    int32_t* r = right + done;
    for (uint64_t i = 0; i < n; ++i) {
      l[i] += mono[i];
      r[i] += mono[i];
    }
    done += n;
  }
}

void MD_Emu::renderPsg(int32_t* left, int32_t* right, uint64_t count) {
  switch (psgType_) {
    case 0:
    case 2:
      dcsg_->renderMonoToBoth(left, right, count);
      return;
    case 1:
      dcsg_->renderStereo(left, right, ggStereoMask_, count);
      return;
    case 3:
    case 4:
      addMonoPsg(left, right, count, [this](int32_t** pair, uint64_t n) { ay_->render(pair, n); });
      return;
    default:
      return;
  }
}

void MD_Emu::addDirectOutput(int32_t* left, int32_t* right, uint64_t count) const {
  const int32_t l = directLeft_;
  const int32_t r = directRight_;
  for (uint64_t i = 0; i < count; ++i) {
    left[i] += l;
    right[i] += r;
  }
}

void MD_Emu::renderFm(int32_t** outputs, uint64_t count) {
  if (clockIndex_ == kClockNineSlots) {
    if (useOPNA_)
      opna_->renderSpread9(outputs, count);
    else
      opn2_->renderConsole9(outputs, count, dacCurve(), dacMode_);
    return;
  }
  if (useOPNA_)
    opna_->renderSpread21(outputs, count);
  else
    opn2_->renderConsole21(outputs, count, dacCurve(), dacMode_);
}
