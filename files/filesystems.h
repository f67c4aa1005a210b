#ifndef FILESYSTEMS_H
#define FILESYSTEMS_H

// What a file system is known to do with the blocks of a file, by its type (statfs): where a
// write may take less care than a flush, or leave a file in place, it was shown to hold there.

namespace files {

// Whether an overwrite of a file's bytes lands in the blocks they are in, so that it takes no
// new room on the disk: ext4 and XFS (for a file that shares its blocks with none), tmpfs and
// FAT. Not btrfs, which writes every block anew, nor a network or FUSE file system, whose
// server may do either, nor one not known.
bool overwritesInPlace(int fd);

// Whether the journal commit that keeps the name of a file made later also flushes the bytes
// written and waited for (sync_file_range) into blocks that were on the disk already: ext3,
// ext4 and XFS, which overwrite such blocks in place and flush the disk's cache at each
// commit. Not ext2, nor an ext4 made without a journal (no commits at all),
// nor btrfs (the overwrite moves them, and the commit of one file's log does not carry
// them), NFS (the server commits late), FAT, FUSE, or one not known.
bool commitFlushesOverwrites(int fd);

} // namespace files

#endif // FILESYSTEMS_H
