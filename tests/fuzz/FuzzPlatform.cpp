// The platform services the readers reach, for the fuzz targets alone (they do not link the real ones): a fixed
// "now", so that a text without its year, or with two digits, reads the same in every run.
#include "platform/core/Platform.h"

TPlatform& Platform() {
    static TPlatform platform = [] {
        TPlatform p;
        p.Now = [] { return EncodeDateTime(2026, 12, 16, 10, 0, 0); };
        return p;
    }();
    return platform;
}
