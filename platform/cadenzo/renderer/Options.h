#pragma once
// The renderer's command line.
#include <cstdint>
#include <string>

namespace cadenzo {

struct Options {
  std::string engine;
  std::string data;
  std::string script;
  std::string music;
  std::string out;
  bool demo = false;
  int32_t rate = 48000;
  int32_t block = 256;
  double seconds = 0.0;  // 0: not given
};

// The longest render, and the longest block, the renderer takes.
inline constexpr double kMaxSeconds = 3600.0;
inline constexpr int32_t kMaxBlock = 8192;

enum class Parsed { Render, Help, Refused };

// Refused comes with the reason in words: the option at fault and what it takes.
Parsed parseOptions(int argc, char** argv, Options& options, std::string& reason);

// The two lines of the usage; with details, one line per option too.
std::string usageText(const char* program, bool details);

}  // namespace cadenzo
