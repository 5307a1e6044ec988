#ifndef PASSON_SERVICES_FILE_SERVICES_H_
#define PASSON_SERVICES_FILE_SERVICES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "services/host_names.h"
#include "services/listing_cache.h"
#include "services/read_ahead.h"

namespace passon {

// ECodes of the file services: 0 success, 256 + n for DOS error n, and the
// small numbers of the services' own argument checks.
inline constexpr int16_t kECodeDosBase = 256;
inline constexpr int16_t kECodeFileNotFound = 258;
inline constexpr int16_t kECodePathNotFound = 259;
inline constexpr int16_t kECodeAccessDenied = 261;
inline constexpr int16_t kECodeInvalidHandle = 262;
inline constexpr int16_t kECodeInvalidDrive = 271;
inline constexpr int16_t kECodeBadOpenFunction = 1;
inline constexpr int16_t kECodeBadTransferFunction = 3;

// Function codes of the services, as their callers pass them.
inline constexpr int16_t kCurrentDirectoryFunction = 1;  // DirectoryService
// OpenOrCloseFile: 0 and 2 open an existing file alike (the scan opens
// the message files with 2, everything else with 0); 1 creates.
inline constexpr int16_t kOpenFunction = 0;
inline constexpr int16_t kOpenMessageFileFunction = 2;
inline constexpr int16_t kCreateFunction = 1;
inline constexpr int16_t kReadFunction = 0;        // TransferBlock
inline constexpr int16_t kWriteFunction = 1;       // TransferBlock
// FindOnPath's attributes: ordinary files only (a hidden or system file, or
// a directory, of that name does not count).
inline constexpr int16_t kOrdinaryFiles = 0;

// The program's own low-level access to the board's files: raw handles,
// blocks at absolute positions, existence counts and the PATH search.
// Arguments come by reference in the order of the board-side design; every
// service writes its outcome into the ECode variable (the caller passes the
// run-wide one). No service ever stops the run.
//
// The DOS design hooks the device-error interrupt around each service so
// that a device error fails the request instead of prompting; the host has
// no such prompt, so device-error codes 1 to 12 never occur here.
class FileServices {
 public:
  FileServices(FileSystem& files, HostNames& names,
               const Environment& environment);
  ~FileServices();

  // Matching directory entries of any kind (files and directories). The
  // listing says whether a spelling in another case may be looked for in
  // directory listings kept for the run (see Listing). A missing file or
  // directory, an unmapped drive or an empty name count 0 with ECode 0; a
  // lookup the host refused (a directory that cannot be listed, no handle
  // left) gives count 0 and its ECode (261, 260, ...), never "absent".
  void CountMatchingFiles(const std::string& name, int16_t& count, Listing listing,
                          int16_t& ecode);
  // Function 1: the current directory, without drive and leading separator,
  // into text (the whole text, not cut to a DOS buffer); drive receives 0
  // (the host has no drives of its own). Functions 2 to 4 (change, make,
  // remove a directory) have no host form: success for an empty text, else
  // ECode 257 (invalid function), as for any other function.
  void DirectoryService(int16_t function, int16_t& drive, std::string& text,
                        int16_t& ecode);
  // The directory of PATH (split on ':') holding an ordinary file of that
  // name, exactly as written there; empty text for a hit in the current
  // directory; ECode 258 when nothing was found (result untouched). The
  // search ends at the first empty element. Only ordinary files count,
  // whatever the attributes.
  void FindOnPath(const std::string& name, int16_t attributes,
                  std::string& result, int16_t& ecode);
  // Empty name: closes handle (which keeps its value; 262 when it is not
  // open). Functions 0, 2 and 3 open an existing file (mode + 0 read, + 1 or
  // + 2 read and write, + 3 ECode 268; the sharing bits mean nothing on the
  // host and no lock is taken); 1 creates or truncates; any other function
  // with a name gives ECode 1. Missing file 258, missing directory 259,
  // unmapped drive 271.
  void OpenOrCloseFile(int16_t function, const std::string& name,
                       int16_t mode, int16_t attributes, int16_t& handle,
                       int16_t& ecode);
  // The file's size, in full (a message file may pass 4 GiB); the file
  // stands at its start afterwards. On failure the size is untouched.
  void GetFileSize(int16_t handle, int64_t& size, int16_t& ecode);
  // The open file's status (which host file it is, its size), leaving its
  // position and what was read ahead alone.
  void GetFileStatus(int16_t handle, FileStatus& status, int16_t& ecode);
  // Function 0 reads count bytes into buffer (count <= buffer size), moving
  // to position (a 64-bit byte offset) first unless it is 0; count receives what was transferred
  // and the file stands after it. Function 1 writes likewise; 10 and 11 act
  // as 0 and 1. A short read is no error. Functions other than 0, 1, 10, 11:
  // ECode 3. On failure count is untouched.
  // Reads go through one ReadAhead per handle, so a walk of a message file
  // costs one host read per 64 KiB; a write or GetFileSize drops what was
  // read ahead.
  void TransferBlock(int16_t handle, int16_t function, uint64_t position,
                     std::span<uint8_t> buffer, uint16_t& count,
                     int16_t& ecode);

  // Closes every handle still open (at the end of the run).
  void CloseAll();

 private:
  FileSystem& files_;
  HostNames& names_;
  const Environment& environment_;
  struct OpenHandle {
    int host = -1;
    uint64_t position = 0;  // where the next transfer at position 0 starts
    ReadAhead ahead;
  };
  OpenHandle* Find(int16_t handle);

  std::map<int16_t, OpenHandle> open_;  // DOS-style handle -> host file
  // The handle found last: a walk asks for the same one header after header.
  int16_t found_handle_ = 0;
  OpenHandle* found_ = nullptr;
  int16_t next_handle_ = 5;  // 0..4 belong to the standard devices on DOS
};

// The elements of PATH that FindOnPath searches, in order and as written:
// PATH split on ':', up to the first empty element, which ends the search
// (skipped then holds what stood after it, the elements never searched).
struct PathSearchList {
  enum class End { Unset, LastElement, EmptyElement };
  std::vector<std::string> elements;
  End end = End::Unset;
  std::string skipped;
};
PathSearchList PathSearchElements(const Environment& environment);

// The name FindOnPath tests for a file in one PATH element.
std::string PathCandidate(std::string_view element, std::string_view name);

// Closes handle when it is open (not 0) and sets it to 0. Does not return
// when the close fails: the ECode screen shows ecode.
void CloseHandle(FileServices& files, int16_t& handle, int16_t& ecode);

// The two searches along PATH. FileServices::FindOnPath finds the board's
// own files by the DOS rule, as the board's programs would: names matched
// in any case, both separators, and the search ends at the first empty
// element. FindProgramOnPath finds a program to run by the host's rule, as
// a shell would: the first element, in order, holding a regular file of
// exactly that name, an empty element standing for the working directory
// and a relative one taken from it. An unset PATH finds nothing, so nothing
// runs from a place the sysop did not name. Returns the program's host
// path.
std::optional<std::string> FindProgramOnPath(FileSystem& files,
                                             const Environment& environment,
                                             std::string_view program);

}  // namespace passon

#endif  // PASSON_SERVICES_FILE_SERVICES_H_
