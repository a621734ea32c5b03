// Placeholder until the codec lands: every call fails.
#include "ZOKCodecs.h"

bool Load_PCX(ZOKResFile&, unsigned char**, unsigned int&, unsigned int&, ZOKPal**, unsigned short&) { return false; }
bool Save_PCX(ZOKResFile&, ZOKImage&) { return false; }
