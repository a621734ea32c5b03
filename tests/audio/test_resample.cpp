// The band-limited resampler: signal-to-noise ratio and aliasing measured on sine waves, output lengths, every
// sample format, and blocks of any size giving the bits of a whole-signal conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ZOKResample_int.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"
#include "sinefit.h"

using namespace ZOKSoundIO;

namespace {

using Bytes = std::vector<unsigned char>;

/** A sine of freq Hz at rate, amplitude amp of full scale, as signed 16-bit little-endian samples per channel. */
Bytes Sine16(double freq, int rate, unsigned frames, unsigned channels, double amp = 0.9) {
    Bytes b;
    for (unsigned i = 0; i < frames; ++i) {
        // The phase comes from i each time rather than from a running sum, so rounding errors
        // don't build up over long signals.
        const int v = (int)std::lrint(amp * 32767.0 * std::sin(2 * M_PI * freq * i / rate));
        for (unsigned c = 0; c < channels; ++c) {
            // Low byte first. The high byte is shifted as unsigned because v can be negative: -2
            // is 0xFFFE and is stored as FE, FF.
            b.push_back((unsigned char)v);
            b.push_back((unsigned char)((unsigned)v >> 8));
        }
    }
    return b;
}

// Picks one channel out of interleaved frames: for channel 1 of stereo, i runs 2, 6, 10 and so on.
// A half sample at the end is left out, and the cast to int16_t brings the sign back.
std::vector<double> Samples16(const Bytes& b, unsigned channels, unsigned channel) {
    std::vector<double> v;
    for (size_t i = 2 * channel; i + 1 < b.size(); i += 2 * channels)
        v.push_back((int16_t)(b[i] | b[i + 1] << 8));
    return v;
}

double SineSNR(const std::vector<double>& x, double freq, int rate) {
    return sinefit::SineSNR(x.data(), x.size(), 1, freq, rate);
}

// Converts a whole signal in one go: Setup, one Process, then Flush for the frames still held
// back. The checks are EXPECTs because an ASSERT can't be used in a function that returns a value.
Bytes Convert(const Bytes& in, int from, int to, unsigned format = FMT_S16LSB, unsigned channels = 1) {
    Resampler rs;
    EXPECT_TRUE(rs.Setup((unsigned)from, (unsigned)to, format, channels));
    const unsigned fb = rs.FrameBytes();
    Bytes out(rs.MaxOutFrames(in.size() / fb) * fb);
    unsigned n = rs.Process(in.data(), (unsigned)in.size(), out.data());
    // TailFrames has to be read before Flush. Process and Flush count bytes and TailFrames counts
    // frames, hence the factor fb. Together the two calls must fill exactly the MaxOutFrames the
    // buffer was sized for.
    EXPECT_EQ(rs.TailFrames() * fb, out.size() - n);
    n += rs.Flush(out.data() + n);
    EXPECT_EQ(out.size(), n);
    return out;
}

/** The default halving and doubling of the same signal, through a sound. */
Bytes HalveOrDouble(const Bytes& in, int from, int to, int* reached) {
    ZOKSound s;
    s.data = new unsigned char[in.size()];
    std::copy(in.begin(), in.end(), s.data);
    s.size = (unsigned)in.size();
    s.format = FMT_S16LSB;
    s.frequency = from;
    s.channels = 1;
    s.ChangeFormat(FMT_S16LSB, to, 1);
    *reached = s.frequency;
    // Data and size are read again after ChangeFormat, since the conversion changes the length.
    // The bytes are copied out before s goes.
    return Bytes(s.data, s.data + s.size);
}

}  // namespace

TEST(Resample, SineFrom22050And48000KeepsNinetyDecibels) {
    for (int from : {22050, 48000}) {
        const Bytes in = Sine16(1000, from, (unsigned)from / 2, 1);
        const Bytes out = Convert(in, from, 44100);
        const double snr = SineSNR(Samples16(out, 1, 0), 1000, 44100);
        int reached = 0;
        const Bytes plain = HalveOrDouble(in, from, 44100, &reached);
        // The halving and doubling plays whatever rate it reached at the device's rate.
        const double plainSnr = SineSNR(Samples16(plain, 1, 0), 1000, 44100);
        printf("1 kHz sine %d -> 44100 Hz: sinc %.1f dB, halve/double (reaching %d Hz) %.1f dB\n", from, snr, reached,
               plainSnr);
        // Only the sinc result has to meet a bound; the halving and doubling figure is printed for
        // comparison.
        EXPECT_GE(snr, 90.0) << from;
        // The length is the exact ratio rounded up: 11025 frames at 22050 Hz and 24000 frames at
        // 48000 Hz both give 22050.
        EXPECT_EQ(out.size() / 2, (in.size() / 2 * 44100 + from - 1) / from);
    }
}

