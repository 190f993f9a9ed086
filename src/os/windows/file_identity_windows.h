// file_identity_windows.h - a Windows file's identity and kind from its open handle.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/file_handle.h"
#include "base/file_identity.h"

// Fills `identity` from GetFileInformationByHandleEx: the volume serial number and the 128-bit
// file id (FileIdInfo), and with `withBirth`, the creation time (FileBasicInfo) as the birth
// time. Returns the call's failure.
SystemCall identityOfHandle(NativeFile file, FileIdentity& identity, bool withBirth);

// Returns whether a file of these attributes (FILE_ATTRIBUTE_TAG_INFO) is a link: a reparse
// point of a symbolic link or a junction (a mount point), which the system follows to another
// name. Other reparse points (cloud files, deduplicated files) are read as the file they stand
// for, as every program reads them.
bool isLinkReparseTag(uint32_t attributes, uint32_t reparseTag);
