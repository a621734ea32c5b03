// Recognising archive files and opening them by detection.
#include <sys/stat.h>

#include <string>

#include "archtest.h"

using namespace archtest;
using zoktest::TempDir;

namespace {

// Copies the characters without a terminator, then appends pad zero bytes. Text("ZOKA", 8) is thus
// a whole 12-byte native header whose directory position and count are both 0.
Bytes Text(const std::string& s, size_t pad = 0) {
    Bytes b(s.begin(), s.end());
    b.resize(b.size() + pad, 0);
    return b;
}

// A file in the indexed layout: u16 count, u32 data size, count * 12 + size further bytes.
Bytes Indexed(uint16_t count, uint32_t data) {
    // Low byte first, as the u16 count is little-endian. The casts are needed because a braced
    // list does not accept a narrowing conversion.
    Bytes b = {(unsigned char)count, (unsigned char)(count >> 8)};
    Put32(b, data);
    // The resize fills only what follows the six header bytes. Indexed(3, 100) is 6 + 36 + 100 =
    // 142 bytes long.
    b.resize(6 + 12 * (size_t)count + data, 0x55);
    return b;
}

}  // namespace

TEST(ArchOpen, FindArchiveFormatRecognisesEverySignature) {
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    };
    // The signature alone decides the native and PAK rows: the corrupt native header, with
    // position 1 and count 5, still counts as ZOK. Six zero bytes are the smallest indexed file,
    // since 0 * 12 + 0 + 6 = 6; five cannot hold its header.
    const Case cases[] = {
        {"native", Text("ZOKA", 8), ZOKArchive::ARCH_ZOK},
        {"native signature only", Text("ZOKA"), ZOKArchive::ARCH_ZOK},
        {"corrupt native", Bytes{'Z', 'O', 'K', 'A', 1, 0, 0, 0, 5, 0, 0, 0}, ZOKArchive::ARCH_ZOK},
        {"pak", Text("PACK", 8), ZOKArchive::ARCH_PAK},
        {"PACKAGE", Text("PACKAGE"), ZOKArchive::ARCH_PAK},
        {"rass", Text("rass", 20), ZOKArchive::ARCH_RASS},
        {"biff", Text("BIFFV1  ", 40), ZOKArchive::ARCH_BIFF},
        {"biff without the spaces", Text("BIFFV1", 40), ZOKArchive::ARCH_UNKNOWN},
        {"zip", Bytes{0x50, 0x4B, 0x03, 0x04, 20, 0, 0, 0}, ZOKArchive::ARCH_ZIP},
        {"zip spanned marker", Bytes{0x50, 0x4B, 0x07, 0x08, 20, 0, 0, 0}, ZOKArchive::ARCH_UNKNOWN},
        {"ensemble", Text("Copyright (c) 1997 Ensemble Studios"), ZOKArchive::ARCH_ENSEMBLE},
        {"ensemble cut short", Text("Copyright (c) 1997 Ensembl"), ZOKArchive::ARCH_UNKNOWN},
        {"six zero bytes", Bytes(6, 0), ZOKArchive::ARCH_INDEXED},
        {"indexed", Indexed(3, 100), ZOKArchive::ARCH_INDEXED},
        {"indexed one byte long",
         [] {
             // 143 bytes where the header implies 142: the size has to match exactly.
             Bytes b = Indexed(3, 100);
             b.push_back(0);
             return b;
         }(),
         ZOKArchive::ARCH_UNKNOWN},
        {"five zero bytes", Bytes(5, 0), ZOKArchive::ARCH_UNKNOWN},
        {"one byte", Bytes{'Z'}, ZOKArchive::ARCH_UNKNOWN},
        {"text", Text("hello, world\n"), ZOKArchive::ARCH_UNKNOWN},
    };
    TempDir t;
    for (const Case& c : cases) {
        std::string p = t / "f";
        WriteFile(p, c.bytes);
        EXPECT_EQ(c.code, ZOKArchive::FindArchiveFormat(p.c_str())) << c.what;
    }
    // The signature rows come before the size relation: a BIFF file whose size also fits
    // the indexed layout (a sparse file of n * 12 + d + 6 bytes) stays BIFF.
    Bytes b = Text("BIFFV1  ");
    // The letters "BI" read as count 0x4942 = 18754 and "FFV1" as data size 0x31564646, which
    // makes want 827962724 bytes.
    uint32_t n = (uint32_t)(b[0] | b[1] << 8);
    uint32_t want = n * 12u + LE32(b, 2) + 6u;
    std::string sparse = t / "sparse";
    WriteFile(sparse, b);
    // Extending with truncate leaves a hole, so nearly 790 MiB need not be written.
    ASSERT_EQ(0, truncate(sparse.c_str(), (off_t)want));
    EXPECT_EQ(ZOKArchive::ARCH_BIFF, ZOKArchive::FindArchiveFormat(sparse.c_str()));
    Bytes notBiff = b;
    // Byte 7 lies after the six header bytes, so this breaks the signature but leaves the computed
    // size as it was.
    notBiff[7] = 'X';
    WriteFile(sparse, notBiff);
    ASSERT_EQ(0, truncate(sparse.c_str(), (off_t)(n * 12u + LE32(notBiff, 2) + 6u)));
    EXPECT_EQ(ZOKArchive::ARCH_INDEXED, ZOKArchive::FindArchiveFormat(sparse.c_str()));

    // A path that cannot be read gives ARCH_UNKNOWN, the same answer as content that matches no
    // format.
    EXPECT_EQ(ZOKArchive::ARCH_UNKNOWN, ZOKArchive::FindArchiveFormat((t / "missing").c_str()));
    EXPECT_EQ(ZOKArchive::ARCH_UNKNOWN, ZOKArchive::FindArchiveFormat(t.Path().c_str()));
    WriteFile(t / "empty", Bytes());
    EXPECT_EQ(ZOKArchive::ARCH_UNKNOWN, ZOKArchive::FindArchiveFormat((t / "empty").c_str()));
    EXPECT_EQ(ZOKArchive::ARCH_UNKNOWN, ZOKArchive::FindArchiveFormat(nullptr));
    EXPECT_EQ(ZOKArchive::ARCH_UNKNOWN, ZOKArchive::FindArchiveFormat(""));
}

