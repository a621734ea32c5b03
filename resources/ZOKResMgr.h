// The resource cache: resources loaded by type and name, shared under reference counts.
#pragma once

#include <vector>

class ZOKResFile;
class ZOKResFinder;
class ZOKResource;

/**
 * Builds a resource from file (positioned at the start of its data) with a class-specific format code.
 * Sets keepFile to true when the resource goes on reading from file after the call; the manager then keeps the
 * stream and deletes it after the resource. \returns the resource, or null.
 */
typedef ZOKResource* (*ZOKResLoader)(ZOKResFile* file, const char* name, int format, bool& keepFile);

/**
 * Resource cache over a finder (not owned, must outlive the manager). Load returns the held copy of a name with
 * one more user, or loads it with the loader of its type; the last Release deletes it. Entries are kept sorted
 * by name (strcmp order); a name is held under one type only.
 */
class ZOKResMgr {
  public:
    /** Standard resource types, registered in this order. */
    enum {
        RES_IMAGE = 0,   ///< ZOKImage
        RES_PAL = 1,     ///< ZOKPal
        RES_FONT = 2,    ///< ZOKFont
        RES_TEXT = 3,    ///< ZOKText
        RES_SOUND = 4,   ///< ZOKSound
        RES_MUSIC = 5,   ///< ZOKMusic, which keeps reading its stream
        RES_3DFONT = 6,  ///< Z3DFont
        RES_STANDARD = 7
    };

    explicit ZOKResMgr(const ZOKResFinder& finder);
    /** Deletes every resource (and every kept stream after it), whatever the reference counts. */
    ~ZOKResMgr();
    ZOKResMgr(const ZOKResMgr&) = delete;
    ZOKResMgr& operator=(const ZOKResMgr&) = delete;

    /**
     * The resource name of type: the held one with one more user, or one loaded through the finder.
     * With keep false the manager does not hold what it loads and the caller deletes it; a resource that keeps
     * reading its stream (music) can only be held, so it then gives null. A name already held is returned shared,
     * with one more user to release, whatever keep says.
     * \returns null for a missing name, a type without loader, a name held with another type or a failed load
     * (which logs a warning).
     */
    ZOKResource* Load(unsigned type, const char* name, int format = 0, bool keep = true);
    /** The held resource of that name (any type) with one more user, or null. */
    ZOKResource* Get(const char* name);
    /** Holds res, made elsewhere, under name with one user; false for a null or empty name or one already held. */
    bool Add(unsigned type, const char* name, ZOKResource* res);
    /** Drops one user of name; the last one deletes the resource. */
    bool Release(const char* name);
    /** Drops one user of res, found by pointer. */
    bool Release(ZOKResource* res);
    /**
     * Re-reads a held resource in place from the finder (format detected again); pointer and count stay.
     * \returns false for a name not held, one without resource, one the finder cannot open, or a failed load.
     */
    bool Reload(const char* name);
    /** Reload of every held resource of type. \returns the result of the last one in name order (true for none). */
    bool ReloadType(unsigned type);
    /** Appends a loader. \returns its type number (7 for the first one added), -1 for null. */
    int RegisterLoader(ZOKResLoader loader);
    /** Replaces the loader of an existing type; false for an unknown type or a null loader. */
    bool ChangeLoader(unsigned type, ZOKResLoader loader);
    /**
     * Bisection by name. \returns true with pos the entry's position, or false with pos where name would go;
     * a null or empty name gives false and leaves pos unchanged.
     */
    bool FindRes(const char* name, unsigned& pos) const;
    /** Number of held entries. */
    unsigned Count() const { return count; }
    /** Users of the held name, 0 when not held. */
    unsigned RefCount(const char* name) const;
    /** Logs the entries in name order with their types and counts. */
    void PrintContent() const;

    /** The standard loaders. */
    static ZOKResource* load_image(ZOKResFile* file, const char* name, int format, bool& keepFile);
    static ZOKResource* load_pal(ZOKResFile* file, const char* name, int format, bool& keepFile);
    static ZOKResource* load_font(ZOKResFile* file, const char* name, int format, bool& keepFile);
    static ZOKResource* load_text(ZOKResFile* file, const char* name, int format, bool& keepFile);
    static ZOKResource* load_sound(ZOKResFile* file, const char* name, int format, bool& keepFile);
    static ZOKResource* load_music(ZOKResFile* file, const char* name, int format, bool& keepFile);
    static ZOKResource* load_3dfont(ZOKResFile* file, const char* name, int format, bool& keepFile);

  private:
    struct Entry {
        unsigned type;
        unsigned refcount;
        char* name;
        ZOKResource* resource;
        ZOKResFile* file;  ///< the stream the resource goes on reading, deleted after it
    };

    bool Insert(unsigned pos, unsigned type, const char* name, ZOKResource* res, ZOKResFile* file);
    void Remove(unsigned pos);
    void Drop(unsigned pos);
    bool ReloadEntry(Entry& e);

    unsigned count;
    unsigned alloc;
    Entry* entries;
    std::vector<ZOKResLoader> loaders;
    std::vector<bool> keepsFile;  ///< per type: its resources may keep their stream (music, loaders not built in)
    const ZOKResFinder& finder;
};
