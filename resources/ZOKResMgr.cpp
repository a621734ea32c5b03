#include "ZOKResMgr.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "Z3DFont.h"
#include "ZOKFont.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMusic.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"
#include "ZOKResFinder.h"
#include "ZOKSound.h"
#include "ZOKString.h"
#include "ZOKText.h"

namespace {

const unsigned FIRST_ALLOC = 4;

// The loader shape every standard type shares.
template <class T>
ZOKResource* LoadAs(T* res, ZOKResFile* file, int format) {
    if (!res) return nullptr;
    if (file && res->Load(*file, format)) return res;
    delete res;
    return nullptr;
}

}  // namespace

ZOKResource* ZOKResMgr::load_image(ZOKResFile* file, const char*, int format, bool& keepFile) {
    keepFile = false;
    return LoadAs(new (std::nothrow) ZOKImage(0, 0, 8), file, format);
}

ZOKResource* ZOKResMgr::load_pal(ZOKResFile* file, const char*, int format, bool& keepFile) {
    keepFile = false;
    return LoadAs(new (std::nothrow) ZOKPal(0u), file, format);
}

ZOKResource* ZOKResMgr::load_font(ZOKResFile* file, const char*, int format, bool& keepFile) {
    keepFile = false;
    return LoadAs(new (std::nothrow) ZOKFont(static_cast<const char*>(nullptr)), file, format);
}

ZOKResource* ZOKResMgr::load_text(ZOKResFile* file, const char*, int format, bool& keepFile) {
    keepFile = false;
    return LoadAs(new (std::nothrow) ZOKText(0), file, format);
}

ZOKResource* ZOKResMgr::load_sound(ZOKResFile* file, const char*, int format, bool& keepFile) {
    keepFile = false;
    return LoadAs(new (std::nothrow) ZOKSound(), file, format);
}

// A music reads its blocks from the stream while it plays: the manager keeps the stream.
ZOKResource* ZOKResMgr::load_music(ZOKResFile* file, const char*, int format, bool& keepFile) {
    keepFile = true;
    return LoadAs(new (std::nothrow) ZOKMusic(), file, format);
}

ZOKResource* ZOKResMgr::load_3dfont(ZOKResFile* file, const char*, int format, bool& keepFile) {
    keepFile = false;
    return LoadAs(new (std::nothrow) Z3DFont(nullptr), file, format);
}

ZOKResMgr::ZOKResMgr(const ZOKResFinder& f)
    : count(0), alloc(FIRST_ALLOC), entries(new Entry[FIRST_ALLOC]()), finder(f) {
    loaders = {load_image, load_pal, load_font, load_text, load_sound, load_music, load_3dfont};
    keepsFile.assign(loaders.size(), false);
    keepsFile[RES_MUSIC] = true;
}

ZOKResMgr::~ZOKResMgr() {
    for (unsigned i = 0; i < count; ++i)
        Drop(i);
    delete[] entries;
}

// Frees what entry pos owns: the resource first, since it may still read the stream it keeps.
void ZOKResMgr::Drop(unsigned pos) {
    Entry& e = entries[pos];
    delete[] e.name;
    delete e.resource;
    delete e.file;
    e = Entry();
}

