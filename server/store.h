#pragma once

// The service's database.
#include "database.h"
