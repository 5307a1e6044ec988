#ifndef PASSON_MAIL_HOLD_FOLDER_HOLDING_H_
#define PASSON_MAIL_HOLD_FOLDER_HOLDING_H_

#include "mail/sendmail_run.h"
#include "platform/file_system.h"

namespace passon {

// What a delivery holds its copies with on the host: the hold folder
// PASSON.HLD beside the export file (HoldFolder) and the notice of
// BuildHeldNotice. files must outlive what it returns.
HoldingModules FolderHolding(FileSystem& files);

}  // namespace passon

#endif  // PASSON_MAIL_HOLD_FOLDER_HOLDING_H_
