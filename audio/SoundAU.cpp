// Sun/NeXT AU reader. Numbers big-endian after the magic:
//   ".snd", u32 data offset, u32 data size (0xFFFFFFFF: up to the end of the file), u32 encoding (2 8-bit signed
//   linear, 3 16-bit signed linear), u32 rate, u32 channels; the samples start at the data offset.
// 16-bit samples are turned little-endian after reading. The header checks live in ZOKSoundIO.cpp.
#include <climits>
#include <new>

#include "ZOKResFile.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

bool ZOKSound::LoadAU(ZOKResFile& file) {
    AuHeader hdr;
    if (!ReadAuHeader(file, hdr)) return false;
    // A size larger than what the stream still holds fails like a short read, before anything is allocated.
    const uint64_t end = StreamSize(file);
    if (hdr.size > UINT_MAX || hdr.offset > INT_MAX || hdr.offset > end || hdr.size > end - hdr.offset) return false;
    const unsigned int bytes = (unsigned int)hdr.size;
    unsigned char* buffer = new (std::nothrow) unsigned char[bytes];
    if (!buffer) return false;
    if (bytes && (!file.Seek((int)hdr.offset, 0) || file.Read(buffer, bytes) != bytes)) {
        delete[] buffer;
        return false;
    }
    data = buffer;
    format = hdr.format;
    frequency = (int)hdr.rate;
    channels = (int)hdr.channels;
    const unsigned int frame = SampleBytes(format) * hdr.channels;
    size = bytes - bytes % frame;
    if (format == FMT_S16MSB) ConvEndian();
    return true;
}
