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

bool Load_TGA(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp);
/** Uncompressed TGA. */
bool Save_TGA(ZOKResFile& file, ZOKImage& image);
/** Run-length encoded TGA. */
bool Save_TGA_RLE(ZOKResFile& file, ZOKImage& image);

/** The glyph sheet of a "ZOKF" version 2 font file, as an image. */
bool Load_FONT(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
               unsigned short& bpp);
/** Fonts are not written from images: always false. */
bool Save_FONT(ZOKResFile& file, ZOKImage& image);
