// How the outputs written into one folder go onto the disk, and their times with them: every
// such choice made here, once, from what the platform tells of the folder's file system.
#pragma once

#include "platform/platform.h"

namespace kestrin {

struct FlushChoice {
    // One flush of the whole file system puts the contents of every output on the disk, and
    // later their names; elsewhere each file is flushed.
    bool wholeFileSystem;
    // The names are carried by a flush of the folder, where the whole file system's does not
    // carry them.
    bool folderForNames;
    // Each file is flushed again after its name, which carries the name where the folder's
    // flush does not reach the disk (a FUSE daemon may never pass it on) but the file system
    // below writes a file's name with it, as journalling ones do.
    bool eachFileForNames;
    // The times are set again after the name, where renaming may stamp a file with the time of
    // the rename (fusefat).
    bool timesAfterName;
    // The last-access time is handed on as it stands with the times set: some FUSE daemons
    // (bindfs) drop a last-write time that comes with the access time left alone.
    bool passAccessTime;
};

FlushChoice flushChoiceFor(const platform::Folder& folder);

}  // namespace kestrin
