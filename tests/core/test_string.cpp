/*
 * Checks ZOKString, a growable text that stores its length and capacity beside the buffer, through
 * its constructors, edits, searches, comparison, formatting and logging. Two helpers carry much of
 * the work: one compares by stored length, so zeros inside the text count, and the other verifies
 * the relation between buffer, length and capacity after an edit. The tests treat "no buffer" and
 * "empty text in a buffer" as different states, because operations differ in which of them they
 * leave behind. Buffer pointers and capacities are compared as well as the text, to pin down when
 * memory is reused or replaced.
 */
#include <cstring>
#include <string>
#include <vector>

#include "../testutil.h"
#include "ZOKLog.h"
#include "ZOKString.h"

namespace {

// The text as a std::string of Length() bytes (embedded zeros included); "" without a buffer.
std::string Text(const ZOKString& s) {
    // A std::string may not be built from a null pointer, and building it from the pointer alone
    // would stop at the first zero.
    return s.Str() ? std::string(s.Str(), s.Length()) : std::string();
}

// Checks the invariants every string must keep.
void ExpectSound(const ZOKString& s) {
    if (!s.Str()) {
        EXPECT_EQ(s.Capacity(), 0u);
        EXPECT_EQ(s.Length(), 0u);
        return;
    }
    EXPECT_LT(s.Length(), s.Capacity());
    EXPECT_EQ(s.Capacity() % 4, 0u);
    EXPECT_EQ(s.Str()[s.Length()], 0);
}

}  // namespace

TEST(String, Construction) {
    ZOKString none;
    EXPECT_EQ(none.Str(), nullptr);
    ZOKString nul(static_cast<const char*>(nullptr));
    EXPECT_EQ(nul.Str(), nullptr);
    // An empty text does not allocate, just like a null one.
    ZOKString empty("");
    EXPECT_EQ(empty.Str(), nullptr);
    EXPECT_EQ(empty.Length(), 0u);

    ZOKString abc("abc");
    EXPECT_STREQ(abc.Str(), "abc");
    EXPECT_EQ(abc.Length(), 3u);
    // Three characters and the terminator fill one block of four.
    EXPECT_EQ(abc.Capacity(), 4u);

    ZOKString part(3, "abcdef");
    EXPECT_STREQ(part.Str(), "abc");
    // The count is an upper limit; copying ends with the text when that is shorter.
    ZOKString more(10, "ab");
    EXPECT_STREQ(more.Str(), "ab");
    ZOKString zero(0, "abc");
    EXPECT_EQ(zero.Str(), nullptr);

    // A null text with a count reserves room: 20 + 1 rounds up to 24, and the text is empty but
    // valid.
    ZOKString room(20, nullptr);
    ASSERT_NE(room.Str(), nullptr);
    EXPECT_EQ(room.Length(), 0u);
    EXPECT_EQ(room.Capacity(), 24u);
    EXPECT_STREQ(room.Str(), "");

    // n + 1 wraps to 0: still a sound minimal buffer.
    ZOKString wrap(ZOKString::ALL, nullptr);
    ASSERT_NE(wrap.Str(), nullptr);
    EXPECT_EQ(wrap.Capacity(), 4u);
    EXPECT_EQ(wrap.Length(), 0u);
    ExpectSound(wrap);

    ZOKString copy(abc);
    EXPECT_STREQ(copy.Str(), "abc");
    // Each string has its own buffer, so changing or destroying one cannot affect the other.
    EXPECT_NE(copy.Str(), abc.Str());
    ZOKString copyNone(none);
    EXPECT_EQ(copyNone.Str(), nullptr);
}

