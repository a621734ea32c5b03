// Reading archive members through ZOKPackFile windows against plain fread of
// the same byte ranges (and every member of a 42 MB PAK by name against one
// FILE* seeking and reading), line reads against fgets, and name lookups
// (FindFile, FindRes) in large archives against a linear scan, at two archive
// sizes to show constant time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include "ZOKArchOpen.h"
#include "ZOKArchive.h"
#include "ZOKPackFile.h"
#include "ZOKResFile.h"
#include "ZOKResFinder.h"

namespace {

// Owns the temporary directory that the archives and the text file of this benchmark program are
// written to.
struct Fixture {
    std::string dir;
    Fixture() {
        char tmpl[] = "/tmp/zokbench-archive.XXXXXX";
        const char* p = mkdtemp(tmpl);
        dir = p ? p : "/tmp";
    }
    ~Fixture() {
        nftw(
            dir.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return remove(f); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
};

// The directory is made on the first call and lives until the program exits, so a file written by
// one benchmark is still there for the next.
Fixture& Dir() {
    static Fixture f;
    return f;
}

// Appends v least significant byte first, whatever the host's byte order: 12 becomes 0C 00 00 00.
void Put32(std::vector<unsigned char>& b, unsigned v) {
    for (int i = 0; i < 4; ++i)
        b.push_back((unsigned char)(v >> (8 * i)));
}

// A native archive of n members with the given sizes, written directly (no per-member syscalls).
std::string WriteArchive(const std::string& name, unsigned n, unsigned (*sizeOf)(unsigned)) {
    std::string path = Dir().dir + "/" + name;
    std::vector<unsigned char> data, dir;
    // Stream position of the next member. Data starts at 12, behind the magic, the directory's
    // position and the member count, 4 bytes each. With MixedSize the first members have 1024 and
    // 8943 bytes, so they start at 12 and 1036 and the third at 9979.
    unsigned at = 12;
    char member[32];
    for (unsigned i = 0; i < n; ++i) {
        unsigned size = sizeOf(i);
        for (unsigned k = 0; k < size; ++k)
            data.push_back((unsigned char)(k * 7 + i));
        snprintf(member, sizeof member, "member%05u.dat", i);
        // A directory record has 44 bytes: the name padded with zeros to 32, then size, start and
        // a zero word. The 15 characters of a member name leave room for the terminating zero.
        std::vector<unsigned char> rec(32, 0);
        memcpy(rec.data(), member, strlen(member));
        dir.insert(dir.end(), rec.begin(), rec.end());
        Put32(dir, size);
        Put32(dir, at);
        Put32(dir, 0);
        at += size;
    }
    std::vector<unsigned char> out = {'Z', 'O', 'K', 'A'};
    // After the loop, at has passed the last data byte, which is where the directory begins. The
    // header needs this value ahead of the data, so both parts are collected in memory before
    // anything is written.
    Put32(out, at);
    Put32(out, n);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), dir.begin(), dir.end());
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(out.data(), 1, out.size(), f);
        fclose(f);
    }
    return path;
}

// Sizes from 1024 to 65535 bytes, so every member fits the 64 KB buffers of the read benchmarks.
// 7919 has no factor in common with 63 * 1024, so the 200 members all differ in size.
unsigned MixedSize(unsigned i) {
    return 1024 + (i * 7919u) % (63 * 1024);
}
// Sizes from 16 to 63 bytes, repeating every 48 members; the lookup benchmarks need many members
// and little data.
unsigned SmallSize(unsigned i) {
    return 16 + i % 48;
}

ZOKArchZOK& Reading() {
    static ZOKArchZOK a;
    // Being the initialiser of a static, Open runs on the first call only; later calls return the
    // same archive, and writing the file stays outside the timed loops.
    static bool opened = a.Open(WriteArchive("read200.zok", 200, MixedSize).c_str());
    (void)opened;
    return a;
}

