// The image decoders' buffered reader.
#include <algorithm>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <sys/uio.h>

#include "ZOKCodecIO_int.h"
#include "ZOKFile.h"
#include "ZOKLog.h"
#include "ZOKResFile.h"

namespace ZOKCodecIO {

namespace {
const unsigned int LARGE_BUFFER = 1u << 18;
// Rows handed to the kernel per call.
const int IOV_BATCH = 1024;
}  // namespace

bool Fail(const char* message) {
    ZOK::LOG("%s", message);
    return false;
}

Input::Input(ZOKResFile& f)
    : file(f), pos(0), len(0), size(sizeof(small)), left(0), next(0), filled(false), buf(small) {
    const unsigned start = f.GetPos();
    if (start > INT32_MAX) return;
    next = start;
    // A disk file is measured without moving its stream (a seek there costs the system a read of a block); one
    // open for writing is flushed first, so that the file itself is current.
    ZOKFile* disk = dynamic_cast<ZOKFile*>(&f);
    FILE* fp = disk ? disk->GetFILE() : nullptr;
    struct stat st;
    if (fp && (!(f.GetMode() & ZOKResFile::WRITE) || fflush(fp) == 0) && fstat(fileno(fp), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        if ((uint64_t)st.st_size > start) left = (uint64_t)st.st_size - start;
        return;
    }
    f.SeekEnd();
    const unsigned end = f.GetPos();
    if (f.Seek((int)start, 0) && end > start) left = end - start;
}

Input::~Input() {
    if (buf != small) delete[] buf;
}

size_t Input::Read(unsigned char* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (pos == len) {
            const size_t need = n - done;
            // The buffer is empty here, so a request at least as large as it can go straight to
            // dst without breaking the byte order. Each call asks for at most 1 GiB, and the loop
            // comes back for the rest.
            if (need >= size && left) {
                const unsigned want = (unsigned)std::min<uint64_t>(std::min<size_t>(need, 1u << 30), left);
                const unsigned got = file.Read(dst + done, want);
                left = got == want ? left - got : 0;
                next += got;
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

unsigned Input::ReadRows(unsigned char* data, size_t rowSize, unsigned rows, bool reversed) {
    // Both paths below divide by rowSize.
    if (!rowSize) return 0;
    // Rows in memory order are one block: one copy, no per-row cost.
    if (!reversed) return (unsigned)(Read(data, (size_t)rows * rowSize) / rowSize);
    // With 4 reversed rows, stored row 0 lands in slot 3 and stored row 3 in slot 0.
    auto place = [&](unsigned r) { return data + (size_t)(reversed ? rows - 1 - r : r) * rowSize; };
    unsigned row = 0;
    size_t off = 0;  // bytes of the current row already placed
    // Read-ahead bytes come before anything the stream still holds, so they are placed first. If
    // rows are missing afterwards, the buffer is empty and next is the offset of the first byte
    // needed.
    while (row < rows && pos < len) {
        const size_t n = std::min<size_t>(len - pos, rowSize - off);
        memcpy(place(row) + off, buf + pos, n);
        pos += (unsigned)n;
        off += n;
        if (off == rowSize) row++, off = 0;
    }
    if (row == rows) return rows;

    ZOKFile* disk = dynamic_cast<ZOKFile*>(&file);
    FILE* fp = disk ? disk->GetFILE() : nullptr;
    const int fd = fp ? fileno(fp) : -1;
    // The final Seek takes an int, so the direct path is used only if the end of the last row fits
    // one. Otherwise the rows come through file.Read below.
    if (fd >= 0 && next + ((uint64_t)(rows - row) * rowSize - off) <= INT32_MAX) {
        struct iovec iov[IOV_BATCH];
        while (row < rows && left) {
            int n = 0;
            size_t want = 0;
            for (unsigned r = row; r < rows && n < IOV_BATCH && want < left; r++, n++) {
                const size_t skip = r == row ? off : 0;
                iov[n].iov_base = place(r) + skip;
                iov[n].iov_len = rowSize - skip;
                want += rowSize - skip;
            }
            // Trims the last piece to the data that exists. With 1000-byte rows, off 0 and left
            // 2500, three pieces add up to 3000, so the third shrinks to 500 and want becomes
            // 2500.
            if (want > left) iov[n - 1].iov_len -= want - left, want = (size_t)left;
            const ssize_t got = preadv(fd, iov, n, (off_t)next);
            if (got <= 0) {
                left = 0;
                break;
            }
            next += (uint64_t)got;
            left = (size_t)got == want ? left - (uint64_t)got : 0;
            // Where the data stands now: whole rows, then the part of the next one.
            const uint64_t placed = off + (uint64_t)got;
            // Continuing that example, 2500 placed bytes advance row by 2 and leave off at 500.
            // The partial row stays in memory but is not counted in the result.
            row += (unsigned)(placed / rowSize);
            off = (size_t)(placed % rowSize);
        }
        // The stream itself did not move: put it where the data now ends.
        if (!file.Seek((int)next, 0)) left = 0;
        return row;
    }
    while (row < rows) {
        const size_t want = rowSize - off;
        // Near the end of the data the request shrinks to left. A row cut short this way fails the
        // test against want and ends the loop uncounted.
        const unsigned got = left ? file.Read(place(row) + off, (unsigned)std::min<uint64_t>(want, left)) : 0;
        left = got == std::min<uint64_t>(want, left) ? left - got : 0;
        next += got;
        if (got != want) break;
        row++, off = 0;
    }
    return row;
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
    // The stream stands len - pos bytes past the decoder. After a 4096-byte fill with 54 bytes
    // used, it moves back 4042. Setting pos to len makes a second call harmless.
    if (pos < len) file.Seek(-(int)(len - pos), 1);
    pos = len;
}

// A read that delivers less than asked ends the data, whatever the stream's eof flag says.
bool Input::Fill() {
    pos = len = 0;
    if (!left) return false;
    // Callers fill only when the buffer is used up, so switching buffers loses no bytes. If the
    // allocation fails, reading goes on with the small one.
    if (filled && buf == small && left > sizeof(small)) {
        // Data beyond the first small block: a large buffer, never larger than the data.
        const unsigned want = (unsigned)std::min<uint64_t>(left, LARGE_BUFFER);
        unsigned char* big = new (std::nothrow) unsigned char[want];
        if (big) buf = big, size = want;
    }
    filled = true;
    const unsigned want = (unsigned)std::min<uint64_t>(left, size);
    len = file.Read(buf, want);
    left = len == want ? left - len : 0;
    next += len;
    return len > 0;
}

}  // namespace ZOKCodecIO
