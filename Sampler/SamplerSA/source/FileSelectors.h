#pragma once
// The host core's synchronous file selectors: a MIDI file to open, a WAV file to record
// into and a file of any extension to open or save. They go through PFileSelector, which
// selects nothing on this platform, so each returns "" here. GUI thread.
#include "ZVK/FileDialogs.h"
#include "ZVK/zvnstring.h"

namespace zelvane {

zvnstring chooseMIDIFile();
// Asks through `manager` before a chosen file that exists is replaced.
zvnstring chooseRecordingFile(PFileDialogManager* manager);
// Open when `open`, else save; the path comes back with forward slashes.
zvnstring chooseFile(const zvnstring& title, const zvnstring& extension, bool open);

// The requests the selectors hand to PFileSelector, filled into zeroed records.
void fillMIDIFileRequest(FileSelectorRequest& request, FileSelectorFilter (&filters)[2]);
void fillRecordingFileRequest(FileSelectorRequest& request, FileSelectorFilter& filter);
void fillFileRequest(FileSelectorRequest& request, FileSelectorFilter& filter,
                     const zvnstring& title, const zvnstring& extension, bool open);
// The question asked before an existing recording file is replaced.
zvnstring replaceQuestion(const zvnstring& path);

}  // namespace zelvane
