#ifndef PASSON_SERVICES_ERROR_NUMBERS_H_
#define PASSON_SERVICES_ERROR_NUMBERS_H_

#include <cstdint>

namespace passon {

// The run-time error numbers the program raises, as the error handler's
// table knows them: every number up to kRunTimeLastReported is reported with
// an error record; 70 to 72 are device errors with a screen of their own.
inline constexpr int kRunTimeInvalidArgument = 5;   // illegal function call
inline constexpr int kRunTimeOverflow = 6;
inline constexpr int kRunTimeOutOfMemory = 7;
inline constexpr int kRunTimeIndexOutOfRange = 9;   // subscript out of range
inline constexpr int kRunTimeBadFileNumber = 52;
inline constexpr int kRunTimeFileNotFound = 53;
inline constexpr int kRunTimeBadFileMode = 54;
inline constexpr int kRunTimeDeviceIO = 57;
inline constexpr int kRunTimeDiskFull = 61;
inline constexpr int kRunTimeInputPastEnd = 62;
inline constexpr int kRunTimeBadFileName = 64;
inline constexpr int kRunTimeTooManyFiles = 67;
inline constexpr int kRunTimeDeviceUnavailable = 68;
inline constexpr int kRunTimeLastReported = 69;
inline constexpr int kRunTimePermissionDenied = 70;  // "DOS REFUSES ACCESS..."
inline constexpr int kRunTimeDiskNotReady = 71;      // the floppy door is open
inline constexpr int kRunTimeDiskMediaError = 72;    // a faulty floppy
inline constexpr int kRunTimeRenameAcrossDisks = 74;
inline constexpr int kRunTimePathNotFound = 76;

// The DOS error numbers that name resolution and the file services answer
// (an ECode is 256 + n). A type of its own, so that a host errno cannot be
// taken for one, nor one for an errno.
enum class DosError : int16_t {
  None = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  InvalidDrive = 15,
  GeneralFailure = 31,
};

// The number of a DOS error, as an ECode and the tests count it.
constexpr int DosErrorNumber(DosError error) { return static_cast<int>(error); }

// Host errno onto the DOS error of the same meaning (so that an ECode stays
// 256 + n). ENOENT gives FileNotFound, or PathNotFound when path_missing.
DosError DosErrorFromErrno(int err, bool path_missing = false);

// Host errno onto the run-time error numbers of text-file operations:
// 53 file not found, 76 path not found, 70 permission denied, 61 disk full,
// 67 too many files, 74 rename across disks, 57 device I/O error (also for
// anything unmapped). 64 (bad file name) is the caller's, for an empty name.
int RunTimeErrorFromErrno(int err, bool path_missing = false);

// A DOS error of name resolution onto the run-time error of the same
// meaning: 2 -> 53, 3 -> 76, 4 -> 67, 5 -> 70, 15 (unmapped drive) -> 68
// device unavailable, anything else 57.
int RunTimeErrorFromDosError(DosError dos_error);

}  // namespace passon

#endif  // PASSON_SERVICES_ERROR_NUMBERS_H_
