// The event that vtexec.exe signals at every process start, created with its access list.
#pragma once

#include "Handle.h"

namespace dw::notifier {

// Creates (or opens, when a notifier before this one left it) the event under its global name,
// else under its plain name. Auto reset: each signal wakes one wait of the watcher and is used up
// by it, and a process that starts while the watcher is busy sets it again, so the watcher's next
// wait returns at once and its next snapshot finds that process; no start between two snapshots
// is lost. (A manual-reset event would have to be reset by someone: by the watcher, which may
// only synchronise, or by the notifier, which cannot know when the watcher has woken.)
// SYSTEM and Administrators get full access, Everyone only synchronise, so a watcher in any
// session can wait on it but no user program can signal it. Invalid when neither name works.
ScopedHandle CreateOnExecEvent() noexcept;

}  // namespace dw::notifier
