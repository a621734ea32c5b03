// PNG and JPEG decoding from disk beside reading the same file into memory, the peers that read the formats
// (stb_image, SDL_image) and the bare libraries (libspng, libpng, libjpeg-turbo) decoding a file read into memory
// into one buffer in their natural layout; zok inflates PNG data with libdeflate rather than zlib. The files are made
// with ImageMagick and cjpeg at start-up: 1024 x 1024 and 256 x 256, photo-like (a plasma fractal) and flat-colour (a
// few filled shapes). Names: <format>/<content><size>/<reader>.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <spng.h>
#include <turbojpeg.h>

#include "ZOKFile.h"
#include "ZOKImage.h"

#ifdef ZOK_BENCH_HAVE_STB
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>
#endif
#ifdef ZOK_BENCH_HAVE_SDL_IMAGE
#include <SDL/SDL_image.h>
#endif
#ifdef ZOK_BENCH_HAVE_LIBPNG
#include <png.h>
#endif

#include "bench_peers.h"
#include "bench_util.h"

namespace {

struct Format {
    const char* name;
    const char* make;  // %i the source picture, %o the file
    bool jpeg;
};

const Format FORMATS[] = {
    {"PNG8", "convert '%i' -colors 256 PNG8:'%o'", false},
    {"PNG24", "convert '%i' -depth 8 -define png:color-type=2 '%o'", false},
    {"PNG32", "convert '%i' -depth 8 -alpha set -channel A -fx 0.5 -define png:color-type=6 '%o'", false},
    {"PNG24_ADAM7", "convert '%i' -depth 8 -interlace PNG -define png:color-type=2 '%o'", false},
    {"JPEG", "cjpeg -quality 90 -outfile '%o' '%i'", true},
    {"JPEG_PROG", "cjpeg -quality 90 -progressive -outfile '%o' '%i'", true},
    {"JPEG_GREY", "cjpeg -quality 90 -grayscale -outfile '%o' '%i'", true},
};

// libspng from a buffer: palette indices, grey and RGB as stored, alpha as RGBA. With flags 0 every check is on, as in
// zok's loader; SPNG_CTX_IGNORE_ADLER32 shows what zlib's checksum costs.
void Spng(benchmark::State& state, const std::string& path, int flags) {
    for (auto _ : state) {
        const std::vector<unsigned char> file = zokbench::ReadAll(path);
        spng_ctx* ctx = spng_ctx_new(flags);
        spng_set_png_buffer(ctx, file.data(), file.size());
        spng_ihdr ih;
        spng_get_ihdr(ctx, &ih);
        const int fmt = ih.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? SPNG_FMT_RGBA8 : SPNG_FMT_PNG;
        size_t size = 0;
        spng_decoded_image_size(ctx, fmt, &size);
        unsigned char* out = new unsigned char[size];
        if (spng_decode_image(ctx, out, size, fmt, 0)) {
            state.SkipWithError("libspng failed");
            return;
        }
        benchmark::DoNotOptimize(out);
        delete[] out;
        spng_ctx_free(ctx);
    }
}

#ifdef ZOK_BENCH_HAVE_LIBPNG
struct PngSource {
    const unsigned char* data;
    size_t size, pos;
};

void PngRead(png_structp png, png_bytep dst, png_size_t n) {
    PngSource* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > s->size - s->pos) png_error(png, "short");
    memcpy(dst, s->data + s->pos, n);
    s->pos += n;
}

// libpng from a buffer, the same layout as the libspng peer: packed samples widened to bytes, nothing else.
bool LibpngDecode(const std::vector<unsigned char>& file, std::vector<unsigned char>& out,
                  std::vector<png_bytep>& rows) {
    PngSource src = {file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, PngRead);
    png_read_info(png, info);
    png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t pitch = png_get_rowbytes(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    out.resize(pitch * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; y++)
        rows[y] = out.data() + y * pitch;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void Libpng(benchmark::State& state, const std::string& path) {
    std::vector<unsigned char> out;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        const std::vector<unsigned char> file = zokbench::ReadAll(path);
        if (!LibpngDecode(file, out, rows)) {
            state.SkipWithError("libpng failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        std::vector<unsigned char>().swap(out);
    }
}
#endif

// libjpeg-turbo from a buffer: b, g, r for colour, one byte for grey.
void TurboJpeg(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        const std::vector<unsigned char> file = zokbench::ReadAll(path);
        tjhandle tj = tjInitDecompress();
        int w, h, sub, space;
        tjDecompressHeader3(tj, file.data(), file.size(), &w, &h, &sub, &space);
        const bool grey = space == TJCS_GRAY;
        unsigned char* out = new unsigned char[(size_t)w * h * (grey ? 1 : 3)];
        if (tjDecompress2(tj, file.data(), file.size(), out, w, 0, h, grey ? TJPF_GRAY : TJPF_BGR, 0)) {
            state.SkipWithError("libjpeg-turbo failed");
            return;
        }
        benchmark::DoNotOptimize(out);
        delete[] out;
        tjDestroy(tj);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string& dir = zokbench::ScratchDir();

    for (unsigned size : {1024u, 256u}) {
        const std::string photo = dir + "/photo" + std::to_string(size) + ".ppm";
        const std::string flat = dir + "/flat" + std::to_string(size) + ".ppm";
        if (!zokbench::MakePictures(size, photo, flat)) return 1;
        for (const char* content : {"photo", "flat"}) {
            const std::string source = content[0] == 'p' ? photo : flat;
            for (const Format& f : FORMATS) {
                const std::string base = std::string(f.name) + "/" + content + std::to_string(size);
                const std::string file =
                    dir + "/" + f.name + content + std::to_string(size) + (f.jpeg ? ".jpg" : ".png");
                std::string cmd = f.make;
                cmd.replace(cmd.find("%i"), 2, source);
                cmd.replace(cmd.find("%o"), 2, file);
                if (!zokbench::Make(cmd)) return 1;

                auto add = [&](const char* reader, void (*fn)(benchmark::State&, const std::string&)) {
                    benchmark::RegisterBenchmark((base + "/" + reader).c_str(), fn, file)
                        ->Unit(benchmark::kMicrosecond);
                };
                auto addSpng = [&](const char* reader, int flags) {
                    benchmark::RegisterBenchmark((base + "/" + reader).c_str(), Spng, file, flags)
                        ->Unit(benchmark::kMicrosecond);
                };
                add("read_file", zokbench::ReadFile);
                add("zok", zokbench::Zok);
                if (f.jpeg) {
                    add("libjpeg-turbo", TurboJpeg);
                } else {
                    addSpng("libspng", 0);
                    addSpng("libspng_no_adler", SPNG_CTX_IGNORE_ADLER32);
#ifdef ZOK_BENCH_HAVE_LIBPNG
                    add("libpng", Libpng);
#endif
                }
#ifdef ZOK_BENCH_HAVE_STB
                add("stb", zokbench::Stb);
#endif
#ifdef ZOK_BENCH_HAVE_SDL_IMAGE
                add("sdl_image", zokbench::Sdl);
#endif
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