TEST(Resample, TwentyKilohertzFrom48000LeavesNoAliasAboveMinus80Decibels) {
    const Bytes in = Sine16(20000, 48000, 24000, 2, 0.95);
    const Bytes out = Convert(in, 48000, 44100, FMT_S16LSB, 2);
    for (unsigned c = 0; c < 2; ++c) {
        const std::vector<double> x = Samples16(out, 2, c);
        // Everything but the tone, relative to the tone: any alias would be part of it.
        const double snr = SineSNR(x, 20000, 44100);
        printf("20 kHz tone 48000 -> 44100 Hz: all else %.1f dB below the tone\n", snr);
        EXPECT_GE(snr, 80.0);
    }
    // A tone above the output's Nyquist frequency would fold back to 21.1 kHz: it is filtered out instead.
    const Bytes high = Convert(Sine16(23000, 48000, 24000, 1, 0.95), 48000, 44100);
    const std::vector<double> x = Samples16(high, 1, 0);
    double peak = 0;
    // An eighth of the output, 2756 of 22050 frames, is skipped at each end: the tone starts and
    // stops abruptly there, which isn't a steady 23 kHz and leaves energy below the cutoff.
    for (size_t i = x.size() / 8; i < x.size() - x.size() / 8; ++i)
        peak = std::max(peak, std::fabs(x[i]));
    // Full tone level is about 31129, so -80 dB allows a peak of 3 but not 4. The 1e-9 keeps the
    // logarithm finite when the output is all zeros.
    EXPECT_LE(20 * std::log10(std::max(peak, 1e-9) / (0.95 * 32767)), -80.0);
}

TEST(Resample, BlocksOfAnySizeGiveTheWholeConversion) {
    struct Case {
        int from, to;
        unsigned format, channels;
    };
    // Exact phase tables (48000/44100, 22050/44100) and interpolated ones (44100 -> 44101, 7919 -> 44100).
    const Case cases[] = {{48000, 44100, FMT_S16LSB, 2},
                          {22050, 44100, FMT_U8, 1},
                          {44100, 44101, FMT_S16MSB, 2},
                          {7919, 44100, FMT_U16LSB, 1},
                          {44100, 11025, FMT_S8, 2}};
    for (const Case& k : cases) {
        // The 16-bit formats get these signed little-endian bytes unchanged, whatever their own
        // layout. Any input will do, as both conversions read the same bytes.
        Bytes in = Sine16(440, k.from, 20000, k.channels);
        if (SampleBytes(k.format) == 1) {
            Bytes narrow;
            // The odd bytes are the high ones. Unsigned 8-bit also needs the top bit flipped, so
            // that silence is 0x80.
            for (size_t i = 1; i < in.size(); i += 2)
                narrow.push_back((unsigned char)(in[i] ^ (k.format == FMT_U8 ? 0x80 : 0)));
            in = narrow;
        }
        const Bytes whole = Convert(in, k.from, k.to, k.format, k.channels);
        Resampler rs;
        ASSERT_TRUE(rs.Setup((unsigned)k.from, (unsigned)k.to, k.format, k.channels));
        Bytes pieces;
        const unsigned sizes[] = {8192, 1, 3000, 17, 65536};
        size_t at = 0;
        for (int i = 0; at < in.size(); ++i) {
            // Rounds down to whole frames and adds one, so a block is never empty or split inside
            // a frame: with 4-byte frames, 1 gives 4, 17 gives 20 and 8192 gives 8196. The minimum
            // cuts the last block to what is left.
            const unsigned n = (unsigned)std::min<size_t>(
                sizes[i % 5] / rs.FrameBytes() * rs.FrameBytes() + rs.FrameBytes(), in.size() - at);
            Bytes out(rs.MaxOutFrames(n / rs.FrameBytes()) * rs.FrameBytes());
            // The buffer has room for the most frames this block can give, then shrinks to the
            // bytes Process wrote.
            out.resize(rs.Process(in.data() + at, n, out.data()));
            pieces.insert(pieces.end(), out.begin(), out.end());
            at += n;
        }
        Bytes tail(rs.TailFrames() * rs.FrameBytes());
        tail.resize(rs.Flush(tail.data()));
        pieces.insert(pieces.end(), tail.begin(), tail.end());
        EXPECT_EQ(whole, pieces) << k.from << " -> " << k.to;
    }
}

