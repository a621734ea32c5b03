// The image decoders' buffered reader.
#include <algorithm>
#include <cstring>
#include <new>

#include "ZOKCodecIO_int.h"
#include "ZOKLog.h"
#include "ZOKResFile.h"

namespace ZOKCodecIO {

namespace {
const unsigned int LARGE_BUFFER = 1u << 18;
}

bool Fail(const char* message) {
    ZOK::LOG("%s", message);
    return false;
}

Input::Input(ZOKResFile& f) : file(f), pos(0), len(0), size(sizeof(small)), left(0), buf(small) {
    const unsigned start = f.GetPos();
    if (start > INT32_MAX) return;
    f.SeekEnd();
    const unsigned end = f.GetPos();
    if (f.Seek((int)start, 0) && end > start) left = end - start;
    if (left > sizeof(small)) {
        // Never larger than the data: small files cost no big allocation.
        const unsigned want = (unsigned)std::min<uint64_t>(left, LARGE_BUFFER);
        unsigned char* big = new (std::nothrow) unsigned char[want];
        if (big) buf = big, size = want;
    }
}

Input::~Input() {
    if (buf != small) delete[] buf;
}

size_t Input::Read(unsigned char* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (pos == len) {
            const size_t need = n - done;
            if (need >= size && left) {
                const unsigned want = (unsigned)std::min<uint64_t>(std::min<size_t>(need, 1u << 30), left);
                const unsigned got = file.Read(dst + done, want);
                left = got == want ? left - got : 0;
                if (!got) break;
                done += got;
                continue;
            }
            if (!Fill()) break;
        }
        const size_t take = std::min<size_t>(n - done, len - pos);
        memcpy(dst + done, buf + pos, take);
        pos += (unsigned)take;
        done += take;
    }
    return done;
}

bool Input::Skip(uint64_t n) {
    while (n) {
        if (pos == len && !Fill()) return false;
        const unsigned take = (unsigned)std::min<uint64_t>(n, len - pos);
        pos += take;
        n -= take;
    }
    return true;
}

void Input::Finish() {
    if (pos < len) file.Seek(-(int)(len - pos), 1);
    pos = len;
}

// A read that delivers less than asked ends the data, whatever the stream's eof flag says.
bool Input::Fill() {
    pos = len = 0;
    if (!left) return false;
    const unsigned want = (unsigned)std::min<uint64_t>(left, size);
    len = file.Read(buf, want);
    left = len == want ? left - len : 0;
    return len > 0;
}

}  // namespace ZOKCodecIO
