#include "tests/support/ChromiumSanitizerOptions.h"
