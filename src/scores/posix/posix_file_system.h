// The machine's own file system for the score file: the one place in the
// program that makes the score file's system calls, with the steady clock
// that a rewrite may wait on. The real entry hands the file system to the
// program; the score file itself knows only the FileSystem and LockWait
// seams.
#pragma once

#include "scores/file_system.h"
#include "scores/lock_wait.h"

namespace kelvo {

// The machine's file system, one for the whole run.
FileSystem& MachineFileSystem();

// Sleeps on the machine's steady clock; never ends the program. For the
// score file outside the game, whose console makes the waits itself.
LockWait& LockWaitOnSteadyClock();

}  // namespace kelvo
