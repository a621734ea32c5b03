// The resource finder over directories and archives.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ZOKArchOpen.h"
#include "ZOKLog.h"
#include "ZOKResFile.h"
#include "ZOKResFinder.h"
#include "testutil.h"

using zoktest::ReadAll;
using zoktest::TempDir;

namespace {

// Reads from the stream's current position in pieces of up to 256 bytes until Read gives 0; the
// caller still owns f.
std::string ReadText(ZOKResFile* f) {
    std::string s;
    char buf[256];
    unsigned n;
    while ((n = f->Read(buf, sizeof buf)) > 0)
        s.append(buf, n);
    return s;
}

// Opens name through the finder and returns its text, or "<null>".
std::string Find(const ZOKResFinder& f, const char* name) {
    ZOKResFile* r = f.FindRes(name);
    if (!r) return "<null>";
    std::string s = ReadText(r);
    delete r;
    return s;
}

// An archive holding files with the given names and texts.
std::string MakeArchive(const TempDir& t, const std::string& arcName, bool pak,
                        const std::vector<std::pair<std::string, std::string>>& files) {
    std::string arc = t / arcName;
    ZOKArchZOK z;
    ZOKArchPAK p;
    // Both archive objects exist, but the one chosen by pak is used through the base reference.
    // They are destroyed on return, before the caller opens the path.
    ZOKArchive& a = pak ? static_cast<ZOKArchive&>(p) : static_cast<ZOKArchive&>(z);
    EXPECT_TRUE(a.Create(arc.c_str()));
    for (const auto& f : files) {
        // Two archives built in one directory may reuse a source name, as title.txt does, so
        // AddFile has to take the contents during the call.
        std::string src = t / ("src-" + f.first);
        zoktest::WriteAll(src, f.second);
        EXPECT_GE(a.AddFile(src.c_str(), f.first.c_str()), 0);
    }
    return arc;
}

// Returns what PrintInfo logs at the given level, then puts the old level back so that later tests
// are unaffected.
std::string CaptureLog(const ZOKResFinder& f, const TempDir& t, unsigned atLevel = 100) {
    std::string path = t / "log.txt";
    unsigned level = ZOK::GetLogLevel();
    ZOK::SetLogLevel(atLevel);
    ZOK::SetLogTarget(2, path.c_str());
    f.PrintInfo();
    // Closing the log first gets any buffered text into the file before ReadAll opens it.
    ZOK::CloseLog();
    ZOK::SetLogLevel(level);
    std::vector<unsigned char> b = ReadAll(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

// The text of title.txt differs in each source that holds it, so the text returned tells which
// source answered.
TEST(ResFinder, FirstSourceWinsAndAFrontDirectoryOverridesAnArchive) {
    TempDir t;
    std::string arc = MakeArchive(t, "data.zok", false, {{"title.txt", "from archive"}, {"only.txt", "archive only"}});
    std::string pak = MakeArchive(t, "last.pak", true, {{"title.txt", "from pak"}, {"deep.txt", "in the last source"}});
    std::string dir = t / "override";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    zoktest::WriteAll(dir + "/title.txt", std::string("from directory"));

    ZOKResFinder f;
    EXPECT_EQ("<null>", Find(f, "title.txt"));  // no sources
    ASSERT_TRUE(f.AddSource(arc.c_str(), false));
    ASSERT_TRUE(f.AddSource(pak.c_str(), false));
    EXPECT_EQ("from archive", Find(f, "title.txt"));
    EXPECT_EQ("in the last source", Find(f, "deep.txt"));
    // The flag puts the directory ahead of both archives, so title.txt now comes from it, while
    // only.txt, absent there, still falls through to data.zok.
    ASSERT_TRUE(f.AddSource(dir.c_str(), true));
    EXPECT_EQ(3u, f.NbSources());
    EXPECT_EQ("from directory", Find(f, "title.txt"));
    EXPECT_EQ("archive only", Find(f, "only.txt"));
    EXPECT_EQ("<null>", Find(f, "missing.txt"));
    EXPECT_EQ("<null>", Find(f, ""));
    EXPECT_EQ(nullptr, f.FindRes(nullptr));
}

TEST(ResFinder, SourcesAreAddedOnceAndBadOnesRefused) {
    TempDir t;
    std::string arc = MakeArchive(t, "a.zok", false, {{"x", "1"}});
    ZOKResFinder f;
    EXPECT_TRUE(f.AddSource(t.Path().c_str(), false));
    EXPECT_TRUE(f.AddSource(t.Path().c_str(), true));  // same absolute path: already there
    EXPECT_EQ(1u, f.NbSources());
    EXPECT_TRUE(f.AddSource(arc.c_str(), false));
    EXPECT_TRUE(f.AddSource(arc.c_str(), false));
    EXPECT_EQ(2u, f.NbSources());
    EXPECT_EQ(0, f.FindSource(t.Path().c_str()));
    EXPECT_EQ(1, f.FindSource(arc.c_str()));
    // A bare file name does not match the full path under which the archive was added.
    EXPECT_EQ(-1, f.FindSource("a.zok"));
    EXPECT_EQ(-1, f.FindSource(""));
    EXPECT_EQ(-1, f.FindSource(nullptr));

    zoktest::WriteAll(t / "plain.txt", std::string("not an archive"));
    // The explicit length keeps the zero bytes; built from the pointer alone, the string would end
    // at the first of them.
    zoktest::WriteAll(t / "bad.zok", std::string("ZOKA\x0b\0\0\0\x01\0\0\0", 12));
    EXPECT_FALSE(f.AddSource((t / "missing").c_str(), false));
    EXPECT_FALSE(f.AddSource((t / "plain.txt").c_str(), false));
    EXPECT_FALSE(f.AddSource((t / "bad.zok").c_str(), false));
    EXPECT_FALSE(f.AddSource("", false));
    EXPECT_FALSE(f.AddSource(nullptr, false));
    EXPECT_EQ(2u, f.NbSources());
}

// A stream from FindRes stays readable after RemoveSource drops its archive, and the test still
// has to delete it.
TEST(ResFinder, StreamsOutliveTheirRemovedSource) {
    TempDir t;
    std::string arc = MakeArchive(t, "a.pak", true, {{"x.txt", "kept after removal"}});
    ZOKResFinder f;
    ASSERT_TRUE(f.AddSource(arc.c_str(), false));
    ZOKResFile* r = f.FindRes("x.txt");
    ASSERT_NE(nullptr, r);
    EXPECT_FALSE(f.RemoveSource("nothing"));
    EXPECT_TRUE(f.RemoveSource(arc.c_str()));
    EXPECT_EQ(0u, f.NbSources());
    EXPECT_FALSE(f.RemoveSource(arc.c_str()));
    EXPECT_EQ("kept after removal", ReadText(r));
    delete r;
    EXPECT_EQ("<null>", Find(f, "x.txt"));
}

TEST(ResFinder, PrintInfoListsSourcesInSearchOrder) {
    TempDir t;
    ZOKResFinder f;
    EXPECT_EQ("Resource Finder sources (0):\nnone.\n", CaptureLog(f, t));
    // The same log.txt is used again, so an empty result also shows that the text of the previous
    // capture is not kept.
    EXPECT_EQ("", CaptureLog(f, t, 99));  // an ordinary log line
    std::string arc = MakeArchive(t, "a.zok", false, {{"x", "1"}});
    ASSERT_TRUE(f.AddSource(arc.c_str(), false));
    std::string sub = t / "sub";
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    ASSERT_TRUE(f.AddSource(sub.c_str(), true));
    // The directory was added at the front, so it is listed before the older archive. Its name is
    // taken from the finder here and compared with the real path separately below.
    EXPECT_EQ("Resource Finder sources (2):\n- " + std::string(f.GetSource(0)->Name()) + "\n- " + arc + "\n",
              CaptureLog(f, t));
    EXPECT_EQ(sub, std::string(f.GetSource(0)->Name()));
}

TEST(ResFinder, LookupsInALargeArchiveFindEveryMember) {
    // Many members, some names repeated: the earlier member always wins.
    TempDir t;
    std::string arc = t / "big.zok";
    {
        ZOKArchZOK a;
        ASSERT_TRUE(a.Create(arc.c_str()));
        for (int i = 0; i < 300; ++i) {
            // 300 members share 250 names: member 260 repeats res10.dat, and the lookup below must
            // give v10, not v260.
            std::string name = "res" + std::to_string(i % 250) + ".dat";
            std::string src = t / "src";
            zoktest::WriteAll(src, "v" + std::to_string(i));
            // A repeated name still gets an index of its own: member 250 is res0.dat again, yet
            // AddFile returns 250.
            ASSERT_EQ(i, a.AddFile(src.c_str(), name.c_str()));
        }
    }
    ZOKResFinder f;
    ASSERT_TRUE(f.AddSource(arc.c_str(), false));
    for (int i = 0; i < 250; ++i) {
        std::string name = "res" + std::to_string(i) + ".dat";
        EXPECT_EQ("v" + std::to_string(i), Find(f, name.c_str()));
    }
    EXPECT_EQ("<null>", Find(f, "res250.dat"));
}
