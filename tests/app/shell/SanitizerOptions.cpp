// Projects with web files and the media bin's web cells run real pages.
#include "tests/support/ChromiumSanitizerOptions.h"
