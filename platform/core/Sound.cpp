// STUB: replaced by the real implementation.
#include "platform/core/Sound.h"
#include "platform/core/Platform.h"
bool PlaySoundFileBlocking(const QString&, int) { return false; }
bool RealPlaySoundFile(const QString& path) { return PlaySoundFileBlocking(path); }