// The bytes one pass over all members delivers, from which the read benchmarks derive their
// throughput.
unsigned long long TotalBytes(const ZOKArchive& a) {
    unsigned long long t = 0;
    for (unsigned i = 0; i < a.NbFiles(); ++i)
        t += a.FileSize(i);
    return t;
}

void BM_ReadMembers_PackFile(benchmark::State& state) {
    ZOKArchZOK& a = Reading();
    std::vector<unsigned char> buf(64 * 1024);
    for (auto _ : state) {
        for (unsigned i = 0; i < a.NbFiles(); ++i) {
            // The stream belongs to the caller, so each member is charged with its opening, its
            // read and the delete below.
            ZOKResFile* f = a.OpenResFile(i);
            if (!f) {
                // SkipWithError only marks the run as failed; the function has to return by
                // itself.
                state.SkipWithError("member did not open");
                return;
            }
            benchmark::DoNotOptimize(f->Read(buf.data(), a.FileSize(i)));
            delete f;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)TotalBytes(a));
}
BENCHMARK(BM_ReadMembers_PackFile);

// The peer: the same byte ranges with fopen, fseek and fread, one stream per member as a window has.
void BM_ReadMembers_Fread(benchmark::State& state) {
    ZOKArchZOK& a = Reading();
    std::vector<unsigned char> buf(64 * 1024);
    for (auto _ : state) {
        for (unsigned i = 0; i < a.NbFiles(); ++i) {
            // GetItem gives the base type, while start and size are in ArchiveEntry. The
            // static_cast checks nothing and relies on this archive type holding such entries.
            const ArchiveEntry* e = static_cast<const ArchiveEntry*>(a.GetItem(i));
            FILE* f = fopen(a.Name(), "rb");
            if (!f) {
                state.SkipWithError("archive did not open");
                return;
            }
            // start counts from the beginning of the archive file, so the seek needs no further
            // offset.
            fseek(f, (long)e->start, SEEK_SET);
            benchmark::DoNotOptimize(fread(buf.data(), 1, e->size, f));
            fclose(f);
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)TotalBytes(a));
}
BENCHMARK(BM_ReadMembers_Fread);

// Both sides in one run, alternating pass by pass, so that a busy machine slows both alike; the counter
// "ratio" is the window's time over the plain stream's.
void BM_ReadMembers_Interleaved(benchmark::State& state) {
    ZOKArchZOK& a = Reading();
    std::vector<unsigned char> buf(64 * 1024);
    std::chrono::steady_clock::duration packTime{}, freadTime{};
    bool packFirst = true;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            // Chooses the side for this half of the pass. With packFirst true, side 0 is the
            // window and side 1 the plain stream; with it false the two change places.
            bool pack = (side == 0) == packFirst;
            // The clock covers one side's whole pass over the members, so its own cost is spread
            // over 200 reads.
            auto t0 = std::chrono::steady_clock::now();
            for (unsigned i = 0; i < a.NbFiles(); ++i) {
                if (pack) {
                    ZOKResFile* f = a.OpenResFile(i);
                    if (!f) {
                        state.SkipWithError("member did not open");
                        return;
                    }
                    benchmark::DoNotOptimize(f->Read(buf.data(), a.FileSize(i)));
                    delete f;
                } else {
                    const ArchiveEntry* e = static_cast<const ArchiveEntry*>(a.GetItem(i));
                    FILE* f = fopen(a.Name(), "rb");
                    if (!f) {
                        state.SkipWithError("archive did not open");
                        return;
                    }
                    fseek(f, (long)e->start, SEEK_SET);
                    benchmark::DoNotOptimize(fread(buf.data(), 1, e->size, f));
                    fclose(f);
                }
            }
            (pack ? packTime : freadTime) += std::chrono::steady_clock::now() - t0;
        }
        // Swapping the order every iteration keeps either side from always running second, on data
        // the other has just brought into the cache.
        packFirst = !packFirst;
    }
    // Above 1 the window is the slower one. The test avoids a division by zero when no time was
    // added up. The time the library itself reports for this benchmark covers both sides together.
    state.counters["ratio"] = freadTime.count() ? (double)packTime.count() / (double)freadTime.count() : 0.0;
    // Times 2, because each iteration reads all members once per side.
    state.SetBytesProcessed((int64_t)state.iterations() * 2 * (int64_t)TotalBytes(a));
}
BENCHMARK(BM_ReadMembers_Interleaved);

