// The resampler's filters are built once per conversion ratio and shared: many short sounds build one filter,
// a shared filter gives the bytes of a freshly built one, the cache stays bounded, and threads converting at once
// (sounds on any thread, music on the audio thread) share it safely.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "ZOKResample_int.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

namespace {

using Bytes = std::vector<unsigned char>;

/** Frames of noise over a square wave, in any format: every byte matters to the output. */
Bytes Signal(unsigned frames, unsigned frameBytes, uint32_t seed) {
    Bytes b(frames * frameBytes);
    for (size_t i = 0; i < b.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = (unsigned char)(((i / frameBytes) % 61 < 30 ? 48 : 208) + (seed >> 27));
    }
    return b;
}

Bytes Convert(const Bytes& in, unsigned from, unsigned to, unsigned format, unsigned channels) {
    Resampler rs;
    if (!rs.Setup(from, to, format, channels)) {
        ADD_FAILURE() << from << " -> " << to << " refused";
        return {};
    }
    const unsigned fb = rs.FrameBytes();
    Bytes out(rs.MaxOutFrames(in.size() / fb) * fb);
    unsigned n = rs.Process(in.data(), (unsigned)in.size(), out.data());
    n += rs.Flush(out.data() + n);
    out.resize(n);
    return out;
}

struct Pair {
    unsigned from, to;
};

// Up and down, exact phase tables and interpolated ones (44101 -> 44100 and 8000 -> 44101 have too many phases).
const Pair PAIRS[] = {{22050, 44100}, {48000, 44100}, {22050, 48000}, {44101, 44100}, {96000, 8000}, {8000, 44101}};

class FilterCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearFilterCache(); }
    void TearDown() override {
        ZOKSound::SetResampler(RESAMPLE_SPECIFIED);
        ClearFilterCache();
    }
};

}  // namespace

TEST_F(FilterCacheTest, ManyShortSoundsBuildOneFilterPerRatio) {
    ZOKSound::SetResampler(RESAMPLE_SINC);
    const unsigned long before = FilterBuilds();
    for (int i = 0; i < 100; ++i) {
        const Bytes wave = Signal(100, 2, (uint32_t)i);
        ZOKSound s;
        s.data = new unsigned char[wave.size()];
        std::copy(wave.begin(), wave.end(), s.data);
        s.size = (unsigned)wave.size();
        s.format = FMT_S16LSB;
        s.frequency = 22050;
        s.channels = 1;
        s.ChangeFormat(FMT_S16LSB, 44100, 1);
        ASSERT_EQ(44100, s.frequency);
        ASSERT_EQ(200u * 2, s.size);
    }
    EXPECT_EQ(before + 1, FilterBuilds());

    // The filter belongs to the ratio, not to the rates: 11025 -> 22050 is 22050 -> 44100 again, in any format.
    EXPECT_EQ(Convert(Signal(500, 1, 7), 22050, 44100, FMT_U8, 1), Convert(Signal(500, 1, 7), 11025, 22050, FMT_U8, 1));
    Convert(Signal(500, 4, 7), 44100, 88200, FMT_S16MSB, 2);
    EXPECT_EQ(before + 1, FilterBuilds());
    Convert(Signal(500, 2, 7), 48000, 44100, FMT_S16LSB, 1);
    EXPECT_EQ(before + 2, FilterBuilds());
}

TEST_F(FilterCacheTest, ShortSoundsBuildOnlyTheRowsTheyMeet) {
    // 22050 -> 48000 has 320 phases; ten input frames meet at most the 22 of their outputs.
    const unsigned long before = FilterRowsBuilt();
    const Bytes out = Convert(Signal(10, 2, 3), 22050, 48000, FMT_S16LSB, 1);
    EXPECT_EQ(22u * 2, out.size());
    EXPECT_EQ(before + 22, FilterRowsBuilt());
    // A long sound fills the rest of the table, once; converting again builds nothing.
    Convert(Signal(2000, 2, 4), 22050, 48000, FMT_S16LSB, 1);
    EXPECT_EQ(before + 320, FilterRowsBuilt());
    Convert(Signal(2000, 2, 5), 22050, 48000, FMT_S16LSB, 1);
    EXPECT_EQ(before + 320, FilterRowsBuilt());
    // Interpolated tables (44101 -> 44100: 513 rows) build a row and its neighbour.
    const unsigned long interp = FilterRowsBuilt();
    Convert(Signal(1, 2, 6), 44101, 44100, FMT_S16LSB, 1);
    EXPECT_EQ(interp + 2, FilterRowsBuilt());
}

TEST_F(FilterCacheTest, SharedFiltersGiveTheBytesOfFreshOnes) {
    const unsigned formats[] = {FMT_U8, FMT_S8, FMT_S16LSB, FMT_S16MSB, FMT_U16LSB, FMT_U16MSB};
    for (const Pair& p : PAIRS) {
        for (unsigned format : formats) {
            for (unsigned channels = 1; channels <= 2; ++channels) {
                SCOPED_TRACE(::testing::Message() << p.from << " -> " << p.to << " format " << std::hex << format
                                                  << " channels " << channels);
                const Bytes in = Signal(1500, SampleBytes(format) * channels, p.from + format);
                ClearFilterCache();
                const unsigned long built = FilterBuilds();
                const Bytes fresh = Convert(in, p.from, p.to, format, channels);
                const Bytes shared = Convert(in, p.from, p.to, format, channels);
                EXPECT_EQ(built + 1, FilterBuilds());
                ASSERT_FALSE(fresh.empty());
                EXPECT_EQ(fresh, shared);
            }
        }
    }
}

TEST_F(FilterCacheTest, OnlyTheRecentRatiosStayBuilt) {
    const Bytes in = Signal(300, 2, 1);
    const unsigned long before = FilterBuilds();
    for (unsigned from = 20000; from < 20020; ++from)  // twenty ratios to 44100, none reduced to another
        Convert(in, from, 44100, FMT_S16LSB, 1);
    EXPECT_EQ(before + 20, FilterBuilds());
    Convert(in, 20019, 44100, FMT_S16LSB, 1);  // recent: kept
    EXPECT_EQ(before + 20, FilterBuilds());
    Convert(in, 20000, 44100, FMT_S16LSB, 1);  // the oldest: gone
    EXPECT_EQ(before + 21, FilterBuilds());
}

TEST_F(FilterCacheTest, ThreadsConvertingAtOnceGetTheSameBytes) {
    const unsigned nPairs = sizeof PAIRS / sizeof PAIRS[0];
    std::vector<Bytes> inputs, expected;
    for (const Pair& p : PAIRS) {
        inputs.push_back(Signal(700, 4, p.from));
        expected.push_back(Convert(inputs.back(), p.from, p.to, FMT_S16LSB, 2));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    // One thread keeps emptying the cache, so builds, look-ups and evictions race with conversions.
    std::thread clearer([&] {
        while (!stop.load()) {
            ClearFilterCache();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (unsigned i = 0; i < 12; ++i) {
                const unsigned k = (t + i) % nPairs;
                if (Convert(inputs[k], PAIRS[k].from, PAIRS[k].to, FMT_S16LSB, 2) != expected[k]) ++mismatches;
            }
        });
    for (auto& w : workers)
        w.join();
    stop = true;
    clearer.join();
    EXPECT_EQ(0, mismatches.load());
}
