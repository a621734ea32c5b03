// Disk file streams: open modes, the state machine, line readers, typed readers and writers.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "ZOKFile.h"
#include "ZOKLog.h"
#include "testutil.h"

using zoktest::ReadAll;
using zoktest::TempDir;
using zoktest::WriteAll;

namespace {

// Built from the iterators, so zero bytes in the file are kept and count in comparisons.
std::string Text(const std::string& path) {
    std::vector<unsigned char> v = ReadAll(path);
    return std::string(v.begin(), v.end());
}

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

/** Sends the log to a file at the given level while alive; Output() returns what was printed. */
class LogCapture {
  public:
    // The old level is saved in the initializer list, before the body changes it. log.txt lies
    // inside dir, so dir has to be declared before the capture and outlive it.
    LogCapture(const TempDir& dir, unsigned level) : m_path(dir / "log.txt"), m_level(ZOK::GetLogLevel()) {
        ZOK::SetLogTarget(2, m_path.c_str());
        ZOK::SetLogLevel(level);
    }
    ~LogCapture() { Stop(); }
    // Ends the capture before reading the file, so messages logged afterwards are not part of any
    // later result.
    std::string Output() {
        Stop();
        return Text(m_path);
    }

  private:
    // Runs twice when Output() has been called, the second time from the destructor. The check on
    // the target leaves alone a target that is no longer the file; setting the level again is
    // harmless.
    void Stop() {
        if (ZOK::GetLogTarget() == 2) ZOK::SetLogTarget(0, nullptr);
        ZOK::SetLogLevel(m_level);
    }
    std::string m_path;
    unsigned m_level;
};

}  // namespace

TEST(ZOKFile, ConstructedClosed) {
    ZOKFile f;
    EXPECT_EQ(f.GetMode(), 0u);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_CLOSED);
    EXPECT_EQ(f.GetName(), nullptr);
    // Without a stream there is no end to be at, so the answer is false although reads return 0.
    EXPECT_FALSE(f.Eof());  // no stream
    EXPECT_EQ(f.GetPos(), 0u);
    EXPECT_FALSE(f.Seek(0, 0));
    char b[4];
    EXPECT_EQ(f.Read(b, 4), 0u);
    EXPECT_EQ(f.Write("x", 1), 0u);
    EXPECT_EQ(f.GetLine(b, 4, '\n'), 0u);
    // Flush and Close on a closed stream do nothing and leave the state at STATE_CLOSED.
    f.Flush();
    f.Close();
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_CLOSED);
}

TEST(ZOKFile, NullOrEmptyNameChangesNothing) {
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir / "a", std::string("abc")));
    ZOKFile f((dir / "a").c_str(), ZOKResFile::READ);
    ASSERT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    // A null or empty name is turned down before the open stream is touched, so the file stays
    // open and readable. A failure with a real name, in contrast, closes the old file and records
    // the new name.
    EXPECT_FALSE(f.Open(nullptr, ZOKResFile::READ));
    EXPECT_FALSE(f.Open("", ZOKResFile::READ));
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    EXPECT_STREQ(f.GetName(), (dir / "a").c_str());
    EXPECT_EQ(f.Read8(), 'a');

    ZOKFile closed(nullptr, ZOKResFile::READ);
    EXPECT_EQ(closed.GetState(), ZOKResFile::STATE_CLOSED);
}