TEST(String, Assignment) {
    ZOKString s("hello");
    // Kept to detect whether a later assignment reuses or replaces the buffer.
    const char* buf = s.Str();
    s = "";
    EXPECT_EQ(s.Str(), buf);  // buffer kept
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_STREQ(s.Str(), "");

    s = "hey";
    EXPECT_EQ(s.Str(), buf);
    EXPECT_STREQ(s.Str(), "hey");
    s = "a much longer text";
    EXPECT_STREQ(s.Str(), "a much longer text");
    ExpectSound(s);

    // Null drops the buffer, in contrast to "" above, which just shortens the text.
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s.Str(), nullptr);
    EXPECT_EQ(s.Capacity(), 0u);

    ZOKString a("abc"), none;
    // Freeing or clearing the target before reading the source would lose the text here.
    a = a;
    EXPECT_STREQ(a.Str(), "abc");
    ZOKString b("12345678901");
    const char* bbuf = b.Str();
    b = a;  // reuses the larger buffer
    EXPECT_EQ(b.Str(), bbuf);
    EXPECT_STREQ(b.Str(), "abc");
    // Assigning a string that has no buffer releases the target's buffer, even a larger one.
    b = none;
    EXPECT_EQ(b.Str(), nullptr);
    EXPECT_EQ(b.Capacity(), 0u);
    EXPECT_EQ(b.Length(), 0u);

    // An empty text with a buffer: a string without one stays without, one with a buffer keeps it.
    ZOKString emptied("x");
    emptied = "";
    ZOKString bare;
    bare = emptied;
    EXPECT_EQ(bare.Str(), nullptr);
    EXPECT_EQ(bare.Capacity(), 0u);
    ZOKString full("abc");
    const char* fullBuf = full.Str();
    full = emptied;
    EXPECT_EQ(full.Str(), fullBuf);
    EXPECT_EQ(full.Length(), 0u);
    EXPECT_STREQ(full.Str(), "");
}

TEST(String, CopiesKeepEmbeddedZeros) {
    // The literal is split because "\xFFb" would be read as one longer hexadecimal escape.
    ZOKString s(
        "a\xFF"
        "b");
    // Inverting the bytes turns 0xFF into 0, which puts a zero in the middle of the three
    // characters. Copies must therefore go by the stored length, not by strlen.
    s.Obfuscate();
    ZOKString c(s);
    EXPECT_EQ(Text(c), Text(s));
    ZOKString d("x");
    d = s;
    EXPECT_EQ(Text(d), Text(s));
    ExpectSound(d);
}

TEST(String, AppendGrowth) {
    ZOKString s;
    std::vector<unsigned> caps;
    for (int i = 0; i < 30; i++) {
        s += static_cast<char>('a' + i % 26);
        // Records the capacity when it changes, so the list shows the growth steps.
        if (caps.empty() || caps.back() != s.Capacity()) caps.push_back(s.Capacity());
        ExpectSound(s);
    }
    // Each step adds 10 and rounds up to a multiple of 4: 4 + 10 gives 16, 16 + 10 gives 28, 28 +
    // 10 gives 40. Appending single characters thus does not allocate each time.
    EXPECT_EQ(caps, (std::vector<unsigned>{4, 16, 28, 40}));
    EXPECT_EQ(s.Length(), 30u);
    EXPECT_EQ(Text(s), "abcdefghijklmnopqrstuvwxyzabcd");

    ZOKString t("ab"), none;
    // A string without a buffer, a null text and a zero character add nothing; a stored '\0' would
    // otherwise lengthen the text invisibly.
    t += none;
    t += static_cast<const char*>(nullptr);
    t += '\0';
    EXPECT_STREQ(t.Str(), "ab");
    t += ZOKString("cd");
    t += "ef";
    EXPECT_STREQ(t.Str(), "abcdef");
}

TEST(String, Insert) {
    // A position past the end means append, and an empty or null insertion changes nothing. The
    // last case forces growth in the middle of a text, where the tail must survive the move to a
    // new buffer.
    struct Case {
        const char* start;
        const char* ins;
        unsigned pos;
        const char* result;
    } cases[] = {
        {"abc", "xy", 99, "abcxy"}, {"abc", "xy", 3, "abcxy"},
        {"abc", "xy", 0, "xyabc"},  {"abc", "xy", 1, "axybc"},
        {"abc", "", 1, "abc"},      {"abc", nullptr, 1, "abc"},
        {"", "xy", 5, "xy"},        {"abc", "0123456789abcdef", 2, "ab0123456789abcdefc"},
    };
    for (const auto& c : cases) {
        ZOKString s(c.start);
        s.Insert(c.ins, c.pos);
        EXPECT_EQ(Text(s), c.result) << c.start << " + " << (c.ins ? c.ins : "(null)") << " @" << c.pos;
        ExpectSound(s);
    }

    ZOKString s("abc");
    // A zero character is ignored, as it is when appending.
    s.Insert('\0', 1);
    EXPECT_STREQ(s.Str(), "abc");
    s.Insert('-', 1);
    EXPECT_STREQ(s.Str(), "a-bc");

    // Growth: by at least 10, and at least the inserted length.
    ZOKString g("abc");  // capacity 4
    g.Insert("d", 3);
    EXPECT_EQ(g.Capacity(), 16u);
    ZOKString h("abc");
    h.Insert("0123456789abcdefghij", 0);  // 20 + 4 + 3 rounded down to 4
    // 23 characters and the terminator fill the 24 bytes exactly.
    EXPECT_EQ(h.Capacity(), 24u);
    EXPECT_STREQ(h.Str(), "0123456789abcdefghijabc");
}

