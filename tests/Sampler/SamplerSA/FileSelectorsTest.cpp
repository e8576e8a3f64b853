/*
 * Tests the file-choosing helpers. The choosers return empty paths on this platform, while the
 * request fillers set the mode, the title and filters that point into storage the caller owns.
 */
#include "FileSelectors.h"

#include <gtest/gtest.h>

#include <string>

using namespace zelvane;

namespace {

// Each filter holds the upper-case extension first and the lower-case one in both of the next two
// entries, with a plain mime type and an x- mime type.
void expectFilter(const FileSelectorFilter& filter, const char* name, const char* upper,
                  const char* lower, const char* mime, const char* xMime) {
  EXPECT_STREQ(filter.name, name);
  EXPECT_STREQ(filter.extensions[0], upper);
  EXPECT_STREQ(filter.extensions[1], lower);
  EXPECT_STREQ(filter.extensions[2], lower);
  EXPECT_STREQ(filter.mimeTypes[0], mime);
  EXPECT_STREQ(filter.mimeTypes[1], xMime);
}

// Each chooser shown answers an empty path on this platform, whether it opens or saves.
TEST(FileSelectors, SelectNothingOnThisPlatform) {
  EXPECT_EQ(chooseMIDIFile(), "");
  EXPECT_EQ(chooseRecordingFile(nullptr), "");
  EXPECT_EQ(chooseFile("Load cadenzo file", "cadenzo", true), "");
  EXPECT_EQ(chooseFile("Save", "wav", false), "");
}

TEST(FileSelectors, MIDIFileRequestOpensWithTwoFilters) {
  FileSelectorRequest request;
  FileSelectorFilter filters[2];
  fillMIDIFileRequest(request, filters);
  EXPECT_EQ(request.mode, 0);
  EXPECT_STREQ(request.title, "Select a MIDI file");
  EXPECT_EQ(request.filterCount, 2);
  EXPECT_EQ(request.filters, filters);
  expectFilter(filters[0], "MIDI Files", "MID", "mid", "audio/mid", "audio/x-mid");
  expectFilter(filters[1], "MIDI Files", "MIDI", "midi", "audio/midi", "audio/x-midi");
  EXPECT_EQ(request.resultText, nullptr);
  EXPECT_EQ(request.resultCount, 0);
}

TEST(FileSelectors, RecordingFileRequestSavesAWav) {
  FileSelectorRequest request;
  FileSelectorFilter filter;
  fillRecordingFileRequest(request, filter);
  EXPECT_EQ(request.mode, 1);
  EXPECT_STREQ(request.title, "Record Audio into");
  EXPECT_EQ(request.filterCount, 1);
  EXPECT_EQ(request.filters, &filter);
  expectFilter(filter, "WAV Files", "WAV", "wav", "audio/wav", "audio/x-wav");
}

TEST(FileSelectors, FileRequestBuildsItsFilterFromTheExtension) {
  FileSelectorRequest request;
  FileSelectorFilter filter;
  // The name, extensions and mime types come from the extension in upper and lower case, whatever
  // case it was given in. The true argument gives mode 0, the same mode as the MIDI request.
  fillFileRequest(request, filter, "Load cadenzo file", "cadenzo", true);
  EXPECT_EQ(request.mode, 0);
  EXPECT_STREQ(request.title, "Load cadenzo file");
  EXPECT_EQ(request.filterCount, 1);
  expectFilter(filter, "CADENZO File", "CADENZO", "cadenzo", "audio/cadenzo", "audio/x-cadenzo");

  // Here "Wav" yields WAV and wav, and false gives mode 1, the same mode as the recording request.
  fillFileRequest(request, filter, "Save as", "Wav", false);
  EXPECT_EQ(request.mode, 1);
  expectFilter(filter, "WAV File", "WAV", "wav", "audio/wav", "audio/x-wav");
}

TEST(FileSelectors, TitleKeepsAtMost1022Characters) {
  FileSelectorRequest request;
  FileSelectorFilter filter;
  fillFileRequest(request, filter, std::string(5000, 't'), "mid", true);
  // A 5000-character title is cut to 1022 characters, so indexes 1022 and 1023 both hold a
  // terminating zero.
  EXPECT_EQ(std::string(request.title), std::string(1022, 't'));
  EXPECT_EQ(request.title[1023], '\0');
}

TEST(FileSelectors, ReplaceQuestionNamesTheFile) {
  // Only the last path component appears in the question, in quotes.
  EXPECT_EQ(replaceQuestion("/home/me/takes/take 1.wav"),
            "\"take 1.wav\" already exists. Do you want to replace it?\n"
            "Replacing it will overwrite its current contents.");
}

}  // namespace
