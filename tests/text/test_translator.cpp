// The translator: language files listed from a directory, loading by index, path and name, strings by id, and
// language files whose tables do not fit.
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ZOKTranslator.h"
#include "testutil.h"

using zoktest::CaptureLog;
using zoktest::TempDir;
using zoktest::WriteAll;
using Bytes = std::vector<unsigned char>;

namespace {

// Appends v low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(Bytes& b, unsigned v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Overwrites four bytes in place, in the same low-byte-first order as Put32. The vector does not
// grow and the index is not checked, so at + 3 must lie inside b.
void Set32(Bytes& b, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

/** A language file: the name field holds name and a zero byte; a null string has length 0. */
struct Lang {
    std::string name;
    std::vector<const char*> strings;
    // A non-zero gap also swaps the two blocks, so a reader has to follow the offsets in the
    // header instead of assuming the table comes next.
    unsigned gap = 0;  // bytes between the header and the data, tables placed after the data
    // 0 writes a file with no name bytes at all; a size equal to the name's length leaves out the
    // zero byte.
    int field = -1;    // name field size when not name + 1
    // Lays out the magic, a length byte, the name field, four 32-bit words (string count, table
    // offset, data offset, data size), then the length table and the string data. Both offsets
    // count from the start of the file.
    Bytes Build() const {
        Bytes b = {'L', 'a', 'n', 'G', 0x55};
        const unsigned n = field >= 0 ? static_cast<unsigned>(field) : static_cast<unsigned>(name.size() + 1);
        // The size is stored in one byte, so n must stay below 256; a larger one would wrap here
        // while the field itself kept its full size.
        b.push_back(static_cast<unsigned char>(n));
        Bytes nm(name.begin(), name.end());
        // Pads with zeros or cuts to exactly n bytes: "Bad" in the default field of 4 gets its
        // zero byte, "ABCDEFG" in a field of 7 gets none.
        nm.resize(n, 0);
        b.insert(b.end(), nm.begin(), nm.end());
        Bytes data, table;
        for (const char* s : strings) {
            // The length includes the zero byte, which keeps an empty string (1) distinct from a
            // null one (0). "ab" counts 3.
            const unsigned len = s ? static_cast<unsigned>(strlen(s) + 1) : 0;
            table.push_back(static_cast<unsigned char>(len));
            table.push_back(static_cast<unsigned char>(len >> 8));
            if (s) data.insert(data.end(), s, s + len);
        }
        // b holds everything before the four words here, and they take 16 bytes. For the name
        // "Bad" the header is 5 + 1 + 4 + 16 = 26 bytes.
        const unsigned header = static_cast<unsigned>(b.size()) + 16;
        // With the name "French", a gap of 7 and 9 bytes of strings, the header is 29 bytes, the
        // data starts at 36 and the table at 45.
        const unsigned dataPos = header + gap, tablePos = gap ? dataPos + static_cast<unsigned>(data.size()) : header;
        Put32(b, static_cast<unsigned>(strings.size()));
        Put32(b, tablePos);
        Put32(b, gap ? dataPos : header + static_cast<unsigned>(table.size()));
        Put32(b, static_cast<unsigned>(data.size()));
        if (gap) {
            // The filler is not zero, so a table wrongly read from here would show lengths of
            // 0xEEEE rather than plausible null strings.
            b.resize(b.size() + gap, 0xEE);
            b.insert(b.end(), data.begin(), data.end());
            b.insert(b.end(), table.begin(), table.end());
        } else {
            b.insert(b.end(), table.begin(), table.end());
            b.insert(b.end(), data.begin(), data.end());
        }
        return b;
    }
};

/** Moves into a directory for the scope. */
class InDir {
  public:
    explicit InDir(const std::string& dir) {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : "/";
        // A constructor cannot use ASSERT_EQ, which returns from the function; a failed chdir is
        // recorded and the test goes on in the old directory.
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    // The working directory belongs to the whole process, so leaving it changed would affect the
    // relative paths of later tests.
    ~InDir() { EXPECT_EQ(chdir(old.c_str()), 0); }

  private:
    std::string old;
};

/** A fresh translator per test. */
class Translator : public ::testing::Test {
  protected:
    // Relies on Singleton() building a new object after the old one is deleted, which the
    // Singleton test checks. Without this, a language loaded in one test would still be there in
    // the next.
    void TearDown() override { delete ZOKTranslator::Singleton(); }
    ZOKTranslator& T() { return *ZOKTranslator::Singleton(); }
    // Writes l under the test directory and returns the full path. The tests create any
    // subdirectory in name first.
    std::string Put(const std::string& name, const Lang& l) {
        const std::string p = dir / name;
        EXPECT_TRUE(WriteAll(p, l.Build()));
        return p;
    }
    TempDir dir;
};

// Collects "name=path" pairs in a set because directory order is not fixed. A set hides
// duplicates, so the count returned by Init is checked separately.
std::set<std::string> Listed(ZOKTranslator& t) {
    std::set<std::string> s;
    for (unsigned i = 0; i < t.GetLangCount(); ++i)
        s.insert(std::string(t.GetLangName(i)) + "=" + t.GetLangFile(i));
    return s;
}

}  // namespace

TEST_F(Translator, Singleton) {
    ZOKTranslator* a = ZOKTranslator::Singleton();
    EXPECT_EQ(ZOKTranslator::Singleton(), a);
    EXPECT_STREQ(a->GetString(3), "String #3");  // nothing loaded
    EXPECT_EQ(a->GetCurName(), nullptr);
    EXPECT_EQ(a->GetCurFile(), nullptr);
    delete a;
    ZOKTranslator* b = ZOKTranslator::Singleton();
    // The new object may reuse the old address, so the test looks at its state instead of
    // comparing pointers.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetLangCount(), 0u);
}

TEST_F(Translator, InitListsLanguageFiles) {
    ASSERT_EQ(mkdir((dir / "lang").c_str(), 0755), 0);
    Put("lang/en.lng", {"English", {"Hello"}});
    // The literal is split because a hex escape takes every hex digit that follows: "\xA7ais"
    // would read the a as part of the escape.
    Put("lang/fr.lng", {"Fran\xC3\xA7"
                        "ais",
                        {"Bonjour"}});
    Put("lang/notes.txt", {"Notes", {"x"}});
    // Its content is a valid language file, so nothing but the leading dot can keep it out of the
    // list.
    Put("lang/.hidden.lng", {"Hidden", {"x"}});
    Put("lang/noname.lng", {"", {"x"}, 0, 0});
    ASSERT_EQ(mkdir((dir / "lang/sub.lng").c_str(), 0755), 0);
    // The explicit length of 9 is needed because the zero byte inside would end a plain C string
    // after "LanX".
    ASSERT_TRUE(WriteAll(dir / "lang/bad.lng", std::string("LanX\0\3abc", 9)));
    ASSERT_TRUE(WriteAll(dir / "lang/tiny.lng", std::string("LanG")));

    EXPECT_EQ(T().Init((dir / "lang").c_str(), ".lng"), 2u);
    EXPECT_TRUE(T().IsInitialised());
    const std::string base = dir / "lang/";
    EXPECT_EQ(Listed(T()), (std::set<std::string>{"English=" + base + "en.lng",
                                                  "Fran\xC3\xA7"
                                                  "ais=" +
                                                      base + "fr.lng"}));
    EXPECT_EQ(T().GetLangName(2), nullptr);
    EXPECT_EQ(T().GetLangFile(2), nullptr);

    EXPECT_EQ(T().Init((dir / "lang").c_str(), nullptr), 3u);  // notes.txt is a language file too
    // This suffix has 18 characters, more than any name in the directory, so matching from the end
    // must not run past the start of a name.
    EXPECT_EQ(T().Init((dir / "lang").c_str(), "lang/en.lng.longer"), 0u);
    // An Init that finds nothing also ends the initialised state left by the earlier successful
    // ones.
    EXPECT_FALSE(T().IsInitialised());
    EXPECT_EQ(T().Init((dir / "lang/sub.lng").c_str(), nullptr), 0u);
    EXPECT_EQ(T().Init(nullptr, nullptr), 0u);
    EXPECT_EQ(T().Init("", nullptr), 0u);
}

// Relative directories start from the working directory; the path always ends with '/'.
TEST_F(Translator, InitPaths) {
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "a/b").c_str(), 0755), 0);
    Put("a/b/en.lng", {"English", {"Hi"}});
    Put("a/de.lng", {"Deutsch", {"Hallo"}});
    InDir in(dir / "a/b");
    // Only a bare "." or ".." is resolved here; "../b" is joined to the working directory as
    // written, so its ".." stays in the path.
    const char* cases[][2] = {{".", "a/b/en.lng"}, {"..", "a/de.lng"}, {"../b", "a/b/../b/en.lng"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        ASSERT_EQ(T().Init(c[0], ".lng"), 1u);
        EXPECT_EQ(std::string(T().GetLangFile(0)), dir / c[1]);
    }
    // A directory that already ends in '/' must not get a second one.
    EXPECT_EQ(T().Init((dir / "a/").c_str(), ".lng"), 1u);
    EXPECT_EQ(std::string(T().GetLangFile(0)), dir / "a/de.lng");
}

