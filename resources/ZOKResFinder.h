// Turns a resource name into an open stream, searching directories and archives in order.
#pragma once

#include <vector>

class ZOKFileProvider;
class ZOKResFile;

/** Ordered list of owned sources (directories and archives); the first source that opens a name wins. */
class ZOKResFinder {
  public:
    ZOKResFinder();
    /** Deletes every source. */
    ~ZOKResFinder();
    ZOKResFinder(const ZOKResFinder&) = delete;
    ZOKResFinder& operator=(const ZOKResFinder&) = delete;

    /**
     * Adds the directory or archive file name, searched first when front is true, else last.
     * \returns true when added or already present under that name; false for a missing path or an unreadable archive.
     */
    bool AddSource(const char* name, bool front);
    /** Position of the source whose Name() is exactly name, or -1. */
    int FindSource(const char* name) const;
    /** Removes and deletes the source called name; streams it handed out stay valid. */
    bool RemoveSource(const char* name);
    /** The first stream a source opens for name (caller deletes), or null. */
    ZOKResFile* FindRes(const char* name) const;
    /** Number of sources. */
    unsigned NbSources() const { return (unsigned)sources.size(); }
    /** Source at position i in search order (not range-tested). */
    ZOKFileProvider* GetSource(unsigned i) const { return sources[i]; }
    /** Logs the sources in search order. */
    void PrintInfo() const;

  private:
    std::vector<ZOKFileProvider*> sources;
};
