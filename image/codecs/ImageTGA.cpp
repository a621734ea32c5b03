// Placeholder until the codec lands: every call fails.
#include "ZOKCodecs.h"

bool Load_TGA(ZOKResFile&, unsigned char**, unsigned int&, unsigned int&, ZOKPal**, unsigned short&) { return false; }
bool Save_TGA(ZOKResFile&, ZOKImage&) { return false; }
bool Save_TGA_RLE(ZOKResFile&, ZOKImage&) { return false; }