TEST_F(Translator, LoadAndStrings) {
    ASSERT_EQ(mkdir((dir / "lang").c_str(), 0755), 0);
    Put("lang/en.lng", {"English", {"zero", nullptr, "", "three", "four"}});
    Put("lang/fr.lng", {"French", {"zéro", "un"}, 7});  // tables after the data, not right after the header
    ASSERT_EQ(T().Init((dir / "lang").c_str(), ".lng"), 2u);
    // The listing order may differ between file systems, so the index of English is looked up.
    const unsigned en = strcmp(T().GetLangName(0), "English") == 0 ? 0 : 1;

    ASSERT_TRUE(T().Load(nullptr, en));
    EXPECT_EQ(T().GetStringCount(), 5u);
    EXPECT_STREQ(T().GetString(0), "zero");
    EXPECT_EQ(T().GetString(1), nullptr);
    EXPECT_STREQ(T().GetString(2), "");
    EXPECT_STREQ(T().GetString(4), "four");
    EXPECT_STREQ(T().GetString(5), "String #5");
    EXPECT_STREQ(T().GetString(0xFFFFFFFFu), "String #-1");
    EXPECT_STREQ(T().GetCurName(), "English");
    EXPECT_EQ(T().GetCurIndex(), static_cast<int>(en));
    EXPECT_EQ(std::string(T().GetCurFile()), dir / "lang/en.lng");
    // Index 2 is one past the last language; a refused load must leave the current one in place.
    EXPECT_FALSE(T().Load(nullptr, 2));
    EXPECT_STREQ(T().GetString(0), "zero");  // still loaded

    EXPECT_FALSE(T().LoadName("english"));
    EXPECT_FALSE(T().LoadName(nullptr));
    ASSERT_TRUE(T().LoadName("French"));
    EXPECT_STREQ(T().GetString(0), "zéro");
    EXPECT_STREQ(T().GetString(1), "un");
    EXPECT_STREQ(T().GetCurName(), "French");

    // By path: relative to the working directory; a listed file found ignoring case sets the index.
    ASSERT_EQ(link((dir / "lang/en.lng").c_str(), (dir / "lang/EN.LNG").c_str()), 0);
    {
        InDir in(dir.Path());
        ASSERT_TRUE(T().Load("lang/EN.LNG"));
    }
    // The path keeps the spelling that was asked for, made absolute, while the index points to the
    // listed en.lng.
    EXPECT_EQ(std::string(T().GetCurFile()), dir / "lang/EN.LNG");
    EXPECT_EQ(T().GetCurIndex(), static_cast<int>(en));
    Put("other.lng", {"Other name", {"o"}});
    ASSERT_TRUE(T().Load((dir / "other.lng").c_str()));
    EXPECT_EQ(T().GetCurIndex(), -1);
    EXPECT_STREQ(T().GetCurName(), "Other name");  // read from the file
    EXPECT_FALSE(T().Load((dir / "missing.lng").c_str()));
    EXPECT_FALSE(T().Load(""));
    EXPECT_STREQ(T().GetString(0), "o");

    // A new Init unloads the language.
    T().Init((dir / "lang").c_str(), ".lng");
    EXPECT_EQ(T().GetCurFile(), nullptr);
    EXPECT_STREQ(T().GetString(0), "String #0");
}

