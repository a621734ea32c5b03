// Colour tables of 8-bit images, and the palette file formats.
#pragma once

#include "ZOKMath.h"
#include "ZOKResource.h"

class ZOKResFile;

/** Palette format codes taken by ZOKPal::Load and ZOKPal::Save. */
enum PaletteFormat {
    PAL_AUTO = 0,    ///< Load: detect; Save: native
    PAL_NATIVE = 1,  ///< "ZOKP", entry count, 4 bytes per entry
    PAL_GIMP = 2,    ///< GIMP palette text
    PAL_JASC = 3,    ///< JASC (Paint Shop Pro) palette text
    PAL_RGB = 4,     ///< raw table, red, green, blue per entry
    PAL_BGR = 5      ///< raw table, blue, green, red per entry
};

/**
 * A resizable table of colours (red, green, blue, fourth byte), at most 4096 entries after Resize.
 * Reads and writes the native, GIMP, JASC and raw RGB/BGR formats.
 */
class ZOKPal : public ZOKResource {
  public:
    /** Largest palette Resize makes. */
    static constexpr unsigned int MAX_COLOURS = 4096;

    unsigned int count;  ///< number of entries
    ZOKRGBA* colours;    ///< the entries; null when count is 0

    /** A palette of count zeroed entries; no array when count is 0 or the array cannot be allocated. */
    explicit ZOKPal(unsigned int count = 0);
    /** Loads the named disk file (an empty palette when it cannot be opened or read). */
    ZOKPal(const char* fileName, int format);
    /** Loads from the stream when it is in the OK state. */
    ZOKPal(ZOKResFile& file, int format);
    /** A copy of source's entries; empty when source is null. */
    explicit ZOKPal(const ZOKPal* source);
    ~ZOKPal() override;

    ZOKPal(const ZOKPal&) = delete;
    ZOKPal& operator=(const ZOKPal&) = delete;

    /** Sets entries start .. start + n - 1 from red, green, blue triplets, growing the palette (within the limit). */
    void SetFromRGB(const unsigned char* rgb, unsigned int n, unsigned int start);
    /** Sets entries start .. start + n - 1 from 4-byte entries, growing the palette (within the limit). */
    void SetFromRGBA(const unsigned char* rgba, unsigned int n, unsigned int start);
    /** Keeps the first entries and zeroes new ones; 0 empties the palette; above 4096 logs a note and uses 4096. */
    void Resize(unsigned int n);
    /** Grows to min(n, 256) entries if smaller, then makes every entry i grey i * 256 / count. */
    void GenerateGreyScale(unsigned int n);
    /** Every entry becomes the average of its three channels. */
    void ToGreyScale();

    unsigned int MemoryUsed() const override;
    /** Reads a palette in the given format (PAL_AUTO detects it). */
    bool Load(ZOKResFile& file, int format) override;
    /** Writes the palette; true when the stream is still OK afterwards. */
    bool Save(ZOKResFile& file, int format) override;
    /**
     * Detects the format from the first bytes or a 768-byte size and returns to the start of the file.
     * \returns a PAL_ code, or 0 when nothing matches (PAL_BGR is never detected)
     */
    static int FindFormat(ZOKResFile& file);
    /** Logs every entry. */
    void PrintInfo() const;

    /** The native loader. */
    bool ZOKLoad(ZOKResFile& file);
    /** The GIMP loader: "#", "Name:", "Columns:" and blank lines are skipped; at most 256 entries. */
    bool GIMPLoad(ZOKResFile& file);
    /** The JASC loader. */
    bool JASCLoad(ZOKResFile& file);
    /** The raw loader for PAL_RGB or PAL_BGR: up to 768 bytes, 3 per entry. */
    bool RGBLoad(ZOKResFile& file, int format);
};
