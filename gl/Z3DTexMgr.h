// Named, reference-counted OpenGL textures made from images, files and existing GL textures.
#pragma once

class ZOKImage;
class ZOKResFinder;

/** One OpenGL texture as the manager uploaded or found it. */
struct Z3DTexture {
    unsigned int id;        ///< the OpenGL texture name
    unsigned short width;   ///< texels; the padded power of two for uploaded images
    unsigned short height;  ///< texels
    int format;             ///< GL_RGB, GL_RGBA, GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, or GL's internal format
    int filter;             ///< minification and magnification filter
    int wrap;               ///< GL_REPEAT or GL_CLAMP, for S and T
};

/** Where a texture came from; only file textures can be rebuilt. */
enum Z3DTexSource { TEXSRC_FILE = 0, TEXSRC_IMAGE = 2, TEXSRC_GL = 3, TEXSRC_ADD = 4 };

/** One row of the manager's table; all zero when free. */
struct Z3DTexSlot {
    unsigned int count;   ///< users
    char* name;           ///< owned; null when free
    Z3DTexture* texture;  ///< owned; null when free
    int origin;           ///< a Z3DTexSource
};

/**
 * Turns images into named, shared textures padded to powers of two, and rebuilds file textures after the GL context
 * lost them. Slot indices stay valid while their texture lives. Every call needs the current GL context; the finder
 * must outlive the manager.
 */
class Z3DTexMgr {
  public:
    /** Steps in which a full table grows. */
    static constexpr unsigned int GROWTH = 8;
    /** Value of Add's slot argument asking for a new slot. */
    static constexpr unsigned int NEW_SLOT = 0xFFFFFFFFu;

    /** An empty table of max(capacity, 4) slots. */
    Z3DTexMgr(const ZOKResFinder& finder, unsigned int capacity);
    /** Deletes every texture, whatever its count. */
    ~Z3DTexMgr();
    Z3DTexMgr(const Z3DTexMgr&) = delete;
    Z3DTexMgr& operator=(const Z3DTexMgr&) = delete;

    /** Grows the table to capacity slots; never shrinks. */
    void Realloc(unsigned int capacity);

    /**
     * The texture called name: a held one gains a user (the other arguments are then ignored); otherwise the image
     * file name is loaded through the finder and uploaded. \param filter GL filter for both directions
     * \param repeat GL_REPEAT rather than GL_CLAMP \param format 0 (by depth) or GL_ALPHA .. GL_LUMINANCE_ALPHA
     */
    Z3DTexture* LoadFromFile(const char* name, int filter, bool repeat, unsigned int format);
    /** As LoadFromFile, uploading the game's image (left unchanged) under name. */
    Z3DTexture* LoadFromImage(const char* name, const ZOKImage* image, int filter, bool repeat, unsigned int format);
    /**
     * Uploads image; slot is NEW_SLOT for a new slot (even when name is held) or a used slot whose texture is
     * rebuilt. With inPlace the image itself may be padded and converted. \returns the slot index, or -1
     */
    int Add(const char* name, ZOKImage* image, int filter, bool repeat, bool inPlace, unsigned int slot,
            unsigned int format);
    /** Registers the game's GL texture id under name (a held name is returned without a new user). */
    Z3DTexture* AddTexture(const char* name, unsigned int id);

    /** By name or by GL texture name; null when absent. */
    Z3DTexture* GetTexture(const char* name) const;
    Z3DTexture* GetTexture(unsigned int id) const;
    /** Name of the texture with GL name id, or null. */
    const char* GetTextureName(unsigned int id) const;
    /** Index of the first slot called name, or -1. */
    int FindTexture(const char* name) const;

    /** Release one user; false for an unknown texture, a null texture or GL name 0. */
    bool FreeTexture(const char* name);
    bool FreeTexture(Z3DTexture* texture);
    bool FreeTexture(unsigned int id);
    /** Releases one user of slot index, or the texture itself with force. \returns false for a free or absent slot */
    bool FreeTextureP(unsigned int index, bool force);

    /** Reloads file textures whose GL names were lost, into their own slots; drops the lost ones of other origins. */
    void ReloadTextures();

    unsigned int Capacity() const { return capacity; }
    /** The slot at index (null past the capacity), for inspection. */
    const Z3DTexSlot* Slot(unsigned int index) const { return index < capacity ? &slots[index] : nullptr; }
    /** Index the next new texture takes (at or below the lowest free slot). */
    unsigned int FreeHint() const { return freeHint; }

  private:
    /** Index of a free slot at the hint, growing the table when needed; -1 when it cannot grow. */
    int NewSlot();
    /** Moves the hint past the used slots. */
    void AdvanceHint();
    /** Loads the image file name through the finder; false when it is missing or does not load. */
    bool LoadImage(const char* name, ZOKImage& image) const;

    Z3DTexSlot* slots = nullptr;
    unsigned int capacity = 0;
    unsigned int freeHint = 0;
    const ZOKResFinder& finder;
};