// Tables outside the file are refused before the current language goes; strings that leave the data block or
// lack their zero byte read as missing.
TEST_F(Translator, DamagedFiles) {
    const std::string good = Put("good.lng", {"Good", {"kept"}});
    ASSERT_TRUE(T().Load(good.c_str()));
    const Bytes base = Lang{"Bad", {"ab", "cd"}}.Build();
    const size_t h = 6 + 4;  // the four header words follow the name field "Bad\0"
    // Value replaces the header word at offset at. The intact file is 36 bytes: header 26, table
    // 4, data 6. Sums need more than 32 bits: 0x7FFFFFFF entries of 2 bytes plus the offset 26
    // would wrap to 24 and seem to fit. The last case starts the table at 33, inside the file, and
    // ends it at 37.
    struct Case {
        const char* what;
        size_t at;
        unsigned value;
    } refused[] = {
        {"count past the file", h, 0x7FFFFFFF},
        {"table offset past the file", h + 4, 0xFFFFFFF0},
        {"data offset past the file", h + 8, 1000},
        {"data size past the file", h + 12, 0xFFFFFFFF},
        {"table end past the file", h + 4, static_cast<unsigned>(base.size()) - 3},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Starting from a fresh copy keeps the damage to one word per case.
        Bytes b = base;
        Set32(b, c.at, c.value);
        ASSERT_TRUE(WriteAll(dir / "bad.lng", b));
        EXPECT_FALSE(T().Load((dir / "bad.lng").c_str()));
        EXPECT_STREQ(T().GetString(0), "kept");
        EXPECT_STREQ(T().GetCurName(), "Good");
    }
    // 20 bytes end in the middle of the third header word, which covers bytes 18 to 21.
    ASSERT_TRUE(WriteAll(dir / "cut.lng", Bytes(base.begin(), base.begin() + 20)));
    EXPECT_FALSE(T().Load((dir / "cut.lng").c_str()));
    EXPECT_STREQ(T().GetString(0), "kept");

    // Lengths that overrun the data block, or a string whose last byte is not zero.
    Bytes b = Lang{"Bad", {"ab", "cd", "ef"}}.Build();
    const size_t table = 6 + 4 + 16;
    // The data is "ab\0cd\0ef\0", 9 bytes. String 1 now covers bytes 3 to 6 and ends in 'e';
    // string 2 therefore starts at 7 and its 3 bytes would end at 10.
    b[table + 2] = 4;  // "cd" claims 4 bytes: "cd\0e", not terminated
    ASSERT_TRUE(WriteAll(dir / "len.lng", b));
    ASSERT_TRUE(T().Load((dir / "len.lng").c_str()));
    EXPECT_STREQ(T().GetString(0), "ab");
    EXPECT_EQ(T().GetString(1), nullptr);
    EXPECT_EQ(T().GetString(2), nullptr);  // starts inside "ef" and ends past the block
    // A length of 65535 puts the end of string 1, and so the start of string 2, far past the
    // block.
    b[table + 2] = 0xFF, b[table + 3] = 0xFF;
    ASSERT_TRUE(WriteAll(dir / "len.lng", b));
    ASSERT_TRUE(T().Load((dir / "len.lng").c_str()));
    EXPECT_EQ(T().GetString(1), nullptr);
    EXPECT_EQ(T().GetString(2), nullptr);

    // A name that fills its field without a zero byte.
    Lang full{"ABCDEFG", {"s"}};
    full.field = 7;
    ASSERT_TRUE(WriteAll(dir / "full.lng", full.Build()));
    // The result is a zero-terminated copy that the caller releases with delete[].
    char* name = T().CheckLang((dir / "full.lng").c_str());
    EXPECT_STREQ(name, "ABCDEFG");
    delete[] name;
    ASSERT_TRUE(T().Load((dir / "full.lng").c_str()));
    EXPECT_STREQ(T().GetCurName(), "ABCDEFG");
    EXPECT_STREQ(T().GetString(0), "s");
    EXPECT_EQ(T().CheckLang((dir / "nothing").c_str()), nullptr);
}

