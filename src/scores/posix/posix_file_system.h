// The machine's own file system for the score file: the one place in the
// program that makes the score file's system calls. The real entry hands it
// to the program; the score file itself knows only the FileSystem seam.
#pragma once

#include "scores/file_system.h"

namespace kelvo {

// The machine's file system, one for the whole run.
FileSystem& PosixFileSystem();

}  // namespace kelvo
