// The process record.
#include "core/records.h"

ProcessRecord process = {DemoList(), 0, nullptr};