// The floor with a descriptor per member: open, one pread, close.
void BM_ReadMembers_Pread(benchmark::State& state) {
    ZOKArchZOK& a = Reading();
    std::vector<unsigned char> buf(64 * 1024);
    for (auto _ : state) {
        for (unsigned i = 0; i < a.NbFiles(); ++i) {
            const ArchiveEntry* e = static_cast<const ArchiveEntry*>(a.GetItem(i));
            int fd = open(a.Name(), O_RDONLY);
            if (fd < 0) {
                state.SkipWithError("archive did not open");
                return;
            }
            // pread takes the position as an argument, so there is neither a separate seek nor a
            // stdio buffer between the file and buf.
            benchmark::DoNotOptimize(pread(fd, buf.data(), e->size, (off_t)e->start));
            close(fd);
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)TotalBytes(a));
}
BENCHMARK(BM_ReadMembers_Pread);

// The limit: the same ranges from one stream kept open.
void BM_ReadMembers_FreadOneStream(benchmark::State& state) {
    ZOKArchZOK& a = Reading();
    std::vector<unsigned char> buf(64 * 1024);
    // Opened ahead of the timed loop, so a member costs only its seek and its read.
    FILE* f = fopen(a.Name(), "rb");
    if (!f) {
        state.SkipWithError("archive did not open");
        return;
    }
    for (auto _ : state) {
        for (unsigned i = 0; i < a.NbFiles(); ++i) {
            const ArchiveEntry* e = static_cast<const ArchiveEntry*>(a.GetItem(i));
            fseek(f, (long)e->start, SEEK_SET);
            benchmark::DoNotOptimize(fread(buf.data(), 1, e->size, f));
        }
    }
    fclose(f);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)TotalBytes(a));
}
BENCHMARK(BM_ReadMembers_FreadOneStream);

// Copies blocks of the members' sizes out of one memory area with no file involved, as a yardstick
// for the read benchmarks above.
void BM_ReadMembers_Memcpy(benchmark::State& state) {
    ZOKArchZOK& a = Reading();
    unsigned long long total = TotalBytes(a);
    std::vector<unsigned char> src(total), dst(64 * 1024);
    for (auto _ : state) {
        unsigned long long at = 0;
        for (unsigned i = 0; i < a.NbFiles(); ++i) {
            memcpy(dst.data(), src.data() + at, a.FileSize(i));
            at += a.FileSize(i);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)total);
}
BENCHMARK(BM_ReadMembers_Memcpy);

// A PAK of 200 members, 42 MB in all (game data: textures, sounds, maps), written directly.
struct PakMember {
    std::string name;
    // start is the position in the PAK file. Keeping it here lets the plain stream seek straight
    // to a member without parsing the directory.
    unsigned start, size;
};

