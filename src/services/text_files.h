#ifndef PASSON_SERVICES_TEXT_FILES_H_
#define PASSON_SERVICES_TEXT_FILES_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "services/host_names.h"

namespace passon {

// The ordinary sequential text files of the program (configuration, pointer
// files, export file, run log, error file). Every failure raises a run-time
// error (RunFailure) with the number of the host failure: 53 file not found,
// 76 path not found, 70 permission denied, 61 disk full, 67 too many files,
// 57 device I/O error, 64 bad file name (empty), 68 device unavailable (an
// unmapped drive); 52 for an Id that is not open, 54 for reading a file
// opened for writing or the other way round. Names are DOS or host names.
class TextFiles {
 public:
  using Id = int;
  static constexpr Id kNone = -1;

  TextFiles(FileSystem& files, HostNames& names);
  ~TextFiles();

  // A missing file raises 53, a missing directory 76.
  Id OpenInput(const std::string& name);
  // Creates the file, or empties an existing one (an existing entry spelt in
  // another case is that file); a missing directory raises 76.
  Id Create(const std::string& name);
  // Creates a file that must not exist yet; an entry of that name (a
  // symlink too) raises 70, so nothing is ever written through a link
  // planted there. Files are created mode 0600.
  Id CreateNew(const std::string& name);
  // Opens for appending; created when missing. Each line is handed to the
  // host as soon as it is written, so what a run killed later had logged
  // is in the file.
  Id Append(const std::string& name);

  // How ReadLine ended.
  enum class LineRead { Line, End, TooLong };
  // The next line of a file opened for input, without its end: a line ends
  // at CR LF, at a lone LF or at a lone CR (the file may have been written
  // on the host); a UTF-8 byte-order mark at the very start is skipped.
  // End at the end of the file; TooLong, with nothing more read, for a line
  // longer than most bytes. Memory stays within a block and the line.
  LineRead ReadLine(Id id, std::string& line, size_t most);

  // All bytes from the current read position to the physical end.
  std::string ReadAll(Id id);
  // Buffered; a write failure may surface at a later Write, Flush or Close.
  void Write(Id id, std::string_view bytes);
  // bytes, then CR LF.
  void WriteLine(Id id, std::string_view bytes);
  // Writes out what is buffered and flushes the file to disk.
  void Flush(Id id);
  // Writes out what is buffered and closes; an Id that is not open is
  // no error.
  void Close(Id id);
  bool IsOpen(Id id) const;
  // Closes every open text file. Buffered output is written first; the first
  // failure is raised after all files are closed.
  void CloseAll();
  // Closes every open text file without raising: for the last way out,
  // where a failure can no longer be reported.
  void CloseAllQuietly();

  // A missing file raises 53.
  void Delete(const std::string& name);
  // Deletes the file when there is one (a symlink itself, not what it
  // points to); a missing one is no error, any other failure raises.
  void DeleteIfPresent(const std::string& name);
  // Renames in one atomic step, replacing to. The rename is on disk only
  // after SyncDirectoryOf.
  void Rename(const std::string& from, const std::string& to);
  // Flushes the directory that holds the named file, so that renames in it
  // are on disk.
  void SyncDirectoryOf(const std::string& name);

 private:
  struct OpenFile {
    int handle = -1;
    std::string pending;  // written but not yet handed to the host
    bool writable = false;
    bool line_through = false;  // each line goes to the host at once
    // Input read ahead by ReadLine, and how far it has been taken.
    std::string input;
    size_t input_pos = 0;
    bool at_start = true;
    bool input_ended = false;
  };
  // Makes at least one byte past input_pos available; false at the end.
  bool FillInput(OpenFile& file);
  OpenFile& Get(Id id);
  Id OpenWith(const std::string& name, OpenMode mode);
  // Hands the buffer to the host; 0 or the run-time error number.
  int WritePending(OpenFile& file);
  // Writes out and closes without raising; 0 or the first failure's number.
  int CloseFile(OpenFile& file);

  FileSystem& files_;
  HostNames& names_;
  std::map<Id, OpenFile> open_;
  Id next_id_ = 1;
};

}  // namespace passon

#endif  // PASSON_SERVICES_TEXT_FILES_H_