TEST(String, SourceInsideOwnBuffer) {
    ZOKString s("abcd");
    // The capacity of 8 is too small for eight characters and a terminator. The old buffer is also
    // the source, so it must stay readable until the copy is done.
    s += s;  // grows
    EXPECT_STREQ(s.Str(), "abcdabcd");
    // Appends "cd" from the string's own end. The first byte written replaces the terminator that
    // also ends the source, so the length has to be known before copying starts.
    s += s.Str() + 6;  // fits in place (capacity 20)
    EXPECT_STREQ(s.Str(), "abcdabcdcd");

    ZOKString t("abcdef");
    // Source and target overlap, which calls for a copy that allows it, such as memmove.
    t = t.Str() + 2;
    EXPECT_STREQ(t.Str(), "cdef");
    // The start offset counts from the given text, so skipping one character of "cdef" and taking
    // two gives "de".
    t.ChangeText(t.Str(), 1, 2);
    EXPECT_STREQ(t.Str(), "de");

    // In place: the source overlaps the tail that moves.
    ZOKString u(40, nullptr);
    u = "abcdef";
    u.Insert(u.Str() + 1, 2);
    // Inserting "bcdef" at 2 first shifts "cdef" from index 2 to 7. The source is then in two
    // pieces, 'b' still at 1 and the rest at 7, and a plain copy from the old address would read
    // wrong bytes.
    EXPECT_STREQ(u.Str(), "abbcdefcdef");
    // With a new buffer.
    ZOKString v("abcdef");
    v.Insert(v.Str() + 1, 2);
    EXPECT_STREQ(v.Str(), "abbcdefcdef");

    ZOKString f("xy");
    // The arguments point into the buffer that receives the result, so formatting must finish
    // reading them before that buffer is overwritten or released.
    f.Format("%s-%s-%s", f.Str(), f.Str(), f.Str());
    EXPECT_STREQ(f.Str(), "xy-xy-xy");
    ZOKString g(40, nullptr);
    g = "left";
    g.Format("[%s]", g.Str());  // buffer large enough: reused
    EXPECT_STREQ(g.Str(), "[left]");
    EXPECT_EQ(g.Capacity(), 44u);
}

TEST(String, ChangeText) {
    ZOKString s("hello");
    // A count of 0 leaves the old text alone rather than emptying it.
    s.ChangeText("world", 0, 0);
    EXPECT_STREQ(s.Str(), "hello");
    s.ChangeText("world", 1, 3);
    EXPECT_STREQ(s.Str(), "orl");
    // Starting exactly at the terminator is valid and gives an empty text.
    s.ChangeText("world", 5, ZOKString::ALL);  // at the terminator
    EXPECT_EQ(s.Length(), 0u);
    s.ChangeText("ab", 10, ZOKString::ALL);  // past the end: no text, nothing read
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_NE(s.Str(), nullptr);
    s = "x";
    // A null text with a count empties the string but keeps its buffer, unlike assigning null.
    s.ChangeText(nullptr, 0, 5);
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_STREQ(s.Str(), "");
}

TEST(String, Delete) {
    // A count reaching past the end removes the rest, and a position at or past the end removes
    // nothing. With position 1 and ALL, the sum wraps to 0, so the count must be limited without
    // relying on that sum.
    struct Case {
        unsigned pos, count;
        const char* result;
    } cases[] = {
        {1, 99, "a"},    {6, 1, "abcdef"}, {1, ZOKString::ALL, "a"}, {0, 0, "abcdef"},  {2, 2, "abef"},
        {5, 1, "abcde"}, {0, 6, ""},       {4, 2, "abcd"},           {99, 1, "abcdef"},
    };
    for (const auto& c : cases) {
        ZOKString s("abcdef");
        unsigned cap = s.Capacity();
        s.Delete(c.pos, c.count);
        EXPECT_EQ(Text(s), c.result) << c.pos << "," << c.count;
        // Deleting shortens the text but does not release memory.
        EXPECT_EQ(s.Capacity(), cap);
        ExpectSound(s);
    }
    ZOKString none;
    none.Delete(0, 1);
    EXPECT_EQ(none.Str(), nullptr);
}

