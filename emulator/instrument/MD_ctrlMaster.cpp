// Master settings, engine data blocks, patch files and the media console.
#include "instrument/MD_ctrl.h"

void MD_ctrl::instrumentSettingA(uint32_t /*command*/, zelvane::Mutex& /*mutex*/, double /*value*/) {}

void MD_ctrl::instrumentSettingB(uint32_t /*command*/, zelvane::Mutex& /*mutex*/, double /*value*/) {}

void MD_ctrl::routeBound(int32_t /*kind*/, uint64_t /*index*/, uint64_t /*type*/) {}

void MD_ctrl::slotParameterChanged(uint64_t /*slot*/, int32_t /*type*/, int32_t /*kind*/, float /*value*/) {}

void MD_ctrl::onDataBlockAttached(void* /*block*/, uint64_t /*key*/, int64_t /*mode*/) {}

void MD_ctrl::receiveSysexBlock(OvkaDataBlock* /*block*/, uint64_t /*key*/, int64_t /*mode*/) {}

bool MD_ctrl::importFile(uint64_t /*slot*/, zelvane::VirtualFile* /*file*/) { return false; }

bool MD_ctrl::exportFile(uint64_t /*slot*/, const char* /*path*/) { return false; }

void MD_ctrl::attachCanvas(PixelCanvas* /*canvas*/) {}

void MD_ctrl::prepareMedia(uint64_t /*slot*/) {}

void MD_ctrl::silenceChip(int32_t /*chip*/) {}

void MD_ctrl::chipAnnounced(int32_t /*chip*/, int32_t /*subtype*/, int64_t /*rate*/) {}

void MD_ctrl::writeRegister(int32_t /*chip*/, uint32_t /*delta*/, uint8_t /*port*/, uint8_t /*reg*/,
                            uint8_t /*value*/) {}

void MD_ctrl::dacSample(int32_t /*chip*/, uint8_t /*target*/, int16_t /*left*/, int16_t /*right*/) {}

void MD_ctrl::setDataBlocks(const std::vector<VGMXDataBlock>& /*blocks*/) {}

void MD_ctrl::playbackStarted() {}

void MD_ctrl::playbackStopped() {}

void MD_ctrl::applyPatch(int32_t /*selector*/) {}

void MD_ctrl::setParameterValue(uint16_t /*id*/, float /*value*/) {}

void MD_ctrl::setDacMode(bool on) { dacMode = on; }
