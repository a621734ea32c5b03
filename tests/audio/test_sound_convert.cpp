// Conversion steps on small hand-made sounds, the order ChangeFormat applies them in, and the sound's bookkeeping.
#include "audiotest.h"

#include <climits>
#include <string>

using namespace zoktest;

namespace {

// A sound holding the given bytes (the test owns nothing: the sound frees its copy).
void Fill(ZOKSound& s, unsigned format, int rate, int channels, const Bytes& bytes) {
    // Clearing first lets a test fill the same sound twice, as two tests below do; writing over
    // data directly would lose the earlier buffer.
    s.Clear();
    s.format = format;
    s.frequency = rate;
    s.channels = channels;
    s.size = (unsigned)bytes.size();
    // An empty input still gets a one-byte array, so data is not null while size stays 0. The
    // sound owns this array from here on.
    s.data = new unsigned char[bytes.size() ? bytes.size() : 1];
    std::copy(bytes.begin(), bytes.end(), s.data);
}

// One conversion step with its input and the complete state expected afterwards. The starting rate
// is not a field because EachStep uses 22050 throughout, so an outRate of 11025 means halved and
// 44100 means doubled.
struct StepCase {
    const char* name;
    // A pointer to member lets one loop call every step by itself, without the ordering that
    // ChangeFormat adds.
    bool (ZOKSound::*step)();
    unsigned format;
    int channels;
    Bytes in;
    unsigned outFormat;
    int outChannels;
    int outRate;  // from 22050
    Bytes out;
};

// clang-format off
const StepCase STEPS[] = {
    {"endian 16", &ZOKSound::ConvEndian, 0x8010, 1, {1, 2, 3, 4}, 0x9010, 1, 22050, {2, 1, 4, 3}},
    {"sign 8", &ZOKSound::ConvSign, 0x0008, 1, {0x00, 0x80, 0xFF}, 0x8008, 1, 22050, {0x80, 0x00, 0x7F}},
    {"sign 16 LE", &ZOKSound::ConvSign, 0x8010, 1, {0x12, 0x34, 0x56, 0x78},
     0x0010, 1, 22050, {0x12, 0xB4, 0x56, 0xF8}},
    {"sign 16 BE", &ZOKSound::ConvSign, 0x9010, 1, {0x12, 0x34, 0x56, 0x78},
     0x1010, 1, 22050, {0x92, 0x34, 0xD6, 0x78}},
    {"8 to 16 LE", &ZOKSound::Conv8to16L, 0x8008, 1, {0x01, 0xFF}, 0x8010, 1, 22050, {0, 0x01, 0, 0xFF}},
    {"8 to 16 BE", &ZOKSound::Conv8to16B, 0x0008, 1, {0x01, 0xFF}, 0x1010, 1, 22050, {0x01, 0, 0xFF, 0}},
    {"16 LE to 8", &ZOKSound::Conv16to8, 0x8010, 1, {0x12, 0x34, 0x56, 0x78}, 0x8008, 1, 22050, {0x34, 0x78}},
    {"16 BE to 8", &ZOKSound::Conv16to8, 0x9010, 1, {0x12, 0x34, 0x56, 0x78}, 0x8008, 1, 22050, {0x12, 0x56}},
    {"halve mono 8", &ZOKSound::ConvFreqDIV2, 0x0008, 1, {1, 2, 3, 4, 5}, 0x0008, 1, 11025, {1, 3}},
    {"halve mono 16", &ZOKSound::ConvFreqDIV2, 0x8010, 1, {1, 2, 3, 4, 5, 6}, 0x8010, 1, 11025, {1, 2}},
    // Stereo keeps its frames whole: both sides survive.
    {"halve stereo 16", &ZOKSound::ConvFreqDIV2, 0x8010, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     0x8010, 2, 11025, {1, 2, 3, 4, 9, 10, 11, 12}},
    {"double mono 8", &ZOKSound::ConvFreqMUL2, 0x0008, 1, {1, 2}, 0x0008, 1, 44100, {1, 1, 2, 2}},
    {"double stereo 8", &ZOKSound::ConvFreqMUL2, 0x0008, 2, {1, 2, 3, 4}, 0x0008, 2, 44100, {1, 2, 1, 2, 3, 4, 3, 4}},
    {"double mono 16", &ZOKSound::ConvFreqMUL2, 0x8010, 1, {1, 2, 3, 4}, 0x8010, 1, 44100, {1, 2, 1, 2, 3, 4, 3, 4}},
    {"stereo 16", &ZOKSound::ConvStereo, 0x8010, 1, {1, 2, 3, 4}, 0x8010, 2, 22050, {1, 2, 1, 2, 3, 4, 3, 4}},
    {"stereo 8", &ZOKSound::ConvStereo, 0x0008, 1, {7, 9}, 0x0008, 2, 22050, {7, 7, 9, 9}},
    // Saturated sums: signed 16 LE 30000 + 10000, -30000 + -10000, 100 + -300.
    {"mono S16LSB", &ZOKSound::ConvMono, 0x8010, 2,
     {0x30, 0x75, 0x10, 0x27, 0xD0, 0x8A, 0xF0, 0xD8, 100, 0, 0xD4, 0xFE},
     0x8010, 1, 22050, {0xFF, 0x7F, 0x00, 0x80, 0x38, 0xFF}},
    {"mono S16MSB", &ZOKSound::ConvMono, 0x9010, 2, {0x75, 0x30, 0x27, 0x10}, 0x9010, 1, 22050, {0x7F, 0xFF}},
    {"mono U8", &ZOKSound::ConvMono, 0x0008, 2, {128, 128, 200, 200, 10, 20}, 0x0008, 1, 22050, {128, 255, 0}},
    {"mono S8", &ZOKSound::ConvMono, 0x8008, 2, {100, 100, 0x9C, 0x9C, 5, 0xFD}, 0x8008, 1, 22050, {127, 0x80, 2}},
    // Unsigned 16: 60000 + 60000 - 32768 clamps to 65535; 1000 + 2000 - 32768 clamps to 0; 40000 + 30000 - 32768.
    {"mono U16LSB", &ZOKSound::ConvMono, 0x0010, 2,
     {0x60, 0xEA, 0x60, 0xEA, 0xE8, 0x03, 0xD0, 0x07, 0x40, 0x9C, 0x30, 0x75},
     0x0010, 1, 22050, {0xFF, 0xFF, 0x00, 0x00, 0x70, 0x91}},
    {"mono U16MSB", &ZOKSound::ConvMono, 0x1010, 2, {0x9C, 0x40, 0x75, 0x30}, 0x1010, 1, 22050, {0x91, 0x70}},
};
// clang-format on

TEST(SoundConvert, EachStep) {
    for (const StepCase& c : STEPS) {
        SCOPED_TRACE(c.name);
        ZOKSound s;
        Fill(s, c.format, 22050, c.channels, c.in);
        // The steps return whether they applied, so true is required here; the refusals are tested
        // separately below.
        EXPECT_TRUE((s.*c.step)());
        // The low byte of a format is the sample size in bits, 0x8000 marks signed samples and
        // 0x1000 big-endian ones. ConvSign on 0x8010 therefore gives 0x0010 and flips the top bit
        // of each sample's high byte: 12 34 becomes 12 B4.
        EXPECT_EQ(s.format, c.outFormat);
        EXPECT_EQ(s.channels, c.outChannels);
        EXPECT_EQ(s.frequency, c.outRate);
        // The comparison covers the length as well as the values. Halving the five mono bytes 1 2
        // 3 4 5 must give exactly 1 3: every second frame is kept and the unpaired fifth one is
        // dropped.
        EXPECT_EQ(SoundBytes(s), c.out);
    }
}

// A step called on a sound it does not suit must return false and leave it as it was, so a caller
// may try steps without checking the format first.
TEST(SoundConvert, StepsThatDoNotApplyChangeNothing) {
    ZOKSound s;
    Fill(s, 0x0008, 22050, 1, {1, 2});
    // Samples of 8 bits have no byte order to swap, and this sound is already 8-bit and mono for
    // the next two calls.
    EXPECT_FALSE(s.ConvEndian());
    EXPECT_FALSE(s.Conv16to8());
    EXPECT_FALSE(s.ConvMono());
    // The opposite shape: 16-bit stereo has nothing to widen and no second channel to add.
    Fill(s, 0x8010, 22050, 2, {1, 2, 3, 4});
    EXPECT_FALSE(s.Conv8to16L());
    EXPECT_FALSE(s.ConvStereo());
    EXPECT_EQ(SoundBytes(s), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(s.format, 0x8010u);
    // ConvSign accepts both sample sizes in the table above, so only the lack of data can make it
    // refuse here.
    s.Clear();
    EXPECT_FALSE(s.ConvSign());
}

// A whole ChangeFormat call. The target and the expected result are separate fields because the
// rate moves only by doubling and halving and may stop away from the target, as with 48000 to
// 22050, which ends at 24000.
struct ChangeCase {
    const char* name;
    unsigned format;
    int rate, channels;
    Bytes in;
    unsigned target;
    int targetRate, targetChannels;
    unsigned outFormat;
    int outRate, outChannels;
    Bytes out;  // empty: only the fields are checked
};

// clang-format off
const ChangeCase CHANGES[] = {
    // Endian, then sign, then size: 0x1234 -> 0x3412 LE -> 0xB412 unsigned -> its top byte.
    {"S16MSB to U8", 0x9010, 22050, 1, {0x12, 0x34}, 0x0008, 22050, 1, 0x0008, 22050, 1, {0x92}},
    {"S16LSB to S8", 0x8010, 22050, 1, {0x34, 0x82}, 0x8008, 22050, 1, 0x8008, 22050, 1, {0x82}},
    // 8-bit data is never byte-swapped; the sign goes first, then b * 256.
    {"U8 to S16LSB", 0x0008, 22050, 1, {0x80, 0xFF, 0x00}, 0x8010, 22050, 1, 0x8010, 22050, 1,
     {0, 0, 0, 0x7F, 0, 0x80}},
    {"U8 to S16MSB", 0x0008, 22050, 1, {0x81}, 0x9010, 22050, 1, 0x9010, 22050, 1, {0x01, 0}},
    {"same 100 Hz band", 0x8010, 22050, 1, {1, 2}, 0x8010, 22000, 1, 0x8010, 22050, 1, {1, 2}},
    {"11025 to 44100", 0x0008, 11025, 1, {5}, 0x0008, 44100, 1, 0x0008, 44100, 1, {5, 5, 5, 5}},
    {"44100 to 22050", 0x0008, 44100, 1, {1, 2, 3, 4}, 0x0008, 22050, 1, 0x0008, 22050, 1, {1, 3}},
    {"48000 to 22050", 0x0008, 48000, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0008, 22050, 1, 0x0008, 24000, 1, {1, 1, 5, 5}},
    // Mono first, stereo last; the rate steps in between see one channel.
    {"stereo 44100 to mono 22050", 0x8008, 44100, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 0x8008, 22050, 1, 0x8008, 22050, 1,
     {3, 11}},
    {"mono 22050 to stereo 44100", 0x8008, 22050, 1, {1, 2}, 0x8008, 44100, 2, 0x8008, 44100, 2,
     {1, 1, 1, 1, 2, 2, 2, 2}},
    {"rate 0 is not converted", 0x8008, 0, 1, {1, 2}, 0x8008, 44100, 1, 0x8008, 0, 1, {1, 2}},
    {"to rate 0", 0x8008, 22050, 1, {1, 2}, 0x8008, 0, 1, 0x8008, 22050, 1, {1, 2}},
    // A doubling that would not fit in the rate stops the conversion.
    {"rate near the limit", 0x8008, 1500000000, 1, {1, 2}, 0x8008, INT_MAX, 1, 0x8008, 1500000000, 1, {1, 2}},
};
// clang-format on

TEST(SoundConvert, ChangeFormatOrder) {
    for (const ChangeCase& c : CHANGES) {
        SCOPED_TRACE(c.name);
        ZOKSound s;
        Fill(s, c.format, c.rate, c.channels, c.in);
        // Traced for U8 to S16LSB: 0xFF becomes 0x7F by the sign step, then 00 7F when widened.
        // For stereo 44100 to mono 22050, the pairs mix to 3, 7, 11, 15 and halving keeps 3 and
        // 11.
        s.ChangeFormat((int)c.target, c.targetRate, c.targetChannels);
        EXPECT_EQ(s.format, c.outFormat);
        // The expected bytes of 48000 to 22050 show the path: two halvings reach 12000 and leave 1
        // 5, then one doubling gives 24000 and 1 1 5 5. Stopping after the first halving would end
        // at the same rate with 1 3 5 7.
        EXPECT_EQ(s.frequency, c.outRate);
        EXPECT_EQ(s.channels, c.outChannels);
        EXPECT_EQ(SoundBytes(s), c.out);
    }
}

// Without samples there is nothing to convert, so the sound must not take on the target format
// either: format stays 0 and no buffer appears.
TEST(SoundConvert, EmptySoundIsLeftAlone) {
    ZOKSound s;
    s.ChangeFormat(0x8010, 44100, 2);
    s.SetMixerFormat();
    EXPECT_EQ(s.format, 0u);
    EXPECT_EQ(s.data, nullptr);
}

TEST(SoundInfo, PrintAndMemory) {
    ZOKSound s;
    // The object itself counts even when it holds no samples; after a fill, the sample bytes are
    // added to it.
    EXPECT_EQ(s.MemoryUsed(), sizeof(ZOKSound));
    Fill(s, 0x8010, 22050, 2, Bytes(1000));
    EXPECT_EQ(s.MemoryUsed(), sizeof(ZOKSound) + 1000);
    EXPECT_EQ(CaptureLog([&] { s.PrintInfo(); }),
              "Sound format : 22050 Hz, 16 bits signed LSB (8010), Stereo, 1000 bytes\n");
    // 0x1234 is no known sample layout. Printing must still work and show the raw number, since
    // this is what helps to diagnose a strange file.
    Fill(s, 0x1234, 8000, 1, Bytes(2));
    EXPECT_EQ(CaptureLog([&] { s.PrintInfo(); }), "Sound format : 8000 Hz, unknown (1234), Mono, 2 bytes\n");
    ZOKMemFile out(16, ZOKResFile::WRITE);
    EXPECT_FALSE(s.Save(out, 0));
    s.Clear();
    // Clear resets the describing fields too, so an emptied sound does not keep a stale rate or
    // channel count.
    EXPECT_EQ(s.size, 0u);
    EXPECT_EQ(s.frequency, 0);
    EXPECT_EQ(s.channels, 0);
}

// A real file through the whole path: sox's 8-bit unsigned stereo at 11025 Hz becomes signed 16-bit mono at 22050 Hz,
// which sox itself computes the same way (mix, sign, widen, repeat every sample).
TEST(SoundConvert, LoadedFileToMixerLikeFormat) {
    AudioDir dir;
    const std::string path = dir.Tone("u8.wav", 11025, 2, "-e unsigned -b 8");
    ZOKSound s;
    ASSERT_TRUE(LoadFile(path, s));
    // The samples are copied before ChangeFormat replaces them, because the loop below computes
    // the expected result from the originals.
    const Bytes raw = SoundBytes(s);
    s.ChangeFormat(0x8010, 22050, 1);
    // Two bytes make one 8-bit stereo frame; each frame becomes one 2-byte mono sample, and
    // doubling the rate writes it twice.
    ASSERT_EQ(s.size, raw.size() / 2 * 2 * 2);
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        // Unsigned samples are centred on 128, so one centre is taken off the sum before clamping:
        // 200 + 200 gives 272, held at 255, and 10 + 20 gives -98, held at 0.
        const int sum = std::min(255, std::max(0, raw[i] + raw[i + 1] - 128));
        // Flipping the top bit moves the centre from 128 to 0, so silence becomes 0x00 and 255
        // becomes 0x7F.
        const unsigned char hi = (unsigned char)(sum ^ 0x80);
        const size_t o = i * 2;  // frame i/2 becomes two 2-byte frames
        // Widening puts the 8-bit value in the high byte, which comes second in little-endian
        // order, and leaves the low byte 0.
        ASSERT_EQ(s.data[o], 0);
        ASSERT_EQ(s.data[o + 1], hi);
        ASSERT_EQ(s.data[o + 2], 0);
        ASSERT_EQ(s.data[o + 3], hi);
    }
}

}  // namespace
