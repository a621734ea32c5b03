// A game's settings: named, typed parameters read from the command line and configuration files.
#pragma once

class ZOKResFile;

/** Parameter types. */
enum {
    CFG_NONE = 0,
    CFG_BOOL = 1,
    CFG_INT = 2,
    CFG_FLOAT = 3,
    CFG_STRING = 4,  ///< owned, zero-terminated string or null
    CFG_COLOR = 5,   ///< red, green, blue, alpha bytes in this order
    CFG_DATE = 6     ///< seconds since 1970-01-01 UTC, signed 32-bit
};

/**
 * Table of parameters sorted by name, names compared ignoring ASCII case. The game declares each parameter with
 * its type and default, lets ParseCL and ParseFile override the values, reads them by name and can Save the table.
 */
class ZOKConfigMgr {
  public:
    /** One value of any of the six types; passed and returned by value. */
    union CfgValue {
        bool b;
        int i;
        float f;
        char* s;
        unsigned char rgba[4];
        unsigned color;  ///< red + green * 256 + blue * 65536 + alpha * 16777216
        int date;

        /** All bytes zero: false, 0, 0.0, null, colour 0, date 0. */
        CfgValue() : s(nullptr) {}
        static CfgValue Bool(bool v);
        static CfgValue Int(int v);
        static CfgValue Float(float v);
        /** The string is copied by the table, never kept. */
        static CfgValue String(const char* v);
        static CfgValue Color(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255);
        static CfgValue Date(int v);
    };

    /** One parameter. */
    struct CfgCell {
        char* name;  ///< owned
        int type;
        CfgValue value;  ///< a CFG_STRING value is owned by the cell
    };

    /** An empty table with room for max(capacity, 4) parameters. */
    explicit ZOKConfigMgr(unsigned capacity = 16);
    ~ZOKConfigMgr();
    ZOKConfigMgr(const ZOKConfigMgr&) = delete;
    ZOKConfigMgr& operator=(const ZOKConfigMgr&) = delete;

    /** Declares a parameter with its default (a string is copied). False for a null, empty or existing name. */
    bool AddParameter(const char* name, int type, CfgValue value);
    bool RemoveParameter(const char* name);
    /** The type of name, CFG_NONE when not declared. */
    int ParamType(const char* name) const;
    /** The cell itself, valid until a parameter is added or removed; null when not declared. */
    const CfgCell* GetCell(const char* name) const;
    /** The stored value (a string stays owned by the table); all zero when name is not declared. */
    CfgValue GetValue(const char* name, int type) const;
    /**
     * Stores value (a string is copied). A parameter of another type is refused, unless force gives it the new
     * type. \returns false when name is not declared or the type is refused.
     */
    bool SetValue(const char* name, int type, CfgValue value, bool force = false);
    /** Binary search. \returns true with index the cell, or false with index where name would go. */
    bool Find(const char* name, unsigned& index) const;
    /** Reads -name [value] options from argv[1] on. \returns true when every argument was understood. */
    bool ParseCL(int argc, char** argv);
    /** Reads "name value" lines of the file at path. \returns true when at least one parameter got a value. */
    bool ParseFile(const char* path);
    /** ParseFile over an open stream, read from its position to its end. */
    bool ParseFile(ZOKResFile& file);
    /**
     * Writes every parameter as its name, a tab and its value, after a comment header (comment may be null), replacing
     * path safely. \returns false when the file could not be written completely.
     */
    bool Save(const char* path, const char* comment) const;
    /** The file Save writes, into an open stream. \returns false when the stream is not OK afterwards. */
    bool Save(ZOKResFile& file, const char* comment) const;
    /** Logs every parameter with its type and value. */
    void PrintInfo() const;

    /** Number of parameters. */
    unsigned Count() const { return count; }
    /** Number of parameters the table holds before it grows. */
    unsigned Capacity() const { return capacity; }

  private:
    CfgCell* Lookup(const char* name) const;
    bool ParseLine(char* line);

    unsigned count;
    unsigned capacity;
    CfgCell* cells;
};