TEST(String, KillWord) {
    // Blanks at the position go together with the word after them: two blanks and "hello" make 7.
    // Punctuation counts as part of a word, while the byte 0xE9 ends it, and the blank after the
    // word stays.
    struct Case {
        const char* text;
        unsigned pos;
        unsigned removed;
        const char* result;
    } cases[] = {
        {"  hello world", 0, 7, " world"},
        {"abc!?", 3, 2, "abc"},
        {"abc!?", 5, 0, "abc!?"},
        {"abc def", 1, 2, "a def"},
        {"a\xE9"
         "b",
         0, 1,
         "\xE9"
         "b"},
        {"", 0, 0, ""},
    };
    for (const auto& c : cases) {
        ZOKString s(c.text);
        EXPECT_EQ(s.KillWord(c.pos), c.removed) << c.text;
        EXPECT_EQ(Text(s), c.result) << c.text;
    }
}

TEST(String, Fill) {
    ZOKString s("abcdef");
    s.Fill('x', 1, 2);
    EXPECT_STREQ(s.Str(), "axxdef");
    // ALL means up to the end of the text, so it neither grows the buffer nor touches the
    // terminator.
    s.Fill('y', 4, ZOKString::ALL);
    EXPECT_STREQ(s.Str(), "axxdyy");
    s.Fill('z', 6, ZOKString::ALL);  // at the end: nothing
    s.Fill('z', 0, 0);
    EXPECT_STREQ(s.Str(), "axxdyy");

    // Within the text it is an overwrite in place, even when the text fills the buffer.
    ZOKString tight("abc");
    const char* tightBuf = tight.Str();
    // Filling three characters from 0 ends just before the terminator, so a capacity of 4 is
    // enough and no new buffer may appear.
    tight.Fill('x', 0, 3);
    EXPECT_EQ(tight.Str(), tightBuf);
    tight.Fill('y', 1, ZOKString::ALL);
    EXPECT_EQ(tight.Str(), tightBuf);
    EXPECT_EQ(tight.Capacity(), 4u);
    EXPECT_STREQ(tight.Str(), "xyy");

    // Past the end: the buffer grows, the length and the terminator stay.
    s.Fill('q', 4, 20);
    // Within the text, indexes 4 and 5 changed and the length is still 6.
    EXPECT_EQ(Text(s), "axxdqq");
    // Position 4 plus 20 characters plus a terminator needs 25 bytes.
    EXPECT_GE(s.Capacity(), 25u);
    ExpectSound(s);
    // The fill went on beyond the end, skipping the terminator at index 6, so the spare bytes hold
    // the character too.
    EXPECT_EQ(s.Str()[7], 'q');

    ZOKString none;
    // Filling a string without a buffer creates one, but the text in it stays empty.
    none.Fill('a', 0, 3);
    ASSERT_NE(none.Str(), nullptr);
    EXPECT_EQ(none.Length(), 0u);
    ExpectSound(none);

    // A range that wraps changes nothing.
    ZOKString w("abc");
    // 2 + 0xFFFFFFFE wraps to 0 in 32 bits; taken at face value the range would look small and
    // pass a size check.
    w.Fill('x', 2, 0xFFFFFFFEu);
    EXPECT_STREQ(w.Str(), "abc");
    EXPECT_EQ(w.Capacity(), 4u);

    ZOKString z("abc");
    // A zero written by Fill stays inside the text and counts towards its length, unlike one
    // passed to Insert.
    z.Fill('\0', 1, 1);
    EXPECT_EQ(z.Length(), 3u);
    EXPECT_EQ(Text(z), std::string("a\0c", 3));
}

