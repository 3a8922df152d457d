// The flush and times choices for a folder's file system.
#include "flush_choice.h"

#include "file_system_kinds.h"

namespace kestrin {

FlushChoice flushChoiceFor(const platform::Folder& folder) {
    const bool wholeFileSystem = folder.fileSystemFlushReachesDisk();
    // Away from the file systems tried, times are handed over as fully as they can be, and
    // set once more after the name.
    const bool triedForTimes = keepsTimesAcrossRename(folder.fileSystemType());
    return {wholeFileSystem, !wholeFileSystem, !folder.folderFlushReachesDisk(), !triedForTimes,
            !triedForTimes};
}

}  // namespace kestrin
