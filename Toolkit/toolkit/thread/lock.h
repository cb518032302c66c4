#pragma once

#include "unix/thread/lock.h"
