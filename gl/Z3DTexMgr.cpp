/*
 * Keeps a table of named textures that several users can share. The two Load methods look the name
 * up first and only add a user when it is held; otherwise the image goes through Add, which has
 * Z3DPrep pad and convert it, uploads it and fills a slot. A slot is in use exactly while its
 * texture pointer is set, and every slot below freeHint is in use. The FreeTexture overloads end
 * in FreeTextureP, which deletes the texture with its last user, and ReloadTextures sends lost
 * file textures through Add again, into their old slots.
 */
#include "Z3DTexMgr.h"

#include <GL/gl.h>

#include <cstring>
#include <new>

#include "Z3DTexPrep_int.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKResFile.h"
#include "ZOKResFinder.h"
#include "ZOKString.h"

namespace {

const unsigned MIN_CAPACITY = 4;

}  // namespace

Z3DTexMgr::Z3DTexMgr(const ZOKResFinder& resFinder, unsigned int cap) : finder(resFinder) {
    Realloc(cap < MIN_CAPACITY ? MIN_CAPACITY : cap);
}

Z3DTexMgr::~Z3DTexMgr() {
    int deleted = 0;
    for (unsigned i = 0; i < capacity; i++) {
        if (!slots[i].texture) continue;
        FreeTextureP(i, true);
        deleted++;
    }
    ZOK::DBG("~TexMgr: %d textures deleted.\n", deleted);
    delete[] slots;
}

// The old table stays when memory runs out, so callers compare capacity afterwards. Ownership of
// names and textures moves with the copied slots. Z3DTexture objects are allocated separately, so
// pointers to them survive growth, whereas pointers from Slot do not.
void Z3DTexMgr::Realloc(unsigned int cap) {
    if (cap <= capacity) return;
    Z3DTexSlot* grown = new (std::nothrow) Z3DTexSlot[cap]();
    if (!grown) return;
    if (slots) memcpy(grown, slots, sizeof(Z3DTexSlot) * capacity);
    delete[] slots;
    slots = grown;
    capacity = cap;
}

void Z3DTexMgr::AdvanceHint() {
    while (freeHint < capacity && slots[freeHint].texture)
        freeHint++;
}

// Claims nothing: the slot counts as free until the caller sets its texture, so a failure in
// between needs no rollback. With 4 slots all in use the hint is 4; the table grows to 12 and
// index 4 is returned.
int Z3DTexMgr::NewSlot() {
    if (freeHint >= capacity) {
        // Keeps the grown capacity below NEW_SLOT, so no real index can equal that marker.
        if (capacity > 0xFFFFFFFFu - GROWTH - 1) return -1;
        Realloc(capacity + GROWTH);
    }
    AdvanceHint();
    if (freeHint >= capacity || freeHint > 0x7FFFFFFFu) return -1;
    return (int)freeHint;
}

bool Z3DTexMgr::LoadImage(const char* name, ZOKImage& image) const {
    ZOKResFile* file = finder.FindRes(name);
    if (!file) return false;
    const bool ok = image.Load(*file, IMG_AUTO);
    delete file;
    return ok;
}

// Each successful call adds one user and so needs its own FreeTexture.
Z3DTexture* Z3DTexMgr::LoadFromFile(const char* name, int filter, bool repeat, unsigned int format) {
    if (!name) return nullptr;
    const int held = FindTexture(name);
    if (held >= 0) {
        slots[held].count++;
        return slots[held].texture;
    }
    ZOKImage image;
    if (!LoadImage(name, image)) return nullptr;
    const int index = Add(name, &image, filter, repeat, true, NEW_SLOT, format);
    if (index < 0) return nullptr;
    // Replaces the TEXSRC_ADD that Add stored; ReloadTextures rebuilds a texture only with this
    // origin.
    slots[index].origin = TEXSRC_FILE;
    return slots[index].texture;
}

Z3DTexture* Z3DTexMgr::LoadFromImage(const char* name, const ZOKImage* image, int filter, bool repeat,
                                     unsigned int format) {
    if (!name) return nullptr;
    const int held = FindTexture(name);
    if (held >= 0) {
        slots[held].count++;
        return slots[held].texture;
    }
    // Checked after the lookup, so a null image still works for a name already held.
    if (!image) return nullptr;
    // Not in place: the game's image is only read.
    const int index = Add(name, const_cast<ZOKImage*>(image), filter, repeat, false, NEW_SLOT, format);
    if (index < 0) return nullptr;
    slots[index].origin = TEXSRC_IMAGE;
    return slots[index].texture;
}

