/*
 * Keeps an ordered list of directories and archives and opens a resource by asking each in turn.
 * AddSource chooses the provider type from what the path is on disk, and its place in the list
 * decides which source wins when several hold the same name. The finder owns the providers, so
 * removing a source or destroying the finder deletes them.
 */
#include "ZOKResFinder.h"

#include <cstring>
#include <new>

#include "ZOKArchive.h"
#include "ZOKDir.h"
#include "ZOKFileUtils.h"
#include "ZOKLog.h"

ZOKResFinder::ZOKResFinder() {}

ZOKResFinder::~ZOKResFinder() {
    for (ZOKFileProvider* p : sources)
        delete p;
}

int ZOKResFinder::FindSource(const char* name) const {
    if (!name || !*name) return -1;
    for (size_t i = 0; i < sources.size(); ++i) {
        const char* n = sources[i]->Name();
        // The match is byte for byte, so "data" and "data/" count as different names.
        if (n && strcmp(n, name) == 0) return (int)i;
    }
    return -1;
}

bool ZOKResFinder::AddSource(const char* name, bool front) {
    if (!name || !*name) return false;
    // A source already listed keeps its place, even when front is true.
    if (FindSource(name) >= 0) return true;
    if (!ZOKFileUtils::FileExist(name)) return false;
    ZOKFileProvider* p = nullptr;
    if (ZOKFileUtils::IsDir(name)) {
        ZOKDir* d = new (std::nothrow) ZOKDir(nullptr);
        if (!d) return false;
        if (!d->Open(name)) {
            delete d;
            return false;
        }
        p = d;
    } else {
        p = ZOKArchive::OpenArchive(name);
        if (!p) return false;
    }
    if (front)
        sources.insert(sources.begin(), p);
    else
        sources.push_back(p);
    return true;
}

bool ZOKResFinder::RemoveSource(const char* name) {
    int i = FindSource(name);
    if (i < 0) return false;
    // The list holds the pointer needed for the delete, so it is copied before the erase.
    ZOKFileProvider* p = sources[(size_t)i];
    sources.erase(sources.begin() + i);
    delete p;
    return true;
}

ZOKResFile* ZOKResFinder::FindRes(const char* name) const {
    if (!name || !*name) return nullptr;
    for (ZOKFileProvider* p : sources) {
        ZOKResFile* f = p->OpenFile(name);
        if (f) return f;
    }
    return nullptr;
}

void ZOKResFinder::PrintInfo() const {
    ZOK::LOG("Resource Finder sources (%d):\n", (int)sources.size());
    if (sources.empty()) {
        ZOK::LOG("none.\n");
        return;
    }
    for (const ZOKFileProvider* p : sources) {
        const char* n = p->Name();
        ZOK::LOG("- %s\n", n ? n : "");
    }
}
