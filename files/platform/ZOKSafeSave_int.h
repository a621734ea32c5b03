// The one way the library replaces a user's file: resources, settings and score tables all save through it.
#pragma once

#include <functional>

class ZOKResFile;

namespace ZOKFileUtils {

/**
 * Writes the file name through write, which receives a stream open for reading and writing at position 0 and
 * returns whether it wrote everything. The data goes to a temporary file beside name, renamed over name only when
 * write succeeded, the stream is still OK and the data reached the disk; on failure name is left untouched.
 * A symbolic link is followed and the target's permissions kept. A file that may not be written is refused; a
 * file with several hard links, or in a directory that takes no new files, is overwritten in place once the
 * whole data has been written to a staging file. Devices and pipes are written directly.
 */
bool SafeSave(const char* name, const std::function<bool(ZOKResFile&)>& write);

}  // namespace ZOKFileUtils
