#pragma once
// The chip-music document: one song as per-chip lists of timed register events, the
// sample data some chips play, the song's texts and a log of what the readers noticed.
// A document is filled by one reader on the thread that loads the file and is only
// read afterwards; it holds no lock. Nothing here runs on the audio thread.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ZVK/zvnstring.h"
#include "media/ArchiveSongs.h"
#include "media/ChipIds.h"
#include "media/MetaContainer.h"

namespace zelvane {
class VirtualFile;
}

// One timed register event of a chip.
struct VGMXEvent {
  uint32_t delta = 0;  // ticks of the chip's rate since its previous event
  char kind = 'W';     // 'W' write, 'S' start, 'L' loop point, 'E' end; 'R', 'D', 'I' carried
  uint8_t reg = 0;
  uint8_t value = 0;
  uint8_t port = 0;  // register bank or address page; 0 for single-bank chips

  bool operator==(const VGMXEvent&) const = default;
};
// Songs hold millions of these: a wider event would grow every song's memory with it.
static_assert(sizeof(VGMXEvent) == 8);

// One chip, or one sample stream, of a song.
// A new record holds no room for events: each reader reserves what its song needs when
// it knows, and appends otherwise.
struct VGMXChip {
  VGMXChip();
  VGMXChip(int32_t id, uint64_t clock, const zelvane::zvnstring& modelName,
           const zelvane::zvnstring& familyName);

  // Appends one event; adds its delta to the total and notes non-zero registers and ports.
  void pushEvent(uint32_t delta, uint8_t value, uint8_t port, uint8_t reg, char kind);
  // Names an OPL chip by a DOSBox capture's hardware type: 0 or 1 an OPL2 (id 11),
  // 2 an OPL3 (id 15); any other type leaves the record as it is.
  void setOPLType(uint8_t hardwareType);
  // Whether any event is a register write (a chip may hold only its markers).
  bool hasWrites() const;

  uint32_t version = 0;
  zelvane::StringMap metadata;
  std::vector<VGMXEvent> events;
  int32_t id = 0;
  int32_t subtype = 0;         // 1 Sega PSG, 2 Sega GG, 3 AY8930
  uint32_t interfaceWord = 0;  // of the sample chip behind a DAC stream
  // Hz, without the VGM flag bits; as a file gives it, however large: the clock names it
  // when the console does not play it.
  uint64_t clock = 0;
  uint32_t rate = 44100;       // ticks per second of the deltas
  bool registerFlag = false;
  bool portFlag = false;
  // The SSG of a YM2203 or YM2608 runs at half its usual clock: the file says that the
  // clock pin of a YM2149-type SSG halves it.
  bool ssgHalved = false;
  // A VGMX file's clock as written when it is no whole decimal number of hertz that 64
  // bits hold (the chip is then left out, named with it), and its SSG clock as written
  // when that says nothing this chip understands (it is named; the SSG keeps its clock).
  std::optional<zelvane::zvnstring> clockWritten;
  std::optional<zelvane::zvnstring> ssgClockWritten;
  zelvane::zvnstring modelName;
  zelvane::zvnstring familyName;
  int64_t loopIndex = -1;  // events the chip had when the loop point was reached
  uint64_t total = 0;      // sum of the deltas pushed
};

// One data block of a song.
struct VGMXDataBlock {
  std::vector<int16_t> samples;
  std::vector<uint8_t> bytes;
  std::set<uint32_t> seekOffsets;  // PCM positions that seek commands named (first block only)
  uint32_t size = 0;               // ROM size of a ROM image, data length of a RAM block
  uint32_t start = 0;              // ROM start offset or RAM start address
  uint32_t type = 0;               // the VGM data block type
  float rate = 0.0f;               // nominal sample rate of the data in Hz
  // The gain playback applies; 0x8000 (as a bit pattern) is unity for normalised PWM data.
  int16_t gain = 0;
};