// Reopening under the stream's own name, whose buffer the open replaces.
TEST(ZOKFile, ReopenWithOwnName) {
    TempDir dir;
    const std::string path = dir / "a";
    ASSERT_TRUE(WriteAll(path, std::string("abc")));
    ZOKFile f(path.c_str(), ZOKResFile::READ);
    EXPECT_EQ(f.Read8(), 'a');
    // The steps run in sequence on one object. A failed open keeps the name, which is what lets
    // the next step pass GetName() again. The third step fails because CREATE refuses the existing
    // file, and the last opens it for update without emptying it.
    struct Step {
        unsigned mode, state;
    } steps[] = {{ZOKResFile::READ, ZOKResFile::STATE_OK},
                 {0, ZOKResFile::STATE_BAD_MODE},
                 {ZOKResFile::WRITE | ZOKResFile::CREATE, ZOKResFile::STATE_OPEN_ERROR},
                 {ZOKResFile::READ | ZOKResFile::WRITE, ZOKResFile::STATE_OK}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mode);
        // The argument points into the object's own name, so Open has to keep the text valid while
        // it replaces the name.
        EXPECT_EQ(f.Open(f.GetName(), s.mode), s.state == ZOKResFile::STATE_OK);
        EXPECT_EQ(f.GetState(), s.state);
        EXPECT_STREQ(f.GetName(), path.c_str());
    }
    EXPECT_EQ(f.Read8(), 'a');  // from the start again
    EXPECT_EQ(Text(path), "abc");
}

TEST(ZOKFile, FailedOpenKeepsErrno) {
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir / "f", std::string("x")));
    // Logging does its own I/O between the failed call and the return, which could overwrite
    // errno. Level 200 makes sure that the message is really written.
    LogCapture log(dir, 200);  // the debug message is printed, errno survives it
    struct Case {
        std::string path;
        unsigned mode;
        int error;
    } cases[] = {{dir / "missing", ZOKResFile::READ, ENOENT},
                 {dir / "f", ZOKResFile::WRITE | ZOKResFile::CREATE, EEXIST},
                 {dir / "no/such", ZOKResFile::READ | ZOKResFile::WRITE, ENOENT},
                 {dir.Path(), ZOKResFile::WRITE, EISDIR},
                 {dir / "f", 0, EINVAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
        ZOKFile f;
        // Cleared first, so that an error left over from the previous case cannot pass for the
        // expected one.
        errno = 0;
        EXPECT_FALSE(f.Open(c.path.c_str(), c.mode));
        EXPECT_EQ(errno, c.error);
    }
}

// Each open mode on an existing file ("abc") or a missing one, then "XY" written when the mode allows it.
TEST(ZOKFile, OpenModeTable) {
    const unsigned R = ZOKResFile::READ, W = ZOKResFile::WRITE, T = ZOKResFile::TRUNC, C = ZOKResFile::CREATE,
                   A = ZOKResFile::APPEND;
    // WRITE alone empties an existing file, while READ | WRITE keeps it and overwrites from the
    // start: "abc" becomes "XYc". APPEND wins over TRUNC, giving "abcXY". CREATE with write access
    // refuses an existing file before TRUNC can empty it, so "abc" survives. TRUNC, CREATE and
    // APPEND need an access bit beside them; alone they are a bad mode.
    struct Case {
        unsigned mode;
        bool exists;
        unsigned state;     // after Open
        const char* after;  // file contents afterwards, null when absent
    } cases[] = {
        {0, true, ZOKResFile::STATE_BAD_MODE, "abc"},
        {T, true, ZOKResFile::STATE_BAD_MODE, "abc"},
        {C, false, ZOKResFile::STATE_BAD_MODE, nullptr},
        {A, true, ZOKResFile::STATE_BAD_MODE, "abc"},
        {R, false, ZOKResFile::STATE_OPEN_ERROR, nullptr},
        {R, true, ZOKResFile::STATE_OK, "abc"},
        {R | C, true, ZOKResFile::STATE_OK, "abc"},  // CREATE needs write access
        {R | T, true, ZOKResFile::STATE_OK, "abc"},
        {W, true, ZOKResFile::STATE_OK, "XY"},
        {W, false, ZOKResFile::STATE_OK, "XY"},
        {W | A, true, ZOKResFile::STATE_OK, "abcXY"},
        {R | W, true, ZOKResFile::STATE_OK, "XYc"},
        {R | W, false, ZOKResFile::STATE_OK, "XY"},
        {R | W | T, true, ZOKResFile::STATE_OK, "XY"},
        {R | W | A, true, ZOKResFile::STATE_OK, "abcXY"},
        {R | W | A | T, true, ZOKResFile::STATE_OK, "abcXY"},
        {W | C, true, ZOKResFile::STATE_OPEN_ERROR, "abc"},
        {W | C, false, ZOKResFile::STATE_OK, "XY"},
        {R | W | C, true, ZOKResFile::STATE_OPEN_ERROR, "abc"},
        {R | W | C, false, ZOKResFile::STATE_OK, "XY"},
        {R | W | T | C, true, ZOKResFile::STATE_OPEN_ERROR, "abc"},
        {W | C | A, false, ZOKResFile::STATE_OK, "XY"},
        {W | C | A, true, ZOKResFile::STATE_OPEN_ERROR, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.exists ? " existing" : " missing"));
        TempDir dir;
        const std::string path = dir / "f";
        if (c.exists) {
            ASSERT_TRUE(WriteAll(path, std::string("abc")));
        }
        {
            // The inner block destroys f before the contents are compared, so that buffered bytes
            // have reached the file.
            ZOKFile f;
            EXPECT_EQ(f.Open(path.c_str(), c.mode), c.state == ZOKResFile::STATE_OK);
            EXPECT_EQ(f.GetState(), c.state);
            EXPECT_STREQ(f.GetName(), path.c_str());  // kept on failure too
            // Just the two access bits are kept as the mode, even after a failed open; TRUNC,
            // CREATE and APPEND are not remembered.
            EXPECT_EQ(f.GetMode(), c.mode & 3);
            if (c.state == ZOKResFile::STATE_OK) {
                EXPECT_FALSE(f.Eof());
                if (c.mode & W) {
                    EXPECT_EQ(f.Write("XY", 2), 2u);
                } else {
                    // Writing to a read-only stream returns 0 but is not an error state, so
                    // reading can go on.
                    EXPECT_EQ(f.Write("XY", 2), 0u);
                    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
                }
            } else {
                // A failed open leaves no stream behind, and readers then return 0 instead of
                // touching a null pointer.
                EXPECT_EQ(f.GetFILE(), nullptr);
                EXPECT_EQ(f.Read8(), 0);
            }
        }
        if (c.after) {
            EXPECT_EQ(Text(path), c.after);
        } else {
            EXPECT_FALSE(Exists(path));
        }
    }
}

