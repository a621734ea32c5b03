// Image codec entry points. Every loader reads from the stream's current position,
// replaces *pixels with a new array, sets width, height and bpp, and for 8-bit
// results fills (or creates) the palette. Writers store the whole image.
#pragma once

class ZOKResFile;
class ZOKImage;
class ZOKPal;

bool Load_BMP(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp);
bool Save_BMP(ZOKResFile& file, ZOKImage& image);

bool Load_GIF(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp);
/** There is no GIF writer: always false. */
bool Save_GIF(ZOKResFile& file, ZOKImage& image);

bool Load_PCX(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp);
bool Save_PCX(ZOKResFile& file, ZOKImage& image);
/** Writes one PCX run of count (0..63) bytes of value: nothing for 0, a lone byte below 0xC0 as itself. */
bool RLEEncode(char value, char count, ZOKResFile& file);

bool Load_TGA(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp);
/** Uncompressed TGA. */
bool Save_TGA(ZOKResFile& file, ZOKImage& image);
/** Run-length encoded TGA. */
bool Save_TGA_RLE(ZOKResFile& file, ZOKImage& image);
/** Stores one TGA pixel of 1 to 4 bytes; the fourth byte is inverted (file alpha to transparency and back). */
void convert_color(unsigned char* dst, unsigned char* src, unsigned int bytes);
/** Writes the TGA header and, for an 8-bit image with a palette, its 24-bit colour map. */
bool Save_TGA_Header(ZOKResFile& file, ZOKImage& image, bool rle);
/** A pixel's bytes as one value, first byte most significant. */
unsigned int RLE_GetPixel(const unsigned char* p, int bytes);
/** Leading pixels of p that belong in a literal packet: those before the first pair of equal neighbours. */
int RLE_DiffPixels(const unsigned char* p, int count, int bytes);
/** Leading pixels of p equal to the first. */
int RLE_SamePixels(const unsigned char* p, int count, int bytes);
/**
 * Run-length encodes one row of width pixels into dst, which must hold width * (bytes + 1) bytes.
 * \returns the number of bytes produced
 */
int RLE_Encode_Line(const unsigned char* src, int width, unsigned char* dst, int bytes);

/** The glyph sheet of a "ZOKF" version 2 font file, as an image. */
bool Load_FONT(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
               unsigned short& bpp);
/** Fonts are not written from images: always false. */
bool Save_FONT(ZOKResFile& file, ZOKImage& image);

/**
 * PNG of any colour type, depth and interlacing: palette and grey as 8-bit with a palette, RGB as 24-bit, anything
 * with alpha (a channel or a tRNS chunk) as 32-bit (fourth byte 0 opaque); 16-bit samples rounded to 8.
 */
bool Load_PNG(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp);
/** 8-bit images as palette PNGs, 15/16/24-bit as RGB, 32-bit as RGBA. */
bool Save_PNG(ZOKResFile& file, ZOKImage& image);

/** Baseline or progressive JPEG: colour as 24-bit, grey as 8-bit with a grey ramp; CMYK is refused. */
bool Load_JPEG(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
               unsigned short& bpp);
/** There is no JPEG writer: always false. */
bool Save_JPEG(ZOKResFile& file, ZOKImage& image);
