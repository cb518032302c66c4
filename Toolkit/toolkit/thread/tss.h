#pragma once

#include "unix/thread/tss.h"
