#pragma once

#include <QString>
#include <cstdint>

// Plays a sound file (anything libsndfile decodes) on the sound server (PulseAudio or PipeWire) and returns when it
// has finished, or false by a deadline of the sound's length (PlaybackLimitMs) + extraDeadlineMs. Connecting to the
// server is bounded to a few seconds on its own. False at once when the file is not a regular file (a FIFO, a device,
// a folder); false when it can't be decoded or no sound server answers. The real implementation behind
// Platform().PlaySoundFile, which allows 5 s beyond the sound's length.
bool PlaySoundFileBlocking(const QString& path, int extraDeadlineMs = 5000);

// A sound is played for an hour at most: the program waits while it plays.
constexpr int64_t MaxSoundMs = 3600 * 1000;

// How long a playback may take: the sound's length (frames at the sample rate, at most MaxSoundMs) plus extraMs,
// never below 0. Any count a damaged or unknown length gives, up to the largest, yields a limit without overflow.
int64_t PlaybackLimitMs(int64_t frames, int sampleRate, int extraMs);