// The upload comes before any change to the table, so a rejected image or a GL error leaves the
// slots as they were, including one meant for rebuilding.
int Z3DTexMgr::Add(const char* name, ZOKImage* image, int filter, bool repeat, bool inPlace, unsigned int slot,
                   unsigned int format) {
    if (!name || !image) return -1;
    if (slot != NEW_SLOT && (slot >= capacity || !slots[slot].texture)) return -1;

    Z3DPrep::Upload up;
    if (!Z3DPrep::Prepare(*image, inPlace, format, up)) return -1;

    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Prepared rows are packed: an RGB row of 2 texels is 6 bytes, where the default alignment of
    // 4 would read 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexImage2D(GL_TEXTURE_2D, 0, up.format, (GLsizei)up.width, (GLsizei)up.height, 0, (GLenum)up.format,
                 GL_UNSIGNED_BYTE, up.pixels);
    // glTexImage2D has copied the pixels by the time it returns.
    delete[] up.buffer;
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        ZOK::ERR("TexMgr GL error %d\n", (int)err);
        if (id) glDeleteTextures(1, &id);
        return -1;
    }

    int index = (int)slot;
    if (slot == NEW_SLOT) {
        index = NewSlot();
        // Each step runs only if the one before succeeded, so a null copy covers all three
        // failures.
        Z3DTexture* texture = index < 0 ? nullptr : new (std::nothrow) Z3DTexture();
        char* copy = texture ? ZOKString::StringCopy(name) : nullptr;
        if (!copy) {
            delete texture;
            glDeleteTextures(1, &id);
            return -1;
        }
        slots[index].count = 1;
        slots[index].name = copy;
        slots[index].texture = texture;
        slots[index].origin = TEXSRC_ADD;
        AdvanceHint();
    } else {
        // A rebuilt slot whose old texture still lives would otherwise keep it forever.
        const GLuint old = slots[index].texture->id;
        // After a lost context glGenTextures may hand out the number still recorded here; the
        // comparison keeps the new texture from being deleted.
        if (old && old != id && glIsTexture(old)) glDeleteTextures(1, &old);
    }
    ZOK::DBG(" -texture[%d] %s (%d x %d x %d, id %d)\n", index, name, (int)up.width, (int)up.height,
             up.format == GL_RGB ? 24 : 32, (int)id);
    // A rebuild updates the same object, so pointers the game holds see the new id. The slot's
    // count, name and origin stay as they were.
    Z3DTexture* t = slots[index].texture;
    t->id = id;
    t->width = (unsigned short)up.width;
    t->height = (unsigned short)up.height;
    t->format = up.format;
    t->filter = filter;
    t->wrap = wrap;
    return index;
}

// Takes over an existing GL texture: FreeTextureP later deletes it like an uploaded one. Size,
// format, filter and wrap are read back from GL, which leaves the texture bound.
Z3DTexture* Z3DTexMgr::AddTexture(const char* name, unsigned int id) {
    if (!name) return nullptr;
    const int held = FindTexture(name);
    if (held >= 0) return slots[held].texture;
    if (glIsTexture(id) != GL_TRUE) {
        ZOK::ERR("TexMgr: invalid texture index %d\n", (int)id);
        return nullptr;
    }
    const int index = NewSlot();
    Z3DTexture* texture = index < 0 ? nullptr : new (std::nothrow) Z3DTexture();
    char* copy = texture ? ZOKString::StringCopy(name) : nullptr;
    if (!copy) {
        delete texture;
        return nullptr;
    }
    GLint filter = 0, wrap = 0, width = 0, height = 0, format = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    texture->id = id;
    texture->width = (unsigned short)width;
    texture->height = (unsigned short)height;
    texture->format = format;
    texture->filter = filter;
    texture->wrap = wrap;
    slots[index].count = 1;
    slots[index].name = copy;
    slots[index].texture = texture;
    slots[index].origin = TEXSRC_GL;
    ZOK::DBG("TexMgr::AddTexture parameters : %s, %d x %d, format: %d, filter: %d, repeat: %d\n", name, width, height,
             format, filter, wrap);
    AdvanceHint();
    return texture;
}

