// Stateless readers and filters for the value syntaxes of configuration files and command lines.
#pragma once

struct ZOKRect;

/**
 * Text parsing helpers. Position readers return the position just after the value (null on failure);
 * cursor readers move a char* cursor past the value and one following comma. Outputs are written only on
 * success. Blank means a space or a tab. Nothing allocates; null texts are accepted and fail.
 */
namespace ZOKParse {

/**
 * Skips blanks, then takes characters up to the end, delim, or max (when dst is given) and moves the cursor past
 * a delim that stopped it. dst, when not null, must hold max + 1 bytes and is zero-terminated; a null dst only
 * measures and skips. \returns the number of characters taken.
 */
unsigned ReadString(char** cursor, char* dst, unsigned max, char delim);
/** Cursor form of the position readers below: on success the cursor moves past the value and one comma. */
bool ReadBoolean(char** cursor, bool& out);
bool ReadInt(char** cursor, int& out);
bool ReadFloat(char** cursor, float& out);
bool ReadColor(char** cursor, unsigned char* rgba);
/**
 * Four comma-separated integers x,y,w,h (each narrowed to 16 bits).
 * A failing read returns false and leaves the fields already read changed.
 */
bool ReadGeometry(char** cursor, ZOKRect& out);

/** '1', '0', or a case-insensitive prefix "YES", "NO", "TRUE", "FALSE" (only the prefix is consumed). */
const char* ReadBoolean(const char* s, bool& out);
/** Decimal integer as strtol reads it; values outside int are clamped to its range. */
const char* ReadInt(const char* s, int& out);
/** Decimal float as strtod reads it. */
const char* ReadFloat(const char* s, float& out);
/**
 * First '#' at or after s followed by RRGGBB or RRGGBBAA hexadecimal digits.
 * rgba[3] is only written when eight digits are present.
 */
const char* ReadColor(const char* s, unsigned char* rgba);
/** "year/month/day[ hour:minute:second]" in local time; a year of 99 or less is 2000 + year. */
bool ReadDate(const char* s, long& out);

/** First position that is not a blank. */
const char* EatSpace(const char* s);
char* EatSpace(char* s);
/**
 * Skips blanks, one '=' or ':' and the blanks after it.
 * \returns the value's position, or null (with a log line) when the separator or the value is missing.
 */
char* SkipEqual(char* s);

/** The byte written by the hexadecimal digits hi and lo (no validation). */
unsigned char Hexa2Dec(unsigned char hi, unsigned char lo);
/** Reads RRGGBB (no '#') into three floats in 0..1; digits missing from a short text count as 0. */
void Hexa2Float(const char* s, float* rgb);
/** Writes the lowest digits (0..8) upper-case hexadecimal digits of value, zero-padded, zero-terminated. */
void Dec2Hexa(unsigned value, int digits, char* out);
/** Writes two upper-case hexadecimal digits per byte; no terminator is written. */
void Dec2Hexa(unsigned char* bytes, int count, char* out);

/** Components in 0..1, hue in degrees 0..360. */
void RGB_to_HSV(float r, float g, float b, float& h, float& s, float& v);
/** Hue in degrees 0..360; a hue outside that range (or not a number) leaves the outputs unchanged. */
void HSV_to_RGB(float h, float s, float v, float& r, float& g, float& b);
/** Hue of the colour in rgb[0..2]. */
float RGB2H(float* rgb);
/** Colour of hue h at full saturation and value. */
void H2RGB(float h, float* rgb);

/** Copies src to dst with every byte complemented, zero-terminated (a byte 0xFF ends the copy early on reversal). */
void Obfuscate(const char* src, char* dst);
/** Replaces every character outside lo..hi (compared as signed bytes) by repl. \returns the number replaced. */
unsigned ForceRange(char* s, char lo, char hi, char repl);
/** Turns every backslash, '/' and ':' into '/'. \returns how many of the three were seen. */
unsigned SystemPath(char* s);

}  // namespace ZOKParse
