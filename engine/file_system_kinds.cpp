// The file systems known to keep times and to tell names apart by case, one list each.
#include "file_system_kinds.h"

#include <algorithm>
#include <initializer_list>

#include "platform/platform.h"

namespace kestrin {

namespace {

bool isAmong(const std::string& type, std::initializer_list<const char*> types) {
    return std::any_of(types.begin(), types.end(),
                       [&](const char* known) { return type == known; });
}

}  // namespace

bool keepsTimesAcrossRename(const std::string& fileSystemType) {
    // Those tried; any other has its times set again after the rename. An overlay's rename is
    // that of its upper layer, a local file system of the kernel's.
    return isAmong(fileSystemType, {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "NTFS", "ReFS"});
}

bool wholeFlushStallsWriters(const std::string& fileSystemType) {
    return fileSystemType == "btrfs";
}

bool kernelCopyIsSlow(const std::string& fileSystemType) {
    return fileSystemType == "btrfs";
}

bool isLocalFileSystem(const std::string& fileSystemType) {
    return isAmong(fileSystemType, {"ext4", "xfs", "btrfs", "tmpfs", "overlay"});
}

bool eachRequestIsARoundTrip(const std::string& fileSystemType) {
    return fileSystemType == "fuse.smbnetfs";
}

bool refusesAlikeForEveryFile(const std::string& fileSystemType) {
    return !isLocalFileSystem(fileSystemType);
}

bool movesOpenFiles(const std::string& fileSystemType) {
    return fileSystemType != "fuse.smbnetfs";
}

bool flushReachesStorage(const std::string& fileSystemType) {
    // Seen in traces of their daemons: no flush of theirs goes any further.
    return !isAmong(fileSystemType, {"fuse.smbnetfs", "fuse.fusefat"});
}

bool namesIgnoreCaseIn(platform::Folder& folder, const std::string& knownName) {
    if (platform::lookupsIgnoreCase()) return true;
    const std::string& type = folder.fileSystemType();
    // FAT, exFAT and SMB shares, through the kernel's drivers or the FUSE daemons for them.
    if (isAmong(type, {"vfat", "msdos", "exfat", "cifs", "smb3", "smbfs", "fuse.fusefat",
                       "fuse.exfat", "fuse.smbnetfs"}))
        return true;
    if (isAmong(type, {"ext4", "xfs", "btrfs", "tmpfs"})) return false;
    // Elsewhere (exfat-fuse on a device is only "fuseblk", as ntfs-3g is): a case-blind folder
    // finds the known file under its name with the case of each letter flipped, a name its
    // listing does not hold. A FUSE daemon's file numbers cannot tell whether it is one file.
    std::string flipped = knownName;
    for (char& c : flipped) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (flipped == knownName ||
        folder.lookAt(flipped).there != platform::NameFacts::There::Something)
        return false;
    bool listed = false;
    std::string error;
    if (!folder.forEachEntry(
            [&](const platform::FolderEntry& entry) { listed = listed || entry.name == flipped; },
            error))
        return false;
    return !listed;
}

bool dropsLastWriteTimeAlone(const std::string& fileSystemType) {
    // Away from the file systems tried, times are handed over as fully as they can be.
    return !keepsTimesAcrossRename(fileSystemType);
}

}  // namespace kestrin
