#include "services/text_files.h"

namespace passon {

TextFiles::TextFiles(FileSystem& files, HostNames& names)
    : files_(files), names_(names) {}

TextFiles::~TextFiles() {
  for (auto& [id, f] : open_) files_.Close(f.handle);
}

}  // namespace passon
