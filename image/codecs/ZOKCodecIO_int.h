// Pieces the image decoders share: little-endian fields, the decoded-size cap, the failure log line, a buffered
// reader over the rest of a stream and a growing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

class ZOKResFile;

namespace ZOKCodecIO {

/** Largest decoded image a loader accepts: 256 MiB of pixels. */
const uint64_t MAX_IMAGE_BYTES = (uint64_t)1 << 28;

inline unsigned int Get16(const unsigned char* p) {
    return p[0] | (unsigned int)p[1] << 8;
}
inline void Put16(unsigned char* p, unsigned int v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

/** Logs message (which carries its own newline) at the ordinary level. \returns false */
bool Fail(const char* message);

/**
 * Turns rows rows of rowBytes bytes upside down in place: rows stored bottom first, read in one piece, come out
 * top first without a second buffer. With invertAlpha the fourth byte of every 4-byte pixel is turned on the
 * way (file alpha to transparency), so that 32-bit rows need no pass of their own.
 */
void ReverseRows(unsigned char* data, size_t rowBytes, unsigned rows, bool invertAlpha);
/** ReverseRows with 32-byte moves (1, where the processor has AVX2) or 16-byte ones (0); negative: best. \returns it */
int SetReversePath(int path);
/** Turns the fourth byte of count 4-byte pixels (file alpha to transparency and back). */
void InvertAlpha(unsigned char* p, size_t count);

/**
 * Buffered reader over the rest of a stream. It learns first how many bytes the stream can still deliver and never
 * asks for more, so a header's sizes can be checked against Available() before anything is allocated. Finish gives
 * back what was read ahead, so the stream ends where the decoder stopped. The first block is small (a header);
 * later ones take a buffer of up to 256 KiB, and large reads go straight from the stream into the caller's memory.
 */
class Input {
  public:
    explicit Input(ZOKResFile& file);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    /** Bytes still to come: buffered plus what the stream holds. */
    uint64_t Available() const { return (uint64_t)(len - pos) + left; }
    /** The next byte, or -1 at the end of the data. */
    int Byte() {
        if (pos == len && !Fill()) return -1;
        return buf[pos++];
    }
    /** Copies up to n bytes. \returns the bytes delivered */
    size_t Read(unsigned char* dst, size_t n);
    /** Up to n buffered bytes without copying; n becomes the count given. Null at the end of the data. */
    const unsigned char* Take(size_t& n) {
        if (pos == len && !Fill()) return nullptr;
        if (n > len - pos) n = len - pos;
        const unsigned char* p = buf + pos;
        pos += (unsigned)n;
        return p;
    }
    /**
     * Reads rows rows of rowSize bytes straight into data, the first stored row at the top, or at the bottom with
     * reversed. Disk files are read by the kernel straight into place; other streams row by row.
     * \returns the whole rows delivered
     */
    unsigned ReadRows(unsigned char* data, size_t rowSize, unsigned rows, bool reversed);
    /** Passes over n bytes. \returns false when the data ends first */
    bool Skip(uint64_t n);
    /** Seeks the stream back over the bytes read ahead and not used. */
    void Finish();

    /** The buffered bytes, for decoders with their own fast paths: Buffered() bytes at Data(), then Advance. */
    const unsigned char* Data() const { return buf + pos; }
    unsigned Buffered() const { return len - pos; }
    void Advance(unsigned n) { pos += n; }

  private:
    bool Fill();
    ZOKResFile& file;
    unsigned pos, len, size;
    uint64_t left;
    uint64_t next;  // stream offset of the byte after the buffered ones
    bool filled;    // the first fill is small: a header leaves little read ahead, and no large buffer yet
    unsigned char* buf;
    unsigned char small[4096];
};

/** A growing byte buffer; failures are results, never exceptions. */
struct Buffer {
    unsigned char* data = nullptr;
    size_t size = 0, room = 0;
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { delete[] data; }
    // Room for more bytes after the ones held.
    bool Reserve(size_t more) {
        const size_t need = size + more;
        if (need <= room) return true;
        const size_t want = need > room * 2 ? need : room * 2;
        unsigned char* p = new (std::nothrow) unsigned char[want];
        if (!p) return false;
        if (size) memcpy(p, data, size);
        delete[] data;
        data = p;
        room = want;
        return true;
    }
    bool Append(const unsigned char* p, size_t n) {
        if (!Reserve(n)) return false;
        memcpy(data + size, p, n);
        size += n;
        return true;
    }
    // Up to n bytes from the stream. \returns false when they did not all come
    bool Take(Input& in, size_t n) {
        if (!Reserve(n)) return false;
        const size_t got = in.Read(data + size, n);
        size += got;
        return got == n;
    }
};

}  // namespace ZOKCodecIO
