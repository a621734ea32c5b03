// Proportional bitmap fonts: a glyph sheet, glyph records for a range of codes, and the "ZOKF" font file.
#pragma once

#include "ZOKResource.h"

class ZOKResFile;
class ZOKImage;

/** One glyph record: its cell in the sheet and how far it reaches below the baseline (8 bytes in files). */
struct ZOKChar {
    unsigned short x;      ///< left column of the cell in the sheet
    unsigned short y;      ///< top row of the cell in the sheet
    unsigned char width;   ///< 0: the character has no glyph
    unsigned char height;  ///< rows of the cell
    short offset;          ///< rows of the glyph below the baseline row
};

/**
 * A bitmap font: one sheet holding every glyph (one byte per pixel: 0/1 for 1-bit fonts, 0..3 for 2-bit fonts,
 * grey levels for 8-bit fonts; 0 is background), records for the codes firstChar .. lastChar, spacing, the
 * advance of a space, ascent and descent. A font without a name is "not defined".
 */
class ZOKFont : public ZOKResource {
  public:
    /** Largest sheet, in bytes, a font file may decode to. */
    static const unsigned int MAX_SHEET_BYTES = 64u << 20;

    char* name = nullptr;             ///< owned, zero-terminated; null when no font is defined
    unsigned char* pixels = nullptr;  ///< the sheet, sheetWidth * sheetHeight * ((bpp + 7) / 8) bytes; may be null
    unsigned int sheetWidth = 0;      ///< pixels per sheet row
    unsigned int sheetHeight = 0;     ///< sheet rows
    unsigned int firstChar = 0;       ///< first code with a record (0..255)
    unsigned int lastChar = 0;        ///< last code with a record (firstChar..255)
    ZOKChar* chars = nullptr;       ///< lastChar - firstChar + 1 records, record i for code firstChar + i; may be null
    short ascent = 0;               ///< rows from the top of the tallest glyphs to the baseline row, included
    short descent = 0;              ///< rows below the baseline row
    unsigned char charSpacing = 0;  ///< pixels added after every character
    unsigned char whiteSize = 0;    ///< advance of a space; a tab advances 8 times this
    unsigned char bpp = 0;          ///< bits per pixel of the sheet in files: 1, 2 or 8

    /** An undefined font; with a file name, loads that disk file (logging "Font: bad file" when it fails). */
    explicit ZOKFont(const char* fileName);
    /** An undefined font, then Load(file, format) when the stream is OK (logging when that fails). */
    ZOKFont(ZOKResFile& file, int format);
    /**
     * A font in memory for the codes first .. last (ordered and capped at 255) with zeroed records and the
     * pixels of sheet (see SetImage).
     */
    ZOKFont(const char* name, unsigned int first, unsigned int last, ZOKImage* sheet, unsigned char bpp);
    ~ZOKFont() override;

    ZOKFont(const ZOKFont&) = delete;
    ZOKFont& operator=(const ZOKFont&) = delete;

    /** Releases the name, the records and the sheet and clears the metrics; bpp is kept. */
    void Free();

    /** Moves the first code to c (not above lastChar), keeping the records of codes still in range. */
    void SetFirstChar(unsigned char c);
    /** Moves the last code to c (not below firstChar), keeping the records of codes still in range. */
    void SetLastChar(unsigned char c);
    /** Copies glyph into the record of c (zeroes it when glyph is null); the space keeps its record. */
    void SetChar(unsigned char c, const ZOKChar* glyph);
    /**
     * Copies the pixels of sheet as the new sheet.
     * \returns false when sheet is null, bpp is 0 or the sheet's bytes per pixel differ from (bpp + 7) / 8
     */
    bool SetImage(ZOKImage* sheet, unsigned char bpp);

    /** The record of c, or null when c has none. */
    const ZOKChar* Glyph(unsigned char c) const {
        return (chars && c >= firstChar && c <= lastChar) ? &chars[c - firstChar] : nullptr;
    }
    /** Advance of c without spacing: white size for a space, 8 times it for a tab, the glyph width, else 0. */
    unsigned int CharWidth(unsigned char c) const;
    /** Height of c's record; 0 for the space and codes without a record. */
    unsigned int CharHeight(unsigned char c) const;
    /** Width of the text up to its zero byte or length characters (0xFFFFFFFF: all), without trailing spacing. */
    unsigned int TextWidth(const char* text, unsigned int length = 0xFFFFFFFFu) const;
    /** Width as TextWidth, and height from the tallest part above and the deepest part below the baseline. */
    void TextSize(const char* text, unsigned int& width, unsigned int& height, unsigned int length = 0xFFFFFFFFu) const;

    unsigned int MemoryUsed() const override;
    /** Reads a version 2 "ZOKF" file; format must be 0 or 1. */
    bool Load(ZOKResFile& file, int format) override;
    /** Reads a version 1 "ZOKF" file (no version byte, blocks in sequence); format must be 0 or 1. */
    bool LoadV1(ZOKResFile& file, int format);
    /**
     * Writes a version 2 "ZOKF" file. Fails before writing anything for a font without a name, a name of 255
     * bytes or more, no sheet, a bpp other than 1, 2 or 8, or a range no table can hold.
     */
    bool Save(ZOKResFile& file, int format) override;
    /** Logs the name and metrics, and with characters every glyph record. */
    void PrintInfo(bool characters) const;

    /**
     * Reads h sheet rows of w pixels stored at bpp 1, 2 or 8 into dst (w * h bytes, one value per pixel).
     * \returns false for another bpp or when the stream cannot deliver every row
     */
    static bool ReadSheetRows(ZOKResFile& file, unsigned char* dst, unsigned int w, unsigned int h, unsigned int bpp);
    /**
     * Bytes the stream holds after its current position, which is kept.
     * \returns false when the stream cannot report it
     */
    static bool BytesLeft(ZOKResFile& file, unsigned long long& left);

  private:
    bool ReadDescription(ZOKResFile& file);
    bool ReadGlyphTable(ZOKResFile& file);
    bool ReadSheet(ZOKResFile& file);
};
