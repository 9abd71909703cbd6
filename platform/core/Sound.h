#pragma once

#include <QString>

// Plays a sound file (anything libsndfile decodes) on the sound server (PulseAudio or PipeWire) and returns when it
// has finished, or by a deadline of the sound's length + 5 s. False when the file can't be decoded or no sound
// server answers. The real implementation behind Platform().PlaySoundFile.
bool PlaySoundFileBlocking(const QString& path, int extraDeadlineMs = 5000);
