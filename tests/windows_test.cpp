// windows_test.cpp - end-to-end runs of the Windows build on what only Windows has: UTF-16 names,
// names that differ only in case, names it refuses, files held open without sharing, long paths.
#include <gtest/gtest.h>

#include "mod_jars.h"
#include "tool_run.h"