TEST(String, Allocate) {
    ZOKString s;
    // Even a request for 0 yields the smallest block of four, with a valid empty text.
    s.Allocate(0);
    EXPECT_EQ(s.Capacity(), 4u);
    ExpectSound(s);
    s = "abc";
    s.Allocate(3);  // 3 < 4: nothing
    EXPECT_EQ(s.Capacity(), 4u);
    s.Allocate(4, true);  // not below the capacity: a new buffer of the same size
    EXPECT_EQ(s.Capacity(), 4u);
    EXPECT_STREQ(s.Str(), "abc");
    s.Allocate(9, true);
    EXPECT_EQ(s.Capacity(), 12u);
    EXPECT_STREQ(s.Str(), "abc");
    // With false the old text is dropped, although 13 bytes would have had room for it.
    s.Allocate(13, false);
    EXPECT_EQ(s.Capacity(), 16u);
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_STREQ(s.Str(), "");

    // Sizes that cannot be rounded up change nothing.
    for (unsigned n : {0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        // Rounding adds 3 before the low bits are cleared: 0xFFFFFFFD + 3 wraps to 0, which would
        // give a tiny buffer for a huge request.
        ZOKString t("abc");
        t.Allocate(n, true);
        EXPECT_EQ(t.Capacity(), 4u);
        EXPECT_STREQ(t.Str(), "abc");
    }
}

TEST(String, FindCharacter) {
    ZOKString s("abcabc"), none;
    struct Case {
        char c;
        unsigned pos;
        bool cs;
        // Find looks from the position to the end, RFind from the position back to the start. A
        // position past the end therefore finds nothing forwards but covers the whole text
        // backwards.
        int find, rfind;
    } cases[] = {
        {'B', 0, false, 1, -1},
        {'B', 99, false, -1, 4},
        {'B', 0, true, -1, -1},
        {'a', 1, true, 3, 0},
        {'c', 5, true, 5, 5},
        {'c', 6, true, -1, 5},
        {'c', ZOKString::ALL, true, -1, 5},
        {'x', 0, true, -1, -1},
        {'a', 0, true, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.Find(c.c, c.pos, c.cs), c.find) << c.c << " " << c.pos;
        EXPECT_EQ(s.RFind(c.c, c.pos, c.cs), c.rfind) << c.c << " " << c.pos;
    }
    EXPECT_EQ(none.Find('a', 0, true), -1);
    EXPECT_EQ(none.RFind('a', ZOKString::ALL, true), -1);
    // 0xC9 is negative where char is signed, and ignoring case must still match the byte with
    // itself.
    ZOKString high("a\xC9z");
    EXPECT_EQ(high.Find('\xC9', 0, false), 1);
    EXPECT_EQ(high.RFind('\xC9', ZOKString::ALL, false), 1);
}

TEST(String, FindText) {
    ZOKString s("abab"), abc("abc"), none;
    // The position limits where a match may start, not where it ends: backwards from 3, "ab" is
    // found at 2. Backwards from ALL, the last start that fits is 4 - 2 = 2. An empty or null
    // needle is not found anywhere.
    struct Case {
        const char* needle;
        unsigned pos;
        bool cs;
        int find, rfind;
    } cases[] = {
        {"ab", 0, true, 0, 0},   {"ab", ZOKString::ALL, true, -1, 2},
        {"ab", 1, true, 2, 0},   {"BA", 0, false, 1, -1},
        {"BA", 3, false, -1, 1}, {"BA", 0, true, -1, -1},
        {"abab", 0, true, 0, 0}, {"ababa", 0, true, -1, -1},
        {"", 0, true, -1, -1},   {nullptr, 0, true, -1, -1},
        {"b", 3, true, 3, 3},    {"ab", 3, true, -1, 2},
    };
    for (const auto& c : cases) {
        const char* n = c.needle ? c.needle : "(null)";
        EXPECT_EQ(s.Find(c.needle, c.pos, c.cs), c.find) << n << " " << c.pos;
        EXPECT_EQ(s.RFind(c.needle, c.pos, c.cs), c.rfind) << n << " " << c.pos;
        if (c.needle) {
            // Runs the same expectations through the overload taking a string; the needle made
            // from "" has no buffer.
            ZOKString needle(c.needle);
            EXPECT_EQ(s.Find(needle, c.pos, c.cs), c.find) << n << " " << c.pos;
            EXPECT_EQ(s.RFind(needle, c.pos, c.cs), c.rfind) << n << " " << c.pos;
        }
    }
    EXPECT_EQ(abc.Find("abcd", 0, true), -1);
    EXPECT_EQ(none.Find("a", 0, true), -1);
    EXPECT_EQ(none.RFind("a", 0, true), -1);
    EXPECT_EQ(s.Find(none, 0, true), -1);
}

TEST(String, Compare) {
    ZOKString abc("abc"), none;
    // The arguments after the text are case sensitivity, the number of characters compared and the
    // start. With two characters compared, "abc" equals "ab"; without a limit it is the greater
    // one.
    EXPECT_EQ(abc.Compare("ab", true, 2, 0), 0);
    EXPECT_GT(abc.Compare("ab", true, ZOKString::ALL, 0), 0);
    EXPECT_EQ(abc.Compare("abc", true, ZOKString::ALL, 0), 0);
    EXPECT_LT(abc.Compare("abd", true, ZOKString::ALL, 0), 0);
    EXPECT_EQ(abc.Compare("ABC", false, ZOKString::ALL, 0), 0);
    EXPECT_NE(abc.Compare("ABC", true, ZOKString::ALL, 0), 0);
    EXPECT_EQ(abc.Compare("bc", true, ZOKString::ALL, 1), 0);
    EXPECT_EQ(abc.Compare("c", true, ZOKString::ALL, 99), 0);  // past the end: from the last character
    EXPECT_EQ(abc.Compare("abcdef", true, 3, 0), 0);
    // A string without a buffer compares like an empty text, and a start beyond its end is
    // harmless.
    EXPECT_EQ(none.Compare("", true, ZOKString::ALL, 0), 0);
    EXPECT_LT(none.Compare("a", true, ZOKString::ALL, 5), 0);
    EXPECT_GT(abc.Compare(nullptr, true, ZOKString::ALL, 0), 0);
    ZOKString emptyBuf("x");
    emptyBuf = "";
    // Length 0 has no last character to fall back on, and computing length - 1 would wrap to a
    // huge index.
    EXPECT_EQ(emptyBuf.Compare("", true, ZOKString::ALL, 3), 0);
}

TEST(String, ByteFilters) {
    ZOKString s("Hello World \xC4\xE4");
    EXPECT_EQ(s.Replace('o', '0'), 2u);
    EXPECT_STREQ(s.Str(), "Hell0 W0rld \xC4\xE4");
    // A zero on either side is refused: writing one would cut the text short for C functions while
    // the stored length stayed the same.
    EXPECT_EQ(s.Replace('\0', 'x'), 0u);
    EXPECT_EQ(s.Replace('l', '\0'), 0u);
    EXPECT_STREQ(s.Str(), "Hell0 W0rld \xC4\xE4");
    // Case changes apply to ASCII letters. 0xC4 and 0xE4 are an upper and lower pair in Latin-1,
    // so a conversion that followed such a locale would alter them.
    s.UpperCase();
    EXPECT_STREQ(s.Str(), "HELL0 W0RLD \xC4\xE4");
    s.LowerCase();
    EXPECT_STREQ(s.Str(), "hell0 w0rld \xC4\xE4");

    ZOKString o(
        "a\xFF"
        "bc");
    const std::string before = Text(o);
    o.Obfuscate();
    EXPECT_EQ(o.Length(), 4u);
    // Inverts all bits of each byte, so a second call restores the text, including the byte that
    // became zero.
    EXPECT_EQ(o.Str()[0], static_cast<char>(~'a'));
    EXPECT_EQ(o.Str()[1], 0);  // 0xFF became a zero inside the text
    ExpectSound(o);
    o.Obfuscate();
    EXPECT_EQ(Text(o), before);

    ZOKString none;
    none.Obfuscate();
    none.LowerCase();
    EXPECT_EQ(none.Replace('a', 'b'), 0u);
    EXPECT_EQ(none.Str(), nullptr);
}

// Space, tab, newline, '/' and '\' become '_', one for one; ':', '*', '?', carriage return and
// bytes above ASCII are dropped. In "File: a1" the colon vanishes and the blank gives the single
// '_'.
TEST(String, MakeFilename) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"My File: a1.2\\x", "My_File_a1.2_x"},
        {"a\tb\nc/d\re*f?", "a_b_c_def"},
        {"@home-Dir_9.txt", "@home-Dir_9.txt"},
        {"caf\xC3\xA9", "caf"},
        {"::", ""},
    };
    for (const auto& c : cases) {
        ZOKString s(c.in);
        unsigned len = s.Length();
        s.MakeFilename();
        EXPECT_EQ(Text(s), c.out) << c.in;
        // The filter shortens the text in place, so the capacity is still the one for the original
        // length: 15 characters need (15 + 4) & ~3 = 16.
        EXPECT_EQ(s.Capacity(), (len + 4) & ~3u) << c.in;
        ExpectSound(s);
    }
    ZOKString none;
    none.MakeFilename();
    EXPECT_EQ(none.Str(), nullptr);
}

