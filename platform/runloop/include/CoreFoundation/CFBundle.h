#pragma once

// Bundles read from the file system: "<Name>.<ext>/Contents/Info.plist" (an
// XML property list) and "Contents/MacOS/<CFBundleExecutable>".

#include <stddef.h>
#include <stdint.h>

#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFString.h"
#include "CoreFoundation/CFURL.h"

typedef struct __CFBundle* CFBundleRef;

// --- Bundles ----------------------------------------------------------------

CFTypeID CFBundleGetTypeID(void);
// The process's own bundle: "X.app" when the executable lies in
// "X.app/Contents/MacOS", else the executable's folder. A host that plays a
// bundled application names its bundle folder in VORN_MAIN_BUNDLE.
CFBundleRef CFBundleGetMainBundle(void);
CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL);
// The bundles "*.<bundleType>" of a folder, in name order; an empty array when none.
CFArrayRef CFBundleCreateBundlesFromDirectory(CFAllocatorRef alloc, CFURLRef directoryURL,
                                              CFStringRef bundleType);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// Contents/MacOS/<CFBundleExecutable>; null without the key.
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
// The Info.plist of the bundle at `bundleURL`, null when it is missing or unreadable.
CFDictionaryRef CFBundleCopyInfoDictionaryForURL(CFURLRef bundleURL);
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
