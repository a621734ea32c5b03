// Name lookups of the configuration table and the resource manager over 1,000 names, beside std::map lookups of
// the same names; reading a 1,000-line configuration file beside reading its bytes with fread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ZOKConfigMgr.h"
#include "ZOKLog.h"
#include "ZOKResFinder.h"
#include "ZOKResMgr.h"
#include "ZOKResource.h"

namespace {

// Both the number of names and the modulus of the stride in the lookup loops: k steps by 7, which
// shares no factor with 1000, so it runs 0, 7, ... 994, 1 and meets every name once per 1,000
// iterations. A count divisible by 7 would leave most names unvisited.
const int NAMES = 1000;

std::vector<std::string> Names() {
    std::vector<std::string> v;
    for (int i = 0; i < NAMES; ++i) {
        char name[32];
        // The multiplier is odd, so the products differ modulo 2^32 and no name occurs twice: 0
        // gives param_00000000, 1 gives param_9e3779b1.
        snprintf(name, sizeof name, "param_%08x", static_cast<unsigned>(i) * 2654435761u);
        v.push_back(name);
    }
    return v;
}

// Makes std::map order and match names without regard to case.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

class Nothing : public ZOKResource {
  public:
    unsigned MemoryUsed() const override { return 0; }
    bool Load(ZOKResFile&, int) override { return false; }
    bool Save(ZOKResFile&, int) override { return false; }
};

void BM_Config_GetValue(benchmark::State& state) {
    const auto names = Names();
    ZOKConfigMgr cfg(4);
    for (int i = 0; i < NAMES; ++i)
        cfg.AddParameter(names[i].c_str(), CFG_INT, ZOKConfigMgr::CfgValue::Int(i));
    // The table is filled before the timed loop, so only GetValue is measured.
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cfg.GetValue(names[k].c_str(), CFG_INT).i);
        k = (k + 7) % NAMES;
    }
}

void BM_Map_FindNoCase(benchmark::State& state) {
    const auto names = Names();
    std::map<std::string, int, NoCase> map;
    for (int i = 0; i < NAMES; ++i)
        map[names[i]] = i;
    size_t k = 0;
    for (auto _ : state) {
        // The result of find needs no check against end(), as each key looked up was inserted
        // above.
        benchmark::DoNotOptimize(map.find(names[k])->second);
        k = (k + 7) % NAMES;
    }
}

void BM_ResMgr_GetRelease(benchmark::State& state) {
    const auto names = Names();
    ZOKResFinder finder;
    ZOKResMgr mgr(finder);
    for (const auto& n : names)
        mgr.Add(ZOKResMgr::RES_TEXT, n.c_str(), new Nothing);
    size_t k = 0;
    for (auto _ : state) {
        ZOKResource* r = mgr.Get(names[k].c_str());
        mgr.Release(names[k].c_str());
        benchmark::DoNotOptimize(r);
        k = (k + 7) % NAMES;
    }
}

void BM_Map_FindTwice(benchmark::State& state) {
    const auto names = Names();
    std::map<std::string, unsigned> map;
    for (const auto& n : names)
        map[n] = 1;
    size_t k = 0;
    for (auto _ : state) {
        // Two searches per iteration, one up and one down, stand against the Get and Release pair;
        // the count is back at 1 afterwards.
        ++map.find(names[k])->second;
        --map.find(names[k])->second;
        k = (k + 7) % NAMES;
    }
}

// A configuration file of 1,000 "name value" lines, written once.
const std::string& ConfigFile() {
    static std::string path;
    if (path.empty()) {
        // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
        // X characters.
        char tmpl[] = "/tmp/zokbench_cfg.XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) abort();
        close(fd);
        path = tmpl;
        FILE* f = fopen(tmpl, "w");
        const auto names = Names();
        for (int i = 0; i < NAMES; ++i)
            fprintf(f, "%s %d\n", names[i].c_str(), i * 31);
        fclose(f);
        // The handler runs before path is destroyed, since path was constructed before the handler
        // was registered.
        atexit([] { unlink(path.c_str()); });
    }
    return path;
}

void BM_Config_ParseFile(benchmark::State& state) {
    const auto names = Names();
    ZOKConfigMgr cfg(NAMES);
    // Every name in the file is declared beforehand, so each line has its parameter in the table.
    for (int i = 0; i < NAMES; ++i)
        cfg.AddParameter(names[i].c_str(), CFG_INT, ZOKConfigMgr::CfgValue::Int(0));
    const std::string& path = ConfigFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(cfg.ParseFile(path.c_str()));
}

void BM_Fread_ConfigFile(benchmark::State& state) {
    const std::string& path = ConfigFile();
    // A line takes at most 21 bytes, so the file stays under 21,000 bytes: the first fread gets it
    // whole and the second returns 0.
    std::vector<char> buf(1 << 16);
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "r");
        size_t n = 0, got;
        while ((got = fread(buf.data(), 1, buf.size(), f)) > 0)
            n += got;
        fclose(f);
        benchmark::DoNotOptimize(n);
    }
}

}  // namespace

BENCHMARK(BM_Config_GetValue);
BENCHMARK(BM_Map_FindNoCase);
BENCHMARK(BM_ResMgr_GetRelease);
BENCHMARK(BM_Map_FindTwice);
BENCHMARK(BM_Config_ParseFile);
BENCHMARK(BM_Fread_ConfigFile);

int main(int argc, char** argv) {
    // Set before any benchmark runs, which is why main is written out here.
    ZOK::SetLogLevel(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
