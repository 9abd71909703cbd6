#pragma once

#include <QString>

// Plays a sound file (anything libsndfile decodes) on the sound server (PulseAudio or PipeWire) and returns when it
// has finished, or false by a deadline of the sound's length + extraDeadlineMs. Connecting to the server is bounded
// to a few seconds on its own. False when the file can't be decoded or no sound server answers. The real
// implementation behind Platform().PlaySoundFile, which allows 5 s beyond the sound's length.
bool PlaySoundFileBlocking(const QString& path, int extraDeadlineMs = 5000);