TEST(ZOKFile, ReadWriteReadsBackWithoutTruncating) {
    TempDir dir;
    const std::string path = dir / "f";
    ASSERT_TRUE(WriteAll(path, std::string("hello")));
    ZOKFile f(path.c_str(), ZOKResFile::READ | ZOKResFile::WRITE);
    ASSERT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    EXPECT_EQ(f.Read8(), 'h');
    // The C library requires a seek between a read and a following write on the same stream, and
    // between a write and a following read. The end is at 5, so the "!" makes six bytes in all.
    EXPECT_TRUE(f.Seek(0, 2));
    EXPECT_EQ(f.GetPos(), 5u);
    EXPECT_EQ(f.Write("!", 1), 1u);
    f.SeekStart();
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 6), 6u);
    EXPECT_STREQ(buf, "hello!");
}

// READ | WRITE creates a file that is missing, so an open that fails for another reason must not
// be taken for a missing file.
TEST(ZOKFile, ReadWriteOnDirectoryFailsWithoutCreating) {
    TempDir dir;
    ZOKFile f(dir.Path().c_str(), ZOKResFile::READ | ZOKResFile::WRITE);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OPEN_ERROR);
    struct stat st;
    ASSERT_EQ(stat(dir.Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// CREATE must refuse any existing name, a symbolic link included, even one pointing nowhere.
TEST(ZOKFile, CreateRefusesPlantedLinks) {
    TempDir dir;
    const std::string victim = dir / "victim", link = dir / "link", dangling = dir / "dangling",
                      missing = dir / "missing";
    ASSERT_TRUE(WriteAll(victim, std::string("keep")));
    // One link leads to an existing file and the other to a name that does not exist. Following
    // the first could overwrite victim; following the second would create missing.
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);
    // The modes are WRITE, READ | WRITE, READ | WRITE | TRUNC and WRITE | APPEND, each with
    // CREATE.
    for (unsigned mode : {2u | 8u, 3u | 8u, 3u | 4u | 8u, 2u | 8u | 16u}) {
        SCOPED_TRACE(mode);
        ZOKFile a(link.c_str(), mode);
        EXPECT_EQ(a.GetState(), ZOKResFile::STATE_OPEN_ERROR);
        ZOKFile b(dangling.c_str(), mode);
        EXPECT_EQ(b.GetState(), ZOKResFile::STATE_OPEN_ERROR);
    }
    EXPECT_EQ(Text(victim), "keep");
    EXPECT_FALSE(Exists(missing));
}

TEST(ZOKFile, CreateInMissingDirectoryIsOpenError) {
    TempDir dir;
    // CREATE makes the file but not the directories above it.
    ZOKFile f((dir / "no/such").c_str(), ZOKResFile::WRITE | ZOKResFile::CREATE);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OPEN_ERROR);
}

