#pragma once

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFFileDescriptor.h"
#include "CoreFoundation/CFRunLoop.h"