TEST(Resample, EveryFormatGivesTheSignedSixteenBitResult) {
    const Bytes in16 = Sine16(3000, 32000, 4000, 2);
    const Bytes ref = Convert(in16, 32000, 44100, FMT_S16LSB, 2);
    for (unsigned format : {FMT_S16MSB, FMT_U16LSB, FMT_U16MSB}) {
        Bytes in = in16;
        // The sign is flipped in the byte order of the format, so the swap comes first here and
        // last on the way back: 0x1234 goes from 34 12 to 12 34 and then 92 34.
        if (format & FMT_BIGENDIAN) SwapBytes16(in.data(), (unsigned)in.size());
        if (!(format & FMT_SIGNED)) FlipSign(in.data(), (unsigned)in.size(), format);
        Bytes out = Convert(in, 32000, 44100, format, 2);
        if (!(format & FMT_SIGNED)) FlipSign(out.data(), (unsigned)out.size(), format);
        if (format & FMT_BIGENDIAN) SwapBytes16(out.data(), (unsigned)out.size());
        EXPECT_EQ(ref, out) << std::hex << format;
    }
    // 8-bit input holds the top byte; the result is the 16-bit one rounded to it.
    Bytes in8;
    for (size_t i = 1; i < in16.size(); i += 2)
        in8.push_back(in16[i]);
    Bytes ref8;
    // The reference widens each 8-bit sample to 16 bits with a zero low byte, which is the sample
    // times 256.
    const Bytes ref16of8 = Convert(Bytes([&] {
                                       Bytes w;
                                       for (unsigned char b : in8)
                                           w.insert(w.end(), {0, b});
                                       return w;
                                   }()),
                                   32000, 44100, FMT_S16LSB, 2);
    for (size_t i = 0; i + 1 < ref16of8.size(); i += 2) {
        const int v = (int16_t)(ref16of8[i] | ref16of8[i + 1] << 8);
        // The clamp matters at the top: 32767 / 256 rounds to 128, which would wrap to -128 in an
        // int8_t.
        ref8.push_back((unsigned char)(int8_t)std::max(-128L, std::min(127L, std::lrint(v / 256.0))));
    }
    const Bytes s8 = Convert(in8, 32000, 44100, FMT_S8, 2);
    ASSERT_EQ(ref8.size(), s8.size());
    int worst = 0;
    for (size_t i = 0; i < s8.size(); ++i)
        worst = std::max(worst, std::abs((int8_t)s8[i] - (int8_t)ref8[i]));
    // One step of difference is allowed because the reference is rounded twice: 383.7 becomes 384,
    // then 1.5 and then 2, where a single rounding gives 1.
    EXPECT_LE(worst, 1);
    Bytes u8in = in8;
    for (unsigned char& b : u8in)
        b ^= 0x80;
    Bytes u8 = Convert(u8in, 32000, 44100, FMT_U8, 2);
    for (unsigned char& b : u8)
        b ^= 0x80;
    EXPECT_EQ(s8, u8);
}

TEST(Resample, LimitsAndEmptySignals) {
    EXPECT_FALSE(Resampler::Supports(0, 44100));
    EXPECT_FALSE(Resampler::Supports(44100, 0));
    // A reduction of 2000 to 1 is refused, while raising the rate 44100 times is accepted below.
    EXPECT_FALSE(Resampler::Supports(44100 * 2000, 44100));
    EXPECT_TRUE(Resampler::Supports(1, 44100));
    Resampler rs;
    EXPECT_FALSE(rs.Setup(22050, 44100, 0x1234, 1));
    EXPECT_FALSE(rs.Setup(22050, 44100, FMT_S16LSB, 3));
    // The same object must set up properly after two refused attempts.
    ASSERT_TRUE(rs.Setup(22050, 44100, FMT_S16LSB, 1));
    unsigned char none[4];
    EXPECT_EQ(0u, rs.Process(none, 1, none));  // less than a frame
    EXPECT_EQ(0u, rs.TailFrames());
    EXPECT_EQ(0u, rs.Flush(none));
    // A single sample gives ceil(1 * 44100 / 22050) frames, all of them once the signal's end is known.
    const unsigned char one[2] = {0x00, 0x40};
    unsigned char out[8] = {};
    // The resampler is used again after an empty Flush, without another Setup. Nothing comes out
    // yet, because the filter also needs the samples that follow.
    EXPECT_EQ(0u, rs.Process(one, 2, out));
    EXPECT_EQ(2u, rs.TailFrames());
    EXPECT_EQ(4u, rs.Flush(out));
    // The first output frame falls on the input sample itself, 0x4000, and must keep more than
    // three quarters of it.
    EXPECT_GT((int16_t)(out[0] | out[1] << 8), 0x3000);
}
