#include "platform/real_platform.h"

#include <unistd.h>

namespace passon {

RealPlatform::RealPlatform()
    : terminal_(STDOUT_FILENO),
      keyboard_(STDIN_FILENO),
      speaker_(terminal_),
      processes_(terminal_.Interactive() ? OutputEcho::None : OutputEcho::StandardError),
      platform_{terminal_, keyboard_, clock_, speaker_, files_, environment_, processes_} {}

}  // namespace passon
