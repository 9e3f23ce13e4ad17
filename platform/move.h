#pragma once

// Moves the file, directory or symbolic link at `from` to the path `to`,
// never replacing anything that exists at `to`, even when another process
// creates it at the same moment. A link is moved as a link; missing
// directories of `to` are not created.
//
// Within one file system the move is a single atomic rename. A regular file
// on another file system is copied into a temporary file beside `to` (mode
// and times kept, data synced), linked into place without replacing, and
// only then removed at `from`; any failure removes what was made and leaves
// `from` as it was. Other kinds of file cannot cross file systems (EXDEV).
//
// Returns 0 on success, otherwise the error number of the failure.
int move_no_replace(const char* from, const char* to);