TEST(ZOKFile, OpenMessagesAtDebugLevel) {
    TempDir dir;
    const std::string path = dir / "f";
    ASSERT_TRUE(WriteAll(path, std::string("abc")));
    const std::string missing = dir / "missing";
    {
        LogCapture log(dir, 100);  // the default level prints none of them
        ZOKFile a(path.c_str(), 0);
        ZOKFile b(missing.c_str(), 1);
        ZOKFile c(path.c_str(), 2 | 8);
        EXPECT_EQ(log.Output(), "");
    }
    // Begins after the block above has ended, so the first capture has already restored the level
    // that this one saves.
    LogCapture log(dir, 200);
    ZOKFile a(path.c_str(), 4);
    ZOKFile b(missing.c_str(), 1);
    ZOKFile c(path.c_str(), 3 | 8);
    // The message names 'w+', the mode that creates, because a read/write open falls back to it
    // when the file is missing; it fails here since x does not exist.
    ZOKFile d((dir / "x/y").c_str(), 3);
    EXPECT_EQ(log.Output(), "File: bad open mode (" + path + ")\nFile: Can not open " + missing +
                                " in mode 'r'\nFile: open error: file already exists (CREATE) " + path +
                                "\nFile: Can not open " + dir.Path() + "/x/y in mode 'w+'\n");
}

TEST(ZOKFile, PrintInfo) {
    TempDir dir;
    const std::string path = dir / "f";
    ASSERT_TRUE(WriteAll(path, std::string("ab")));
    LogCapture log(dir, 100);
    ZOKFile bad(path.c_str(), 0);
    bad.PrintInfo();
    ZOKFile f(path.c_str(), 1);
    char buf[4];
    // Asks for four bytes of a two-byte file, which puts the stream in state 7, read at end.
    f.Read(buf, 4);
    f.PrintInfo();
    std::string out = log.Output();
    // The value after "FILE* : " is a pointer that differs from run to run, so the text around it
    // is searched for in pieces.
    EXPECT_NE(out.find("File info : " + path + "\nFILE* : "), std::string::npos) << out;
    EXPECT_NE(out.find("\nMode  : 0 (error)\nState : 32 (bad open mode)\nEOF   : yes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nMode  : 1 (read only)\nState : 7 (read at end)\nEOF   : yes\n"), std::string::npos) << out;
}

TEST(ZOKFile, StateTexts) {
    // The states in which a stream is open, 1, 3, 5 and 7, have the lowest bit set; 16, 32 and 48
    // do not. The value 2 belongs to no state and gives "unknown".
    const std::pair<unsigned, const char*> states[] = {{1, "OK"},          {3, "fseek error"},  {5, "write at end"},
                                                       {7, "read at end"}, {16, "file closed"}, {32, "bad open mode"},
                                                       {48, "open error"}, {2, "unknown"}};
    for (const auto& s : states)
        EXPECT_STREQ(ZOKResFile::StateText(s.first), s.second);
    EXPECT_STREQ(ZOKResFile::ModeText(2), "write only");
    EXPECT_STREQ(ZOKResFile::ModeText(3), "read/write");
    // 7 is the two access bits plus TRUNC. ModeText expects the access bits alone, so it answers
    // "error".
    EXPECT_STREQ(ZOKResFile::ModeText(7), "error");
}