// Builds the file and its member list on the first call; later calls only hand out the path and
// the same list. The reference stays valid because the list is static and is not changed again.
const std::vector<PakMember>& BigPak(std::string& path) {
    static std::string p;
    static std::vector<PakMember> members;
    if (members.empty()) {
        p = Dir().dir + "/pak0.pak";
        // The eight zeros hold the place of the directory's position and size, which are known
        // only after the last member and are filled in below.
        std::vector<unsigned char> file = {'P', 'A', 'C', 'K', 0, 0, 0, 0, 0, 0, 0, 0}, dir;
        for (unsigned i = 0; i < 200; ++i) {
            // 10 KB to 410 KB, 210 KB on average.
            unsigned size = 10 * 1024 + (i * 7919u) % 200 * 2048;
            // The member starts where the file ends so far, so it must be recorded before its
            // bytes are appended: the first starts at 12. The size factor takes each value from 0
            // to 199 once, as 7919 and 200 share no factor; member 1 has 10240 + 119 * 2048 =
            // 253952 bytes, and all 200 together have 42,803,200.
            PakMember m{"data/m" + std::to_string(i) + ".bin", (unsigned)file.size(), size};
            for (unsigned k = 0; k < size; ++k)
                file.push_back((unsigned char)(k * 13 + i));
            // A PAK record has 64 bytes: the name padded with zeros to 56, then start and size.
            // WriteArchive's records have these two the other way round.
            std::vector<unsigned char> rec(56, 0);
            memcpy(rec.data(), m.name.c_str(), m.name.size());
            dir.insert(dir.end(), rec.begin(), rec.end());
            Put32(dir, m.start);
            Put32(dir, m.size);
            members.push_back(m);
        }
        // Taken before the directory is appended, so it is the directory's position: 12 +
        // 42,803,200 = 42,803,212. The loop stores it in bytes 4 to 7 and the directory's length
        // in bytes 8 to 11, low byte first. That length is in bytes, not members: 200 * 64 =
        // 12,800.
        unsigned at = (unsigned)file.size();
        for (int k = 0; k < 4; ++k) {
            file[4 + k] = (unsigned char)(at >> (8 * k));
            file[8 + k] = (unsigned char)((unsigned)dir.size() >> (8 * k));
        }
        file.insert(file.end(), dir.begin(), dir.end());
        FILE* f = fopen(p.c_str(), "wb");
        if (f) {
            fwrite(file.data(), 1, file.size(), f);
            fclose(f);
        }
    }
    path = p;
    return members;
}

// Every member of the PAK by name through OpenArchive, OpenFile and Read. false when something failed.
bool PakPass(const std::string& path, const std::vector<PakMember>& members, std::vector<unsigned char>& buf) {
    // The archive is opened anew on every pass, so the cost of opening it is part of the measured
    // time.
    ZOKArchive* a = ZOKArchive::OpenArchive(path.c_str());
    if (!a) return false;
    bool ok = true;
    for (const PakMember& m : members) {
        ZOKResFile* f = a->OpenFile(m.name.c_str());
        // ok comes last, so an earlier failure does not cut the remaining reads short. A null f
        // counts as a failure, and the delete below accepts it.
        ok = f && f->Read(buf.data(), m.size) == m.size && ok;
        delete f;
    }
    delete a;
    return ok;
}

// The peer: one FILE* kept open, fseek and fread per member.
bool FreadPass(const std::string& path, const std::vector<PakMember>& members, std::vector<unsigned char>& buf) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = true;
    // As in PakPass, ok is tested last and every member is attempted even after a failure.
    for (const PakMember& m : members)
        ok = fseek(f, (long)m.start, SEEK_SET) == 0 && fread(buf.data(), 1, m.size, f) == m.size && ok;
    fclose(f);
    return ok;
}