// One OKIM6295 ROM image, assembled from ROM data blocks in any order.
struct VGMXOKIROM {
  struct Phrase {
    bool decoded = false;
    uint32_t blockIndex = 0;
    uint32_t sampleStart = 0;  // in samples of that data block
    uint32_t sampleCount = 0;
  };

  std::vector<uint8_t> rom;
  std::vector<bool> written;  // per ROM byte: a data block supplied it
  bool headerComplete = false;
  std::array<Phrase, 128> phrases{};
  // Per phrase: its start and how far from there the bytes were found written, so
  // that later blocks go on looking from there rather than from the start again.
  std::array<std::pair<uint64_t, uint64_t>, 128> writtenRun{};
};

// The song proper.
struct VGMXSong {
  uint32_t leadingWord = 0;
  zelvane::StringMap metadata;
  std::map<int32_t, VGMXChip> chips;      // by identifier
  std::vector<VGMXDataBlock> dataBlocks;  // in file order; commands name them by index
  uint32_t songInfoWord = 0;
  zelvane::StringMap songInfo;
  int64_t loopStart = 0;
  int64_t loopEnd = -1;
  // The texts of the VGM "Gd3 " tag, in its order.
  zelvane::zvnstring trackTitle, trackTitleJapanese;
  zelvane::zvnstring game, gameJapanese;
  zelvane::zvnstring system, systemJapanese;
  zelvane::zvnstring author, authorJapanese;
  zelvane::zvnstring releaseDate;
  zelvane::zvnstring convertedBy;
  zelvane::zvnstring notes;
  bool loaded = false;
  // Chips the file clocks whose writes no event here stands for, by name: they are not
  // emulated, and the song plays without them.
  std::vector<zelvane::zvnstring> unrecordedChips;
  // The names of the chips the file declares but never writes, whose records are left
  // out of the song: a stream into one is named as the file names it.
  std::map<int32_t, zelvane::zvnstring> unwrittenChips;
  // Where the file's data ends before the song does, in seconds of song time: the file
  // was cut short, and the song holds only what came before. Negative for a whole file.
  double cutAtSeconds = -1.0;

  static constexpr int kTextFieldCount = 11;
  // The text fields in tag order, 0 to 10.
  zelvane::zvnstring& textField(int index);
};

// Type numbers of chip names and aliases; compared as bytes, whole text only.
extern const std::map<zelvane::zvnstring, int> chipTypeByName;
// chip_ids::kUnknownChip for an empty or unknown name.
int chipTypeFromName(const zelvane::zvnstring& name);

namespace VGM {

class VGMX {
 public:
  static constexpr int kAccumulatorCount = chip_ids::kLastStream + 1;
  static constexpr int32_t kFirstStreamChip = chip_ids::kFirstStream;
  static constexpr int kStreamCount = chip_ids::kStreamCount;
  // The chip a stream feeds (its register 0) for streams made from SegaPCM and OKIM6295
  // writes; other streams carry the chip type byte of the VGM stream set-up.
  static constexpr uint8_t kSegaPCMStreamChip = stream_targets::kFromSegaPCM;
  static constexpr uint8_t kOKIM6295StreamChip = stream_targets::kFromOKIM6295;
  // Per chip identifier 0-99: ticks since that chip's own previous event.
  using DeltaAccumulators = std::array<uint64_t, kAccumulatorCount>;

  VGMX();
  virtual ~VGMX();
  VGMX(const VGMX&) = delete;
  VGMX& operator=(const VGMX&) = delete;

  // The number of archive members when an archive is held, else 1.
  size_t songCount() const;

  // Stores a copy under the record's id, replacing any chip of that id; with
  // startMarker an 'S' event follows.
  void addChip(const VGMXChip& chip, bool startMarker);
  // Creates a default chip for an identifier the song does not have.
  void pushEvent(int32_t chipId, uint32_t delta, uint8_t value, uint8_t port, uint8_t reg,
                 char kind);
  // The same, taking the delta from the chip's accumulator, which restarts at 0.
  void pushAccumulatedEvent(int32_t chipId, DeltaAccumulators& accumulators, uint8_t value,
                            uint8_t port, uint8_t reg, char kind);
  // One marker on every chip, in identifier order, each with its accumulated delta.
  void pushMarkerToAll(DeltaAccumulators& accumulators, char kind);