// A short read leaves the stream refusing everything until a seek succeeds.
TEST(ZOKFile, ShortReadStateMachine) {
    TempDir dir;
    const std::string path = dir / "f";
    ASSERT_TRUE(WriteAll(path, std::string("abcd")));
    ZOKFile f(path.c_str(), ZOKResFile::READ | ZOKResFile::WRITE);
    char buf[16];
    EXPECT_EQ(f.Read(buf, 10), 4u);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_READ_END);
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.Read(buf, 1), 0u);
    // The stream is open for writing too, yet the short read blocks writes and both line readers
    // until a seek.
    EXPECT_EQ(f.Write("z", 1), 0u);
    EXPECT_EQ(f.GetLine(buf, 16, '\n'), 0u);
    ZOKString s("x");
    EXPECT_EQ(f.GetLine(s, 16, '\n'), 0u);
    f.SeekStart();
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    EXPECT_FALSE(f.Eof());
    EXPECT_EQ(f.Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    // A request for no bytes, or one without a buffer, returns 0 without counting as a short read,
    // so the state stays OK.
    EXPECT_EQ(f.Read(buf, 0), 0u);
    EXPECT_EQ(f.Read(nullptr, 3), 0u);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
}

TEST(ZOKFile, SeekFailureAndRecovery) {
    TempDir dir;
    const std::string path = dir / "f";
    ASSERT_TRUE(WriteAll(path, std::string("abcdef")));
    ZOKFile f(path.c_str(), ZOKResFile::READ);
    EXPECT_TRUE(f.Seek(2, 0));
    // Origin 1 counts from the current position: 2 + 1 = 3. Origin 2 counts from the end, so -1
    // lands on the last byte, 'f'.
    EXPECT_TRUE(f.Seek(1, 1));
    EXPECT_EQ(f.GetPos(), 3u);
    EXPECT_TRUE(f.Seek(-1, 2));
    EXPECT_EQ(f.Read8(), 'f');
    EXPECT_FALSE(f.Seek(-10, 0));
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_SEEK_ERROR);
    // After a failed seek, reads are refused even though the file has data; the next successful
    // seek lifts this.
    EXPECT_EQ(f.Read8(), 0);
    EXPECT_FALSE(f.Seek(0, 7));  // no such origin
    // Standing at the end is not an error in itself. The state is OK at position 6 and becomes
    // STATE_READ_END when a read finds nothing.
    f.SeekEnd();
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    EXPECT_EQ(f.GetPos(), 6u);
    EXPECT_EQ(f.Read8(), 0);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_READ_END);
}

TEST(ZOKFile, ShortWriteStateMachine) {
    // On Linux each write to /dev/full fails as if the disk were full.
    ZOKFile f("/dev/full", ZOKResFile::WRITE);
    ASSERT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    // 65536 bytes do not fit in the usual stdio buffer, so the failure shows up inside Write
    // instead of at a later flush.
    std::vector<char> big(1 << 16, 'x');
    EXPECT_LT(f.Write(big.data(), big.size()), big.size());
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_WRITE_END);
    EXPECT_FALSE(f.Write8(1));
    // A successful seek clears the write error as it clears a short read.
    f.SeekStart();
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
}

TEST(ZOKFile, CloseAndReopen) {
    TempDir dir;
    const std::string a = dir / "a", b = dir / "b";
    ASSERT_TRUE(WriteAll(b, std::string("B")));
    ZOKFile f(a.c_str(), ZOKResFile::WRITE);
    EXPECT_TRUE(f.Write8('A'));
    // Nothing has flushed the 'A' before this point. Finding it in the file while f is still in
    // use shows that Open finished with the old file first.
    EXPECT_TRUE(f.Open(b.c_str(), ZOKResFile::READ));  // flushes and closes a first
    EXPECT_EQ(Text(a), "A");
    EXPECT_STREQ(f.GetName(), b.c_str());
    EXPECT_EQ(f.Read8(), 'B');
    f.Close();
    EXPECT_EQ(f.GetMode(), 0u);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_CLOSED);
    // Close drops the name, whereas a failed Open keeps it.
    EXPECT_EQ(f.GetName(), nullptr);
    EXPECT_EQ(f.GetFILE(), nullptr);
    {
        ZOKFile g(a.c_str(), ZOKResFile::WRITE | ZOKResFile::APPEND);
        g.Write8('a');
    }  // the destructor closes and flushes
    EXPECT_EQ(Text(a), "Aa");
}

