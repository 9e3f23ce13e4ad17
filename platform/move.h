#pragma once

// Moves the file or directory at `from` to the path `to`, never replacing
// anything that exists at `to`; missing directories of `to` are not created.
// Returns 0 on success, otherwise the error number of the failure (EEXIST
// for an existing destination, EXDEV for what cannot cross devices).
//
// Linux: never replaces even when another process creates `to` at the same
// moment, and moves a link as a link. Within one file system the move is a
// single atomic rename. A regular file on another file system is copied to
// its end as it is (a file still being appended to, or one whose size says
// less than it holds) into a temporary file beside `to` (owner where
// allowed, mode, extended attributes and times kept, as the file has them
// at the end, data synced), linked into place without replacing, and only
// then removed at `from`; what was appended up to the removal is copied
// too. Any failure before the removal, a source written meanwhile other
// than at its end or cut short included (EBUSY), removes what was made and
// leaves `from` as it was; a failure after it (such a write in the moment
// before the removal, or an append that cannot be copied) leaves the file
// at `to` as it was at the last check. Other kinds of file cannot cross
// file systems.
//
// Windows: the system's MoveFile, which copies a file (not a directory) to
// another volume.
int move_no_replace(const char* from, const char* to);
