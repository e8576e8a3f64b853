/*
 * Builds file-selector requests in zeroed records and runs them synchronously through
 * PFileSelector, copying out its result text. The fill functions set the mode (0 to open, 1 to
 * save, as fillFileRequest shows), the title and the filters. The choose functions build a request
 * on the stack, run it and then work on the path: chooseRecordingFile asks before replacing an
 * existing file, and chooseFile turns separators into forward slashes.
 */
#include "FileSelectors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

constexpr size_t kMaxTitleCharacters = 1022;

void startRequest(FileSelectorRequest& request, int32_t mode, const zvnstring& title,
                  FileSelectorFilter* filters, int32_t filterCount) {
  // Zeroing also leaves resultCount at 0 and resultText null, so a selector that fills in nothing
  // yields "".
  memset(&request, 0, sizeof request);
  request.mode = mode;
  memcpy(request.title, title.data(), std::min(title.size(), kMaxTitleCharacters));
  // The title's last byte is set to '\0' whatever was copied, so a long title ends cut off but
  // terminated.
  request.title[sizeof request.title - 1] = '\0';
  request.filters = filters;
  request.filterCount = filterCount;
}

// Name, then the extension upper case, lower case, lower case, then "audio/" and
// "audio/x-" with the lower-case extension.
void fillFilter(FileSelectorFilter& filter, const zvnstring& name, const zvnstring& upper,
                const zvnstring& lower) {
  memset(&filter, 0, sizeof filter);
  snprintf(filter.name, sizeof filter.name, "%s", name.c_str());
  snprintf(filter.extensions[0], sizeof filter.extensions[0], "%s", upper.c_str());
  snprintf(filter.extensions[1], sizeof filter.extensions[1], "%s", lower.c_str());
  snprintf(filter.extensions[2], sizeof filter.extensions[2], "%s", lower.c_str());
  // For extension "wav" the MIME types become "audio/wav" and "audio/x-wav".
  snprintf(filter.mimeTypes[0], sizeof filter.mimeTypes[0], "audio/%s", lower.c_str());
  snprintf(filter.mimeTypes[1], sizeof filter.mimeTypes[1], "audio/x-%s", lower.c_str());
}

// The selected path, copied before the selector frees its result buffers.
zvnstring runSelector(FileSelectorRequest& request) {
  zvnstring path;
  PFileSelector selector(nullptr);
  selector.run(&request, 0);
  // The text is copied here, while the request still points at the selector's result.
  if (request.resultCount > 0 && request.resultText) path = request.resultText;
  return path;
}

}  // namespace

void fillMIDIFileRequest(FileSelectorRequest& request, FileSelectorFilter (&filters)[2]) {
  startRequest(request, 0, "Select a MIDI file", filters, 2);
  fillFilter(filters[0], "MIDI Files", "MID", "mid");
  fillFilter(filters[1], "MIDI Files", "MIDI", "midi");
}

void fillRecordingFileRequest(FileSelectorRequest& request, FileSelectorFilter& filter) {
  startRequest(request, 1, "Record Audio into", &filter, 1);
  fillFilter(filter, "WAV Files", "WAV", "wav");
}

void fillFileRequest(FileSelectorRequest& request, FileSelectorFilter& filter,
                     const zvnstring& title, const zvnstring& extension, bool open) {
  // Example: extension "wav" makes a filter named "WAV File" with "WAV", "wav", "wav".
  startRequest(request, open ? 0 : 1, title, &filter, 1);
  zvnstring upper, lower;
  toUpperCase(extension, upper);
  toLowerCase(extension, lower);
  fillFilter(filter, upper + " File", upper, lower);
}

zvnstring replaceQuestion(const zvnstring& path) {
  zvnstring text = "\"";
  text += getFileName(path);
  text += "\" already exists. Do you want to replace it?\n";
  text += "Replacing it will overwrite its current contents.";
  return text;
}

zvnstring chooseMIDIFile() {
  FileSelectorRequest request;
  FileSelectorFilter filters[2];
  fillMIDIFileRequest(request, filters);
  return runSelector(request);
}

zvnstring chooseRecordingFile(PFileDialogManager* manager) {
  // Loops until the user cancels, picks a path that does not exist yet, or agrees to replace the
  // one picked.
  for (;;) {
    FileSelectorRequest request;
    FileSelectorFilter filter;
    fillRecordingFileRequest(request, filter);
    const zvnstring path = runSelector(request);
    // An empty path means nothing was chosen and goes back as is.
    if (path.empty() || !pathExists(path)) return path;
    if (askYesNo(manager, "", replaceQuestion(path), 0)) return path;
    // A "no" asks for another file.
  }
}

zvnstring chooseFile(const zvnstring& title, const zvnstring& extension, bool open) {
  FileSelectorRequest request;
  FileSelectorFilter filter;
  fillFileRequest(request, filter, title, extension, open);
  const zvnstring chosen = runSelector(request);
  zvnstring path;
  // A cancelled selection stays empty instead of being converted.
  if (!chosen.empty()) assignForwardSlashes(chosen.c_str(), path);
  return path;
}

}  // namespace zelvane
