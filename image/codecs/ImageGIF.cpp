// Placeholder until the codec lands: every call fails.
#include "ZOKCodecs.h"

bool Load_GIF(ZOKResFile&, unsigned char**, unsigned int&, unsigned int&, ZOKPal**, unsigned short&) { return false; }
bool Save_GIF(ZOKResFile&, ZOKImage&) { return false; }
