// A tiny consumer of an installed zok.
#include <zok.h>

#include <cstdio>
#include <cstring>

// Checks that the linked library reports 0.20.0 and 2000, returning 1 otherwise, then builds and
// prints a ZOKString.
int main() {
    if (std::strcmp(ZOK::Versiont(), "0.20.0") != 0 || ZOK::Versioni() != 2000) {
        std::printf("unexpected version %s\n", ZOK::Versiont());
        return 1;
    }
    ZOKString s("zok");
    s += " works";
    std::printf("%s, version %s\n", s.Str(), ZOK::Versiont());
    return 0;
}
