// The web source's tests run real pages.
#include "tests/support/ChromiumSanitizerOptions.h"
