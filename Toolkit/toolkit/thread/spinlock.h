#pragma once

#include "unix/thread/spinlock.h"
