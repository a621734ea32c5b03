// The library's growable byte string.
#pragma once

/**
 * Growable byte string owning one heap buffer (text plus a terminating zero byte).
 * A string that never needed a buffer has none: Str() is null, Length() and Capacity() are 0.
 * Positions and counts are unsigned; the count ZOKString::ALL (0xFFFFFFFF) means "up to the end".
 */
class ZOKString {
  public:
    /** The count that means everything up to the end. */
    static const unsigned ALL = 0xFFFFFFFFu;

    /** Copy of the zero-terminated s; null or empty s gives a string without a buffer. */
    ZOKString(const char* s = nullptr);
    /** Copy of at most n characters of s; with s null, an empty string with room for n characters. */
    ZOKString(unsigned n, const char* s);
    /** Copy of all Length() bytes of o. */
    ZOKString(const ZOKString& o);
    ~ZOKString();

    ZOKString& operator=(const ZOKString& o);
    /** Null frees the buffer; otherwise the text is replaced (the buffer is reused when large enough). */
    ZOKString& operator=(const char* s);
    ZOKString& operator+=(char c);
    ZOKString& operator+=(const ZOKString& o);
    ZOKString& operator+=(const char* s);

    /** The text, null for a string that never held a buffer. */
    const char* Str() const { return text; }
    unsigned Length() const { return length; }
    unsigned Capacity() const { return capacity; }

    /**
     * Makes sure the buffer has at least n bytes (raised to a multiple of 4, at least 4).
     * \param keep keep the text when a new buffer is made; otherwise the string becomes empty.
     * A size too large to round up changes nothing.
     */
    void Allocate(unsigned n, bool keep = true);
    /** Replaces the whole text by at most count characters of src + start (start must not pass src's end). */
    void ChangeText(const char* src, unsigned start = 0, unsigned count = ALL);
    /**
     * Overwrites count characters from pos with c (ALL: up to the current end). The length never changes:
     * bytes past the current end land in the grown buffer behind the terminator, which stays at Length().
     */
    void Fill(char c, unsigned pos = 0, unsigned count = ALL);
    /** Inserts s before pos; a position past the end appends. */
    void Insert(const char* s, unsigned pos);
    /** Inserts c before pos; the zero character inserts nothing. */
    void Insert(char c, unsigned pos);
    /** Removes count characters from pos (clamped to the end). */
    void Delete(unsigned pos, unsigned count);
    /**
     * Removes, from pos, the run of non-alphanumeric characters and the word after it.
     * \returns the number of characters removed.
     */
    unsigned KillWord(unsigned pos);
    /** Replaces every from by to. \returns the number replaced (0 when either is the zero byte). */
    unsigned Replace(char from, char to);
    /** ASCII-only case conversions in place. */
    void LowerCase();
    void UpperCase();
    /** Complements every byte; applying it twice restores the text. */
    void Obfuscate();
    /** Rewrites the text into a safe file name: blanks and slashes become '_', other unsafe bytes are dropped. */
    void MakeFilename();
    /** Replaces the text by the printf-style formatting of the arguments; an encoding error leaves it empty. */
    ZOKString& Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    /** First index at or after pos holding c, -1 if none. */
    int Find(char c, unsigned pos = 0, bool caseSensitive = true) const;
    /** First index at or after pos where s starts, -1 if none (or s empty). */
    int Find(const char* s, unsigned pos = 0, bool caseSensitive = true) const;
    int Find(const ZOKString& s, unsigned pos = 0, bool caseSensitive = true) const;
    /** Last index at or before pos holding c; pos past the end searches from the last character. */
    int RFind(char c, unsigned pos = ALL, bool caseSensitive = true) const;
    /** Last index at or before pos where s starts, -1 if none (or s empty). */
    int RFind(const char* s, unsigned pos = ALL, bool caseSensitive = true) const;
    int RFind(const ZOKString& s, unsigned pos = ALL, bool caseSensitive = true) const;
    /**
     * strncmp-style comparison of the text from pos with s over at most count characters
     * (count is capped at length + 1, so ALL compares whole texts and strlen(s) tests a prefix).
     */
    int Compare(const char* s, bool caseSensitive = true, unsigned count = ALL, unsigned pos = 0) const;

    /** One log line: "ZOKString(length/capacity): text". */
    void PrintInfo() const;

    /**
     * New zero-terminated array (free with delete[]) holding at most count characters of src + start.
     * \returns null when src is null or empty, count is 0, or start lies past the end of src.
     */
    static char* StringCopy(const char* src, unsigned start = 0, unsigned count = ALL);

  private:
    void Free();
    void InsertBytes(const char* s, unsigned n, unsigned pos);

    char* text;
    unsigned capacity;
    unsigned length;
};
