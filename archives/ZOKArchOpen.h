// Recognising an archive file and opening it with the right class:
// ZOKArchive::FindArchiveFormat and ZOKArchive::OpenArchive, with both formats.
#pragma once

#include "ZOKArchPAK.h"
#include "ZOKArchZOK.h"
#include "ZOKArchive.h"
