#include "core/WatchNotice.h"
// The notifier interface has signals: its meta-object is built with the core.