Z3DTexture* Z3DTexMgr::GetTexture(const char* name) const {
    const int index = FindTexture(name);
    return index < 0 ? nullptr : slots[index].texture;
}

Z3DTexture* Z3DTexMgr::GetTexture(unsigned int id) const {
    for (unsigned i = 0; i < capacity; i++)
        if (slots[i].texture && slots[i].texture->id == id) return slots[i].texture;
    return nullptr;
}

const char* Z3DTexMgr::GetTextureName(unsigned int id) const {
    for (unsigned i = 0; i < capacity; i++)
        if (slots[i].texture && slots[i].texture->id == id) return slots[i].name;
    return nullptr;
}

// Add can store a name twice; the lowest index then wins.
int Z3DTexMgr::FindTexture(const char* name) const {
    if (!name) return -1;
    for (unsigned i = 0; i < capacity; i++)
        if (slots[i].name && strcmp(slots[i].name, name) == 0) return (int)i;
    return -1;
}

bool Z3DTexMgr::FreeTexture(const char* name) {
    const int index = FindTexture(name);
    return index >= 0 && FreeTextureP((unsigned)index, false);
}

// Compares addresses only, without reading through the pointer passed in.
bool Z3DTexMgr::FreeTexture(Z3DTexture* texture) {
    if (!texture) return false;
    for (unsigned i = 0; i < capacity; i++)
        if (slots[i].texture == texture) return FreeTextureP(i, false);
    return false;
}

bool Z3DTexMgr::FreeTexture(unsigned int id) {
    if (id == 0) return false;
    for (unsigned i = 0; i < capacity; i++)
        if (slots[i].texture && slots[i].texture->id == id) return FreeTextureP(i, false);
    return false;
}

// Without force, a count of 2 drops to 1 and the texture stays; a count of 1 drops to 0 and
// everything is released. The result is true in both cases.
bool Z3DTexMgr::FreeTextureP(unsigned int index, bool force) {
    if (index >= capacity || !slots[index].texture) return false;
    Z3DTexSlot& s = slots[index];
    if (!force && s.count > 0 && --s.count > 0) return true;
    delete[] s.name;
    const GLuint id = s.texture->id;
    if (id && glIsTexture(id)) glDeleteTextures(1, &id);
    // Lowering the hint keeps all slots below it in use and lets the next texture fill this gap.
    if (index < freeHint) freeHint = index;
    delete s.texture;
    s = Z3DTexSlot();
    return true;
}

// All lost textures are marked with id 0 or dropped before any is rebuilt. In a single pass, a
// rebuilt slot could receive id 1 while a later slot still records a lost id 1, and glIsTexture
// would then report that one as alive.
void Z3DTexMgr::ReloadTextures() {
    unsigned lost = 0;
    for (unsigned i = 0; i < capacity; i++) {
        Z3DTexture* t = slots[i].texture;
        if (!t || glIsTexture(t->id)) continue;
        if (slots[i].origin == TEXSRC_FILE)
            t->id = 0;
        else
            FreeTextureP(i, true);
        lost++;
    }
    if (lost == 0) return;
    for (unsigned i = 0; i < capacity; i++) {
        Z3DTexture* t = slots[i].texture;
        if (!t || t->id != 0) continue;
        const char* name = slots[i].name;
        if (slots[i].origin != TEXSRC_FILE) {
            ZOK::WARN("Reload texture: can not reload %s\n", name);
            FreeTextureP(i, true);
            continue;
        }
        ZOKImage image;
        // The recorded format serves as the request: Prepare treats GL_RGB and GL_RGBA like 0 and
        // goes by depth, while GL_ALPHA and the luminance formats are asked for again.
        if (!LoadImage(name, image) ||
            Add(name, &image, t->filter, t->wrap == GL_REPEAT, true, i, (unsigned)t->format) < 0) {
            // Logged first because name belongs to the slot being freed. Pointers to this texture
            // end here, whatever its count.
            ZOK::WARN("Reload texture failed %s\n", name);
            FreeTextureP(i, true);
        }
    }
}
