// Decoding 10 s of 44.1 kHz stereo (pink noise on one side, a tone on the other, made with sox; FLAC by flac -5,
// MP3 by lame at 192 kb/s) from memory: zok's sound loader and zok's music stream (every block of one pass) beside
// bare libFLAC and libmpg123 decoding the same bytes into interleaved 16-bit samples in memory, and beside memcpy
// of the file's bytes. The "x_realtime" counter is seconds of audio decoded per second of CPU.
// Names: <format>/<reader>.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "ZOKMemFile.h"
#include "ZOKMusic.h"
#include "ZOKSound.h"

namespace {

using Bytes = std::vector<unsigned char>;
// Length of the clip in seconds. It must equal the "synth 10" in main's sox command, since it
// scales the x_realtime counter and sizes the buffers of the two bare decoders.
const double SECONDS = 10.0;

// Called once a benchmark's loop has ended, when iterations() is the full count. kIsRate divides
// the value by the elapsed time, so 50 passes in 2 s give 10 * 50 / 2 = 250.
void Rate(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(SECONDS * (double)state.iterations(), benchmark::Counter::kIsRate);
}

// Copies the compressed bytes, not the decoded samples; the target is allocated before the loop,
// so only the copy is timed.
void Memcpy(benchmark::State& state, const Bytes* file) {
    Bytes out(file->size());
    for (auto _ : state) {
        memcpy(out.data(), file->data(), file->size());
        benchmark::ClobberMemory();
    }
    Rate(state);
}

void ZokSound(benchmark::State& state, const Bytes* file) {
    // The shared bytes are const, so data() on them gives no writable pointer; this copy does, and
    // it is made outside the timed loop.
    Bytes copy = *file;
    for (auto _ : state) {
        // A new file and sound for each pass, so that their construction and destruction count
        // towards the time.
        ZOKMemFile f((unsigned)copy.size(), ZOKResFile::READ, copy.data(), false, "bench");
        ZOKSound sound;
        if (!sound.Load(f, SOUND_AUTO)) {
            state.SkipWithError("zok failed");
            return;
        }
        benchmark::DoNotOptimize(sound.data);
    }
    Rate(state);
}

void ZokMusic(benchmark::State& state, const Bytes* file) {
    Bytes copy = *file;
    for (auto _ : state) {
        ZOKMemFile f((unsigned)copy.size(), ZOKResFile::READ, copy.data(), false, "bench");
        ZOKMusic music;
        if (!music.Load(f, SOUND_AUTO)) {
            state.SkipWithError("zok failed");
            return;
        }
        size_t bytes = 0;
        // A null block ends the pass. music.length is read after each call, as the size of the
        // block just returned.
        while (const unsigned char* b = music.NextData()) {
            benchmark::DoNotOptimize(b);
            bytes += music.length;
        }
        benchmark::DoNotOptimize(bytes);
    }
    Rate(state);
}

// Bare libFLAC: callbacks over the bytes in memory, frames interleaved into a growing buffer.
struct FlacMem {
    // Not owned; the vector must outlive the decoder.
    const Bytes* file;
    // Next unread byte, from 0 up to file->size().
    size_t pos;
    std::vector<int16_t> out;
};

void BareFlac(benchmark::State& state, const Bytes* file) {
    for (auto _ : state) {
        FlacMem m{file, 0, {}};
        // Room for 44100 * 10 * 2 = 882000 samples, so push_back does not reallocate for a clip of
        // the expected length.
        m.out.reserve((size_t)(44100 * SECONDS * 2));
        FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
        // The four null callbacks after the reader are seek, tell, length and eof, so the stream
        // is only read forwards. libFLAC refuses to start without an error callback, hence the
        // empty one. &m reaches each callback as its last argument.
        FLAC__stream_decoder_init_stream(
            dec,
            [](const FLAC__StreamDecoder*, FLAC__byte buf[], size_t* n, void* d) {
                FlacMem& s = *static_cast<FlacMem*>(d);
                *n = std::min(*n, s.file->size() - s.pos);
                // *n came in as the buffer's capacity and is now the count to deliver: with 100
                // bytes left and room for 8192 it is 100, and on the next call 0, which reports
                // the end of the stream.
                memcpy(buf, s.file->data() + s.pos, *n);
                s.pos += *n;
                return *n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
            },
            nullptr, nullptr, nullptr, nullptr,
            [](const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const b[], void* d) {
                FlacMem& s = *static_cast<FlacMem*>(d);
                // blocksize counts samples per channel. libFLAC delivers each channel in its own
                // array, so the loop writes left, right, left, right. It relies on the stereo
                // 16-bit source that main makes: b[1] must exist and the cast must lose nothing.
                for (unsigned i = 0; i < f->header.blocksize; ++i) {
                    s.out.push_back((int16_t)b[0][i]);
                    s.out.push_back((int16_t)b[1][i]);
                }
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            },
            nullptr, [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}, &m);
        FLAC__stream_decoder_process_until_end_of_stream(dec);
        FLAC__stream_decoder_delete(dec);
        benchmark::DoNotOptimize(m.out.data());
    }
    Rate(state);
}

// Bare libmpg123: a reader over the bytes in memory, decoded into a buffer of the whole length.
struct Mp3Mem {
    const Bytes* file;
    off_t pos;
};

void BareMpg123(benchmark::State& state, const Bytes* file) {
    // Counted in bytes, 4 per stereo frame: 44100 * 11 * 4 = 1940400. The extra second leaves room
    // for a decode that runs a little longer than the clip.
    std::vector<unsigned char> out((size_t)(44100 * (SECONDS + 1) * 4));
    for (auto _ : state) {
        Mp3Mem m{file, 0};
        mpg123_handle* mh = mpg123_new(nullptr, nullptr);
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // The reader has to be installed before mpg123_open_handle, which supplies the &m that
        // both callbacks receive as h. There is no cleanup callback because m lives on the stack.
        mpg123_replace_reader_handle(
            mh,
            [](void* h, void* buf, size_t n) -> ssize_t {
                Mp3Mem& s = *static_cast<Mp3Mem*>(h);
                // At the end of the bytes this gives 0, which mpg123 takes as end of file.
                n = std::min(n, (size_t)((off_t)s.file->size() - s.pos));
                memcpy(buf, s.file->data() + s.pos, n);
                s.pos += (off_t)n;
                return (ssize_t)n;
            },
            [](void* h, off_t off, int whence) -> off_t {
                Mp3Mem& s = *static_cast<Mp3Mem*>(h);
                // Any whence other than SEEK_SET and SEEK_CUR counts from the end: 240000 bytes
                // with off -128 lead to 239872.
                const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.pos : (off_t)s.file->size();
                // A refused seek leaves pos unchanged. Seeking exactly to the end is allowed, and
                // pos never passes it, so the subtraction in the read callback cannot go negative.
                if (base + off < 0 || base + off > (off_t)s.file->size()) return -1;
                return s.pos = base + off;
            },
            nullptr);
        mpg123_open_handle(mh, &m);
        size_t done = 0, got = 0;
        int rc;
        // MPG123_NEW_FORMAT announces the output format and is not a failure, so reading goes on
        // after it. Any other code but MPG123_OK, including the normal end, stops the loop, as
        // does a full buffer.
        do {
            rc = mpg123_read(mh, out.data() + done, std::min<size_t>(out.size() - done, 8192), &got);
            done += got;
        } while ((rc == MPG123_OK || rc == MPG123_NEW_FORMAT) && done < out.size());
        mpg123_close(mh);
        mpg123_delete(mh);
        benchmark::DoNotOptimize(done);
    }
    Rate(state);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string& dir = zokbench::ScratchDir();
    const std::string wav = dir + "/source.wav", flac = dir + "/s.flac", mp3 = dir + "/s.mp3";
    // The WAV comes first because both encoders read it; the first command that fails ends the
    // program with 1. Rate, channels and sample width must match what the bare decoders assume.
    if (!zokbench::Make("sox -q -n -r 44100 -c 2 -e signed -b 16 '" + wav + "' synth 10 pinknoise sine 440 vol 0.5") ||
        !zokbench::Make("flac -s -5 -f -o '" + flac + "' '" + wav + "'") ||
        !zokbench::Make("lame --quiet -b 192 '" + wav + "' '" + mp3 + "'"))
        return 1;
    // The registered benchmarks keep pointers to these vectors, so they must stay alive until the
    // runs are over.
    static const Bytes flacBytes = zokbench::ReadAll(flac), mp3Bytes = zokbench::ReadAll(mp3);
    // Registered at run time, since the bytes exist only after encoding; the pointer is passed on
    // as the function's second argument.
    benchmark::RegisterBenchmark("FLAC/memcpy", Memcpy, &flacBytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FLAC/libflac_bare", BareFlac, &flacBytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FLAC/zok_sound", ZokSound, &flacBytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FLAC/zok_music", ZokMusic, &flacBytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MP3/memcpy", Memcpy, &mp3Bytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MP3/libmpg123_bare", BareMpg123, &mp3Bytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MP3/zok_sound", ZokSound, &mp3Bytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MP3/zok_music", ZokMusic, &mp3Bytes)->Unit(benchmark::kMillisecond);
    // Flags are parsed only here, so the encoding above runs whatever benchmarks are selected.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