bool ZOKResMgr::FindRes(const char* name, unsigned& pos) const {
    if (!name || !*name) return false;
    // Signed bounds: an empty table and a miss below entry 0 end the search without wrapping.
    int64_t lo = 0, hi = static_cast<int64_t>(count) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const int c = strcmp(name, entries[mid].name);
        if (c == 0) {
            pos = static_cast<unsigned>(mid);
            return true;
        }
        if (c > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    pos = static_cast<unsigned>(lo);
    return false;
}

bool ZOKResMgr::Insert(unsigned pos, unsigned type, const char* name, ZOKResource* res, ZOKResFile* file) {
    if (count == alloc) {
        if (alloc > UINT32_MAX / 2) return false;
        Entry* grown = new (std::nothrow) Entry[alloc * 2]();
        if (!grown) return false;
        memcpy(static_cast<void*>(grown), entries, sizeof(Entry) * count);
        delete[] entries;
        entries = grown;
        alloc *= 2;
    }
    char* copy = ZOKString::StringCopy(name);
    if (!copy) return false;
    memmove(static_cast<void*>(entries + pos + 1), entries + pos, sizeof(Entry) * (count - pos));
    entries[pos] = Entry{type, 1, copy, res, file};
    ++count;
    return true;
}

void ZOKResMgr::Remove(unsigned pos) {
    Drop(pos);
    memmove(static_cast<void*>(entries + pos), entries + pos + 1, sizeof(Entry) * (count - pos - 1));
    --count;
    entries[count] = Entry();
}

ZOKResource* ZOKResMgr::Load(unsigned type, const char* name, int format, bool keep) {
    if (!name || !*name || type >= loaders.size()) return nullptr;
    unsigned pos = 0;
    if (FindRes(name, pos)) {
        Entry& e = entries[pos];
        if (e.type != type) return nullptr;
        ++e.refcount;
        return e.resource;
    }
    ZOKResFile* file = finder.FindRes(name);
    if (!file) return nullptr;

    bool keepFile = false;
    ZOKResource* res = loaders[type](file, name, format, keepFile);
    // A resource that reads its stream later needs an entry to delete that stream after it.
    if (res && keepFile && !keep) {
        delete res;
        res = nullptr;
    }
    if (!res) {
        ZOK::WARN("ResMgr: can not load %s (type %d)\n", name, type);
        delete file;
        return nullptr;
    }
    if (!keepFile) {
        delete file;
        file = nullptr;
    }
    if (keep && !Insert(pos, type, name, res, file)) {
        delete res;
        delete file;
        return nullptr;
    }
    return res;
}

ZOKResource* ZOKResMgr::Get(const char* name) {
    unsigned pos = 0;
    if (!FindRes(name, pos)) return nullptr;
    ++entries[pos].refcount;
    return entries[pos].resource;
}

bool ZOKResMgr::Add(unsigned type, const char* name, ZOKResource* res) {
    unsigned pos = 0;
    if (!name || !*name || FindRes(name, pos)) return false;
    return Insert(pos, type, name, res, nullptr);
}

unsigned ZOKResMgr::RefCount(const char* name) const {
    unsigned pos = 0;
    return FindRes(name, pos) ? entries[pos].refcount : 0;
}

bool ZOKResMgr::Release(const char* name) {
    unsigned pos = 0;
    if (count == 0 || !FindRes(name, pos)) return false;
    if (--entries[pos].refcount == 0) Remove(pos);
    return true;
}

bool ZOKResMgr::Release(ZOKResource* res) {
    if (!res) return false;
    for (unsigned i = 0; i < count; ++i) {
        if (entries[i].resource != res) continue;
        if (--entries[i].refcount == 0) Remove(i);
        return true;
    }
    return false;
}

// A resource that keeps its stream reads the new one from now on: the old stream goes only after a successful
// load, and the new one is dropped when the load fails. Reloading calls the resource's own Load, which does not say
// whether it keeps the stream: an entry that kept one does, and so may any resource of a type whose loader is not a
// standard one that never keeps it (an added entry has no stream to tell by).
bool ZOKResMgr::ReloadEntry(Entry& e) {
    if (!e.resource) return false;
    ZOKResFile* file = finder.FindRes(e.name);
    if (!file) return false;
    const bool keeps = e.file || (e.type < keepsFile.size() && keepsFile[e.type]);
    const bool ok = e.resource->Load(*file, 0);
    if (!keeps || !ok) {
        delete file;
        return ok;
    }
    delete e.file;
    e.file = file;
    return true;
}

bool ZOKResMgr::Reload(const char* name) {
    unsigned pos = 0;
    if (count == 0 || !FindRes(name, pos)) return false;
    return ReloadEntry(entries[pos]);
}

bool ZOKResMgr::ReloadType(unsigned type) {
    if (type >= loaders.size()) return false;
    bool result = true;
    for (unsigned i = 0; i < count; ++i)
        if (entries[i].type == type && entries[i].resource) result = ReloadEntry(entries[i]);
    return result;
}

int ZOKResMgr::RegisterLoader(ZOKResLoader loader) {
    if (!loader) return -1;
    loaders.push_back(loader);
    keepsFile.push_back(true);  // unknown: a reload keeps the new stream rather than risk deleting one still read
    return static_cast<int>(loaders.size() - 1);
}

bool ZOKResMgr::ChangeLoader(unsigned type, ZOKResLoader loader) {
    if (type >= loaders.size() || !loader) return false;
    loaders[type] = loader;
    keepsFile[type] = true;
    return true;
}

void ZOKResMgr::PrintContent() const {
    ZOK::LOG("Resource Manager : (%d entries, %d alloc)\n", count, alloc);
    for (unsigned i = 0; i < count; ++i)
        ZOK::LOG("- %3d [type %2d] %s (%d)\n", i, entries[i].type, entries[i].name, entries[i].refcount);
}