TEST(String, Format) {
    ZOKString s;
    s.Format("%d-%s", 12, "ab");
    EXPECT_STREQ(s.Str(), "12-ab");
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_EQ(s.Capacity(), 8u);

    // An empty result is still a result and clears the text, whereas an empty or null format below
    // leaves it unchanged.
    s.Format("%s", "");
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Capacity(), 8u);
    const char* noFormat = nullptr;
    const char* emptyFormat = "";
    s.Format("%s", "x");
    s.Format(noFormat, 1);
    s.Format(emptyFormat, 1);
    EXPECT_STREQ(s.Str(), "x");

    std::string big(1000, 'q');
    // 1002 characters do not fit in the old 8 bytes, so the needed size has to be found before the
    // result is stored.
    s.Format("<%s>", big.c_str());
    EXPECT_EQ(Text(s), "<" + big + ">");
    ExpectSound(s);
    unsigned cap = s.Capacity();
    s.Format("%u", 7u);
    EXPECT_STREQ(s.Str(), "7");
    EXPECT_EQ(s.Capacity(), cap);  // never shrinks

    // An encoding error (a wide character the C locale cannot write) leaves the text empty.
    ZOKString e("old text");
    // The C formatting functions return a negative number on such an error, and used as an
    // unsigned length it would be enormous.
    e.Format("a%lsb", L"\x00e9");
    EXPECT_EQ(e.Length(), 0u);
    EXPECT_STREQ(e.Str(), "");
    ZOKString fresh;
    fresh.Format("%ls", L"\x20ac");
    EXPECT_EQ(fresh.Length(), 0u);
    ExpectSound(fresh);
}