  // The text block of a "Gd3 " tag, the source positioned at its first byte.
  void readGD3(zelvane::VirtualFile& source, uint32_t length);
  // The song's YM2612 PCM bytes, or null (logged when a DAC stream wants them).
  const uint8_t* getOPN2PCMData(uint32_t& length);
  // Sets loaded when the song has a chip; answers loaded.
  bool markLoaded();

  void setTrackTitle(const char* text);
  void setGame(const char* text);
  void setAuthor(const char* text);
  void appendLog(const char* text);

  // Reads a VGM file into the song; true when it was read (loaded is then set).
  bool parseVGM(zelvane::VirtualFile& source, bool readTags);

  // Fills the document from a music file or archive chosen by the file's extension
  // (case ignored); false when nothing usable was read. Control thread.
  bool loadByExtension(const zelvane::zvnstring& path);
  // For an archive document and an index below the member count, extracts and parses
  // that member into the song (loaded tells whether it worked); otherwise the song is
  // returned unchanged. Control thread.
  VGMXSong& fetchSong(size_t index);
  // The archive member at index read into a song of its own, leaving this document's
  // song alone; null, with the reason, when it cannot be extracted or parsed. Any thread
  // but the audio thread, one at a time.
  std::unique_ptr<VGMXSong> readSong(size_t index, zelvane::zvnstring& reason);

  // Records why loading failed (the first reason given is kept) and answers false.
  bool refuse(const zelvane::zvnstring& reason);

  // Saves the song as a VGMX file, replacing any file at the path. Control thread.
  bool writeVGMX(const zelvane::zvnstring& path);
  // The same, but false without touching anything when the path already exists.
  // Control thread.
  bool writeNewVGMX(const zelvane::zvnstring& path);
  // Reads the chips and events of a VGMX file into a new song. Control thread.
  bool loadVGMX(const zelvane::zvnstring& path);

  // DOSBox raw OPL capture, versions 1 and 2. Control thread.
  bool importDRO(const zelvane::zvnstring& path);
  // An Atari ST YM capture held alone in an LHA, zip, 7z or gzip archive. Control thread.
  bool importYM(const zelvane::zvnstring& path);
  // A YM7129 register log; also leaves a VGMX copy beside it, never replacing a file.
  // Control thread.
  bool importBin(const zelvane::zvnstring& path);
  // The register-log records of a buffer: 16-bit big-endian delta, register, value.
  // Control thread.
  bool importRegisterLog(const uint8_t* bytes, uint64_t length);

  // Sample streams 84 + 0 .. 84 + count - 1 fed by one sample chip family.
  void addDACChips(uint32_t clock, int count, const zelvane::zvnstring& familyName,
                   uint32_t interfaceWord);
  void writeSegaPCM(uint32_t clock, DeltaAccumulators& accumulators, uint16_t address,
                    uint8_t value);
  bool startSegaPCMChannel(DeltaAccumulators& accumulators, int channel);
  void writeOKIM6295(uint32_t clock, DeltaAccumulators& accumulators, uint8_t reg, uint8_t value);
  void writePWM(DeltaAccumulators& accumulators, uint8_t first, uint8_t second);
  // The VGM stream commands 0x90-0x95 with their operands.
  void streamCommand(DeltaAccumulators& accumulators, uint8_t command, const uint8_t* operands);
  // One data block, the source at its first byte; consumes exactly size bytes. False,
  // with nothing consumed or stored, when size is below the block type's header.
  bool readDataBlock(zelvane::VirtualFile& source, const uint8_t* header, uint8_t type,
                     uint32_t size, bool secondChip);
  // Consumes size bytes of a compressed block and appends the decoded values. False
  // when its compression cannot be decoded: DPCM without a decompression table, or bit
  // widths of 0, above 16, or decoded narrower than packed.
  bool decompressDataBlock(zelvane::VirtualFile& source, uint32_t size,
                           std::vector<uint16_t>& output);

