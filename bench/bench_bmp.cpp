// BMP decoding and encoding of 1024 x 1024 images, beside copying the same bytes and beside stb_image.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "ZOKCodecIO_int.h"
#include "ZOKCodecs.h"
#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"

#ifdef ZOK_BENCH_HAVE_STB
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
#endif

namespace {

// At this width the rows of 8, 24 and 32-bit images are multiples of 4 bytes, so BMP adds no
// padding to them.
const unsigned SIDE = 1024;

// A photo-like picture at the given depth (smooth gradients with some noise).
ZOKImage* MakeImage(unsigned bpp) {
    // The caller deletes the image. The fixed seed makes every call with the same depth produce
    // the same bytes.
    ZOKImage* img = new ZOKImage(SIDE, SIDE, bpp);
    unsigned seed = 12345;
    for (unsigned y = 0; y < SIDE; y++)
        for (unsigned x = 0; x < img->pitch; x++) {
            seed = seed * 1103515245u + 12345u;
            // x counts bytes, not pixels, so the gradient runs through the colour channels. The
            // noise adds 0 to 15, and the sum wraps in a byte: at 8 bits the last pixel can reach
            // 255 + 15 = 270, stored as 14.
            img->pixels[(size_t)y * img->pitch + x] = (unsigned char)((x + y) / 8 + (seed >> 28));
        }
    if (bpp == 8) {
        ZOKPal pal(256);
        pal.GenerateGreyScale(256);
        img->SetPalette(&pal, 0, 256);
    }
    return img;
}

std::vector<unsigned char> Encode(ZOKImage& img) {
    // Room for the largest file expected: pixels, 54 bytes of headers, 256 palette entries of 4
    // bytes, and 4 bytes per row, where padding takes at most 3.
    std::vector<unsigned char> buf((size_t)img.pitch * img.height + 54 + 1024 + 4 * img.height);
    ZOKMemFile f((unsigned)buf.size(), 3, buf.data(), false, nullptr);
    if (!Save_BMP(f, img)) return {};
    // Bytes 2 to 5 of a BMP hold the file size, lowest byte first, and the buffer is cut to it. A
    // file of 1,049,654 bytes has 36 04 10 00 there. The cast keeps the top byte from being
    // shifted into the sign bit of an int.
    unsigned size = buf[2] | buf[3] << 8 | buf[4] << 16 | (unsigned)buf[5] << 24;
    buf.resize(size);
    return buf;
}

// The file ImageMagick writes for the same 8-bit picture with RLE8 (empty when convert is missing).
std::vector<unsigned char> EncodeRLE(ZOKImage& img) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/zokbench.XXXXXX";
    if (!mkdtemp(dir)) return {};
    std::string plain = std::string(dir) + "/plain.bmp", rle = std::string(dir) + "/rle.bmp";
    std::vector<unsigned char> bytes = Encode(img), out;
    FILE* f = fopen(plain.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::string cmd = "convert '" + plain + "' -compress RLE BMP3:'" + rle + "' 2>/dev/null";
    // The result is read only after convert reports success; otherwise out stays empty, which
    // callers take as no input.
    if (std::system(cmd.c_str()) == 0 && (f = fopen(rle.c_str(), "rb"))) {
        unsigned char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            out.insert(out.end(), chunk, chunk + n);
        fclose(f);
    }
    // Both files go first, since rmdir removes only an empty directory. Removing one that was
    // never made just fails.
    remove(plain.c_str());
    remove(rle.c_str());
    rmdir(dir);
    return out;
}

// Builds each file on first use and returns a reference that stays valid for the whole run. An
// empty result is not remembered, so a failed RLE conversion is tried again on the next call.
std::vector<unsigned char>& File(int kind) {
    // kind: 8, 24, 32 uncompressed, 1 for RLE8
    static std::vector<unsigned char> files[4];
    // Any value other than 8, 24 and 32 falls into the last slot, so callers must pass only the
    // four kinds listed above.
    int slot = kind == 8 ? 0 : kind == 24 ? 1 : kind == 32 ? 2 : 3;
    if (files[slot].empty()) {
        ZOK::SetLogLevel(0);
        ZOKImage* img = MakeImage(kind == 1 ? 8 : kind);
        files[slot] = kind == 1 ? EncodeRLE(*img) : Encode(*img);
        delete img;
    }
    return files[slot];
}

void BM_Decode(benchmark::State& state) {
    std::vector<unsigned char>& file = File((int)state.range(0));
    if (file.empty()) {
        state.SkipWithError("no input file");
        return;
    }
    ZOKImage img;
    for (auto _ : state) {
        // A new file object per iteration starts reading at the first byte again; it works on the
        // cached bytes directly.
        ZOKMemFile f((unsigned)file.size(), 1, file.data(), false, nullptr);
        if (!img.Load(f, IMG_BMP)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(img.pixels);
    }
    // The rate counts decoded pixel bytes, so RLE and uncompressed input can be compared. The size
    // comes from the last image loaded.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)img.pitch * img.height);
}

// The physical limit of a decode: one copy of the file's bytes into a fresh array.
void BM_CopyFileBytes(benchmark::State& state) {
    std::vector<unsigned char>& file = File((int)state.range(0));
    for (auto _ : state) {
        // Allocated inside the loop so that the cost of fresh memory is part of the limit.
        unsigned char* out = new unsigned char[file.size()];
        memcpy(out, file.data(), file.size());
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        delete[] out;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}

// The same files read from disk through ZOKFile, beside reading the whole file with fread.
struct TempFiles {
    std::string paths[4];
    ~TempFiles() {
        for (const std::string& p : paths)
            if (!p.empty()) std::remove(p.c_str());
    }
};

std::string DiskFile(int kind) {
    // Static, so its destructor deletes the files when the program exits and benchmarks can share
    // them until then.
    static TempFiles files;
    std::string* paths = files.paths;
    int slot = kind == 8 ? 0 : kind == 24 ? 1 : kind == 32 ? 2 : 3;
    if (paths[slot].empty()) {
        char name[] = "/tmp/zokbench.XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) return "";
        std::vector<unsigned char>& file = File(kind);
        // A short write counts as a failure. The path is stored only after the whole file is
        // written, so no caller gets a partial one.
        bool ok = write(fd, file.data(), file.size()) == (ssize_t)file.size();
        close(fd);
        if (!ok) return "";
        paths[slot] = name;
    }
    return paths[slot];
}

void BM_DecodeDisk(benchmark::State& state) {
    std::string path = DiskFile((int)state.range(0));
    ZOKImage img;
    for (auto _ : state) {
        // Opening and closing the file is timed with the decode, as it is in BM_FreadDisk.
        ZOKFile f(path.c_str(), 1);
        if (!img.Load(f, IMG_BMP)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(img.pixels);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)img.pitch * img.height);
}

void BM_FreadDisk(benchmark::State& state) {
    std::string path = DiskFile((int)state.range(0));
    size_t size = File((int)state.range(0)).size();
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        unsigned char* out = new unsigned char[size];
        if (!f || fread(out, 1, size, f) != size) state.SkipWithError("read failed");
        if (f) fclose(f);
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}
// The floors of putting the 8-bit file's bottom-up rows in order: its pixel bytes read in one piece (0), read with
// one scattered read of a piece per row (1), read in one piece and turned in place by the decoders' row pass (2).
void BM_RowOrderFloor(benchmark::State& state) {
    const std::string path = DiskFile(8);
    const int fd = open(path.c_str(), O_RDONLY);
    const size_t rowBytes = SIDE, bytes = (size_t)SIDE * SIDE;
    // The pixels are the last part of the file, so their offset is the file size less their own:
    // 1,049,654 - 1,048,576 = 1078, just after headers and palette.
    const off_t at = (off_t)(File(8).size() - bytes);  // rows of 1024 bytes need no padding
    std::vector<struct iovec> iov(SIDE);
    for (auto _ : state) {
        unsigned char* out = new unsigned char[bytes];
        ssize_t got;
        if (state.range(0) == 1) {
            // Sends file row r to memory row 1023 - r: the first row read, the bottom of the
            // picture, lands at offset 1,047,552. The list is rebuilt each time because out is a
            // new array. Its 1024 entries are exactly the most that Linux accepts in one call.
            for (unsigned r = 0; r < SIDE; r++)
                iov[r] = {out + (size_t)(SIDE - 1 - r) * rowBytes, rowBytes};
            got = preadv(fd, iov.data(), (int)SIDE, at);
        } else {
            // pread takes its offset as an argument and leaves the file position alone, so each
            // iteration reads the same bytes.
            got = pread(fd, out, bytes, at);
            if (state.range(0) == 2) ZOKCodecIO::ReverseRows(out, rowBytes, SIDE, false);
        }
        if (got != (ssize_t)bytes) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        delete[] out;
    }
    close(fd);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_RowOrderFloor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeDisk)->Arg(8)->Arg(24)->Arg(32)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreadDisk)->Arg(8)->Arg(24)->Arg(32)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef ZOK_BENCH_HAVE_STB
void BM_StbDecode(benchmark::State& state) {
    std::vector<unsigned char>& file = File((int)state.range(0));
    // 8-bit files are expanded to 3 channels by stb, and the rate below counts those 3 bytes per
    // pixel. Compare times, not rates, with BM_Decode at 8 bits.
    int channels = state.range(0) == 32 ? 4 : 3;
    for (auto _ : state) {
        int w, h, n;
        unsigned char* p = stbi_load_from_memory(file.data(), (int)file.size(), &w, &h, &n, channels);
        if (!p) state.SkipWithError("stb failed");
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE * channels);
}
BENCHMARK(BM_StbDecode)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
#endif

void BM_Encode(benchmark::State& state) {
    ZOKImage* img = MakeImage((unsigned)state.range(0));
    // Needs no allowance for row padding, unlike Encode, because the rows of all three depths are
    // already multiples of 4 bytes.
    std::vector<unsigned char> buf((size_t)img->pitch * img->height + 54 + 1024);
    for (auto _ : state) {
        // Rewinds by construction: each save begins at the start of the same buffer and overwrites
        // the last one.
        ZOKMemFile f((unsigned)buf.size(), 3, buf.data(), false, nullptr);
        if (!img->Save(f, IMG_BMP)) state.SkipWithError("save failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)img->pitch * img->height);
    delete img;
}

void BM_CopyPixels(benchmark::State& state) {
    ZOKImage* img = MakeImage((unsigned)state.range(0));
    std::vector<unsigned char> buf((size_t)img->pitch * img->height);
    for (auto _ : state) {
        // The floor for BM_Encode: the same pixel bytes copied once, into a buffer allocated
        // before timing.
        memcpy(buf.data(), img->pixels, buf.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)buf.size());
    delete img;
}

}  // namespace

BENCHMARK(BM_Decode)->Arg(8)->Arg(24)->Arg(32)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyFileBytes)->Arg(8)->Arg(24)->Arg(32)->Arg(1)->Unit(benchmark::kMicrosecond);
// Kind 1 is left out here because BM_Encode passes its argument to MakeImage as a depth, not
// through File as a kind.
BENCHMARK(BM_Encode)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyPixels)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
