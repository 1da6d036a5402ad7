// The debugger output channel: here a line goes to the attached listener
// (common/DebugChannel.cpp) and nowhere else.
#include "../Platform.h"

namespace plat {

void outputDebugString(const char *line) { deliverDebugLine(line); }

}  // namespace plat
