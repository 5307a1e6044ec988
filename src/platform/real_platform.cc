#include "platform/real_platform.h"

#include <signal.h>
#include <unistd.h>

namespace passon {

RealPlatform::RealPlatform(RealPlatformOptions options)
    : terminal_(STDOUT_FILENO, options.display),
      keyboard_(STDIN_FILENO),
      speaker_(terminal_),
      processes_(terminal_.Interactive() || !options.echo_importer_output
                     ? OutputEcho::None
                     : OutputEcho::StandardError),
      platform_{terminal_, keyboard_, clock_, speaker_, files_, environment_, processes_,
                streams_} {
  // A file-size limit (ulimit -f) would otherwise kill the run without a
  // word in the middle of a write; ignored, the write fails with EFBIG and
  // the error trap reports it like a full disk. The importer gets the
  // default back (see PosixProcessRunner).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace passon
