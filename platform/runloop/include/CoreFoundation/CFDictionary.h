#pragma once

// Dictionaries read from property lists; keys stay in the order they were read.

#include <stddef.h>
#include <stdint.h>

#include "CoreFoundation/CFBase.h"

typedef const struct __CFDictionary* CFDictionaryRef;

// --- Dictionaries (keys in the order they were read) ----------------------

CFTypeID CFDictionaryGetTypeID(void);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values);