// Both line readers over the same contents: the character version counts the terminator, the string
// version counts the bytes consumed.
TEST(ZOKFile, GetLineTable) {
    struct Step {
        // For "ab\r\n" the character version returns 3, two characters and the terminator, while
        // the string version returns 4, the bytes taken from the file.
        unsigned result;
        const char* text;  // null: not compared, except that a 0 result must leave the buffer as it was
    };
    struct Case {
        std::string data;
        char delim;
        // For the character version this is the buffer size, terminator included: 3 cuts "abcdef"
        // into ab, cd, ef. The string version takes it as a number of bytes and gives abc, def.
        // With 1 the buffer has room for the terminator alone, so the result is 0 and the buffer
        // becomes empty.
        unsigned max;
        // A '\r' is dropped before '\n' but kept before another delimiter, as in "b\r" with a
        // comma. A zero byte inside a line counts as consumed but is left out of the string, so
        // "a\0b\n" gives 4 and "ab"; its character text is null, since a string comparison would
        // stop at the zero.
        std::vector<Step> chars, string;
    } cases[] = {
        {"ab\r\ncd", '\n', 100, {{3, "ab"}, {3, "cd"}, {0, nullptr}}, {{4, "ab"}, {2, "cd"}, {0, ""}}},
        {"abcdef\n",
         '\n',
         3,
         {{3, "ab"}, {3, "cd"}, {3, "ef"}, {1, ""}, {0, nullptr}},
         {{3, "abc"}, {3, "def"}, {1, ""}, {0, ""}}},
        {"\n\nx", '\n', 10, {{1, ""}, {1, ""}, {2, "x"}, {0, nullptr}}, {{1, ""}, {1, ""}, {1, "x"}, {0, ""}}},
        {"\r\n", '\n', 10, {{1, ""}, {0, nullptr}}, {{2, ""}, {0, ""}}},
        {"a,b\r,c", ',', 10, {{2, "a"}, {3, "b\r"}, {2, "c"}, {0, nullptr}}, {{2, "a"}, {3, "b\r"}, {1, "c"}, {0, ""}}},
        {"", '\n', 10, {{0, nullptr}}, {{0, ""}}},
        {"ab\n", '\n', 10, {{3, "ab"}, {0, nullptr}}, {{3, "ab"}, {0, ""}}},
        {"xy", '\n', 1, {{0, ""}, {0, ""}}, {{1, "x"}, {1, "y"}, {0, ""}}},
        {std::string("a\0b\n", 4), '\n', 10, {{4, nullptr}, {0, nullptr}}, {{4, "ab"}, {0, ""}}},
        {std::string("a\0b", 3), '\0', 10, {{2, "a"}, {2, "b"}, {0, nullptr}}, {{2, "a"}, {1, "b"}, {0, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("data '" + c.data + "' max " + std::to_string(c.max));
        TempDir dir;
        const std::string path = dir / "f";
        ASSERT_TRUE(WriteAll(path, c.data));
        ZOKFile f(path.c_str(), ZOKResFile::READ);
        char buf[128], before[128];
        strcpy(buf, "zz");
        for (const Step& s : c.chars) {
            // Copies the whole buffer before each call, so a call that returns 0 can be shown to
            // have written no byte anywhere in it.
            memcpy(before, buf, sizeof buf);
            EXPECT_EQ(f.GetLine(buf, c.max, c.delim), s.result);
            if (s.text) {
                EXPECT_STREQ(buf, s.text);
            } else if (s.result == 0) {
                EXPECT_EQ(memcmp(buf, before, sizeof buf), 0);
            }
        }
        // Takes the second pass back to the start and also clears the end state the first pass
        // left, without which each call would return 0.
        f.SeekStart();
        ZOKString line("old");
        for (const Step& s : c.string) {
            unsigned r = f.GetLine(line, c.max, c.delim);
            EXPECT_EQ(r, s.result);
            // With a result of 0 the string keeps what the previous step left in it, so there is
            // nothing to compare. Str() may be null for an empty line and is then taken as "".
            if (r) {
                EXPECT_STREQ(line.Str() ? line.Str() : "", s.text);
            }
        }
    }
}

TEST(ZOKFile, GetLineZeroByteKeptInBuffer) {
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir / "f", std::string("a\0b\n", 4)));
    ZOKFile f((dir / "f").c_str(), ZOKResFile::READ);
    char buf[8];
    ASSERT_EQ(f.GetLine(buf, 8, '\n'), 4u);
    // The last zero is the terminator standing in place of the '\n'. With a zero inside the line,
    // the returned count gives the length and strlen does not.
    EXPECT_EQ(std::string(buf, 4), std::string("a\0b\0", 4));
}

TEST(ZOKFile, GetLineLongLines) {
    TempDir dir;
    std::string longLine(5000, 'q');
    // Every seventh character differs from the filler, so a piece that is lost, doubled or moved
    // while the line is assembled shows up in the comparison.
    for (size_t i = 0; i < longLine.size(); i += 7)
        longLine[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(WriteAll(dir / "f", longLine + "\r\nend"));
    ZOKFile f((dir / "f").c_str(), ZOKResFile::READ);
    ZOKString line;
    // 5000 characters plus "\r\n", which are consumed but not stored.
    EXPECT_EQ(f.GetLine(line, ZOKString::ALL, '\n'), 5002u);
    EXPECT_EQ(std::string(line.Str()), longLine);
    EXPECT_EQ(f.GetLine(line, ZOKString::ALL, '\n'), 3u);
    EXPECT_STREQ(line.Str(), "end");
    // The last line has no '\n', so reading it ran into the end of the file. Its three bytes are
    // still delivered, and the call after it returns 0.
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.GetLine(line, ZOKString::ALL, '\n'), 0u);
    EXPECT_EQ(line.Length(), 3u);  // a call that reads nothing leaves the string alone

    f.SeekStart();
    std::vector<char> buf(6000);
    // 5000 characters plus the terminator; the dropped "\r\n" is not counted here.
    EXPECT_EQ(f.GetLine(buf.data(), buf.size(), '\n'), 5001u);
    EXPECT_EQ(std::string(buf.data()), longLine);
    // A size of 0 or a null buffer is refused without consuming input, which is why the last call
    // still finds "end" and returns 3 + 1.
    EXPECT_EQ(f.GetLine(buf.data(), 0, '\n'), 0u);
    EXPECT_EQ(f.GetLine(nullptr, 10, '\n'), 0u);
    EXPECT_EQ(f.GetLine(line, 0, '\n'), 0u);
    EXPECT_EQ(f.GetLine(buf.data(), buf.size(), '\n'), 4u);
}

TEST(ZOKFile, GetLineOnWriteOnlyStream) {
    TempDir dir;
    ZOKFile f((dir / "f").c_str(), ZOKResFile::WRITE);
    char buf[8];
    ZOKString s;
    // Neither reader can take anything from a stream without read access, so both return 0.
    EXPECT_EQ(f.GetLine(buf, 8, '\n'), 0u);
    EXPECT_EQ(f.GetLine(s, 8, '\n'), 0u);
}

TEST(ZOKFile, TypedWritersByteLayout) {
    TempDir dir;
    const std::string path = dir / "f";
    {
        ZOKFile f(path.c_str(), ZOKResFile::WRITE);
        EXPECT_TRUE(f.Write8(0xA5));
        EXPECT_TRUE(f.Write16(0x1234));
        EXPECT_TRUE(f.WriteBE16(0x1234));
        EXPECT_TRUE(f.Write32(0x12345678));
        EXPECT_TRUE(f.WriteBE32(0x12345678));
        EXPECT_TRUE(f.WriteFl(1.0f));
        EXPECT_TRUE(f.WriteDbl(-2.5));
    }
    // 25 bytes: 1 + 2 + 2 + 4 + 4 + 4 + 8. The plain writers store the low byte first and the BE
    // ones the high byte first. The float 1.0 is 0x3F800000, stored as 00 00 80 3F; the double
    // -2.5 is 0xC004 followed by six zero bytes, stored in reverse.
    const std::vector<unsigned char> expect = {0xA5, 0x34, 0x12, 0x12, 0x34, 0x78, 0x56, 0x34, 0x12,
                                               0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x80, 0x3F, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0};
    EXPECT_EQ(ReadAll(path), expect);

    ZOKFile f(path.c_str(), ZOKResFile::READ);
    EXPECT_EQ(f.Read8(), 0xA5);
    EXPECT_EQ(f.Read16(), 0x1234);
    EXPECT_EQ(f.ReadBE16(), 0x1234);
    EXPECT_EQ(f.Read32(), 0x12345678u);
    EXPECT_EQ(f.ReadBE32(), 0x12345678u);
    EXPECT_EQ(f.ReadFl(), 1.0f);
    EXPECT_EQ(f.ReadDbl(), -2.5);
    // The 25 bytes are used up exactly, and the state stays OK because no read has asked for more
    // than there was.
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
}

TEST(ZOKFile, TypedReadersByteOrderAndShortfall) {
    TempDir dir;
    const std::string path = dir / "f";
    const unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFE, 0x01};
    ASSERT_TRUE(WriteAll(path, bytes, sizeof bytes));
    ZOKFile f(path.c_str(), ZOKResFile::READ);
    EXPECT_EQ(f.ReadBE32(), 0x12345678u);
    f.SeekStart();
    EXPECT_EQ(f.Read32(), 0x78563412u);
    // The bytes FF FE with the low byte first give 0xFEFF.
    EXPECT_EQ(f.Read16(), 0xFEFF);
    EXPECT_EQ(f.Read32(), 0u);  // one byte left: discarded
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_READ_END);
    // Each reader returns 0 on a shortfall at the end.
    for (int which = 0; which < 6; ++which) {
        SCOPED_TRACE(which);
        // Leaves exactly one byte ahead, fewer than any of the six readers needs, and clears the
        // end state from the previous round.
        ASSERT_TRUE(f.Seek(-1, 2));
        // A double holds the result of each reader exactly, so one comparison serves the integer
        // and the floating types.
        double v = which == 0   ? f.Read16()
                   : which == 1 ? f.ReadBE16()
                   : which == 2 ? f.ReadBE32()
                   : which == 3 ? f.ReadFl()
                   : which == 4 ? f.ReadDbl()
                                : f.Read32();
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(f.GetState(), ZOKResFile::STATE_READ_END);
    }
    f.Seek(-1, 2);
    EXPECT_EQ(f.Read8(), 0x01);
    // The 0 here means the end, but a zero byte in the file reads the same; the state tells the
    // two apart.
    EXPECT_EQ(f.Read8(), 0);
}

TEST(ZOKFile, WriteStr) {
    TempDir dir;
    const std::string path = dir / "f";
    {
        ZOKFile f(path.c_str(), ZOKResFile::WRITE);
        ZOKString s("hello");
        // The count is an upper limit: 3 writes "hel", while 10 stops at the five characters there
        // are. Without a count the whole string is written.
        EXPECT_EQ(f.WriteStr(s, 3), 3u);
        EXPECT_EQ(f.WriteStr(s, 10), 5u);
        EXPECT_EQ(f.WriteStr(s), 5u);
        EXPECT_EQ(f.WriteStr(ZOKString(), 10), 0u);
        EXPECT_EQ(f.WriteStr(ZOKString(""), 10), 0u);
        EXPECT_EQ(f.WriteStr(s, 0), 0u);
    }
    // 3 + 5 + 5 characters with no terminator between them; the null, empty and zero-length writes
    // add nothing.
    EXPECT_EQ(Text(path), "helhellohello");
}
