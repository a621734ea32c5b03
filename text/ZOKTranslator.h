// The game's user-visible strings in the player's language, from one language file per language.
#pragma once

/**
 * Singleton holding the language files found in a directory and the strings of the current language, addressed
 * by number (the same numbers in every language). A missing string gives a visible placeholder, "String #" and the id.
 */
class ZOKTranslator {
  public:
    /** The translator, created on the first call; the game deletes it. */
    static ZOKTranslator* Singleton();
    /** Releases everything and clears the instance, so that Singleton makes a fresh one. */
    ~ZOKTranslator();
    ZOKTranslator(const ZOKTranslator&) = delete;
    ZOKTranslator& operator=(const ZOKTranslator&) = delete;

    /**
     * Lists the language files of dir whose names end with ext (any name when ext is null), unloading the current
     * language. \returns the number of files found.
     */
    unsigned Init(const char* dir, const char* ext);
    /** The language name in the file at path (caller frees with delete[]), or null for a file that is not one. */
    char* CheckLang(const char* path) const;
    /**
     * Makes a language current: the file at file (relative to the working directory), or listed file index when
     * file is null. A file that is not a language file, or whose tables lie outside it, keeps the current one.
     */
    bool Load(const char* file, unsigned index = 0);
    /** Loads the first listed language called exactly name. */
    bool LoadName(const char* name);
    /**
     * The string id of the current language, null for an id without one (or whose text is damaged), or the
     * placeholder, "String #" and the id, for an id beyond the table, valid until the next missing id is asked for.
     */
    const char* GetString(unsigned id);
    /** Name and path of listed file i, null beyond the list. */
    const char* GetLangName(unsigned i) const;
    const char* GetLangFile(unsigned i) const;
    /** The current language's name, null when nothing is loaded. */
    const char* GetCurName() const;
    /** The loaded file's path, null when nothing is loaded. */
    const char* GetCurFile() const { return curFile; }
    /** Number of listed files. */
    unsigned GetLangCount() const { return fileCount; }
    /** Number of ids of the current language. */
    unsigned GetStringCount() const { return stringCount; }
    /** Index of the current language in the list, -1 when it is not listed. */
    int GetCurIndex() const { return curIndex; }
    /** True after an Init that found at least one language file. */
    bool IsInitialised() const { return initialised; }
    /**
     * A new copy of at most length bytes of text + start (all of it for 0xFFFFFFFF), zero-terminated.
     * \returns null for a null or empty text or a length of 0.
     */
    char* StrCopy(const char* text, unsigned start, unsigned length) const;
    /** path is not null and begins with "/". */
    bool IsAbsolute(const char* path) const;
    /** Releases the file list and the directory path. */
    void DeleteFileArray();
    /** Unloads the current language. */
    void DeleteStringArray();
    /** Logs the listed files and the current language, with strings its strings. */
    void PrintInfo(bool strings) const;

  private:
    ZOKTranslator();
    bool Append(char* name, char* file);

    struct LangFile {
        char* name;
        char* file;
    };

    char* path = nullptr;
    char* curFile = nullptr;
    char* curName = nullptr;
    char** strings = nullptr;
    char* data = nullptr;
    bool initialised = false;
    LangFile* files = nullptr;
    unsigned fileCount = 0;
    unsigned fileCapacity = 0;
    unsigned stringCount = 0;
    int curIndex = -1;
    char placeholder[20];

    static ZOKTranslator* m_instance;
};