// A count of 0, an empty or null source and a start past the end give null. A start exactly at the
// end gives a new empty text, so callers can tell the two apart.
TEST(String, StringCopy) {
    struct Case {
        const char* src;
        unsigned start, count;
        const char* result;  // null: no copy
    } cases[] = {
        {"abc", 0, 0, nullptr},         {"", 0, ZOKString::ALL, nullptr},    {nullptr, 0, 5, nullptr},
        {"abcdef", 2, 3, "cde"},        {"abc", 0, ZOKString::ALL, "abc"},   {"abc", 1, 99, "bc"},
        {"abc", 3, ZOKString::ALL, ""}, {"abc", 7, ZOKString::ALL, nullptr},
    };
    for (const auto& c : cases) {
        char* r = ZOKString::StringCopy(c.src, c.start, c.count);
        if (!c.result) {
            EXPECT_EQ(r, nullptr) << (c.src ? c.src : "(null)") << " " << c.start << " " << c.count;
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r, c.result);
            EXPECT_NE(r, c.src);
        }
        // The caller owns the copy, which comes from new[]; deleting null does nothing, so failed
        // cases need no branch.
        delete[] r;
    }
}

TEST(String, PrintInfo) {
    zoktest::TempDir dir;
    std::string path = dir / "log.txt";
    unsigned level = ZOK::GetLogLevel();
    ZOK::SetLogLevel(100);
    ASSERT_TRUE(ZOK::SetLogTarget(2, path.c_str()));
    // The line shows length, capacity and text; a string without a buffer prints zeros and an
    // empty text.
    ZOKString("abc").PrintInfo();
    ZOKString().PrintInfo();
    ZOK::SetLogLevel(99);  // an ordinary-level line: silent below 100
    ZOKString("quiet").PrintInfo();
    // Closing comes before reading the file, and the saved level is put back for later tests.
    ZOK::CloseLog();
    ZOK::SetLogLevel(level);
    auto bytes = zoktest::ReadAll(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ZOKString(3/4): abc\nZOKString(0/0): \n");
}