void BM_Pak42MB(benchmark::State& state) {
    std::string path;
    const std::vector<PakMember>& members = BigPak(path);
    // The largest member has 10240 + 199 * 2048 = 417,792 bytes, which fits.
    std::vector<unsigned char> buf(512 * 1024);
    unsigned long long total = 0;
    for (const PakMember& m : members)
        total += m.size;
    // The benchmark argument picks the side: 0 the archive classes, 1 the plain stream.
    const bool zok = state.range(0) == 0;
    for (auto _ : state)
        if (!(zok ? PakPass(path, members, buf) : FreadPass(path, members, buf))) {
            state.SkipWithError("read failed");
            return;
        }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)total);
    state.SetLabel(zok ? "OpenArchive+OpenFile+Read" : "one FILE*, fseek+fread");
}
BENCHMARK(BM_Pak42MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Both sides alternating pass by pass; "ratio" is the archive's time over the single stream's.
void BM_Pak42MB_Interleaved(benchmark::State& state) {
    std::string path;
    const std::vector<PakMember>& members = BigPak(path);
    std::vector<unsigned char> buf(512 * 1024);
    std::chrono::steady_clock::duration zokTime{}, freadTime{};
    for (auto _ : state) {
        // Three clock readings bound the two sides, t1 ending one and starting the other. The
        // archive goes first in every iteration here.
        auto t0 = std::chrono::steady_clock::now();
        bool ok = PakPass(path, members, buf);
        auto t1 = std::chrono::steady_clock::now();
        // The call stands before ok, so the plain stream's pass runs even when the archive's has
        // failed.
        ok = FreadPass(path, members, buf) && ok;
        auto t2 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
        zokTime += t1 - t0;
        freadTime += t2 - t1;
    }
    state.counters["ratio"] = freadTime.count() ? (double)zokTime.count() / (double)freadTime.count() : 0.0;
}
BENCHMARK(BM_Pak42MB_Interleaved)->Unit(benchmark::kMillisecond);

// Line reads of a text file through a window against fgets. A game has SDL's audio thread running, which makes
// every stdio call take the stream's lock; a second thread is started once so that both sides pay for it.
const std::string& TextFile() {
    static std::string path;
    if (path.empty()) {
        static std::thread t([] {});
        // Without the join, destroying the static thread object at exit would call std::terminate.
        t.join();
        path = Dir().dir + "/lines.txt";
        FILE* f = fopen(path.c_str(), "wb");
        if (f) {
            // The two line benchmarks use 50000 as their item count, so the three numbers must
            // change together. The longest line has 51 characters, so their 256-byte buffers take
            // a whole line per call.
            for (int i = 0; i < 50000; ++i)
                fprintf(f, "line %d of a text file, as a string table holds\n", i);
            fclose(f);
        }
    }
    return path;
}

void BM_GetLine_PackFile(benchmark::State& state) {
    const std::string& path = TextFile();
    char line[256];
    for (auto _ : state) {
        // Opened inside the loop, as the fgets side does with its fopen, so both pay for one
        // opening per pass.
        ZOKPackFile f(path.c_str(), 0, 0xFFFFFFFFu, ZOKResFile::READ, nullptr);
        unsigned n = 0;
        while (f.GetLine(line, sizeof line))
            ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 50000);
}
BENCHMARK(BM_GetLine_PackFile);

void BM_GetLine_Fgets(benchmark::State& state) {
    const std::string& path = TextFile();
    char line[256];
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("text did not open");
            return;
        }
        unsigned n = 0;
        while (fgets(line, sizeof line, f))
            ++n;
        fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 50000);
}
BENCHMARK(BM_GetLine_Fgets);

// Keeps one archive per member count, written and opened on first request. The reference returned
// stays valid when further sizes are added, because the map holds pointers and the archives
// themselves do not move.
ZOKArchZOK& Lookup(unsigned n) {
    static std::map<unsigned, std::unique_ptr<ZOKArchZOK>> archives;
    std::unique_ptr<ZOKArchZOK>& a = archives[n];
    if (!a) {
        a.reset(new ZOKArchZOK());
        a->Open(WriteArchive("lookup" + std::to_string(n) + ".zok", n, SmallSize).c_str());
    }
    return *a;
}

std::vector<std::string> Names(unsigned n) {
    std::vector<std::string> names;
    char member[32];
    // A spread of members across the whole directory, and one name that is absent.
    for (unsigned k = 0; k < 64; ++k) {
        // The format must match the one in WriteArchive, or every lookup would miss. The
        // multiplication scatters the picks: for n = 1000, k = 0 gives member00000.dat and k = 1
        // gives member00761.dat.
        snprintf(member, sizeof member, "member%05u.dat", (k * 2654435761u) % n);
        names.push_back(member);
    }
    names.push_back("absent.dat");
    return names;
}

