/*
 * Adds file-name forms to the stream-based Load and Save of subclasses, by opening the file or
 * going through SafeSave around them.
 */
#include "ZOKResource.h"

#include "ZOKFile.h"
#include "ZOKSafeSave_int.h"

ZOKResource::~ZOKResource() {}

bool ZOKResource::LoadName(const char* name, int format) {
    ZOKFile file(name, ZOKResFile::READ);
    return Load(file, format);
}

bool ZOKResource::SaveName(const char* name, int format) {
    return ZOKFileUtils::SafeSave(name, [this, format](ZOKResFile& file) { return Save(file, format); });
}
