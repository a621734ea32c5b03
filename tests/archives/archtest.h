// Helpers for the archive tests: an independent reader of the two published
// layouts, an independent PAK writer, and file fixtures.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZOKArchOpen.h"
#include "ZOKResFile.h"
#include "testutil.h"

namespace archtest {

typedef std::vector<unsigned char> Bytes;

inline uint32_t LE32(const Bytes& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back((unsigned char)(v >> (8 * i)));
}

/** Deterministic content of n bytes. */
inline Bytes Content(size_t n, unsigned seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = (unsigned char)(x >> 16);
    }
    return b;
}

struct Entry {
    std::string name;
    uint32_t size, start, date;
};

/** A directory read straight from the bytes of a file, by the published layout only. */
struct Layout {
    bool ok = false;
    uint32_t dirpos = 0;
    std::vector<Entry> entries;
};

/** "ZOKA", u32 directory position, u32 count; 44-byte records: name[32], size, start, date. */
inline Layout ReadZOKA(const Bytes& b) {
    Layout l;
    if (b.size() < 12 || memcmp(b.data(), "ZOKA", 4) != 0) return l;
    l.dirpos = LE32(b, 4);
    uint32_t count = LE32(b, 8);
    if ((uint64_t)l.dirpos + 44ull * count > b.size()) return l;
    for (uint32_t i = 0; i < count; ++i) {
        size_t r = l.dirpos + 44 * (size_t)i;
        const char* n = reinterpret_cast<const char*>(&b[r]);
        l.entries.push_back({std::string(n, strnlen(n, 32)), LE32(b, r + 32), LE32(b, r + 36), LE32(b, r + 40)});
    }
    l.ok = true;
    return l;
}

/** "PACK", u32 directory offset, u32 directory length; 64-byte records: name[56], start, size. */
inline Layout ReadPACK(const Bytes& b) {
    Layout l;
    if (b.size() < 12 || memcmp(b.data(), "PACK", 4) != 0) return l;
    uint32_t off = LE32(b, 4), len = LE32(b, 8);
    if ((uint64_t)off + len > b.size()) return l;
    l.dirpos = off;
    for (uint32_t i = 0; i < len / 64; ++i) {
        size_t r = off + 64 * (size_t)i;
        const char* n = reinterpret_cast<const char*>(&b[r]);
        l.entries.push_back({std::string(n, strnlen(n, 56)), LE32(b, r + 60), LE32(b, r + 56), 0});
    }
    l.ok = true;
    return l;
}

inline Layout ReadLayout(const std::string& path) {
    Bytes b = zoktest::ReadAll(path);
    if (b.size() >= 4 && memcmp(b.data(), "PACK", 4) == 0) return ReadPACK(b);
    return ReadZOKA(b);
}

/** The bytes of member e in the file. */
inline Bytes MemberBytes(const Bytes& file, const Entry& e) {
    if ((uint64_t)e.start + e.size > file.size()) return Bytes();
    return Bytes(file.begin() + e.start, file.begin() + e.start + e.size);
}

/** True when the archive's in-memory directory is exactly the one stored in its file. */
inline ::testing::AssertionResult SameAsFile(const ZOKArchive& a) {
    if (!a.Name()) return ::testing::AssertionFailure() << "archive has no name";
    Layout l = ReadLayout(a.Name());
    if (!l.ok) return ::testing::AssertionFailure() << "file does not parse";
    if (l.entries.size() != a.NbFiles())
        return ::testing::AssertionFailure() << "file has " << l.entries.size() << " entries, memory " << a.NbFiles();
    for (unsigned i = 0; i < a.NbFiles(); ++i) {
        const Entry& e = l.entries[i];
        if (e.name != a.FileName(i) || e.size != a.FileSize(i) || e.date != a.FileDate(i))
            return ::testing::AssertionFailure() << "entry " << i << " differs: file " << e.name << "/" << e.size;
    }
    return ::testing::AssertionSuccess();
}

/** A PAK written by hand: members placed at the given order of data, directory first or last. */
struct PakMember {
    std::string name;
    Bytes data;
};

inline Bytes WritePak(const std::vector<PakMember>& members, const std::vector<size_t>& dataOrder, bool dirFirst) {
    Bytes body;
    std::vector<uint32_t> starts(members.size());
    size_t dirLen = 64 * members.size();
    size_t base = 12 + (dirFirst ? dirLen : 0);
    for (size_t k : dataOrder) {
        starts[k] = (uint32_t)(base + body.size());
        body.insert(body.end(), members[k].data.begin(), members[k].data.end());
    }
    Bytes dir;
    for (size_t i = 0; i < members.size(); ++i) {
        Bytes rec(56, 0);
        memcpy(rec.data(), members[i].name.data(), std::min<size_t>(56, members[i].name.size()));
        dir.insert(dir.end(), rec.begin(), rec.end());
        Put32(dir, starts[i]);
        Put32(dir, (uint32_t)members[i].data.size());
    }
    Bytes out = {'P', 'A', 'C', 'K'};
    Put32(out, (uint32_t)(dirFirst ? 12 : 12 + body.size()));
    Put32(out, (uint32_t)dirLen);
    if (dirFirst) out.insert(out.end(), dir.begin(), dir.end());
    out.insert(out.end(), body.begin(), body.end());
    if (!dirFirst) out.insert(out.end(), dir.begin(), dir.end());
    return out;
}

/** A native archive written by hand from members stored back to back. */
inline Bytes WriteZoka(const std::vector<PakMember>& members, uint32_t date) {
    Bytes out = {'Z', 'O', 'K', 'A'};
    size_t total = 12;
    for (const PakMember& m : members)
        total += m.data.size();
    Put32(out, (uint32_t)total);
    Put32(out, (uint32_t)members.size());
    for (const PakMember& m : members)
        out.insert(out.end(), m.data.begin(), m.data.end());
    uint32_t at = 12;
    for (const PakMember& m : members) {
        Bytes rec(32, 0);
        memcpy(rec.data(), m.name.data(), std::min<size_t>(31, m.name.size()));
        out.insert(out.end(), rec.begin(), rec.end());
        Put32(out, (uint32_t)m.data.size());
        Put32(out, at);
        Put32(out, date);
        at += (uint32_t)m.data.size();
    }
    return out;
}

/** Reads a whole stream through its Read calls. */
inline Bytes ReadStream(ZOKResFile* f) {
    Bytes out;
    unsigned char buf[1000];
    for (;;) {
        unsigned n = f->Read(buf, sizeof buf);
        out.insert(out.end(), buf, buf + n);
        if (n < sizeof buf) break;
    }
    return out;
}

/** Reads member i of an archive through a window; empty on failure. */
inline Bytes ReadMember(const ZOKArchive& a, unsigned i) {
    ZOKResFile* f = a.OpenResFile(i);
    if (!f) return Bytes();
    Bytes b = ReadStream(f);
    delete f;
    return b;
}

/** Writes b to path; an empty b makes an empty file. */
inline bool WriteFile(const std::string& path, const Bytes& b) {
    static const unsigned char none = 0;
    return zoktest::WriteAll(path, b.empty() ? &none : b.data(), b.size());
}

}  // namespace archtest
