#pragma once
// Whether the renderer may write its WAV file where it was asked to.
#include <string>
#include <vector>

namespace cadenzo {

// A file the render reads, and what it is to the user ("the music file").
struct RenderInput {
  std::string what;
  std::string path;  // empty: none
};

// Why the output cannot be written, or empty. It must be a regular file (the WAV header
// is written last, by seeking back) and none of the inputs: the inputs are compared by
// identity, so no other spelling of a path, symbolic link or hard link gets through.
// Opening the output truncates it, and a library the render has mapped dies under it.
std::string checkOutput(const std::string& out, const std::vector<RenderInput>& inputs);

}  // namespace cadenzo
