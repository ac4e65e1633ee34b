#pragma once
// Everything the system asks of the operating system. Portable code includes
// this (or one of its parts) and never <windows.h>.
#include "platform/dialogs.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/osversion.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
