/*
 * Fills Options from the command line and says whether to render, show help or refuse. A first
 * pass looks only for --help, so it wins wherever it stands. The second pass takes each option's
 * value from the next argument: paths are stored as given, rate and block are checked at once
 * against their NumberRange, and the seconds text is held back until the loop ends, because its
 * lowest value depends on a rate that may come later. Checks on the whole command line follow:
 * exactly one source, an output, and --seconds only with --music.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "CadenzoProtocol.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"

namespace cadenzo {

namespace {

// What one number option takes, in the words its refusal uses.
struct NumberRange {
  // When set, the text must also read as a base-10 integer through strtoll, and that integer
  // replaces the value parseDouble gave.
  bool whole;
  double low, high;
  // When false, low itself is refused, so kSecondsRange turns away 0 but lets any positive length
  // through to the frame check in parseOptions.
  bool lowIncluded;
  // Completes the refusal "...; it takes " + takes, so it has to read as the end of that sentence.
  const char* takes;
};

// Both ends of the range are included: 8000 and 384000 are accepted.
const NumberRange kRateRange{true, zelvane::kEngineMinSampleRate, zelvane::kEngineMaxSampleRate, true,
                             "a whole number of Hz from 8000 to 384000, the rates the engine plays at"};
const NumberRange kBlockRange{true, 1, kMaxBlock, true, "a whole number of frames from 1 to 8192"};
// Its words name the rate, which the command line may give after it.
const NumberRange kSecondsRange{false, 0, kMaxSeconds, false, ""};
// The numbers written in the takes strings and in usageText are literals, so compilation fails
// here if a constant changes and that text is not updated with it.
static_assert(zelvane::kEngineMinSampleRate == 8000 && zelvane::kEngineMaxSampleRate == 384000 && kMaxBlock == 8192 &&
              kMaxSeconds == 3600.0);

// Empty when the text is a number the range holds, else what is wrong with it.
std::string readNumber(const char* text, const NumberRange& range, double& value) {
  // A text that parseDouble refuses, or one that it reads as infinite or NaN, goes no further.
  if (!zelvane::parseDouble(text, value) || !std::isfinite(value)) return "not a number";
  if (range.whole) {
    // Whole numbers are read as written: "44100.0" and "4.41e4" are not.
    char* end = nullptr;
    // errno is cleared first, so that only an overflow from this strtoll call (ERANGE) is refused,
    // and not an error left over from an earlier call.
    errno = 0;
    const long long whole = std::strtoll(text, &end, 10);
    // For "44100.0", parseDouble succeeds but strtoll stops at '.', so end does not point at the
    // terminator and the text is refused.
    if (*end != '\0' || errno != 0) return "not a whole number";
    value = static_cast<double>(whole);
  }
  // Example: --block 0 fails the included low of 1, and --seconds 0 fails the excluded low of 0.
  const bool aboveLow = range.lowIncluded ? value >= range.low : value > range.low;
  if (!aboveLow || value > range.high) return "out of range";
  return {};
}

}  // namespace

Parsed parseOptions(int argc, char** argv, Options& options, std::string& reason) {
  const char* secondsText = nullptr;  // read once the rate is known
  // No later refusal can hide the help: a bad option or a missing value before --help still gives
  // Parsed::Help.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help") return Parsed::Help;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--demo") {
      options.demo = true;
      continue;
    }
    std::string* text = nullptr;
    const NumberRange* range = nullptr;
    std::string number;
    if (option == "--engine") text = &options.engine;
    else if (option == "--data") text = &options.data;
    else if (option == "--script") text = &options.script;
    else if (option == "--music") text = &options.music;
    else if (option == "--out") text = &options.out;
    else if (option == "--rate") range = &kRateRange;
    else if (option == "--block") range = &kBlockRange;
    else if (option == "--seconds") range = &kSecondsRange;
    // Quoted back as text: it may be a path given without its option.
    else return (reason = "unknown option " + zelvane::shownText(option)), Parsed::Refused;
    // The next argument is taken whatever it looks like, so "--out --demo" names a file called
    // "--demo" and does not turn on the demonstration.
    if (i + 1 >= argc) return (reason = option + " needs a value"), Parsed::Refused;
    const char* value = argv[++i];
    if (text) {
      *text = value;
      continue;
    }
    // Only the text is kept for now. If --seconds is given more than once, the last value replaces
    // the earlier ones.
    if (range == &kSecondsRange) {
      secondsText = value;
      continue;
    }
    double read = 0.0;
    if (const std::string problem = readNumber(value, *range, read); !problem.empty())
      return (reason = option + " " + zelvane::shownText(value) + ": " + problem + "; it takes " + range->takes),
             Parsed::Refused;
    // readNumber has already checked that read is a whole number within the range, so this cast
    // loses nothing.
    if (range == &kRateRange) options.rate = static_cast<int32_t>(read);
    else options.block = static_cast<int32_t>(read);
  }
  if (secondsText) {
    // A length under one frame at the rate would render nothing.
    const std::string rate = std::to_string(options.rate);
    const std::string takes = "a number of seconds from one frame (1/" + rate + " s at " + rate + " Hz) to 3600";
    std::string problem = readNumber(secondsText, kSecondsRange, options.seconds);
    // options.rate is now final: the last --rate given, or 48000. Example: at 8000 Hz, 0.0001 s is
    // 0.8 of a frame and is refused, while 0.000125 s is exactly one frame and passes.
    if (problem.empty() && options.seconds * options.rate < 1.0) problem = "out of range";
    if (!problem.empty())
      return (reason = "--seconds " + zelvane::shownText(secondsText) + ": " + problem + "; it takes " + takes),
             Parsed::Refused;
  }
  // Each term is 0 or 1. A path given as an empty string counts as no source, and a repeated
  // --script counts once, because only its last value is kept.
  const int sources = !options.script.empty() + !options.music.empty() + options.demo;
  if (sources == 0) return (reason = "nothing to render: give --script FILE, --demo or --music FILE"), Parsed::Refused;
  if (sources > 1) return (reason = "give only one of --script, --demo and --music"), Parsed::Refused;
  if (options.out.empty()) return (reason = "no --out: name the WAV file to write with --out FILE.wav"), Parsed::Refused;
  // This check comes after the source checks, so a command line with no source gets "nothing to
  // render" before it gets this refusal.
  if (secondsText && options.music.empty())
    return (reason = "--seconds is for --music only: a script or the demonstration lasts until its last event "
                     "(a note's end or a parameter change), and one second more"),
           Parsed::Refused;
  return Parsed::Render;
}

// Without details it returns only the two usage lines, which main prints after a refusal; --help
// prints the full text.
std::string usageText(const char* program, bool details) {
  std::string text = std::string("usage: ") + program +
                     " [--engine LIB] [--data FOLDER] [--rate HZ] [--block FRAMES]\n"
                     "       (--script FILE | --demo | --music FILE [--seconds S]) --out FILE.wav\n";
  if (!details) return text;
  return text +
         "Plays a note script, the demonstration (a chord and a scale) or a music file through the\n"
         "Cadenzo engine and writes a 32-bit float stereo WAV file.\n"
         "  --script FILE   a note script: lines \"note KEY VELOCITY START DURATION\" and\n"
         "                  \"param NUMBER VALUE TIME\" (seconds: times 0 to 3600, durations above 0\n"
         "                  and up to 3600; '#' starts a comment); it lasts until its last event (a\n"
         "                  note's end or a parameter change), and a second more\n"
         "  --demo          the demonstration\n"
         "  --music FILE    a music file, read by the end of its name (in any case):\n"
         "                    .vgm .vgz .gz    a VGM song, gzip-packed or not; a zip, 7z or LHA archive\n"
         "                                     so named is read as a .zip (with each member a song when\n"
         "                                     none is named as one)\n"
         "                    .vgmx .vgx       a VGMX song\n"
         "                    .ym              a YM song, packed alone in an LHA, zip, 7z or gzip archive\n"
         "                    .zip .7z .vgm7z  an archive of VGM songs (members named .vgm, .vgz or .gz,\n"
         "                                     in lower case), played one after another from the\n"
         "                                     first that can be played; those that cannot are\n"
         "                                     passed over and named\n"
         "  --seconds S     how long the music file plays, from one frame to 3600; the music goes on\n"
         "                  past the song's end (default: the song's own length, however long: once\n"
         "                  through and its loop once more, of an archive its first song that plays,\n"
         "                  rounded up to a whole frame, then 10 ms of its last sound ringing out,\n"
         "                  and nothing of what follows it)\n"
         "  --out FILE.wav  the WAV file to write; never a file the render reads\n"
         "  --rate HZ       sample rate, 8000 to 384000 (default 48000)\n"
         "  --block FRAMES  frames per engine call, 1 to 8192 (default 256)\n"
         "  --engine LIB    the engine library (default: libcadenzo.so beside this program); a name\n"
         "                  without a slash is looked for only in the system's library folders:\n"
         "                  name a file in the working folder ./libcadenzo.so\n"
         "  --data FOLDER   the instrument's data folder (default: none, the default chip profile); it\n"
         "                  may lack the bank MDProfiles.bank (the default chip profile applies) and\n"
         "                  the rhythm samples (the YM2608's rhythm section is silent); a bank that is\n"
         "                  empty, no bank or no regular file is named on a line, and the default\n"
         "                  chip profile applies\n"
         "The engine plays the instrument library that CADENZO_INSTRUMENT_LIBRARY names, else the\n"
         "libZelvaneMDEmu.so beside the engine. A path to either library that names no regular file\n"
         "is refused. A render longer than a WAV file holds (4 GiB: 3:06:24 at 48000 Hz) is refused\n"
         "before it starts. After a failed write (a full disk, a file-size limit) the file holds, and\n"
         "its header counts, the whole frames that reached the disk; a file that not even the header\n"
         "reached is removed.\n";
}

}  // namespace cadenzo
