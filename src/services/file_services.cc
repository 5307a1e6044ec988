#include "services/file_services.h"

namespace passon {

FileServices::FileServices(FileSystem& files, HostNames& names,
                           const Environment& environment)
    : files_(files), names_(names), environment_(environment) {}

FileServices::~FileServices() { CloseAll(); }

void FileServices::CloseAll() {
  for (auto& [handle, host] : open_) files_.Close(host);
  open_.clear();
}

}  // namespace passon