TEST(ArchOpen, OpenArchiveMakesOnlyTheReadableFormats) {
    TempDir t;
    struct Case {
        const char* what;
        Bytes bytes;
        int format;  // -1: no object
    };
    // The first two rows are valid empty archives: \x0c and the padding put the directory at 12
    // with a count or length of 0. The corrupt ones point at 11, inside the header, and at 255,
    // past the end of the 12-byte file.
    const Case cases[] = {
        {"native", Text("ZOKA\x0c", 7), ZOKArchive::ARCH_ZOK},
        {"pak", Text("PACK\x0c", 7), ZOKArchive::ARCH_PAK},
        {"corrupt native", Bytes{'Z', 'O', 'K', 'A', 11, 0, 0, 0, 1, 0, 0, 0}, -1},
        {"corrupt pak", Bytes{'P', 'A', 'C', 'K', 0xFF, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"rass", Text("rass", 20), -1},
        {"biff", Text("BIFFV1  ", 20), -1},
        {"zip", Bytes{0x50, 0x4B, 0x03, 0x04, 0, 0}, -1},
        {"ensemble", Text("Copyright (c) 1997 Ensemble", 3), -1},
        {"indexed", Indexed(1, 2), -1},
        {"unknown", Text("nothing"), -1},
    };
    for (const Case& c : cases) {
        std::string p = t / "f";
        WriteFile(p, c.bytes);
        ZOKArchive* a = ZOKArchive::OpenArchive(p.c_str());
        if (c.format < 0) {
            EXPECT_EQ(nullptr, a) << c.what;
        } else {
            // Fatal, because the checks below dereference the pointer.
            ASSERT_NE(nullptr, a) << c.what;
            EXPECT_EQ(c.format, a->Format()) << c.what;
            EXPECT_STREQ(p.c_str(), a->Name()) << c.what;
            EXPECT_EQ(0u, a->NbFiles()) << c.what;
        }
        // The caller owns the object. In the rows without one this deletes null, which does
        // nothing.
        delete a;
    }
    EXPECT_EQ(nullptr, ZOKArchive::OpenArchive((t / "missing").c_str()));
    EXPECT_EQ(nullptr, ZOKArchive::OpenArchive(nullptr));
}