void BM_FindFile(benchmark::State& state) {
    unsigned n = (unsigned)state.range(0);
    ZOKArchZOK& a = Lookup(n);
    std::vector<std::string> names = Names(n);
    // One lookup ahead of the timed loop, so that work done only on a first lookup is not
    // measured.
    a.FindFile("warm the index");
    for (auto _ : state)
        for (const std::string& s : names)
            benchmark::DoNotOptimize(a.FindFile(s.c_str()));
    // Counting single lookups, 65 per iteration, lets the rates of the two archive sizes be
    // compared directly.
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)names.size());
}
BENCHMARK(BM_FindFile)->Arg(1000)->Arg(10000);

// The peer: the first match found by scanning the directory in order.
void BM_FindFile_LinearScan(benchmark::State& state) {
    unsigned n = (unsigned)state.range(0);
    ZOKArchZOK& a = Lookup(n);
    std::vector<std::string> names = Names(n);
    for (auto _ : state) {
        for (const std::string& s : names) {
            // Stays -1 for the absent name, which costs a comparison with all n members; a present
            // one costs its position plus one.
            int found = -1;
            for (unsigned i = 0; i < a.NbFiles(); ++i)
                if (strcmp(a.FileName(i), s.c_str()) == 0) {
                    found = (int)i;
                    break;
                }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)names.size());
}
BENCHMARK(BM_FindFile_LinearScan)->Arg(1000)->Arg(10000);

void BM_FindRes(benchmark::State& state) {
    unsigned n = (unsigned)state.range(0);
    ZOKResFinder finder;
    std::string path = Lookup(n).Name();
    if (!finder.AddSource(path.c_str(), false)) {
        state.SkipWithError("archive did not open");
        return;
    }
    std::vector<std::string> names = Names(n);
    names.pop_back();  // every lookup opens a stream
    for (auto _ : state) {
        for (const std::string& s : names) {
            // The stream found belongs to the caller and is deleted in the same step, so opening
            // and closing are both in the measured time.
            ZOKResFile* f = finder.FindRes(s.c_str());
            benchmark::DoNotOptimize(f);
            delete f;
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)names.size());
}
BENCHMARK(BM_FindRes)->Arg(1000)->Arg(10000);

// The limit of a FindRes that hands out its own stream: opening and closing the file.
void BM_FindRes_FopenOnly(benchmark::State& state) {
    std::string path = Lookup((unsigned)state.range(0)).Name();
    for (auto _ : state) {
        // 64 openings match the 64 names BM_FindRes looks up per iteration once the absent one is
        // dropped.
        for (int k = 0; k < 64; ++k) {
            FILE* f = fopen(path.c_str(), "rb");
            benchmark::DoNotOptimize(f);
            if (f) fclose(f);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 64);
}
BENCHMARK(BM_FindRes_FopenOnly)->Arg(10000);

// Sorting by name an archive whose members are stored in name order (the common case for packed data)
// and the same archive by size (names in random order within each size).
void BM_SortArchive(benchmark::State& state) {
    // This is the archive the lookup benchmarks share. They are registered earlier and so, in the
    // default order, have finished before Sort is called on it.
    ZOKArchZOK& a = Lookup((unsigned)state.range(0));
    int mode = (int)state.range(1);
    for (auto _ : state) {
        a.Sort(mode);
        benchmark::DoNotOptimize(a.GetItem(0)->index);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * a.NbFiles());
}
// Each pair is the member count and the sort mode, read through range(0) and range(1). By size,
// 10,000 members fall into only 48 different values, about 208 members to each.
BENCHMARK(BM_SortArchive)
    ->Args({1000, ZOKFileProvider::SORT_NAME})
    ->Args({10000, ZOKFileProvider::SORT_NAME})
    ->Args({10000, ZOKFileProvider::SORT_SIZE})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
