// SPDX-License-Identifier: GPL-3.0-or-later
// The side windows take the parts of file names from the program's one
// file-name unit.
#pragma once

#include "runtime/FileNames.h"