TEST_F(Translator, PrintInfo) {
    EXPECT_EQ(CaptureLog([&] { T().PrintInfo(true); }), "No file loaded.\n");
    ASSERT_EQ(mkdir((dir / "l").c_str(), 0755), 0);
    Put("l/en.lng", {"English", {"one", nullptr}});
    ASSERT_EQ(T().Init((dir / "l").c_str(), nullptr), 1u);
    ASSERT_TRUE(T().Load(nullptr, 0));
    const std::string file = dir / "l/en.lng";
    EXPECT_EQ(CaptureLog([&] { T().PrintInfo(true); }),
              "Path : " + dir.Path() + "/l/\nFiles:\n-[0] English (" + file + ")\nLang file : " + file +
                  "\nLanguage  : English\nStrings   : 2\nStrings:\n-[0] one\n-[1] \n");
    // Dropping the list does not unload the language: the file and the string count are still
    // printed, but the language name comes out empty.
    T().DeleteFileArray();
    EXPECT_EQ(CaptureLog([&] { T().PrintInfo(false); }), "Lang file : " + file + "\nLanguage  : \nStrings   : 2\n");
    char* part = T().StrCopy("abcdef", 2, 3);
    EXPECT_STREQ(part, "cde");
    delete[] part;
    // The count is limited to what is left of the text. Added to the start in 32 bits it would
    // wrap: 4 + 0xFFFFFFFF gives 3.
    part = T().StrCopy("abcdef", 4, 0xFFFFFFFFu);
    EXPECT_STREQ(part, "ef");
    delete[] part;
    // Nothing to copy gives null, not an empty string.
    EXPECT_EQ(T().StrCopy("abc", 0, 0), nullptr);
    EXPECT_EQ(T().StrCopy("", 0, 5), nullptr);
    EXPECT_TRUE(T().IsAbsolute("/x"));
    EXPECT_FALSE(T().IsAbsolute("x"));
    EXPECT_FALSE(T().IsAbsolute(nullptr));
}
