// Placeholder until the codec lands: every call fails.
#include "ZOKCodecs.h"

bool Load_FONT(ZOKResFile&, unsigned char**, unsigned int&, unsigned int&, ZOKPal**, unsigned short&) { return false; }
bool Save_FONT(ZOKResFile&, ZOKImage&) { return false; }