  // Working state of the sample-chip conversions, reset by every VGM parse.
  struct SegaPCMChannel {
    uint16_t loopAddress = 0;
    uint16_t startAddress = 0;
    uint32_t bankOffset = 0;
    uint8_t endHigh = 0;
    uint8_t flags = 0;
    bool playing = false;
  };
  struct PWMModel {
    static constexpr int kQueueLength = 3;
    int32_t rate = 22472;
    uint16_t control = 0;
    uint16_t cycle = 0;
    uint16_t timer = 0;  // 1-16 once set
    uint16_t lastCycleWritten = 0;
    std::array<uint16_t, kQueueLength> left{}, right{};
    int leftCount = 0, rightCount = 0;
    uint16_t leftStatus = 0x4000, rightStatus = 0x4000;  // 0x4000 empty, 0x8000 full
    uint32_t clock = 0;
    uint32_t undefinedWrites = 0;  // writes to registers 5-15, which do nothing
  };

  int32_t okiPendingPhrase = -1;
  std::vector<VGMXOKIROM> okiROMs;  // 0 first chip, 1 second
  std::array<SegaPCMChannel, 16> segaPCM{};
  uint32_t segaPCMBankShift = 0;
  uint32_t segaPCMBankMask = 0;
  PWMModel pwm;
  std::array<bool, kStreamCount> streamUsed{};

  // The songs of the archive, those of the archives inside it among them, in the order
  // they play.
  std::vector<ArchiveSong> archiveMembers;
  // The readers' messages in order, each ending in a line break.
  zelvane::zvnstring log;
  // Why the last load failed, in words for the user; empty when it did not fail.
  zelvane::zvnstring failure;
  // The archive's members that failure quotes, as it shows them (it may name two).
  std::vector<zelvane::zvnstring> failureNames;
  std::unique_ptr<zelvane::MetaContainer> archive;
  std::vector<std::unique_ptr<InnerArchive>> innerArchives;  // that songs are read from
  std::unique_ptr<char[]> archiveText;  // zero-terminated, or null
  std::unique_ptr<char[]> playList;     // zero-terminated, or null
  std::unique_ptr<uint8_t[]> picture;   // png bytes, or null
  uint64_t pictureSize = 0;
  uint32_t pcmPosition = 0;  // read position in the YM2612 PCM data
  zelvane::zvnstring sourcePath;
  std::unique_ptr<uint8_t[]> decompressionTable;  // nothing fills it yet
  uint32_t decompressionTableEntries = 0;
  VGMXSong song;
  float volume = 1.0f;

 private:
  void resetForParse(uint32_t segaPCMInterface);
  bool loadArchive(const zelvane::zvnstring& path);
  // The songs of an archive whose open() answered `opened`, the document keeping it;
  // underSongName: the file is named as a song (.vgm, .vgz, .gz).
  bool takeArchive(const zelvane::zvnstring& path, std::unique_ptr<zelvane::MetaContainer> container, bool opened,
                   bool underSongName);
  bool loadVGMFile(const zelvane::zvnstring& path);
  bool parseVGMBytes(const uint8_t* bytes, uint64_t size);
  // An archive member: itself VGM, or a gzip stream of it.
  bool parseMemoryBlock(const uint8_t* bytes, uint64_t size);
  void emitSplit(int32_t chipId, DeltaAccumulators& accumulators, uint8_t firstReg, uint32_t value);
  void emitStream(int32_t chipId, DeltaAccumulators& accumulators, uint8_t reg, uint8_t value,
                  uint8_t port = 0);
  void emptyPWMQueues();
  void storeOKIM6295Block(VGMXDataBlock& block, uint32_t blockIndex, const uint8_t* data,
                          uint32_t length, bool secondChip);
};

}  // namespace VGM
