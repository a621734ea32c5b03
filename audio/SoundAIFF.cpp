// AIFF reader. Numbers big-endian:
//   "FORM", u32 size, "AIFF", chunks (id, u32 size, data, a pad byte after an odd size);
//   "COMM": u16 channels, u32 frames, u16 bits (8 or 16), 80-bit IEEE 754 extended rate;
//   "SSND": u32 offset, u32 block size, samples from offset bytes after these two fields.
// Samples are signed; 16-bit ones are turned little-endian after reading. The header walk lives in ZOKSoundIO.cpp.
#include <climits>
#include <new>

#include "ZOKResFile.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

bool ZOKSound::LoadAIFF(ZOKResFile& file) {
    AiffHeader hdr;
    if (!ReadAiffHeader(file, hdr)) return false;
    // A header claiming more samples than the stream holds fails like a short read, before anything is allocated.
    const uint64_t end = StreamSize(file);
    if (hdr.size > UINT_MAX || hdr.start > INT_MAX || hdr.start > end || hdr.size > end - hdr.start) return false;
    unsigned char* buffer = new (std::nothrow) unsigned char[hdr.size];
    if (!buffer) return false;
    const unsigned int bytes = (unsigned int)hdr.size;
    if (bytes && (!file.Seek((int)hdr.start, 0) || file.Read(buffer, bytes) != bytes)) {
        delete[] buffer;
        return false;
    }
    data = buffer;
    size = bytes;
    format = hdr.format;
    frequency = (int)hdr.rate;
    channels = (int)hdr.channels;
    if (format == FMT_S16MSB) ConvEndian();
    return true;
}
