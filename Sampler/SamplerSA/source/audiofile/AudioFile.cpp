/*
 * Opens the WAV writer for a recording and counts the file as open until it is deleted. The
 * streamed subclass fills pooled requests on the processing thread and queues them to the
 * Streamer, whose thread later calls applyIORequest; offline appends skip the queue. Both paths
 * end in writeSamples, which holds the file's mutex around the writer.
 */
#include "AudioFile.h"

#include <cerrno>
#include <cstring>

#include "IORequest.h"
#include "Streamer.h"
#include "ZVK/ConsoleLogger.h"

namespace zelvane {

AudioFile::AudioFile(const std::string& path, int32_t format, int32_t sampleRate, int32_t bits, int32_t channels)
    : mutex_(path, false), path_(path) {
  // Checked before anything is created, so an unsupported format throws without making a file.
  if (format != 0 || bits != 32) throw AudioFileException("Only supporting 32bit FLOAT WAVES thanks!");
  errno = 0;
  writer_ = new WaveFileWriter(path.c_str());
  if (!writer_->hasFile() ||
      !writer_->beginData(static_cast<uint32_t>(sampleRate), static_cast<uint16_t>(channels), 32, true)) {
    // The reason of the call that failed, before the clean-up can change it.
    const int error = errno != 0 ? errno : EIO;
    delete writer_;
    writer_ = nullptr;
    const std::string message = "Can not open file for writing : " + path + " (" + std::strerror(error) + ")";
    logError(message);
    throw AudioFileException(message);
  }
  sampleRate_ = sampleRate;
  channels_ = channels;
  // One request holds kRequestSeconds of interleaved samples: at 48000 Hz stereo that is 48000 × 2
  // × 2 = 192000 floats. The product is taken in 64 bits.
  requestCapacity_ = static_cast<uint64_t>(sampleRate) * static_cast<uint64_t>(channels) * kRequestSeconds;
  // Counted only once the constructor can no longer throw, so each increment is matched by one
  // destructor call.
  openFiles_.fetch_add(1);
}

AudioFile::~AudioFile() {
  if (writer_) writer_->writeHeader();
  delete writer_;
  openFiles_.fetch_sub(1);
}

bool AudioFile::writeSamples(const float* samples, uint64_t count) {
  const bool locked = mutex_.lock();
  // `count` is in samples while the writer takes bytes, 4 per float sample.
  const bool written = writer_->writeData(samples, count * static_cast<uint64_t>(bytesPerSample_));
  if (locked) mutex_.unlock();
  if (!written) countLost(count);
  return written;
}

StreamedAudioFileWrite::StreamedAudioFileWrite(const std::string& path, int32_t format, int32_t sampleRate,
                                               int32_t bits, int32_t channels)
    : AudioFile(path, format, sampleRate, bits, channels) {
  // The first request is taken from the pool or allocated here, on the control thread, so the
  // processing thread starts with one in hand. It is null when reserve fails, and append then
  // takes a pooled one.
  current_ = IORequest::getWriteRequest(this, getRequestCapacity());
  inCurrent_ = 0;
}

StreamedAudioFileWrite::~StreamedAudioFileWrite() { delete current_; }

void StreamedAudioFileWrite::append(const float* samples, uint64_t count, bool offline) {
  if (offline) {
    // Samples collected before a switch to offline mode go first.
    if (inCurrent_ > 0 || queuedRequests() > 0) {
      // The partly filled request is queued, and the Streamer writes this file's queue now, so
      // older samples reach the file before these.
      flush();
      Streamer::getInstance()->writeQueuedRequests(this);
    }
    writeSamples(samples, count);
    return;
  }
  // A call longer than one request (never made by the recorder) is taken in parts.
  while (count > 0) {
    // Example: with a capacity of 192000, a call of 250000 samples goes in parts of 192000 and
    // 58000.
    const uint64_t part = count < getRequestCapacity() ? count : getRequestCapacity();
    // A part that does not fit sends the current request, as filled so far, to the streamer, and a
    // fresh one is started.
    if (current_ && inCurrent_ + part > getRequestCapacity()) {
      current_->setSampleCount(inCurrent_);
      Streamer::getInstance()->addToRequestQueue(current_);
      current_ = nullptr;
    }
    if (!current_) {
      current_ = IORequest::takePooledWriteRequest(this, getRequestCapacity());
      inCurrent_ = 0;
      if (!current_) {
        // The disk is further behind than the pool holds: counted, said when recording stops.
        countLost(count);
        return;
      }
    }
    std::memcpy(current_->samples() + inCurrent_, samples, part * sizeof(float));
    inCurrent_ += part;
    samples += part;
    count -= part;
  }
}

void StreamedAudioFileWrite::applyIORequest(IORequest* request) {
  writeSamples(request->samples(), request->getSampleCount());
}

void StreamedAudioFileWrite::flush() {
  // An empty request is not queued; it stays to be filled.
  if (!current_ || inCurrent_ == 0) return;
  current_->setSampleCount(inCurrent_);
  Streamer::getInstance()->addToRequestQueue(current_);
  current_ = nullptr;
  inCurrent_ = 0;
}

}  // namespace zelvane
