// What Kestrin knows of the kinds of file system it writes to, by the platform's name for each.
#pragma once

#include <string>

#include "platform/platform.h"

namespace kestrin {

// Whether a file keeps the times set on it when it is renamed. Some drivers (fusefat) stamp a
// renamed file with the time of the rename.
bool keepsTimesAcrossRename(const std::string& fileSystemType);

// Whether a flush of the whole file system stops every writer of it until it is done, as
// btrfs's does, committing a transaction, where a flush of a folder goes to its log.
bool wholeFlushStallsWriters(const std::string& fileSystemType);

// Whether the kernel's copy between two files is slower there than a copy through a buffer,
// whatever the size: on btrfs, whose copy at an offset that meets no block goes through a pipe
// and takes its locks page by page.
bool kernelCopyIsSlow(const std::string& fileSystemType);

// Whether each request the kernel makes of the file system is a round trip to a server, one at
// a time and in small pieces: through smbnetfs, which takes writes of 4 KiB at most and reads
// as the kernel's read-ahead grows from 16 KiB. There an input is best asked for whole as soon
// as its output is begun, and its picture copied through a buffer and written with the
// trailing segment: the kernel's copy goes through a pipe whose pieces, shifted by the header,
// each end in a short write, and the segment written alone is one more.
bool eachRequestIsARoundTrip(const std::string& fileSystemType);

// Whether names in `folder` that differ only in letter case name one file there. Where its
// type does not tell, the folder is asked once: `knownName` is a file in it.
bool namesIgnoreCaseIn(platform::Folder& folder, const std::string& knownName);

// Whether a last-write time set with the access time left alone may be dropped, so that the
// access time is best handed on as it stands: some FUSE daemons (bindfs) drop it.
bool dropsLastWriteTimeAlone(const std::string& fileSystemType);

// Whether it is one of the kernel's own local file systems (ext4, XFS, btrfs, tmpfs, or an
// overlay, whose upper layer must be one of them), with no daemon or server between the
// program and the disk.
bool isLocalFileSystem(const std::string& fileSystemType);

// Whether what the file system refuses of one new file (a move that replaces nothing, a link, a
// move of a file still open) it refuses of every file, so that it need not be asked again: so
// on shares, FUSE mounts and cards, not on the local disk file systems, where a link may be
// refused for one file's owner alone (protected hard links).
bool refusesAlikeForEveryFile(const std::string& fileSystemType);

// Whether a file can be moved there while it is open. Not through smbnetfs, whose server
// refuses to rename a file its client holds open: there each output is closed to be moved,
// without asking first (a round trip). Elsewhere a refusal is learnt from the first.
bool movesOpenFiles(const std::string& fileSystemType);

// Whether a flush of a file there reaches its storage at all. Not through smbnetfs, whose
// client library has no flush to send to the server, nor fusefat, which writes none to its
// image: there a file closed to be moved need not be opened again only to be flushed.
bool flushReachesStorage(const std::string& fileSystemType);

}  // namespace kestrin
