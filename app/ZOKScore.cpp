// Score file, integers little-endian:
//   0   4      MAGIC 0x01020304 (bytes 04 03 02 01)
//   4   1      version: 3 when written; versions 0 to 2 have no flag byte
//   5   4      number of rows
//   9   4      sort order (0 high scores first, otherwise low first)
//   13  1      names-inverted flag, versions above 2 only
//   ..  28*n   rows in rank order: name (20 bytes, zero-padded after its terminator), score, level
// With the flag set every character of a non-empty name is stored complemented (255 - value), its terminator and
// the padding staying zero.
#include "ZOKScore.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "ZOKFile.h"
#include "ZOKLog.h"
#include "ZOKSafeSave_int.h"

namespace {

const unsigned MIN_ROWS = 3;
const unsigned ROW_BYTES = 28;
const unsigned char VERSION = 3;
const unsigned NAME = sizeof(ZOKScoreEntry::name);

// Complements the characters of name up to its terminator, within the field.
void Invert(char* name) {
    for (unsigned i = 0; i < NAME && name[i]; ++i)
        name[i] = static_cast<char>(~static_cast<unsigned char>(name[i]));
}

// Bytes from the stream's position to its end; 0 when it cannot tell.
uint64_t BytesLeft(ZOKResFile& file) {
    const unsigned pos = file.GetPos();
    file.SeekEnd();
    const unsigned end = file.GetPos();
    if (end <= pos) return 0;
    file.Seek(static_cast<int>(pos), 0);
    return file.GetState() == ZOKResFile::STATE_OK ? end - pos : 0;
}

}  // namespace

ZOKScore::ZOKScore(unsigned n, SortOrder o, int score) : rows(nullptr), size(0), order(o) {
    if (n == 0) return;
    if (n < MIN_ROWS) n = MIN_ROWS;
    rows = new (std::nothrow) ZOKScoreEntry[n]();
    if (!rows) return;
    size = n;
    Reset(score);
}

ZOKScore::~ZOKScore() {
    delete[] rows;
}

unsigned ZOKScore::Length() const {
    unsigned n = 0;
    while (n < size && rows[n].name[0])
        ++n;
    return n;
}

void ZOKScore::Reset(int score) {
    for (unsigned i = 0; i < size; ++i) {
        memset(rows[i].name, 0, NAME);
        rows[i].score = score;
        rows[i].level = 0;
    }
}

void ZOKScore::SetSortOrder(SortOrder o) {
    if ((o != SCORE_HIGH_FIRST) == (order != SCORE_HIGH_FIRST)) return;
    order = o;
    for (unsigned i = 0; size >= 2 && i < size / 2; ++i) {
        const ZOKScoreEntry t = rows[i];
        rows[i] = rows[size - 1 - i];
        rows[size - 1 - i] = t;
    }
}

void ZOKScore::Resize(unsigned n) {
    if (n == size) return;
    if (n < MIN_ROWS) n = MIN_ROWS;
    if (n == size) return;
    ZOKScoreEntry* grown = new (std::nothrow) ZOKScoreEntry[n]();
    if (!grown) return;
    if (rows) memcpy(grown, rows, sizeof(ZOKScoreEntry) * (n < size ? n : size));
    delete[] rows;
    rows = grown;
    size = n;
}

int ZOKScore::Add(const ZOKScoreEntry* entry) {
    if (!entry || !rows || size == 0) return -1;
    const int s = entry->score;
    const bool high = HighFirst();
    if (high ? s <= rows[size - 1].score : s >= rows[size - 1].score) return -1;
    unsigned rank = size - 1;
    while (rank > 0 && (high ? rows[rank - 1].score < s : rows[rank - 1].score > s))
        --rank;
    memmove(rows + rank + 1, rows + rank, sizeof(ZOKScoreEntry) * (size - 1 - rank));
    rows[rank] = *entry;
    rows[rank].name[NAME - 1] = 0;
    return static_cast<int>(rank);
}

bool ZOKScore::Load(const char* path) {
    if (!path || !*path) return false;
    ZOKFile file(path, ZOKResFile::READ);
    return Load(file);
}

bool ZOKScore::Load(ZOKResFile& file) {
    if (file.GetState() != ZOKResFile::STATE_OK || file.Read32() != MAGIC) return false;
    const unsigned char version = file.Read8();
    const unsigned n = file.Read32();
    const unsigned o = file.Read32();
    const bool inverted = version > 2 && file.Read8() != 0;
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    // Never more rows than the file holds; the product cannot overflow in 64 bits.
    if (static_cast<uint64_t>(n) * ROW_BYTES > BytesLeft(file)) return false;

    ZOKScoreEntry* read = nullptr;
    if (n > 0) {
        read = new (std::nothrow) ZOKScoreEntry[n]();
        if (!read) return false;
        for (unsigned i = 0; i < n; ++i) {
            ZOKScoreEntry& e = read[i];
            if (file.Read(e.name, NAME) != NAME) break;
            e.score = static_cast<int>(file.Read32());
            e.level = static_cast<int>(file.Read32());
            e.name[NAME - 1] = 0;
            if (inverted) Invert(e.name);
        }
        if (file.GetState() != ZOKResFile::STATE_OK) {
            delete[] read;
            return false;
        }
    }
    delete[] rows;
    rows = read;
    size = n;
    order = static_cast<SortOrder>(o);
    return true;
}

bool ZOKScore::Save(ZOKResFile& file, bool obfuscate) const {
    if (!rows || file.GetState() != ZOKResFile::STATE_OK) return false;
    file.Write32(MAGIC);
    file.Write8(VERSION);
    file.Write32(size);
    file.Write32(order);
    file.Write8(obfuscate ? 1 : 0);
    for (unsigned i = 0; i < size; ++i) {
        char name[NAME] = {};
        for (unsigned c = 0; c < NAME - 1 && rows[i].name[c]; ++c)
            name[c] = rows[i].name[c];
        if (obfuscate) Invert(name);
        file.Write(name, NAME);
        file.Write32(static_cast<unsigned>(rows[i].score));
        file.Write32(static_cast<unsigned>(rows[i].level));
    }
    return file.GetState() == ZOKResFile::STATE_OK;
}

bool ZOKScore::Save(const char* path, bool obfuscate) const {
    if (!rows) return false;
    return ZOKFileUtils::SafeSave(path, [this, obfuscate](ZOKResFile& file) { return Save(file, obfuscate); });
}

void ZOKScore::PrintInfo() const {
    ZOK::LOG("Score table (%d entries) (name/level/score):\n", size);
    for (unsigned i = 0; i < size; ++i)
        ZOK::LOG("[%3d] %32s %3d %8d\n", i, rows[i].name, rows[i].level, rows[i].score);
}
