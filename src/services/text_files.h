#ifndef PASSON_SERVICES_TEXT_FILES_H_
#define PASSON_SERVICES_TEXT_FILES_H_

#include <map>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/host_names.h"

namespace passon {

// The ordinary sequential text files of the program (configuration, pointer
// files, export file, run log, error file). Every failure raises a run-time
// error (RunFailure) with the number of the host failure: 53 file not found,
// 76 path not found, 70 permission denied, 61 disk full, 67 too many files,
// 57 device I/O error, 64 bad file name (empty). Names are DOS or host names.
class TextFiles {
 public:
  using Id = int;
  static constexpr Id kNone = -1;

  TextFiles(FileSystem& files, HostNames& names);
  ~TextFiles();

  Id OpenInput(const std::string& name);
  // Creates the file, or empties an existing one.
  Id Create(const std::string& name);
  // Opens for appending; created when missing.
  Id Append(const std::string& name);

  // All bytes from the current read position to the physical end.
  std::string ReadAll(Id id);
  // Buffered; a write failure may surface at a later Write, Flush or Close.
  void Write(Id id, std::string_view bytes);
  // bytes, then CR LF.
  void WriteLine(Id id, std::string_view bytes);
  // Writes out what is buffered and flushes the file to disk.
  void Flush(Id id);
  void Close(Id id);
  bool IsOpen(Id id) const;
  // Closes every open text file. Buffered output is written first; the first
  // failure is raised after all files are closed.
  void CloseAll();
  // Closes every open text file without raising: for the last way out,
  // where a failure can no longer be reported.
  void CloseAllQuietly();

  void Delete(const std::string& name);
  // Renames in one atomic step, replacing to.
  void Rename(const std::string& from, const std::string& to);

 private:
  struct OpenFile {
    int handle = -1;
    std::string pending;  // written but not yet handed to the host
    bool writable = false;
  };
  void WritePending(OpenFile& file);

  FileSystem& files_;
  HostNames& names_;
  std::map<Id, OpenFile> open_;
  Id next_id_ = 1;
};

}  // namespace passon

#endif  // PASSON_SERVICES_TEXT_FILES_H_
