// Deleting one directory entry itself: a file, an empty folder, or a link (junction or symbolic
// link) as a link, never what the link points to.
#pragma once

#include <string>

namespace dw {

// The entry's attributes as its parent folder lists them (a link shows as a reparse point, not as
// its target); INVALID_FILE_ATTRIBUTES when there is no such entry or the path holds wildcards.
unsigned long ListedAttributes(const std::wstring& path);

// Deletes the entry through a handle opened on the entry itself, and only when that handle shows
// what the listing showed (`listedAttributes`): an entry that changed between the two (a file
// swapped for a link) or a system that opens a link's target in place of the link is left alone.
// A read-only mark is cleared first. True when the delete was accepted (a folder must be empty).
bool RemoveEntryItself(const std::wstring& path, unsigned long listedAttributes);

}  // namespace dw
