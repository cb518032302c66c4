#pragma once

#include "unix/thread/condition.h"
