#pragma once

#include "unix/thread/thread.h"
