// Shape shared by the image loader targets: load arbitrary bytes, read every pixel and palette entry the loader
// claims to have filled, and optionally write the image back and read it again unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"

namespace zokfuzz {

/**
 * Loads data with format into img, then touches every pixel and palette entry its fields describe, also after a
 * failed load (the fields must never describe more than the arrays hold). \returns whether the loader accepted it.
 */
inline bool LoadAndTouch(const uint8_t* data, size_t size, int format, ZOKImage& img) {
    static const bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    if (size == 0 || size > (1u << 24)) return false;
    bool ok;
    {
        ZOKMemFile in((unsigned)size, 1, const_cast<uint8_t*>(data), false, nullptr);
        ok = img.Load(in, format);
    }
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)img.pitch * img.height; i++)
        sum += img.pixels[i];
    if (img.palette)
        for (unsigned i = 0; i < img.palette->count; i++)
            sum += img.palette->colours[i].r;
    volatile unsigned sink = sum;
    (void)sink;
    return ok;
}

/** Images small enough to be written back within the time of one run. */
inline bool SmallEnough(const ZOKImage& img) {
    return (size_t)img.pitch * img.height <= (1u << 22);
}

/** Writes img with saveFormat into room bytes and traps unless loading it back gives the same pixels. */
inline void RoundTrip(ZOKImage& img, int saveFormat, int loadFormat, size_t room) {
    ZOKMemFile file((unsigned)room, 3, nullptr, false, nullptr);
    if (!img.Save(file, saveFormat)) __builtin_trap();
    file.SeekStart();
    ZOKImage back;
    if (!back.Load(file, loadFormat) || back.pitch != img.pitch || back.height != img.height ||
        memcmp(back.pixels, img.pixels, (size_t)img.pitch * img.height) != 0)
        __builtin_trap();
}

/**
 * Detects and loads data from a disk file (in memory, through /proc) and from a memory stream, and traps unless
 * both agree: detection leaves the stream where it was, and the load gives the same result, fields, pixels,
 * palette and final position. Disk streams take their own ways through stdio and the kernel.
 */
inline void SameFromDisk(const uint8_t* data, size_t size, int format) {
    static const int fd = memfd_create("zokfuzz", 0);
    if (fd < 0 || size == 0 || size > (1u << 24)) return;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size) __builtin_trap();
    char name[64];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
    ZOKFile disk(name, ZOKResFile::READ);
    ZOKMemFile mem((unsigned)size, 1, const_cast<uint8_t*>(data), false, nullptr);
    if (disk.GetState() != ZOKResFile::STATE_OK) __builtin_trap();
    const int found = ZOKImage::FindFormat(mem);
    if (ZOKImage::FindFormat(disk) != found || disk.GetPos() != mem.GetPos() || disk.GetState() != mem.GetState())
        __builtin_trap();
    ZOKImage a, b;
    const bool okMem = a.Load(mem, format), okDisk = b.Load(disk, format);
    if (okMem != okDisk) __builtin_trap();
    if (!okMem) return;
    if (a.width != b.width || a.height != b.height || a.bpp != b.bpp || a.pitch != b.pitch ||
        memcmp(a.pixels, b.pixels, (size_t)a.pitch * a.height) != 0 || disk.GetPos() != mem.GetPos() ||
        disk.GetState() != mem.GetState() || !a.palette != !b.palette)
        __builtin_trap();
    if (a.palette && (a.palette->count != b.palette->count ||
                      memcmp(a.palette->colours, b.palette->colours, sizeof(ZOKRGBA) * a.palette->count) != 0))
        __builtin_trap();
}

}  // namespace zokfuzz
