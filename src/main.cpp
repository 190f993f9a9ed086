// main.cpp - the entry point: the rename pass, then the removal pass.
#include "log.h"
#include "mod_reader.h"
#include "unicode.h"

int main() { return 0; }
