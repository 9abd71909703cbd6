// STUB: replaced by the real implementation.
#include "platform/core/Platform.h"
void RealShellOpen(const QString&) {}
