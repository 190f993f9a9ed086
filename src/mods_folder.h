// mods_folder.h - the folder interface under the name the reader still includes it by.
#pragma once

#include "folder.h"
