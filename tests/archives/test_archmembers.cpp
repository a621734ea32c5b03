// Member windows of both formats: empty members, the descriptor the windows of one archive share, and windows
// that outlive edits of the archive or the archive object itself.
#include <memory>
#include <string>

#include "ZOKResFinder.h"
#include "archtest.h"

using namespace archtest;
using zoktest::TempDir;

namespace {

struct Format {
    const char* name;
    bool pak;
};
const Format FORMATS[] = {{"ZOKA", false}, {"PAK", true}};

// "a" 10 bytes, "empty" 0 bytes, "b" 5 bytes and "last" 0 bytes, the last one ending where the data ends.
std::vector<PakMember> WithEmpties() {
    return {{"a", Content(10, 1)}, {"empty", Bytes()}, {"b", Content(5, 2)}, {"last", Bytes()}};
}

std::string WriteArchive(const TempDir& t, const Format& f, const std::vector<PakMember>& m) {
    std::string path = t / (f.pak ? "data.pak" : "data.zok");
    std::vector<size_t> order;
    for (size_t i = 0; i < m.size(); ++i)
        order.push_back(i);
    WriteFile(path, f.pak ? WritePak(m, order, false) : WriteZoka(m, 1234));
    return path;
}

}  // namespace

TEST(ArchMembers, EmptyMembersOpenAsEmptyStreams) {
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        TempDir t;
        std::unique_ptr<ZOKArchive> a(ZOKArchive::OpenArchive(WriteArchive(t, f, WithEmpties()).c_str()));
        ASSERT_TRUE(a);
        for (const char* name : {"empty", "last"}) {
            SCOPED_TRACE(name);
            std::unique_ptr<ZOKResFile> s(a->OpenFile(name));
            ASSERT_TRUE(s);
            EXPECT_EQ(ZOKResFile::STATE_OK, s->GetState());
            EXPECT_STREQ(name, s->GetName());
            EXPECT_EQ(0u, s->GetPos());
            EXPECT_TRUE(s->Eof());
            unsigned char byte = 0x5A;
            EXPECT_EQ(0u, s->Read(&byte, 1));
            EXPECT_EQ(0x5A, byte);
            char line[8];
            EXPECT_EQ(0u, s->GetLine(line, sizeof line));
            EXPECT_FALSE(s->Seek(0, 0));  // no byte to stand on
            s->SeekStart();
            EXPECT_EQ(ZOKResFile::STATE_OK, s->GetState());
        }
        // The neighbours of an empty member keep their bytes.
        EXPECT_EQ(Content(10, 1), ReadMember(*a, 0));
        EXPECT_EQ(Content(5, 2), ReadMember(*a, 2));
    }
}

TEST(ArchMembers, EmptyMemberBeyondTheFileStaysClosed) {
    TempDir t;
    Bytes file = WritePak({{"x", Content(4, 1)}, {"ghost", Bytes()}}, {0, 1}, false);
    file[12 + 4 + 64 + 56] = 0xFF;  // ghost's start, far past the end
    std::string path = t / "bad.pak";
    WriteFile(path, file);
    std::unique_ptr<ZOKArchive> a(ZOKArchive::OpenArchive(path.c_str()));
    ASSERT_TRUE(a);
    EXPECT_EQ(nullptr, a->OpenFile("ghost"));
    EXPECT_EQ(Content(4, 1), ReadMember(*a, 0));
}

// The finder takes an archive's empty member instead of falling through to a later source.
TEST(ArchMembers, FinderFindsEmptyMembers) {
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        TempDir t;
        std::string arc = WriteArchive(t, f, WithEmpties());
        ASSERT_TRUE(zoktest::WriteAll(t / "empty", "not empty", 9));
        ZOKResFinder finder;
        ASSERT_TRUE(finder.AddSource(arc.c_str(), false));
        ASSERT_TRUE(finder.AddSource(t.Path().c_str(), false));
        std::unique_ptr<ZOKResFile> s(finder.FindRes("empty"));
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->Eof());
        EXPECT_EQ(Bytes(), ReadStream(s.get()));
    }
}

// Windows share the archive's descriptor yet keep their own positions, outlive the archive object, and keep
// reading the file they were opened on when a rebuild replaces it; windows opened after an edit see the edit.
TEST(ArchMembers, WindowsOutliveEditsAndTheArchive) {
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        TempDir t;
        std::vector<PakMember> m = {{"one", Content(3000, 1)}, {"two", Content(5000, 2)}, {"three", Content(700, 3)}};
        std::string arc = WriteArchive(t, f, m);
        std::unique_ptr<ZOKArchive> a(ZOKArchive::OpenArchive(arc.c_str()));
        ASSERT_TRUE(a);
        std::unique_ptr<ZOKResFile> one(a->OpenFile("one")), two(a->OpenFile("two"));
        ASSERT_TRUE(one && two);
        // Interleaved reads of two windows, small (buffered) and large.
        Bytes got1, got2;
        unsigned char buf[4500];
        for (unsigned n : {7u, 4500u, 1u, 300u}) {
            unsigned k = one->Read(buf, n);
            got1.insert(got1.end(), buf, buf + k);
            k = two->Read(buf, n);
            got2.insert(got2.end(), buf, buf + k);
        }
        EXPECT_EQ(Content(3000, 1), got1);
        EXPECT_EQ(Bytes(m[1].data.begin(), m[1].data.begin() + 4808), got2);

        // Removing "one" rebuilds the file under a new inode; the open window of "two" still reads its bytes.
        ASSERT_TRUE(two->Seek(4000, 0));
        ASSERT_TRUE(a->RemoveFile(0));
        EXPECT_EQ(Bytes(m[1].data.begin() + 4000, m[1].data.end()), ReadStream(two.get()));
        ASSERT_TRUE(SameAsFile(*a));
        EXPECT_EQ(Content(5000, 2), ReadMember(*a, 0));
        EXPECT_EQ(Content(700, 3), ReadMember(*a, 1));

        // Added in place: a window opened afterwards reaches the new bytes.
        std::string src = t / "four";
        WriteFile(src, Content(2000, 4));
        ASSERT_EQ(2, a->AddFile(src.c_str(), nullptr));
        EXPECT_EQ(Content(2000, 4), ReadMember(*a, 2));

        std::unique_ptr<ZOKResFile> three(a->OpenFile("three"));
        a.reset();
        ASSERT_TRUE(three);
        EXPECT_EQ(Content(700, 3), ReadStream(three.get()));
    }
}
