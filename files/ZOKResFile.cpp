/*
 * Builds the medium-independent part of a byte stream on top of the virtual Read and Write that
 * each implementation supplies. Numbers travel as small byte arrays: a reader asks for its bytes
 * in one Read call and combines them with shifts, and a writer splits the value and passes it to
 * one Write call. Mode, state, eof and the owned name are the shared fields; construction and
 * Close put them in the same closed condition. A reader returns 0 when bytes are lacking, so its
 * result alone cannot tell a stored zero from a failure.
 */
#include "ZOKResFile.h"

#include <cstdint>
#include <cstring>

ZOKResFile::ZOKResFile() : name(nullptr), mode(0), state(STATE_CLOSED), eof(1) {}

// Implementations close in their own destructors; the name is freed here in case one did not.
ZOKResFile::~ZOKResFile() {
    // Does nothing after Close, which leaves the pointer null. A virtual Close call here would
    // reach only the base version, because the derived part is already destroyed.
    delete[] name;
}

void ZOKResFile::Close() {
    delete[] name;
    // Nulled so that a second Close or the destructor does not free it again.
    name = nullptr;
    mode = 0;
    state = STATE_CLOSED;
    eof = 1;
}

bool ZOKResFile::Eof() const {
    // Only the exact value 1 counts, so implementations must store 1 and not just something
    // nonzero.
    return eof == 1;
}

unsigned ZOKResFile::WriteStr(const ZOKString& s, unsigned max) {
    unsigned n = s.Length() < max ? s.Length() : max;
    // An empty text returns 0 without calling Write, the same result as a refused write.
    if (n == 0 || !s.Str()) return 0;
    return Write(s.Str(), n);
}

// Copies before freeing, so that a stream's own name may be passed back in.
void ZOKResFile::SetName(const char* n) {
    char* copy = n ? ZOKString::StringCopy(n) : nullptr;
    delete[] name;
    name = copy;
}

const char* ZOKResFile::StateText(unsigned st) {
    switch (st) {
        case STATE_OK:
            return "OK";
        case STATE_SEEK_ERROR:
            return "fseek error";
        case STATE_WRITE_END:
            return "write at end";
        case STATE_READ_END:
            return "read at end";
        case STATE_CLOSED:
            return "file closed";
        case STATE_BAD_MODE:
            return "bad open mode";
        case STATE_OPEN_ERROR:
            return "open error";
        default:
            return "unknown";
    }
}

// Compares the whole value, so extra bits must be masked off beforehand: 3 gives "read/write", but
// 7 gives "error".
const char* ZOKResFile::ModeText(unsigned m) {
    switch (m) {
        case 1:
            return "read only";
        case 2:
            return "write only";
        case 3:
            return "read/write";
        default:
            return "error";
    }
}

// The typed readers assemble values from bytes, so neither host byte order nor alignment matters.

unsigned char ZOKResFile::Read8() {
    unsigned char b = 0;
    return Read(&b, 1) == 1 ? b : 0;
}

unsigned short ZOKResFile::Read16() {
    unsigned char b[2];
    if (Read(b, 2) != 2) return 0;
    // The first byte is the low one: 0x34, 0x12 gives 0x1234.
    return static_cast<unsigned short>(b[0] | (b[1] << 8));
}

unsigned short ZOKResFile::ReadBE16() {
    unsigned char b[2];
    if (Read(b, 2) != 2) return 0;
    return static_cast<unsigned short>((b[0] << 8) | b[1]);
}

unsigned ZOKResFile::Read32() {
    unsigned char b[4];
    if (Read(b, 4) != 4) return 0;
    // The top byte is widened to unsigned first, since a byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24);
}

unsigned ZOKResFile::ReadBE32() {
    unsigned char b[4];
    if (Read(b, 4) != 4) return 0;
    return (static_cast<unsigned>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

float ZOKResFile::ReadFl() {
    unsigned char b[4];
    if (Read(b, 4) != 4) return 0.0f;
    uint32_t bits = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    float v;
    // Copies the bit pattern unchanged; a cast would convert the number instead.
    memcpy(&v, &bits, sizeof v);
    return v;
}

double ZOKResFile::ReadDbl() {
    unsigned char b[8];
    if (Read(b, 8) != 8) return 0.0;
    uint64_t bits = 0;
    // Starts at the last byte, so that b[0] ends up in the lowest eight bits.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | b[i];
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

bool ZOKResFile::Write8(unsigned char v) {
    return Write(&v, 1) == 1;
}

bool ZOKResFile::Write16(unsigned short v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return Write(b, 2) == 2;
}

bool ZOKResFile::WriteBE16(unsigned short v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return Write(b, 2) == 2;
}

bool ZOKResFile::Write32(unsigned v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    // False can still mean that some of the four bytes were stored.
    return Write(b, 4) == 4;
}

bool ZOKResFile::WriteBE32(unsigned v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return Write(b, 4) == 4;
}

bool ZOKResFile::WriteFl(float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    return Write32(bits);
}

bool ZOKResFile::WriteDbl(double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>(bits >> (8 * i));
    return Write(b, 8) == 8;
}
